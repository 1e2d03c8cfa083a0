// LogoDecode.h - logo picture bytes to a texture-ready picture, on the CPU.
//
// The bytes of a logo file are untrusted: any bytes give either a picture or
// a clean failure. Decoding uses stb_image (PNG, JPEG, BMP, GIF first frame,
// TGA; 16-bit pictures reduced to 8 bits), asking for RGBA8, first row = top
// of the picture (never flipped). The decoded picture is then reduced by an
// integer factor until it fits 2048 x 2048 and premultiplied by alpha.
//
// Limits on untrusted input: the file is 1 to kMaxLogoFileBytes bytes; the
// decoded picture is at most kMaxLogoPictureSide texels on a side and at most
// kMaxLogoPicturePixels texels in all (checked from the header before any
// pixel memory is allocated), and the decoder never makes a single allocation
// above kMaxLogoDecoderAllocation bytes, so a small file claiming a huge or
// endless picture fails instead of exhausting memory.
//
// No GL here: Logo.h uploads the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brand {

constexpr size_t kMaxLogoFileBytes = 67108863;  // 64 MiB - 1
constexpr int kMaxLogoTextureSide = 2048;
constexpr int kMaxLogoPictureSide = 16384;
constexpr int64_t kMaxLogoPicturePixels = int64_t(1) << 25;  // 32 Mi texels, e.g. 8192 x 4096
// The largest legitimate buffer: a 16-bit RGBA picture of the largest size,
// one filter byte per row included.
constexpr size_t kMaxLogoDecoderAllocation = size_t(kMaxLogoPicturePixels) * 8 + (size_t(1) << 20);

// A decoded picture, RGBA8, rows top first, not premultiplied.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
};

// Decodes with stb_image within the limits above. False, with *out emptied,
// on any failure. Implemented in StbImage.cpp, the only user of stb_image.
bool DecodeRgba8(const uint8_t* bytes, size_t size, DecodedPicture* out);

// False when the bytes are a JPEG that declares a Huffman table of more than
// 256 codes anywhere stb_image could read one: the system's stb_image (2.27)
// writes past its tables on such a file. DecodeRgba8 refuses these first.
// Also false for a JPEG with more than 256 possible tables after its first
// scan (real files have a few dozen), which keeps the check linear.
bool JpegHuffmanTablesSafe(const uint8_t* bytes, size_t size);

// A picture ready for upload.
struct LogoPicture {
    int pictureWidth = 0;   // decoded size, before reduction
    int pictureHeight = 0;
    int width = 0;          // texture size
    int height = 0;
    float aspect = 1.0f;    // pictureWidth / pictureHeight
    std::vector<uint8_t> rgba;  // width * height * 4, premultiplied, rows top first
};

// Smallest j >= 1 with w / j <= 2048 and h / j <= 2048 (integer division).
int LogoReductionFactor(int width, int height);

// Reduces an RGBA8 picture by LogoReductionFactor and premultiplies it:
// each output texel averages its j x j source texels (a*r/255, a*g/255,
// a*b/255, a), rounded and clamped to 255; the source columns and rows beyond
// a whole multiple of j are dropped. width and height must be >= 1.
LogoPicture ReduceAndPremultiply(const uint8_t* rgba, int width, int height);

// File bytes to a texture-ready picture: size limits, decoding, reduction and
// premultiplication. False on any failure (the caller shows the placeholder).
bool DecodeLogo(const uint8_t* bytes, size_t size, LogoPicture* out);

}  // namespace brand
