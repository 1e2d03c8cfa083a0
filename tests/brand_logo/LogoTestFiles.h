// LogoTestFiles.h - temporary folders and picture files for the logo tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace logotest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string File(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// RGBA8 picture of one colour.
std::vector<uint8_t> SolidRgba(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool MakeDirs(const std::string& path);
// Sets both access and modification time (seconds since the epoch).
bool SetModificationTime(const std::string& path, int64_t seconds);

// Encoders from stb_image_write (comp = channels of `pixels`).
bool WritePng(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels);
bool WriteBmp(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels);
bool WriteTga(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels);
bool WriteJpg(const std::string& path, int width, int height, int comp, const std::vector<uint8_t>& pixels);
std::vector<uint8_t> PngBytes(int width, int height, int comp, const std::vector<uint8_t>& pixels);

// A PNG assembled by hand (valid CRCs, stored deflate blocks): the header
// claims width x height at bitDepth/colorType, and `scanlines` (filter bytes
// included) go into one IDAT chunk as they are. For pictures stb_image_write
// cannot make (16-bit) and for headers that lie.
std::vector<uint8_t> HandMadePng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                                 const std::vector<uint8_t>& scanlines);

}  // namespace logotest
