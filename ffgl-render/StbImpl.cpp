// StbImpl.cpp - the one place the stb_image and stb_image_write
// implementations are compiled, kept static so they stay private to the kit.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "StbImpl.h"

namespace hostkit {
namespace stb {

unsigned char* LoadRgba(const char* path, int* width, int* height) {
    int channels = 0;
    return stbi_load(path, width, height, &channels, 4);
}

const char* FailureReason() { return stbi_failure_reason(); }

void Free(unsigned char* pixels) { stbi_image_free(pixels); }

bool WritePngRgba(const char* path, int width, int height, const unsigned char* topDownRgba) {
    return stbi_write_png(path, width, height, 4, topDownRgba, width * 4) != 0;
}

}  // namespace stb
}  // namespace hostkit
