// LineAtlas.cpp - the line atlas texture: creation, per-slot upload, release.
#include "LineAtlas.h"

#include "FFGLGL.h"
#include "TextRaster.h"

namespace brand {
namespace {

// The upload's pixel-store scope (tightly packed bytes from client memory,
// restored afterwards) and the 2D binding of the active unit, given back too.
class ScopedUnpackForUpload {
public:
    // The pixel store makes client-memory rows read tightly packed (alignment 1), and the 2D
    // binding of the active unit is saved before anything below binds the atlas.
    ScopedUnpackForUpload() : store_(ffglex::PixelTransfer::Unpack, 1) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    }
    // Rebinding the saved name gives back the caller's binding, so Ensure and Upload change no
    // visible texture state.
    ~ScopedUnpackForUpload() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_)); }
    ScopedUnpackForUpload(const ScopedUnpackForUpload&) = delete;
    ScopedUnpackForUpload& operator=(const ScopedUnpackForUpload&) = delete;

private:
    ffglex::ScopedPixelStore store_;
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
    // Same sizes with a live texture keep every slot's key, so no line is drawn again.
    if (texture_.Live() && width == width_ && slotHeight == slotHeight_ && slots == slotCount_) return;
    // Any size change first forgets all slots; a non-positive size then leaves the atlas empty.
    Release();
    if (width <= 0 || slotHeight <= 0 || slots <= 0) return;
    width_ = width;
    slotHeight_ = slotHeight;
    slotCount_ = slots;

    {
        ScopedUnpackForUpload unpack;
        // When Create fails, keys_ stays empty, so Slots() is 0 and RenderLine gives 0 for every
        // slot; the next Ensure tries again because the texture is not live.
        if (!texture_.Create(width, slotHeight * slots)) return;
        glBindTexture(GL_TEXTURE_2D, texture_.Name());
        // For 2048 x 64 x 16 this is 2,097,152 zero bytes, so slots not yet drawn sample as empty
        // coverage.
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
    // An unchanged key returns the stored width with no drawing and no GL call.
    if (key == keys_[at]) return widths_[at];
    const float width = DrawLineBand(font, text, width_, slotHeight_, &band_);
    Upload(slot, band_);
    // The key is stored only after the upload, so a slot's key always matches what the texture
    // holds.
    keys_[at] = std::move(key);
    widths_[at] = width;
    return width;
}

void LineAtlas::Upload(int slot, const std::vector<unsigned char>& band) {
    if (!texture_.Live()) return;
    ScopedUnpackForUpload unpack;
    glBindTexture(GL_TEXTURE_2D, texture_.Name());
    // Slot k starts at row k * slotHeight, e.g. slot 3 at row 192 with 64-row slots.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, slot * slotHeight_, width_, slotHeight_, GL_RED, GL_UNSIGNED_BYTE,
                    band.data());
}

void LineAtlas::Release() {
    texture_.Release();
    width_ = slotHeight_ = slotCount_ = 0;
    keys_.clear();
    widths_.clear();
}

float LineAtlas::SlotWidth(int slot) const {
    if (slot < 0 || slot >= static_cast<int>(widths_.size())) return 0.0f;
    return widths_[static_cast<size_t>(slot)];
}

}  // namespace brand
