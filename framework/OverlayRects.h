// OverlayRects.h - drawing an effect's overlay only where it can show.
//
// An effect whose overlay (boxes, text, a logo) covers a small part of the
// output names the program switch that compiles the overlay out
// (FXBase::SetOverlaySwitch) and tells, each frame, the boxes in P space
// outside which its overlay is exactly zero (FXBase::OverlayBoxes). The main
// pass then draws the variant without the overlay over the whole output and
// the variant with it only over those boxes, widened to whole pixels plus a
// margin: inside them the second draw writes exactly the value the single
// program would, outside them the overlay adds nothing, so the picture is
// the same for a fraction of the overlay's cost (llvmpipe and other SIMD
// rasterizers pay for an overlay's texture reads and loops at every pixel
// even where its rectangle tests fail).
//
// P space is the common library's: x = uv.x * ASPECT(), y = uv.y, one unit
// the output height, ASPECT() taken from the `resolution` uniform.
#pragma once

#include <vector>

#include "FFGLGL.h"

namespace fx {

// A box in P space, lower-left (x0, y0) to upper-right (x1, y1).
struct OverlayBox {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
};

// Output pixels [x0, x1) x [y0, y1), rows from the bottom of the drawn area.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// What the effect needs to place its overlay: the `resolution` uniform of
// the main pass (ASPECT() and PX() come from it).
struct OverlayFrame {
    float width = 1.0f;
    float height = 1.0f;
};

// The pixels of a drawn area drawWidth x drawHeight whose centres the box
// reaches, widened by `margin` pixels on every side and clipped to the area;
// empty for a box outside it, an inverted box or one with NaN corners. A
// pixel (x, y) has its centre at P ((x + 0.5) / drawWidth * ASPECT(),
// (y + 0.5) / drawHeight).
PixelRect PixelRectOfBox(const OverlayBox& box, const OverlayFrame& frame, int drawWidth, int drawHeight,
                         int margin);

// A box covering every pixel of any output.
OverlayBox WholeOutputBox();

// The vertex data of `rects` over a drawn area: two triangles per rectangle
// with the screen quad's layout (u, v, x, y, z per vertex), positions in
// clip space and uv = position * 0.5 + 0.5, so every fragment gets the uv
// the full-screen quad gives it.
void AppendRectVertices(const PixelRect& rect, int drawWidth, int drawHeight, std::vector<float>* vertices);

// One vertex array and buffer that draws a set of rectangles in one call.
// No GL in the constructor; Release with the context current.
class RectQuads {
public:
    RectQuads() = default;
    RectQuads(const RectQuads&) = delete;
    RectQuads& operator=(const RectQuads&) = delete;

    // Uploads the vertices (AppendRectVertices) and draws them with the
    // program in use; leaves vertex array 0 and array buffer 0 bound, as the
    // host gave them. False when the GL objects could not be made.
    bool Draw(const std::vector<float>& vertices);
    void Release();

private:
    bool Ensure();
    ffglex::GLVertexArray vao_;
    ffglex::GLBuffer vbo_;
};

}  // namespace fx
