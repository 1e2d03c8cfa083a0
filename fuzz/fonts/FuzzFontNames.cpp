// FuzzFontNames.cpp - libFuzzer target: a font file from outside, read by
// the catalogue (collection header, table directory, name table).
#include "FontCatalog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brand::MemoryByteSource file(data, size);
    for (const brand::FileFace& face : brand::ReadFontFileFaces(file)) {
        if (face.displayName.empty() || face.faceIndex < 0 || face.faceIndex >= 8) __builtin_trap();
    }
    // The same bytes as a bare name table.
    brand::FaceDisplayName(brand::ReadNameTable(data, size));
    return 0;
}
