// LineAtlas.cpp - the line atlas texture: creation, per-slot upload, release.
#include "LineAtlas.h"

#include "TextRaster.h"

namespace brand {
namespace {

// Saves the unpack state an upload depends on, sets tightly packed bytes
// from client memory, and restores everything on destruction.
class ScopedUnpackForUpload {
public:
    ScopedUnpackForUpload() {
        for (int i = 0; i < kCount; ++i) glGetIntegerv(kNames[i], &saved_[i]);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        if (buffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        for (int i = 0; i < kCount; ++i) {
            const GLint wanted = kNames[i] == GL_UNPACK_ALIGNMENT ? 1 : 0;
            if (saved_[i] != wanted) glPixelStorei(kNames[i], wanted);
        }
    }
    ~ScopedUnpackForUpload() {
        for (int i = 0; i < kCount; ++i) {
            const GLint wanted = kNames[i] == GL_UNPACK_ALIGNMENT ? 1 : 0;
            if (saved_[i] != wanted) glPixelStorei(kNames[i], saved_[i]);
        }
        if (buffer_ != 0) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    }
    ScopedUnpackForUpload(const ScopedUnpackForUpload&) = delete;
    ScopedUnpackForUpload& operator=(const ScopedUnpackForUpload&) = delete;

private:
    static constexpr int kCount = 7;
    static constexpr GLenum kNames[kCount] = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH,  GL_UNPACK_SKIP_ROWS,
                                              GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES,
                                              GL_UNPACK_SWAP_BYTES};
    GLint saved_[kCount] = {};
    GLint buffer_ = 0;
    GLint texture_ = 0;
};

}  // namespace

std::string LineRenderKey(const FontEntry& font, const std::string& text) {
    std::string key;
    key.reserve(font.displayName.size() + 1 + text.size());
    key += font.displayName;
    key += '\x1F';
    key += text;
    return key;
}

void LineAtlas::Ensure(int width, int slotHeight, int slots) {
    if (texture_ != 0 && width == width_ && slotHeight == slotHeight_ && slots == slotCount_) return;
    Release();
    if (width <= 0 || slotHeight <= 0 || slots <= 0) return;
    width_ = width;
    slotHeight_ = slotHeight;
    slotCount_ = slots;

    {
        ScopedUnpackForUpload unpack;
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const std::vector<unsigned char> zeros(static_cast<size_t>(width) * static_cast<size_t>(slotHeight) * static_cast<size_t>(slots), 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, slotHeight * slots, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    keys_.assign(static_cast<size_t>(slots), std::string());
    widths_.assign(static_cast<size_t>(slots), 0.0f);
}

float LineAtlas::RenderLine(int slot, const FontEntry& font, const std::string& text) {
    if (slot < 0 || slot >= static_cast<int>(keys_.size())) return 0.0f;
    const size_t at = static_cast<size_t>(slot);
    std::string key = LineRenderKey(font, text);
    if (key == keys_[at]) return widths_[at];
    const float width = DrawLineBand(font, text, width_, slotHeight_, &band_);
    Upload(slot, band_);
    keys_[at] = std::move(key);
    widths_[at] = width;
    return width;
}

void LineAtlas::Upload(int slot, const std::vector<unsigned char>& band) {
    if (texture_ == 0) return;
    ScopedUnpackForUpload unpack;
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, slot * slotHeight_, width_, slotHeight_, GL_RED, GL_UNSIGNED_BYTE,
                    band.data());
}

void LineAtlas::Release() {
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    texture_ = 0;
    width_ = slotHeight_ = slotCount_ = 0;
    keys_.clear();
    widths_.clear();
}

float LineAtlas::SlotWidth(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(widths_.size())) return 0.0f;
    return widths_[static_cast<size_t>(slot)];
}

}  // namespace brand
