// StbImpl.h - the few stb entry points the kit uses, wrapped so only
// StbImpl.cpp sees the stb headers (their implementations are static there).
#pragma once

namespace hostkit {
namespace stb {

// Top-down RGBA8 with straight alpha, or nullptr (see FailureReason).
unsigned char* LoadRgba(const char* path, int* width, int* height);
const char* FailureReason();
void Free(unsigned char* pixels);
bool WritePngRgba(const char* path, int width, int height, const unsigned char* topDownRgba);

}  // namespace stb
}  // namespace hostkit
