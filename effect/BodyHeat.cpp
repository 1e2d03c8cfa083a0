// BodyHeat.cpp - see BodyHeat.h.
#include "BodyHeat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pyro {

namespace {

// The luma level at which the cumulative weight first reaches `share` of
// `total`, as a bin of the 256-bin histogram.
float Percentile(const double* histogram, double total, float share) {
    const double wanted = static_cast<double>(share) * total;
    double sum = 0.0;
    for (int bin = 0; bin < 256; ++bin) {
        sum += histogram[bin];
        if (sum >= wanted && histogram[bin] > 0.0) return static_cast<float>(bin) / 255.0f;
    }
    return 1.0f;
}

}  // namespace

bool MeasureBodyLevels(const BodyStatsPicture& picture, BodyLevels* levels) {
    if (!picture.rgba || picture.width < 1 || picture.height < 1) return false;
    const std::size_t texels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (texels > picture.byteCount / 4) return false;

    double histogram[256] = {};
    double total = 0.0;
    int counted = 0;
    for (std::size_t i = 0; i < texels; ++i) {
        const uint8_t* t = picture.rgba + 4 * i;
        const int coverage = t[0];
        if (coverage < 128) continue;  // an edge or the background
        int luma = t[3];
        if (picture.lumaTimesCoverage) luma = std::min(255, (luma * 255 + coverage / 2) / coverage);
        histogram[luma] += coverage;
        total += coverage;
        ++counted;
    }
    if (counted < kBodyMinTexels) return false;

    BodyLevels measured;
    measured.low = Percentile(histogram, total, kBodyLowPercentile);
    measured.high = std::max(Percentile(histogram, total, kBodyHighPercentile), measured.low + kBodyMinSpread);
    if (measured.high > 1.0f) {
        measured.low = std::max(0.0f, measured.low - (measured.high - 1.0f));
        measured.high = 1.0f;
    }
    *levels = measured;
    return true;
}

void BodyLevelFilter::Measured(const BodyLevels& levels) {
    target_ = levels;
    if (!hasMeasurement_) levels_ = levels;
    hasMeasurement_ = true;
}

void BodyLevelFilter::Advance(float dtSeconds) {
    if (!hasMeasurement_ || !std::isfinite(dtSeconds) || dtSeconds <= 0.0f) return;
    const float take = 1.0f - std::exp(-dtSeconds / kBodyLevelSeconds);
    levels_.low += (target_.low - levels_.low) * take;
    levels_.high += (target_.high - levels_.high) * take;
}

bool BodyStatsReadback::Update(const ffglex::FFGLFBO& field, bool lumaTimesCoverage, BodyLevels* measured) {
    GLint hostPackBuffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &hostPackBuffer);
    const bool fresh = Finish(measured);
    if (!fence_) Start(field, lumaTimesCoverage);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(hostPackBuffer));
    return fresh;
}

bool BodyStatsReadback::Finish(BodyLevels* measured) {
    if (!fence_) return false;
    // Time-out 0: this only asks; the flush makes sure the fence reaches the GPU.
    const GLenum status = glClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (status == GL_TIMEOUT_EXPIRED) {
        ++counters_.notReady;
        return false;
    }
    glDeleteSync(fence_);
    fence_ = nullptr;
    if (status == GL_WAIT_FAILED) {
        ++counters_.dropped;
        return false;
    }

    const GLsizeiptr bytes = static_cast<GLsizeiptr>(pendingWidth_) * pendingHeight_ * 4;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    bool copied = false;
    if (mapped) {
        copy_.resize(static_cast<std::size_t>(bytes));
        std::memcpy(copy_.data(), mapped, copy_.size());
        // GL_FALSE: the store was lost while mapped, so the copy is garbage.
        copied = glUnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    }
    if (!copied) {
        ++counters_.dropped;
        return false;
    }
    ++counters_.completed;
    BodyStatsPicture picture;
    picture.rgba = copy_.data();
    picture.width = pendingWidth_;
    picture.height = pendingHeight_;
    picture.byteCount = copy_.size();
    picture.lumaTimesCoverage = pendingLumaTimesCoverage_;
    return MeasureBodyLevels(picture, measured);
}

void BodyStatsReadback::Start(const ffglex::FFGLFBO& field, bool lumaTimesCoverage) {
    const int fieldWidth = static_cast<int>(field.GetWidth());
    const int fieldHeight = static_cast<int>(field.GetHeight());
    if (!field.GetGLID() || fieldWidth < 1 || fieldHeight < 1) return;
    const int width = std::min(kBodyStatsWidth, fieldWidth);
    const int height =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * fieldHeight / fieldWidth)));
    if (static_cast<int>(small_.GetWidth()) != width || static_cast<int>(small_.GetHeight()) != height) {
        small_.Release();
        if (!small_.Create(static_cast<GLuint>(width), static_cast<GLuint>(height), GL_RGBA8)) return;
    }
    if (!buffer_) glGenBuffers(1, &buffer_);
    if (!buffer_) return;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_);
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(width) * height * 4;
    if (bytes != bufferBytes_) {
        glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        bufferBytes_ = bytes;
    }

    {
        // Shrink with linear filtering (each stats texel averages the field
        // texels around its centre), then queue the read: with a pack
        // buffer bound, glReadPixels returns at once.
        ffglex::ScopedFBOBinding bindSmall(small_.GetGLID());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, field.GetGLID());
        glBlitFramebuffer(0, 0, fieldWidth, fieldHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, small_.GetGLID());
        GLint packAlignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }

    fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence_) return;  // nothing pending: the next frame reads again
    ++counters_.started;
    pendingWidth_ = width;
    pendingHeight_ = height;
    pendingLumaTimesCoverage_ = lumaTimesCoverage;
}

void BodyStatsReadback::Release() {
    if (fence_) glDeleteSync(fence_);
    fence_ = nullptr;
    if (buffer_) glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    bufferBytes_ = 0;
    small_.Release();
}

}  // namespace pyro
