// GlueFiles.h - a temporary folder and a hand-written TGA logo for the
// brand-kit layer tests.
#pragma once

#include <cstdint>
#include <string>

namespace glue {

// A fresh folder under $TMPDIR (or /tmp), removed with its files.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    bool Valid() const { return !path_.empty(); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes an uncompressed 32-bit TGA (top row first) of one straight-alpha colour.
bool WriteSolidTga(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace glue
