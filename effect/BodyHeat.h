// BodyHeat.h - the automatic gain behind the "Body Heat" colouring.
//
// A thermal camera shows a body warm whatever it wears, and its automatic
// gain spreads the subject's own range over the hot end of the palette, so
// faces and hands stay the hottest parts and the detail stays. The effect
// does the same with the picture's luma: it measures the person's luma
// levels (a low and a high percentile inside the mask), smooths them over
// time so the colouring never pumps, and hands them to the shader as
// `bodyHeatLevels`, which maps low..high over the palette's warm end
// (pyroglimmer.glsl, heatOf).
//
// What is measured: the mask field (r coverage, a luma), shrunk on the GPU to
// a small RGBA8 picture and read back asynchronously, whatever the mask
// source is (alpha, luma key, person matte, or the whole frame under "Full
// Frame"). Texels below half coverage are edges whose luma is partly the
// background's; they do not count.
//
// What it does not do: wait. BodyStatsReadback polls its fence once per frame
// with a zero time-out, so a measurement is one or more frames old; until the
// first arrives the shader gets BodyLevels' defaults. Frames without a person
// keep the last levels.
//
// Glossary:
//   levels         (low, high) luma, 0..1, high - low >= kBodyMinSpread
//   stats picture  width x height RGBA8 texels, row 0 at the bottom; r the
//                  mask coverage, a the field's luma; untrusted in the sense
//                  that its sizes are checked against its bytes.
//
// Usage, once per frame while Body_Heat is above 0:
//   BodyLevels measured;
//   if (readback.Update(maskFieldTarget, lumaTimesCoverage, &measured)) filter.Measured(measured);
//   filter.Advance(frameIntervalSeconds);
//   ... glUniform2f(location, filter.Levels().low, filter.Levels().high);
//
// GL objects (BodyStatsReadback): the small target, the pixel-pack buffer and
// the fence, made on demand in the frame, deleted by Release (the effect's
// Clean); constructor and destructor make no GL call. GL state: the pack
// buffer binding and the pack alignment found on entry are restored, the
// framebuffers by the scoped binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FFGLGL.h"
#include "FFGLReadback.h"

namespace pyro {

// Share of the person's texels darker than `low` and brighter than `high`.
constexpr float kBodyLowPercentile = 0.05f;
constexpr float kBodyHighPercentile = 0.98f;
// A person of one flat luma still gets this much range, so sensor noise
// and grain are not stretched over the whole warm end.
constexpr float kBodyMinSpread = 0.12f;
// Fewer covered texels than this is no person (the last levels are kept).
constexpr int kBodyMinTexels = 6;
// Time constant of the smoothing: after this long 63% of a change is taken.
constexpr float kBodyLevelSeconds = 0.4f;
// Width of the stats picture in texels, half the field's (its height keeps the
// field's aspect): a person 1/8 of the picture high is still ~17 texels.
constexpr int kBodyStatsWidth = 240;

struct BodyLevels {
    float low = 0.08f;
    float high = 0.6f;
};

// A borrowed view of a read-back stats picture.
struct BodyStatsPicture {
    const uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    std::size_t byteCount = 0;
    // The field's luma is the luma times the coverage: the mask is made from
    // the picture itself (its alpha, or its luma above a key, with what lies
    // outside darker), so a texel's luma is the field's over its coverage.
    // Otherwise (the person matte, the whole frame) it is the luma.
    bool lumaTimesCoverage = false;
};

// The person's levels: coverage-weighted low and high percentiles of the
// luma of the texels with coverage of at least one half, high raised to low +
// kBodyMinSpread (and both then kept within 0..1). False, with *levels
// untouched, when there are fewer than kBodyMinTexels such texels or the
// picture's sizes do not fit its bytes.
bool MeasureBodyLevels(const BodyStatsPicture& picture, BodyLevels* levels);

// Smoothing over time, independent of the frame rate: Advance(a) then
// Advance(b) ends where Advance(a + b) does while the measurement is steady.
class BodyLevelFilter {
public:
    // The latest measurement; the first is taken at once (no slide up from
    // the defaults), later ones are approached by Advance.
    void Measured(const BodyLevels& levels);
    // One frame of dtSeconds: the levels move 1 - exp(-dt / kBodyLevelSeconds)
    // of the way to the latest measurement. Non-finite or negative dt moves
    // nothing.
    void Advance(float dtSeconds);
    const BodyLevels& Levels() const { return levels_; }
    bool HasMeasurement() const { return hasMeasurement_; }

private:
    BodyLevels levels_;
    BodyLevels target_;
    bool hasMeasurement_ = false;
};

// Reads of the stats picture so far (never reset); lets tests see that the
// read-back never waited.
struct BodyStatsCounters {
    uint64_t started = 0;
    uint64_t completed = 0;  // mapped and measured
    uint64_t notReady = 0;   // polls that found the fence not yet signalled
    uint64_t dropped = 0;    // failed waits or maps
};

class BodyStatsReadback {
public:
    BodyStatsReadback() = default;
    ~BodyStatsReadback() = default;
    BodyStatsReadback(const BodyStatsReadback&) = delete;
    BodyStatsReadback& operator=(const BodyStatsReadback&) = delete;

    // Polls the read in flight once; when it has arrived and shows a person,
    // writes the levels and answers true. Then, with nothing in flight, shrinks
    // `field` (the mask field) into the stats picture and starts reading it.
    bool Update(const ffglex::FFGLFBO& field, bool lumaTimesCoverage, BodyLevels* measured);
    // Deletes the GL objects; a later Update starts afresh.
    void Release();

    const BodyStatsCounters& Counters() const { return counters_; }
    bool Pending() const { return readback_.Pending(); }

private:
    bool Finish(BodyLevels* measured);
    void Start(const ffglex::FFGLFBO& field, bool lumaTimesCoverage);

    ffglex::FFGLFBO small_;
    ffglex::AsyncReadback readback_;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
    bool pendingLumaTimesCoverage_ = false;
    std::vector<uint8_t> copy_;
    BodyStatsCounters counters_;
};

}  // namespace pyro
