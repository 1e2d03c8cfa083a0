// LineAtlas.h - the GPU texture that holds an instance's rendered text lines.
//
// One GL_R8 texture of width x (slotHeight x slots) texels (2048 x 1024 in
// use): line k lives in rows slotHeight*k .. slotHeight*(k+1) - 1, top row of
// the text first. Each slot remembers the render key of what it holds (font
// name, unit separator, text), so a line is drawn and uploaded only when its
// key changes; an unchanged line costs one string comparison and no GL call.
//
// The texture is made by Ensure with a GL context current and deleted by
// Release (the instance's Clean); the constructor makes no GL call. Every GL
// state the atlas touches (2D binding of the active unit, pixel-unpack buffer
// and pixel-store unpack settings) is restored. One owner; not copyable.
#pragma once

#include "FFGLObjects.h"
#include "FontCatalog.h"

#include <glad/gl.h>

#include <string>
#include <vector>

namespace brand {

constexpr int kAtlasWidth = 2048;
constexpr int kAtlasSlotHeight = 64;
constexpr int kAtlasSlots = 16;

// Font display name, the unit separator (31), then the text.
std::string LineRenderKey(const FontEntry& font, const std::string& text);

class LineAtlas {
public:
    LineAtlas() = default;
    ~LineAtlas() = default;  // the texture must be released with its context current
    LineAtlas(const LineAtlas&) = delete;
    LineAtlas& operator=(const LineAtlas&) = delete;

    // Makes sure the texture exists with these sizes (zero-filled when
    // made); nothing happens when it already does.
    void Ensure(int width, int slotHeight, int slots);
    // Draws text in font into slot k when its render key changed, and
    // returns the drawn width in texels (0..width). Slots outside 0..slots-1
    // give 0 and change nothing.
    float RenderLine(int slot, const FontEntry& font, const std::string& text);
    // Deletes the texture (when there is one) and forgets every slot.
    void Release();

    GLuint Texture() const { return texture_.Name(); }
    int Width() const { return width_; }
    int SlotHeight() const { return slotHeight_; }
    int Slots() const { return static_cast<int>(keys_.size()); }
    // The drawn width slot k holds (0 outside the slots).
    float SlotWidth(int slot) const;

private:
    void Upload(int slot, const std::vector<unsigned char>& band);

    ffglex::GLTexture texture_;
    int width_ = 0;
    int slotHeight_ = 0;
    int slotCount_ = 0;
    std::vector<std::string> keys_;
    std::vector<float> widths_;
    std::vector<unsigned char> band_;  // reused CPU buffer of one slot
};

}  // namespace brand
