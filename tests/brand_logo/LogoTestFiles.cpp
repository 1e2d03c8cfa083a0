// LogoTestFiles.cpp - temporary folders and picture writers for the logo tests.
#include "LogoTestFiles.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace logotest {

// Creates a unique folder under $TMPDIR, or /tmp when that is unset or empty. If mkdtemp fails,
// path_ stays empty, which the tests check.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zub-logo-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

// Removes the whole tree. The error_code overload keeps failures from throwing out of the
// destructor.
TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Returns width * height texels, each set to (r, g, b, a). A zero side gives an empty vector.
std::vector<uint8_t> SolidRgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = a;
    }
    return pixels;
}

// An empty vector still creates an empty file. The fclose result is included so write errors
// reported at close are not lost.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool MakeDirs(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return !error;
}

// Sets both access and modification time to the given seconds since the epoch, with zero
// microseconds.
bool SetModificationTime(const std::string& path, int64_t seconds) {
    timeval times[2] = {};
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_sec = static_cast<time_t>(seconds);
    return utimes(path.c_str(), times) == 0;
}

// A stride of width * comp means the rows are tightly packed.
bool WritePng(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels) {
    return stbi_write_png(path.c_str(), width, height, comp, pixels.data(), width * comp) != 0;
}

bool WriteBmp(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels) {
    return stbi_write_bmp(path.c_str(), width, height, comp, pixels.data()) != 0;
}

bool WriteTga(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels) {
    return stbi_write_tga(path.c_str(), width, height, comp, pixels.data()) != 0;
}

bool WriteJpg(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels) {
    // Encodes at JPEG quality 95.
    return stbi_write_jpg(path.c_str(), width, height, comp, pixels.data(), 95) != 0;
}

namespace {

// Output callback for stbi_write_png_to_func: context is the vector that collects the encoded
// bytes.
void AppendToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Bitwise CRC-32 in the reflected form used by PNG, computed without a table. A nonzero crc
// argument continues a running CRC.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// Writes the big-endian length of data alone, then the type and data, then a CRC over type and
// data but not over the length.
void PutChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out->insert(out->end(), typed.begin(), typed.end());
    PutBig32(out, Crc32(typed.data(), typed.size()));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
    // A zlib header for deflate with a 32 KiB window and no preset dictionary.
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t pos = 0;
    // The do-while loop emits one final zero-length block even for empty input. Each stored block
    // holds at most 65535 bytes because LEN is 16 bits.
    do {
        const size_t n = std::min<size_t>(65535, data.size() - pos);
        // The header byte sets BFINAL only on the last block; the stored block type is 00.
        out.push_back(pos + n == data.size() ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        // NLEN is the one's complement of LEN, written little-endian like LEN.
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        const auto from = data.begin() + static_cast<std::ptrdiff_t>(pos);
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
        pos += n;
    } while (pos < data.size());
    // The Adler-32 of the uncompressed data, written big-endian, ends the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(&out, (b << 16) | a);
    return out;
}

}  // namespace

std::vector<uint8_t> PngBytes(int width, int height, int comp, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(AppendToVector, &out, width, height, comp, pixels.data(), width * comp);
    return out;
}

// Writes IHDR fields exactly as given, without validation, so tests can build zero-width,
// oversized or 16-bit files. scanlines must already include each row's filter byte. Compression,
// filter and interlace are all 0.
std::vector<uint8_t> HandMadePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                                 const std::vector<uint8_t>& scanlines) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(&header, width);
    PutBig32(&header, height);
    header.insert(header.end(), {bitDepth, colorType, 0, 0, 0});
    PutChunk(&out, "IHDR", header);
    PutChunk(&out, "IDAT", StoredZlib(scanlines));
    PutChunk(&out, "IEND", {});
    return out;
}

}  // namespace logotest
