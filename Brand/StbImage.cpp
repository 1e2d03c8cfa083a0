// StbImage.cpp - the one place stb_image is compiled, privately.
//
// STB_IMAGE_STATIC keeps every stb_image symbol inside this file, so another
// plug-in in the same host that carries its own stb_image never collides with
// ours. Only the formats a logo may have are compiled in, nothing reads files
// (the caller hands us bytes), every allocation goes through a guard that
// refuses buffers no legitimate logo needs, and JPEG files are checked for a
// table overflow that this version of stb_image does not catch itself.
#include "LogoDecode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

void* GuardedMalloc(size_t bytes) {
    if (bytes > brand::kMaxLogoDecoderAllocation) return nullptr;
    return std::malloc(bytes);
}

// On refusal the old block stays valid; stb_image frees it on its error path.
void* GuardedRealloc(void* block, size_t bytes) {
    if (bytes > brand::kMaxLogoDecoderAllocation) return nullptr;
    return std::realloc(block, bytes);
}

}  // namespace

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_MAX_DIMENSIONS 16384
#if defined(__GNUC__)
#pragma GCC diagnostic push
// stb_image's own C casts land on the allocation macros below.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STBI_MALLOC(bytes) GuardedMalloc(bytes)
#define STBI_REALLOC(block, bytes) GuardedRealloc(block, bytes)
#define STBI_FREE(block) std::free(block)
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static_assert(STBI_MAX_DIMENSIONS == brand::kMaxLogoPictureSide, "keep the decoder's side limit in step");

namespace brand {
namespace {

// The JPEG guard. stb_image 2.27 (the system's copy) trusts the code counts
// of a Huffman table (DHT segment): a table declaring more than 256 codes
// makes it write past the table's arrays, beyond its decoder state. Files
// with such a table are refused before stb_image sees them.
//
// The walk reads the stream as stb_image does (bytes past the end read as 0,
// fill bytes 0xFF before a marker skipped, segments skipped by their
// lengths) up to the first scan; from there on, where stb_image's position
// depends on the entropy decoder, every 0xFF 0xC4 pair is checked as a
// possible table definition. Valid entropy-coded data never holds one.
class JpegReader {
public:
    JpegReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    size_t Position() const { return pos_; }
    void Seek(size_t pos) { pos_ = pos; }
    void Skip(size_t count) { pos_ = count > size_ ? size_ : std::min(size_, pos_ + count); }
    int Get8() {
        if (pos_ >= size_) return 0;
        return bytes_[pos_++];
    }
    int Get16() {
        const int high = Get8();
        return (high << 8) | Get8();
    }
    // The byte after 0xFF and any fill bytes, as stb_image's marker reader.
    int MarkerAfterFF() {
        int m = Get8();
        while (m == 0xFF) m = Get8();
        return m;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

enum class DhtResult { kFits, kTooManyCodes, kDecoderStops };

// Reads a DHT segment's tables from just after its marker.
DhtResult CheckHuffmanTables(JpegReader* r) {
    int remaining = r->Get16() - 2;
    while (remaining > 0) {
        const int q = r->Get8();
        if ((q >> 4) > 1 || (q & 15) > 3) return DhtResult::kDecoderStops;
        int codes = 0;
        for (int i = 0; i < 16; ++i) codes += r->Get8();
        if (codes > 256) return DhtResult::kTooManyCodes;
        r->Skip(static_cast<size_t>(codes));
        remaining -= 17 + codes;
    }
    return remaining == 0 ? DhtResult::kFits : DhtResult::kDecoderStops;
}

}  // namespace

bool JpegHuffmanTablesSafe(const uint8_t* bytes, size_t size) {
    JpegReader r(bytes, size);
    if (r.Get8() != 0xFF || r.MarkerAfterFF() != 0xD8) return true;  // not a JPEG to stb_image

    // Segments up to the first scan, where stb_image's path is fixed.
    size_t scanStart = size;
    while (scanStart == size && !r.AtEnd()) {
        if (r.Get8() != 0xFF) continue;
        const int marker = r.MarkerAfterFF();
        if (marker == 0xC4) {
            const DhtResult result = CheckHuffmanTables(&r);
            if (result == DhtResult::kTooManyCodes) return false;
            if (result == DhtResult::kDecoderStops) return true;
        } else if (marker == 0xDA) {
            scanStart = r.Position();
        } else if (marker == 0xDB) {  // quantisation tables
            int remaining = r.Get16() - 2;
            while (remaining > 0) {
                const int q = r.Get8();
                const int precision = q >> 4;
                if (precision > 1 || (q & 15) > 3) return true;
                r.Skip(precision ? 128 : 64);
                remaining -= precision ? 129 : 65;
            }
            if (remaining != 0) return true;
        } else if (marker == 0xDD || marker == 0xDC) {  // restart interval, number of lines
            if (r.Get16() != 4) return true;
            r.Skip(2);
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || (marker >= 0xE0 && marker <= 0xEF) ||
                   marker == 0xFE) {  // frame header, application data, comment
            const int length = r.Get16();
            if (length < 2) return true;
            r.Skip(static_cast<size_t>(length - 2));
        } else {
            return true;  // end of image, or a marker stb_image refuses
        }
    }

    // From the first scan on: every possible table definition. A real
    // progressive file has a few dozen; far more only makes the check slow.
    constexpr int kMaxLaterTables = 256;
    int laterTables = 0;
    for (size_t i = scanStart; i < size; ++i) {
        // Fill bytes before a marker end in the same 0xFF 0xC4 pair.
        if (bytes[i] != 0xFF || i + 1 >= size || bytes[i + 1] != 0xC4) continue;
        r.Seek(i + 2);
        if (++laterTables > kMaxLaterTables) return false;
        if (CheckHuffmanTables(&r) == DhtResult::kTooManyCodes) return false;
    }
    return true;
}

namespace {

bool SizeAllowed(int width, int height) {
    return width >= 1 && height >= 1 && width <= kMaxLogoPictureSide && height <= kMaxLogoPictureSide &&
           int64_t(width) * int64_t(height) <= kMaxLogoPicturePixels;
}

}  // namespace

bool DecodeRgba8(const uint8_t* bytes, size_t size, DecodedPicture* out) {
    *out = DecodedPicture();
    if (!bytes || size == 0 || size > size_t(INT_MAX)) return false;
    const int length = static_cast<int>(size);
    if (!JpegHuffmanTablesSafe(bytes, size)) return false;

    // The header first: a picture too large is refused before any pixel memory.
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) return false;
    if (!SizeAllowed(width, height)) return false;

    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 4);
    if (!pixels) return false;
    if (!SizeAllowed(width, height)) {
        stbi_image_free(pixels);
        return false;
    }
    out->width = width;
    out->height = height;
    out->rgba.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace brand
