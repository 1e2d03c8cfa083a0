// FieldGpu.cpp - GL plumbing and test pictures of the field tests.
#include "FieldGpu.h"

#include <GLStateCheck.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fieldgpu {

bool MakeTarget(ffglex::FFGLFBO& target, const FloatImage& image, GLenum format) {
    // On a failed Create the target is left unfilled and false is returned.
    if (!target.Create(GLuint(image.width), GLuint(image.height), format)) return false;
    Upload(target, image);
    return true;
}

void Upload(const ffglex::FFGLFBO& target, const FloatImage& image) {
    // Saves and restores the 2D texture binding, so the caller's texture state is the same
    // afterwards.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, target.GetTextureID());
    // An RGBA float pixel is 16 bytes, so rows always meet a 4-byte alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Writes the image from the origin; its size must fit inside the target's texture.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

FloatImage Read(const ffglex::FFGLFBO& target) {
    // Sized to the target in advance, so glReadPixels has width * height * 4 floats to write into.
    FloatImage out = FloatImage::Filled(int(target.GetWidth()), int(target.GetHeight()), 0, 0, 0, 0);
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_FLOAT, out.rgba.data());
    return out;
}

FloatImage ReadBoundTexture() {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // A missing texture or level 0 without storage gives an empty FloatImage, which
    // HostTexture::Create detects through Valid().
    if (w <= 0 || h <= 0) return FloatImage{};
    FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Reading RGBA8 storage as GL_FLOAT gives the stored 8-bit values as 0..1.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.rgba.data());
    return out;
}

FloatImage Pad(const FloatImage& picture, int hardwareW, int hardwareH) {
    FloatImage out = FloatImage::Filled(hardwareW, hardwareH, 0, 0, 0, 0);
    // Copies only the overlap: a picture larger than the hardware size is cropped, and texels
    // outside the picture stay 0, which is transparent black.
    for (int y = 0; y < std::min(picture.height, hardwareH); ++y)
        for (int x = 0; x < std::min(picture.width, hardwareW); ++x) {
            const auto t = picture.At(x, y);
            out.Set(x, y, t[0], t[1], t[2], t[3]);
        }
    return out;
}

bool HostTexture::Create(const FloatImage& picture, int hardwareW, int hardwareH) {
    // Deletes any earlier texture first, so calling Create twice does not leak a texture.
    Release();
    while (glGetError() != GL_NO_ERROR) {  // errors of earlier calls are not ours
    }
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &id_);
    glBindTexture(GL_TEXTURE_2D, id_);
    // Storage is allocated with no data, then filled below from the padded float picture; the
    // driver converts the floats to 8 bits.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hardwareW, hardwareH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const FloatImage padded = Pad(picture, hardwareW, hardwareH);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hardwareW, hardwareH, GL_RGBA, GL_FLOAT, padded.rgba.data());
    // Read back what the driver stored, so references use the same 8-bit values.
    stored_ = ReadBoundTexture();
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    // Success needs both no GL error since the drain above and a readback with a real size.
    return glGetError() == GL_NO_ERROR && stored_.Valid();
}

// No size check: a smaller picture overwrites only the bottom-left part, and the rest keeps its
// old texels. Stored() is read again either way.
void HostTexture::Update(const FloatImage& picture) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RGBA, GL_FLOAT, picture.rgba.data());
    stored_ = ReadBoundTexture();
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void HostTexture::Release() {
    // An id of 0 means no texture, so Release can be called repeatedly, including from the
    // destructor.
    if (id_) glDeleteTextures(1, &id_);
    id_ = 0;
}

namespace {
float Hash(unsigned x, unsigned y, unsigned seed) {
    // Unsigned multiplication wraps modulo 2^32, so the mix is defined for any input.
    unsigned h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    // Keeps the low 16 bits and divides by 65535, which puts the result in [0, 1].
    return float((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}
// The length of the intersection of [a0, a1] and [b0, b1], or 0 when they do not meet; for example
// the pixel span [3, 4] and [3.5, 10] give 0.5.
float Overlap(float a0, float a1, float b0, float b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }
}  // namespace

FloatImage Figure(int w, int h, unsigned seed) {
    FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
    struct Disc {
        float cx, cy, radius, r, g, b;
    };
    Disc discs[4];
    const float wf = static_cast<float>(w), hf = static_cast<float>(h);
    // Centres fall in the middle 60% of each axis, and radii are 12% to 27% of the shorter side.
    for (unsigned i = 0; i < 4; ++i)
        discs[i] = {(0.2f + 0.6f * Hash(i, 1, seed)) * wf, (0.2f + 0.6f * Hash(i, 2, seed)) * hf,
                    (0.12f + 0.15f * Hash(i, 3, seed)) * std::min(wf, hf), Hash(i, 4, seed), Hash(i, 5, seed),
                    Hash(i, 6, seed)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned ux = static_cast<unsigned>(x), uy = static_cast<unsigned>(y);
            float a = 0, r = 0, g = 0, b = 0;
            for (const Disc& d : discs) {
                const float dist = std::hypot(static_cast<float>(x) + 0.5f - d.cx, static_cast<float>(y) + 0.5f - d.cy);
                // Cover ramps from 0 at the rim to 1 three pixels inside it; a pixel 1.5 pixels
                // inside the rim gets 0.5.
                const float cover = std::min(1.0f, std::max(0.0f, (d.radius - dist) / 3.0f));
                // The disc with the strongest cover gives both alpha and colour; overlapping discs
                // are not blended.
                if (cover > a) {
                    a = cover;
                    r = d.r, g = d.g, b = d.b;
                }
            }
            const float grain = 0.8f + 0.2f * Hash(ux, uy, seed + 7);
            // A few nearly transparent texels that still carry colour.
            if (Hash(ux, uy, seed + 11) > 0.97f) a = 0.01f;
            // Colour is multiplied by alpha, so the picture is premultiplied. grain lies in
            // 0.8..1.0.
            out.Set(x, y, r * grain * a, g * grain * a, b * grain * a, a);
        }
    return out;
}

FloatImage Ripples(int w, int h, float amplitude, unsigned seed) {
    FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
    // A phase in [0, 2π) taken from the seed, so each seed shifts every wave differently.
    const float p = 6.28318f * Hash(0, 0, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = float(x) / float(w), v = float(y) / float(h);
            out.Set(x, y, amplitude * std::sin(7.0f * u + p), amplitude * std::cos(5.0f * v - p),
                    amplitude * std::sin(4.0f * (u + v) + 2.0f * p), amplitude * std::cos(6.0f * u - 3.0f * v));
        }
    return out;
}

FloatImage Square(int w, int h, float x0, float y0, float side, float inside, float background,
                  float backgroundAlpha) {
    FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The fraction of the pixel's area inside the square; with x0 = 2.5 and side 3, pixel
            // column 2 is half covered.
            const float cover = Overlap(float(x), float(x + 1), x0, x0 + side) * Overlap(float(y), float(y + 1), y0, y0 + side);
            const float a = cover + backgroundAlpha * (1.0f - cover);
            // Premultiplied: the square's colour is weighted by cover, and the grey background is
            // weighted by its alpha times the uncovered part.
            const float c = inside * cover + background * backgroundAlpha * (1.0f - cover);
            out.Set(x, y, c, c, c, a);
        }
    return out;
}

std::string StateProblems() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::string out;
    // Compares against framebuffer 0 and the viewport as it is now, and joins the problems with ";
    // ", so an empty string means nothing differs.
    for (const std::string& p : hostkit::CheckFFGLState(0, viewport)) out += (out.empty() ? "" : "; ") + p;
    return out;
}

void ReportDifference(const std::string& pass, float maxDifference) {
    std::printf("[ measure  ] %-28s max |GPU - CPU| = %.3g\n", pass.c_str(), double(maxDifference));
    // Flushed at once, so these lines stay in order with the test framework's own output.
    std::fflush(stdout);
}

}  // namespace fieldgpu
