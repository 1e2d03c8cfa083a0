// LogoDecodeFuzz.cpp - libFuzzer target: any bytes as a logo file.
//
// A logo file is whatever the user (or anyone who can write to the user
// folder) put there. Decoding must never crash, read out of bounds or exceed
// its memory limits; a decoded picture must be a valid texture image with
// premultiplied colour (rgb <= a).
#include "LogoDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    brand::LogoPicture picture;
    if (!brand::DecodeLogo(data, size, &picture)) {
        if (!picture.rgba.empty()) __builtin_trap();
        return 0;
    }
    if (picture.width < 1 || picture.height < 1 || picture.width > brand::kMaxLogoTextureSide ||
        picture.height > brand::kMaxLogoTextureSide ||
        picture.rgba.size() != size_t(picture.width) * size_t(picture.height) * 4 || !(picture.aspect > 0.0f))
        __builtin_trap();
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t a = picture.rgba[i + 3];
        if (picture.rgba[i] > a || picture.rgba[i + 1] > a || picture.rgba[i + 2] > a) __builtin_trap();
    }
    return 0;
}
