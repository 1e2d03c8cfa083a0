// PersonMatte.cpp - read-back, hand-over, smoothing and upload of the person
// matte (see PersonMatte.h).
#include "PersonMatte.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FrameClock.h"

namespace fx {
namespace matte_shaders {
extern const char support_vert[];
extern const char matte_input_frag[];
}  // namespace matte_shaders

namespace {

constexpr GLsizeiptr kReadBytes = static_cast<GLsizeiptr>(kMattePixels * 4);

float Smoothstep(float e0, float e1, float x) {
    const float t = std::min(std::max((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

}  // namespace

PersonMatte::~PersonMatte() {
    if (worker_) {
        worker_->Unregister(client_);
        ReleaseMatteService();
    }
}

void PersonMatte::Release() {
    if (fence_) glDeleteSync(fence_);
    fence_ = nullptr;
    if (readBuffer_) glDeleteBuffers(1, &readBuffer_);
    readBuffer_ = 0;
    program_.FreeGLResources();
    programFailed_ = false;
    smallTarget_.Release();
    matteTexture_.Release();
    matteReady_ = false;
    smoothed_.clear();
    if (worker_) {
        worker_->Unregister(client_);
        ReleaseMatteService();
        worker_ = nullptr;
    }
}

bool PersonMatte::EnsureResources() {
    if (!worker_) {
        // The demo clock renders offline and must repeat exactly: there the
        // network runs inside the frame instead of on the worker's thread.
        worker_ = AcquireMatteService(FrameClock::DemoClockEnabled());
        client_ = worker_->Register();
    }
    if (!program_.IsReady() && !programFailed_ &&
        !program_.Compile(matte_shaders::support_vert, matte_shaders::matte_input_frag))
        programFailed_ = true;
    if (!program_.IsReady()) return false;
    if (!smallTarget_.IsValid() &&
        !smallTarget_.Initialise(static_cast<GLuint>(kMatteWidth), static_cast<GLuint>(kMatteHeight), GL_RGBA8))
        return false;
    if (!matteTexture_.IsValid()) {
        matteReady_ = false;
        if (!matteTexture_.Initialise(static_cast<GLuint>(kMatteWidth), static_cast<GLuint>(kMatteHeight), GL_R8))
            return false;
    }
    if (!readBuffer_) {
        glGenBuffers(1, &readBuffer_);
        if (!readBuffer_) return false;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, readBuffer_);
        glBufferData(GL_PIXEL_PACK_BUFFER, kReadBytes, nullptr, GL_STREAM_READ);
    }
    return true;
}

GLuint PersonMatte::Update(const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU, float maxV) {
    GLint hostPackBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &hostPackBuffer);
    if (EnsureResources()) {
        CollectRead();
        CollectResult();
        if (!fence_) StartRead(quad, inputTexture, maxU, maxV);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(hostPackBuffer));
    return Texture();
}

void PersonMatte::CollectRead() {
    if (!fence_) return;
    // Time-out 0: this only asks; the flush makes sure the fence reaches the GPU.
    const GLenum status = glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (status == GL_TIMEOUT_EXPIRED) {
        ++counters_.readsNotReady;
        return;
    }
    glDeleteSync(fence_);
    fence_ = nullptr;
    if (status == GL_WAIT_FAILED) {
        ++counters_.readsDropped;
        return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, readBuffer_);
    const auto* pixels = static_cast<const uint8_t*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, kReadBytes, GL_MAP_READ_BIT));
    if (!pixels) {
        ++counters_.readsDropped;
        return;
    }
    // GL rows run bottom-up, the network's top-down.
    rgb_.resize(kMattePixels * 3);
    for (int y = 0; y < kMatteHeight; ++y) {
        const uint8_t* src = pixels + static_cast<size_t>(kMatteHeight - 1 - y) * kMatteWidth * 4;
        float* dst = rgb_.data() + static_cast<size_t>(y) * kMatteWidth * 3;
        for (int x = 0; x < kMatteWidth; ++x)
            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = static_cast<float>(src[x * 4 + c]) * (1.0f / 255.0f);
    }
    // GL_FALSE: the store was lost while mapped, so the copy is garbage.
    if (glUnmapBuffer(GL_PIXEL_PACK_BUFFER) != GL_TRUE) {
        ++counters_.readsDropped;
        return;
    }
    ++counters_.submitted;
    worker_->Submit(client_, rgb_, ++frameTag_);
}

void PersonMatte::CollectResult() {
    uint64_t tag = 0;
    if (!worker_->TakeResult(client_, result_, &tag) || result_.size() != kMattePixels) return;
    const bool first = smoothed_.size() != kMattePixels;
    smoothed_.resize(kMattePixels);
    upload_.resize(kMattePixels);
    for (int y = 0; y < kMatteHeight; ++y) {
        const float* src = result_.data() + static_cast<size_t>(kMatteHeight - 1 - y) * kMatteWidth;
        float* m = smoothed_.data() + static_cast<size_t>(y) * kMatteWidth;
        uint8_t* out = upload_.data() + static_cast<size_t>(y) * kMatteWidth;
        for (int x = 0; x < kMatteWidth; ++x) {
            const float p = std::min(std::max(src[x], 0.0f), 1.0f);
            if (first) {
                m[x] = p;
            } else {
                const float a = std::min(0.5f + Smoothstep(0.1f, 0.5f, std::fabs(p - m[x])), 1.0f);
                m[x] += (p - m[x]) * a;
            }
            out[x] = static_cast<uint8_t>(std::lround(m[x] * 255.0f));
        }
    }
    GLint unpackBuffer = 0, unpackAlignment = 4;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    {
        ffglex::ScopedSamplerActivation unit0(0);
        ffglex::Scoped2DTextureBinding bind(matteTexture_.GetTextureID());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kMatteWidth, kMatteHeight, GL_RED, GL_UNSIGNED_BYTE, upload_.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
    matteReady_ = true;
    ++counters_.uploaded;
}

void PersonMatte::StartRead(const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU, float maxV) {
    {
        ffglex::ScopedFBOBinding bindTarget(smallTarget_.GetGLID());
        ffglex::ScopedViewport viewport(0, 0, kMatteWidth, kMatteHeight);
        ffglex::ScopedShaderBinding bindProgram(program_.GetGLID());
        ffglex::ScopedSamplerActivation unit0(0);
        ffglex::Scoped2DTextureBinding bindInput(inputTexture);
        program_.Set("inputTexture", 0);
        program_.Set("maxUV", maxU, maxV);
        program_.Set("texel", 1.0f / kMatteWidth, 1.0f / kMatteHeight);
        quad.Draw();

        GLint packAlignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, readBuffer_);
        // With a pack buffer bound this only queues the copy; offset 0.
        glReadPixels(0, 0, kMatteWidth, kMatteHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }
    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (fence_) ++counters_.readsStarted;
}

}  // namespace fx
