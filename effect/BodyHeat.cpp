// BodyHeat.cpp - see BodyHeat.h.
#include "BodyHeat.h"

#include <algorithm>
#include <cmath>

namespace pyro {

namespace {

// The luma level at which the cumulative weight first reaches `share` of
// `total`, as a bin of the 256-bin histogram.
float Percentile(const double* histogram, double total, float share) {
    // The weight to reach, e.g. share 0.05 of a total coverage weight of 1000 is 50.
    const double wanted = static_cast<double>(share) * total;
    double sum = 0.0;
    for (int bin = 0; bin < 256; ++bin) {
        sum += histogram[bin];
        // Requiring a non-empty bin means a zero target (no weight) still lands on a bin that has
        // texels, not on bin 0.
        if (sum >= wanted && histogram[bin] > 0.0) return static_cast<float>(bin) / 255.0f;
    }
    // Reached only when the summed weight falls short of the target, e.g. through rounding.
    return 1.0f;
}

}  // namespace

bool MeasureBodyLevels(const BodyStatsPicture& picture, BodyLevels* levels) {
    if (!picture.rgba || picture.width < 1 || picture.height < 1) return false;
    const std::size_t texels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    // The division keeps width times height times 4 from overflowing while still rejecting sizes
    // that claim more bytes than were read.
    if (texels > picture.byteCount / 4) return false;

    double histogram[256] = {};
    double total = 0.0;
    int counted = 0;
    for (std::size_t i = 0; i < texels; ++i) {
        const uint8_t* t = picture.rgba + 4 * i;
        const int coverage = t[0];
        // Since coverage is at least 128 past this point, the division below never divides by
        // zero.
        if (coverage < 128) continue;  // an edge or the background
        int luma = t[3];
        // Undoes the premultiplication with rounding, e.g. luma 60 at coverage 200 gives (15300 +
        // 100) / 200 = 77.
        if (picture.lumaTimesCoverage) luma = std::min(255, (luma * 255 + coverage / 2) / coverage);
        histogram[luma] += coverage;
        total += coverage;
        ++counted;
    }
    if (counted < kBodyMinTexels) return false;

    BodyLevels measured;
    measured.low = Percentile(histogram, total, kBodyLowPercentile);
    // Example: low 0.94 raises high to 1.06, which is then clamped to 1.0 while low moves down to
    // 0.88, so the spread stays 0.12.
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
    // Only the first measurement jumps; later ones are reached through Advance.
    if (!hasMeasurement_) levels_ = levels;
    hasMeasurement_ = true;
}

void BodyLevelFilter::Advance(float dtSeconds) {
    if (!hasMeasurement_ || !std::isfinite(dtSeconds) || dtSeconds <= 0.0f) return;
    // At 24 fps, dt 0.0417 gives take = 1 - exp(-0.104), about 0.099 of the remaining gap per
    // frame.
    const float take = 1.0f - std::exp(-dtSeconds / kBodyLevelSeconds);
    levels_.low += (target_.low - levels_.low) * take;
    levels_.high += (target_.high - levels_.high) * take;
}

bool BodyStatsReadback::Update(const ffglex::FFGLFBO& field, bool lumaTimesCoverage, BodyLevels* measured) {
    // Polling before starting keeps at most one read in flight, so the levels returned come from a
    // field of an earlier frame.
    const bool fresh = Finish(measured);
    if (!readback_.Pending()) Start(field, lumaTimesCoverage);
    return fresh;
}

bool BodyStatsReadback::Finish(BodyLevels* measured) {
    switch (readback_.Finish(&copy_)) {
    case ffglex::AsyncReadback::Result::Idle:
        return false;
    case ffglex::AsyncReadback::Result::NotReady:
        ++counters_.notReady;
        return false;
    case ffglex::AsyncReadback::Result::WaitFailed:
    case ffglex::AsyncReadback::Result::MapFailed:
        ++counters_.dropped;
        return false;
    case ffglex::AsyncReadback::Result::Copied:
        break;
    }
    ++counters_.completed;
    BodyStatsPicture picture;
    picture.rgba = copy_.data();
    // The sizes and flag saved by Start describe the bytes in copy_, not the current field.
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
    // Example: a 1280 x 720 field gives a 240 x 135 stats picture.
    const int width = std::min(kBodyStatsWidth, fieldWidth);
    const int height =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * fieldHeight / fieldWidth)));
    // The small target is rebuilt only when the field's size changes the stats size.
    if (static_cast<int>(small_.GetWidth()) != width || static_cast<int>(small_.GetHeight()) != height) {
        small_.Release();
        if (!small_.Create(static_cast<GLuint>(width), static_cast<GLuint>(height), GL_RGBA8)) return;
    }

    // Shrink with linear filtering (each stats texel averages the field
    // texels around its centre), then queue the read, which never waits.
    ffglex::ScopedFBOBinding bindSmall(small_.GetGLID());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, field.GetGLID());
    glBlitFramebuffer(0, 0, fieldWidth, fieldHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // The read source is switched to the shrunk target, so the queued read copies the small
    // picture and not the field.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, small_.GetGLID());
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (!readback_.Start(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes)) return;  // the next frame tries again
    ++counters_.started;
    // The pending values change only after a read has started, so a failed start leaves the
    // previous ones for Finish.
    pendingWidth_ = width;
    pendingHeight_ = height;
    pendingLumaTimesCoverage_ = lumaTimesCoverage;
}

void BodyStatsReadback::Release() {
    readback_.Release();
    small_.Release();
}

}  // namespace pyro
