// GlueFiles.cpp - temporary folder and TGA writer of the brand-kit layer tests.
#include "GlueFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace glue {

TempFolder::TempFolder() {
    // TMPDIR is used only when it is set and non-empty; otherwise /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brandglue-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer
    // rather than the string's own data.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // On failure, path_ stays empty, so Valid() reports false and the destructor removes nothing.
    if (mkdtemp(buffer.data())) path_ = buffer.data();
}

TempFolder::~TempFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ignored);
}

bool WriteSolidTga(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // The zero-filled 18-byte header means no image ID and no colour map.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;  // uncompressed true colour
    // Width and height are stored as little-endian 16-bit values; for example, 300 is written as
    // 44 then 1.
    bytes[12] = static_cast<uint8_t>(width & 255);
    bytes[13] = static_cast<uint8_t>(width >> 8);
    bytes[14] = static_cast<uint8_t>(height & 255);
    bytes[15] = static_cast<uint8_t>(height >> 8);
    bytes[16] = 32;
    bytes[17] = 0x28;  // 8 alpha bits, top row first
    // Each pixel is written in B, G, R, A byte order.
    for (int i = 0; i < width * height; ++i) {
        bytes.push_back(b);
        bytes.push_back(g);
        bytes.push_back(r);
        bytes.push_back(a);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The fclose result is checked too, since buffered data can still fail to reach the file when
    // it is closed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace glue
