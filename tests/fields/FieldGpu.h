// FieldGpu.h - GL plumbing of the field tests: filling and reading framework
// targets, host-style RGBA8 input textures, and deterministic test pictures.
// Needs the test process's GL context (testsupport::EnsureTestGL).
#pragma once

#include <FFGLGL.h>
#include <TestGL.h>

#include <string>
#include <vector>

namespace fieldgpu {

using testsupport::FloatImage;

// Makes `target` (format as the framework uses it) and fills it with image.
bool MakeTarget(ffglex::FFGLFBO& target, const FloatImage& image, GLenum format = GL_RGBA16F);
// Replaces the whole content of a live target.
void Upload(const ffglex::FFGLFBO& target, const FloatImage& image);
// Reads a target back as floats (RGBA8 as 0..1).
FloatImage Read(const ffglex::FFGLFBO& target);
// Reads the texture bound to the active unit's 2D binding point (level 0).
FloatImage ReadBoundTexture();

// A texture as a host hands it over: RGBA8, hardwareW x hardwareH, with the
// picture in the bottom-left corner and the rest transparent.
class HostTexture {
public:
    HostTexture() = default;
    ~HostTexture() { Release(); }
    HostTexture(const HostTexture&) = delete;
    HostTexture& operator=(const HostTexture&) = delete;

    bool Create(const FloatImage& picture, int hardwareW, int hardwareH);
    // Replaces the picture (same size as at Create).
    void Update(const FloatImage& picture);
    void Release();
    GLuint Id() const { return id_; }
    // Borrowed the way the framework borrows the host's texture.
    ffglex::TextureView View() const { return ffglex::TextureView{id_, stored_.width, stored_.height}; }
    // What the GPU samples: the whole hardware texture, rounded to 8 bits.
    const FloatImage& Stored() const { return stored_; }

private:
    GLuint id_ = 0;
    FloatImage stored_;
};

// The whole hardware-sized picture with `picture` in its bottom-left corner.
FloatImage Pad(const FloatImage& picture, int hardwareW, int hardwareH);

// Deterministic pictures. A premultiplied "figure": soft-edged discs of
// varying colour and alpha over transparency, with fine texture in the
// colour and a few almost transparent texels; seed varies the layout.
FloatImage Figure(int w, int h, unsigned seed);
// Smooth small values in every channel in [-amplitude, amplitude].
FloatImage Ripples(int w, int h, float amplitude, unsigned seed);
// An opaque or transparent-background square: alpha 1 inside the square
// (colour `inside`), alpha `backgroundAlpha` with grey `background` outside.
// x0, y0 and side in pixels (fractional edges are anti-aliased).
FloatImage Square(int w, int h, float x0, float y0, float side, float inside, float background,
                  float backgroundAlpha);

// What differs from the GL state FFGL expects after a plug-in call, with no
// framebuffer bound and the viewport as it is now; empty when clean.
std::string StateProblems();

// "max |GPU - CPU|" figures, printed so a run of the test binary shows them.
void ReportDifference(const std::string& pass, float maxDifference);

}  // namespace fieldgpu
