// OverlayRects.cpp - overlay boxes to pixel rectangles, and their one draw.
#include "OverlayRects.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

// The pixel index range [first, last] whose centres (i + 0.5) / size * scale
// lie in [lo, hi], widened by margin and clipped to [0, size - 1]; false
// when nothing is left.
bool PixelSpan(double lo, double hi, double scale, int size, int margin, int* first, int* last) {
    // Comparisons with NaN are false, so `!(lo <= hi)` rejects NaN bounds as well as inverted
    // ones, and `scale > 0.0` keeps the divisions below finite.
    if (!(lo <= hi) || !(scale > 0.0) || size <= 0) return false;  // NaN fails too
    // The first centre at or above lo, minus the margin; with lo = 0.25, scale 1, size 100 and
    // margin 2: ceil(24.5) = 25 (pixel 24's centre 0.245 misses, 25's 0.255 reaches), so a = 23.
    const double a = std::ceil(lo / scale * size - 0.5) - margin;
    // The last centre at or below hi, plus the margin; hi = 0.5 gives floor(49.5) = 49, so b = 51.
    const double b = std::floor(hi / scale * size - 0.5) + margin;
    // A span wholly off the area is refused before the clamps, which would otherwise pull it onto
    // the edge pixel.
    if (b < 0.0 || a > size - 1.0) return false;
    *first = static_cast<int>(std::max(a, 0.0));
    *last = static_cast<int>(std::min(b, size - 1.0));
    // Still false when a box falls between two pixel centres with no margin, since ceil then
    // passes floor.
    return *first <= *last;
}

}  // namespace

PixelRect PixelRectOfBox(const OverlayBox& box, const OverlayFrame& frame, int drawWidth, int drawHeight,
                         int margin) {
    // The height is floored at 1 so a zero height cannot divide by zero.
    const double aspect = static_cast<double>(frame.width) / std::max(static_cast<double>(frame.height), 1.0);
    PixelRect r;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // Either axis empty returns the default rectangle, whose zero corners make Empty() true.
    if (!PixelSpan(box.x0, box.x1, aspect, drawWidth, margin, &x0, &x1) ||
        !PixelSpan(box.y0, box.y1, 1.0, drawHeight, margin, &y0, &y1))
        return r;
    r.x0 = x0;
    // The inclusive last pixel becomes the exclusive end.
    r.x1 = x1 + 1;
    r.y0 = y0;
    r.y1 = y1 + 1;
    return r;
}

OverlayBox WholeOutputBox() {
    OverlayBox b;
    // Far beyond any aspect, so PixelSpan clips both axes to the whole drawn area.
    b.x0 = b.y0 = -1e30f;
    b.x1 = b.y1 = 1e30f;
    return b;
}

void AppendRectVertices(const PixelRect& rect, int drawWidth, int drawHeight, std::vector<float>* vertices) {
    if (rect.Empty() || drawWidth <= 0 || drawHeight <= 0) return;
    // Edges, not centres: x0 = 23, x1 = 52 over 100 pixels give u 0.23 to 0.52.
    const float u0 = static_cast<float>(rect.x0) / static_cast<float>(drawWidth);
    const float u1 = static_cast<float>(rect.x1) / static_cast<float>(drawWidth);
    const float v0 = static_cast<float>(rect.y0) / static_cast<float>(drawHeight);
    const float v1 = static_cast<float>(rect.y1) / static_cast<float>(drawHeight);
    // The screen quad's order: (0,1) (1,1) (1,0), then (0,0) (0,1) (1,0).
    const float corners[6][2] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}, {u0, v1}, {u1, v0}};
    for (const auto& c : corners) {
        vertices->push_back(c[0]);
        vertices->push_back(c[1]);
        // Clip position = uv * 2 - 1, z 0, after u and v.
        vertices->push_back(c[0] * 2.0f - 1.0f);
        vertices->push_back(c[1] * 2.0f - 1.0f);
        vertices->push_back(0.0f);
    }
}

bool RectQuads::Ensure() {
    // The objects are made once; later draws reuse them.
    if (vao_.Live()) return true;
    // A half-made pair is released so the next call starts again from nothing.
    if (!vao_.Create() || !vbo_.Create()) {
        Release();
        return false;
    }
    ffglex::ScopedVAOBinding vao(vao_.Name());
    ffglex::ScopedBufferBinding vbo(GL_ARRAY_BUFFER, vbo_.Name());
    glEnableVertexAttribArray(0);
    // Recorded in the bound vertex array: attribute 0 is x, y, z at float 2 of a 5-float stride,
    // attribute 1 is u, v at float 0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    return true;
}

bool RectQuads::Draw(const std::vector<float>& vertices) {
    // Nothing to draw succeeds without making any GL object.
    if (vertices.empty()) return true;
    if (!Ensure()) return false;
    ffglex::ScopedVAOBinding vao(vao_.Name());
    {
        ffglex::ScopedBufferBinding vbo(GL_ARRAY_BUFFER, vbo_.Name());
        // The data is replaced on every draw, as the rectangles change per frame.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STREAM_DRAW);
    }
    // Five floats per vertex, six vertices per rectangle.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 5));
    return true;
}

void RectQuads::Release() {
    vbo_.Release();
    vao_.Release();
}

}  // namespace fx
