// FuzzTextLine.cpp - libFuzzer target: text of any bytes drawn into a line
// band with the pixel font and two built-in TrueType faces (decoding,
// folding, fallback, cutting and shrinking).
#include "FontCatalog.h"
#include "TextRaster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<brand::FontEntry> catalog = brand::MakeFontCatalog({});
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<unsigned char> band;
    for (size_t entry : {size_t{0}, size_t{7}, size_t{8}}) {
        const float width = brand::DrawLineBand(catalog[entry], text, 2048, 64, &band);
        if (width < 0.0f || width > 2048.0f || band.size() != 2048u * 64u) __builtin_trap();
    }
    return 0;
}
