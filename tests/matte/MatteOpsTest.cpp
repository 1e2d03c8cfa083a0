// Each operator kernel against a direct evaluation of its formula on small
// tensors with irregular sizes (channel counts off the 8-lane blocks, odd
// pictures, both paddings, strides 1 and 2).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "MatteKernels.h"
#include "MatteOps.h"

namespace fx {
namespace {

// Deterministic values in [-1, 1): the seed is mixed by a multiply, a linear congruential step
// advances the state, and its top 24 bits divided by 2^24 give [0, 1), which is then stretched to
// [-1, 1). For example, s >> 8 = 2^23 gives 0.5 and so 0.0.
std::vector<float> Values(int64_t n, uint32_t seed) {
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t s = seed * 2654435761u + 1u;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }
    return v;
}

// Height-width-channel layout with channels innermost: element (y * w + x) * c + c_index.
float At(const std::vector<float>& t, MatteShape s, int y, int x, int c) {
    return t[static_cast<size_t>((static_cast<int64_t>(y) * s.w + x) * s.c + c)];
}

// Every build of the convolution loops this processor can run.
std::vector<MatteKernelTable> KernelBuilds() {
    // The generic table always comes first; the AVX2 table is added only when it was compiled in
    // and this processor can run it, so every test checks one or two builds.
    std::vector<MatteKernelTable> builds(1);
    FillMatteKernelsGeneric(builds[0]);
#if defined(ZUB_MATTE_AVX2)
    if (MatteAvx2Usable()) {
        builds.emplace_back();
        FillMatteKernelsAvx2(builds.back());
    }
#endif
    return builds;
}

// ASSERT stops at the first element out of tolerance and names its index, rather than flooding the
// log.
void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tol) << "at element " << i;
}

struct ConvCase {
    int h, w, ic, oc, k, stride;
    MattePadding padding;
    MatteActivation act;
};

class ConvTest : public ::testing::TestWithParam<ConvCase> {};

// Plain and depthwise convolution: out(y, x, o) = act(bias(o) + sum over the
// taps inside the picture of in(y*s + ky - top, x*s + kx - left, i) * w(...)).
TEST_P(ConvTest, MatchDirectEvaluation) {
    const ConvCase p = GetParam();
    // The padding is worked out per axis, giving that axis's output size and the padding placed
    // before the picture (padTop and padLeft in the geometry below).
    const MattePadAxis ay = MattePadFor(p.padding, p.h, p.k, p.stride);
    const MattePadAxis ax = MattePadFor(p.padding, p.w, p.k, p.stride);
    const MatteShape in{p.h, p.w, p.ic};
    const MatteShape out{ay.out, ax.out, p.oc};
    const MatteConvGeometry g{p.k, p.k, p.stride, p.stride, ay.before, ax.before};
    const std::vector<float> x = Values(in.size(), 1);
    // Weights are laid out [o][ky][kx][i], the order the reference index below reads them in; the
    // kernels get them only after MattePackConvWeights.
    const std::vector<float> w = Values(int64_t(p.oc) * p.k * p.k * p.ic, 2);
    const std::vector<float> bias = Values(p.oc, 3);

    // The reference sums in double, so the 1e-4 tolerance covers only the kernels' float rounding.
    std::vector<float> want(static_cast<size_t>(out.size()));
    for (int oy = 0; oy < out.h; ++oy)
        for (int ox = 0; ox < out.w; ++ox)
            for (int o = 0; o < p.oc; ++o) {
                double s = bias[static_cast<size_t>(o)];
                for (int ky = 0; ky < p.k; ++ky)
                    for (int kx = 0; kx < p.k; ++kx) {
                        // Taps that fall outside the picture are skipped, which is the same as
                        // padding with zeros.
                        const int iy = oy * p.stride + ky - g.padTop, ix = ox * p.stride + kx - g.padLeft;
                        if (iy < 0 || iy >= p.h || ix < 0 || ix >= p.w) continue;
                        for (int i = 0; i < p.ic; ++i)
                            s += double(At(x, in, iy, ix, i)) *
                                 w[static_cast<size_t>(((o * p.k + ky) * p.k + kx) * p.ic + i)];
                    }
                want[static_cast<size_t>((oy * out.w + ox) * p.oc + o)] = MatteActivate(p.act, static_cast<float>(s));
            }
    const std::vector<float> packed = MattePackConvWeights(w.data(), p.oc, p.k, p.k, p.ic);
    // and with a residual added after the activation
    const std::vector<float> residual = Values(out.size(), 9);
    std::vector<float> wantResidual(want.size());
    for (size_t i = 0; i < want.size(); ++i) wantResidual[i] = want[i] + residual[i];
    for (const MatteKernelTable& kernels : KernelBuilds()) {
        // The output is filled with -99 so that any element a kernel never writes fails the
        // comparison.
        std::vector<float> got(static_cast<size_t>(out.size()), -99.0f);
        // The last argument is the residual: null means none.
        kernels.conv(x.data(), in, packed.data(), bias.data(), g, got.data(), out, p.act, nullptr);
        ExpectNear(got, want, 1e-4f);
        // The residual is added after the activation, so the expected value is act(sum) + residual
        // and not act(sum + residual).
        kernels.conv(x.data(), in, packed.data(), bias.data(), g, got.data(), out, p.act, residual.data());
        ExpectNear(got, wantResidual, 1e-4f);
    }

    // Depthwise on the same picture: one filter of k x k taps per channel.
    const MatteShape dwOut{ay.out, ax.out, p.ic};
    // Depthwise weights are laid out [ky][kx][c]: one k x k filter per channel, with as many
    // output channels as input channels.
    const std::vector<float> dw = Values(int64_t(p.k) * p.k * p.ic, 4);
    const std::vector<float> dwBias = Values(p.ic, 5);
    std::vector<float> dwWant(static_cast<size_t>(dwOut.size()));
    for (int oy = 0; oy < dwOut.h; ++oy)
        for (int ox = 0; ox < dwOut.w; ++ox)
            for (int c = 0; c < p.ic; ++c) {
                double s = dwBias[static_cast<size_t>(c)];
                for (int ky = 0; ky < p.k; ++ky)
                    for (int kx = 0; kx < p.k; ++kx) {
                        const int iy = oy * p.stride + ky - g.padTop, ix = ox * p.stride + kx - g.padLeft;
                        if (iy < 0 || iy >= p.h || ix < 0 || ix >= p.w) continue;
                        s += double(At(x, in, iy, ix, c)) * dw[static_cast<size_t>((ky * p.k + kx) * p.ic + c)];
                    }
                dwWant[static_cast<size_t>((oy * dwOut.w + ox) * p.ic + c)] = MatteActivate(p.act, static_cast<float>(s));
            }
    const std::vector<float> dwResidual = Values(dwOut.size(), 10);
    std::vector<float> dwWantResidual(dwWant.size());
    for (size_t i = 0; i < dwWant.size(); ++i) dwWantResidual[i] = dwWant[i] + dwResidual[i];
    for (const MatteKernelTable& kernels : KernelBuilds()) {
        std::vector<float> dwGot(static_cast<size_t>(dwOut.size()), -99.0f);
        // The depthwise kernel takes its weights unpacked, in the same layout the reference reads.
        kernels.depthwise(x.data(), in, dw.data(), dwBias.data(), g, dwGot.data(), dwOut, p.act, nullptr);
        ExpectNear(dwGot, dwWant, 1e-4f);
        kernels.depthwise(x.data(), in, dw.data(), dwBias.data(), g, dwGot.data(), dwOut, p.act, dwResidual.data());
        ExpectNear(dwGot, dwWantResidual, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConvTest,
    ::testing::Values(
        // 1x1 blocks: pixel counts off the 4-pixel block, channels off the 8 lanes
        ConvCase{3, 5, 16, 24, 1, 1, MattePadding::Same, MatteActivation::Relu},
        ConvCase{1, 1, 13, 5, 1, 1, MattePadding::Valid, MatteActivation::None},
        ConvCase{2, 3, 7, 17, 1, 1, MattePadding::Same, MatteActivation::HardSwish},
        // KxK with "same" padding, odd and even sizes (asymmetric padding at stride 2)
        ConvCase{7, 9, 3, 16, 3, 2, MattePadding::Same, MatteActivation::HardSwish},
        ConvCase{8, 6, 3, 9, 3, 2, MattePadding::Same, MatteActivation::None},
        ConvCase{5, 6, 11, 8, 3, 1, MattePadding::Same, MatteActivation::Relu},
        ConvCase{9, 7, 16, 8, 5, 2, MattePadding::Same, MatteActivation::HardSwish},
        ConvCase{6, 5, 24, 8, 5, 1, MattePadding::Same, MatteActivation::Logistic},
        // "valid" padding and a stride that skips the last column
        ConvCase{7, 8, 9, 3, 3, 2, MattePadding::Valid, MatteActivation::Relu6},
        ConvCase{4, 4, 8, 8, 3, 1, MattePadding::Valid, MatteActivation::None}),
    [](const ::testing::TestParamInfo<ConvCase>& param) {
        // Names the case from its sizes, for example 3x5_in16_out24_k1_s1_same; the activation is
        // not part of the name.
        const ConvCase& c = param.param;
        return std::to_string(c.h) + "x" + std::to_string(c.w) + "_in" + std::to_string(c.ic) + "_out" +
               std::to_string(c.oc) + "_k" + std::to_string(c.k) + "_s" + std::to_string(c.stride) +
               (c.padding == MattePadding::Same ? "_same" : "_valid");
    });

// The reference scatters every input pixel over its k x k output taps instead of gathering for
// each output, so it shares no indexing with a gathering loop.
TEST(MatteTransposeConv, MatchesScatterOfEveryInputPixel) {
    struct Case {
        int h, w, ic, oc, k, stride;
        MattePadding padding;
    };
    // filter = stride tiles the output (each output takes one tap), then
    // overlapping filters and cropped borders; taps across 8-lane blocks and
    // pictures off the 4-pixel tiles
    for (const Case& p : {Case{3, 4, 16, 1, 2, 2, MattePadding::Same}, Case{3, 5, 5, 3, 2, 2, MattePadding::Same},
                          Case{2, 3, 5, 3, 3, 2, MattePadding::Same}, Case{2, 2, 4, 2, 3, 2, MattePadding::Valid}}) {
        // For the transposed convolution, before is how many leading output rows or columns are
        // cropped away, and out is the size that is left.
        const MattePadAxis ay = MatteTransposePadFor(p.padding, p.h, p.k, p.stride);
        const MattePadAxis ax = MatteTransposePadFor(p.padding, p.w, p.k, p.stride);
        const MatteShape in{p.h, p.w, p.ic}, out{ay.out, ax.out, p.oc};
        const std::vector<float> x = Values(in.size(), 6), w = Values(int64_t(p.oc) * p.k * p.k * p.ic, 7),
                                 bias = Values(p.oc, 8);
        std::vector<double> acc(static_cast<size_t>(out.size()));
        // Every accumulator starts at its channel's bias; channels are innermost, so i % oc is the
        // channel.
        for (size_t i = 0; i < acc.size(); ++i) acc[i] = bias[i % static_cast<size_t>(p.oc)];
        for (int iy = 0; iy < p.h; ++iy)
            for (int ix = 0; ix < p.w; ++ix)
                for (int ky = 0; ky < p.k; ++ky)
                    for (int kx = 0; kx < p.k; ++kx) {
                        // Output position of a tap after the crop; taps landing in a cropped
                        // border or past the end are dropped.
                        const int oy = iy * p.stride + ky - ay.before, ox = ix * p.stride + kx - ax.before;
                        if (oy < 0 || oy >= out.h || ox < 0 || ox >= out.w) continue;
                        for (int o = 0; o < p.oc; ++o)
                            for (int i = 0; i < p.ic; ++i)
                                acc[static_cast<size_t>((oy * out.w + ox) * p.oc + o)] +=
                                    double(At(x, in, iy, ix, i)) *
                                    w[static_cast<size_t>(((o * p.k + ky) * p.k + kx) * p.ic + i)];
                    }
        std::vector<float> want(acc.size());
        // The transposed kernel is checked with the logistic activation applied, as passed to it
        // below.
        for (size_t i = 0; i < acc.size(); ++i) want[i] = MatteActivate(MatteActivation::Logistic, float(acc[i]));
        // Transposed weights have their own packing, distinct from MattePackConvWeights.
        const std::vector<float> packed = MattePackTransposeConvWeights(w.data(), p.oc, p.k, p.k, p.ic);
        for (const MatteKernelTable& kernels : KernelBuilds()) {
            std::vector<float> got(acc.size(), -99.0f);
            kernels.transposeConv(x.data(), in, packed.data(), bias.data(),
                                  MatteConvGeometry{p.k, p.k, p.stride, p.stride, ay.before, ax.before}, got.data(), out,
                                  MatteActivation::Logistic);
            // The tolerance is tighter than for convolution: the sums here are shorter and end in
            // a logistic that squashes the error.
            ExpectNear(got, want, 1e-5f);
        }
    }
}

TEST(MatteResizeBilinear, HalfPixelCentresAndAlignedCorners) {
    for (const int channels : {2, 11}) {  // one lane loop, and 8-lane blocks with a remainder
        const MatteShape in{3, 4, channels};
        const std::vector<float> x = Values(in.size(), 9);
        const MatteShape out{6, 8, channels};
        for (int mode = 0; mode < 3; ++mode) {
            // Mode 0 is plain scaling, mode 1 aligned corners and mode 2 half-pixel centres; no
            // mode sets both flags.
            const bool align = mode == 1, half = mode == 2;
            std::vector<float> want(static_cast<size_t>(out.size()));
            for (int oy = 0; oy < out.h; ++oy)
                for (int ox = 0; ox < out.w; ++ox) {
                    // source coordinate, clamped to the picture for the taps
                    const double fy = align ? oy * (in.h - 1.0) / (out.h - 1.0) : half ? (oy + 0.5) * in.h / out.h - 0.5 : oy * double(in.h) / out.h;
                    // Worked for in.w = 4, out.w = 8: aligned, ox = 7 maps to 7 * 3 / 7 = 3, the
                    // last column; half-pixel, ox = 0 maps to 0.5 * 4 / 8 - 0.5 = -0.25; plain, ox
                    // = 1 maps to 0.5.
                    const double fx = align ? ox * (in.w - 1.0) / (out.w - 1.0) : half ? (ox + 0.5) * in.w / out.w - 0.5 : ox * double(in.w) / out.w;
                    // floor, not truncation: for -0.25 it gives x0 = -1 and tx = 0.75, so the
                    // weights stay in [0, 1) and the clamped taps below blend the first column
                    // with itself.
                    const int y0 = int(std::floor(fy)), x0 = int(std::floor(fx));
                    const double ty = fy - y0, tx = fx - x0;
                    // Taps are clamped to the edge, so when x0 + 1 equals in.w the last column is
                    // reused instead of being read past the end.
                    auto tap = [&](int y, int xx, int c) {
                        return double(At(x, in, std::min(std::max(y, 0), in.h - 1), std::min(std::max(xx, 0), in.w - 1), c));
                    };
                    for (int c = 0; c < in.c; ++c)
                        want[static_cast<size_t>((oy * out.w + ox) * in.c + c)] = static_cast<float>(
                            (1 - ty) * ((1 - tx) * tap(y0, x0, c) + tx * tap(y0, x0 + 1, c)) +
                            ty * ((1 - tx) * tap(y0 + 1, x0, c) + tx * tap(y0 + 1, x0 + 1, c)));
                }
            // The mode number is shown with any failure from the kernel loop below.
            SCOPED_TRACE(mode);
            for (const MatteKernelTable& kernels : KernelBuilds()) {
                std::vector<float> got(want.size(), -99.0f);
                // The two flags are passed in the order align, then half.
                kernels.resize(x.data(), in, got.data(), out, align, half);
                ExpectNear(got, want, 1e-5f);
            }
        }
    }
}

TEST(MatteElementwise, MeanBroadcastAndActivations) {
    const MatteShape in{3, 5, 10};
    const std::vector<float> x = Values(in.size(), 10), y = Values(in.size(), 11), row = Values(in.c, 12);
    std::vector<float> mean(10);
    // The mean is taken over all 3 x 5 = 15 pixels for each of the 10 channels.
    MatteMeanHW(x.data(), in, mean.data());
    for (int c = 0; c < in.c; ++c) {
        double s = 0;
        for (int p = 0; p < 15; ++p) s += x[static_cast<size_t>(p * in.c + c)];
        EXPECT_NEAR(mean[static_cast<size_t>(c)], s / 15, 1e-6);
    }
    std::vector<float> got(x.size());
    // false selects multiplication; a 1 x 1 x c second operand is broadcast over every pixel, so
    // element i is multiplied by row[i % 10].
    MatteBinary(x.data(), in, row.data(), MatteShape{1, 1, in.c}, false, got.data(), MatteActivation::None);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(got[i], x[i] * row[i % 10]);
    // true selects addition of two tensors of the same shape, followed by Relu.
    MatteBinary(x.data(), in, y.data(), in, true, got.data(), MatteActivation::Relu);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(got[i], std::max(x[i] + y[i], 0.0f));
    // every build: products and sums, broadcast or not, with and without an addend
    const int64_t pixels = in.h * in.w;
    for (const MatteKernelTable& kernels : KernelBuilds()) {
        for (const bool broadcast : {false, true}) {
            const float* b = broadcast ? row.data() : y.data();
            // The flag after broadcast selects addition, as in MatteBinary, and the following null
            // means that no addend is used.
            kernels.binary(x.data(), pixels, in.c, b, broadcast, true, nullptr, got.data(), MatteActivation::None);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got[i], x[i] + b[broadcast ? i % 10 : i], 1e-6);
            // Multiplication with an addend: y is added to the product before the activation is
            // applied.
            kernels.binary(x.data(), pixels, in.c, b, broadcast, false, y.data(), got.data(), MatteActivation::HardSwish);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(got[i], MatteActivate(MatteActivation::HardSwish, x[i] * b[broadcast ? i % 10 : i] + y[i]), 1e-6);
        }
        // activations over whole vectors and the remainder, far into both tails
        std::vector<float> wide(37);
        // 37 values from -120 to 114 in steps of 6.5; 37 is not a multiple of 8, so the remainder
        // loop runs, and both ends lie far enough out to test where the curves flatten.
        for (size_t i = 0; i < wide.size(); ++i) wide[i] = -120.0f + 6.5f * static_cast<float>(i);
        for (const MatteActivation act : {MatteActivation::Relu, MatteActivation::Relu6, MatteActivation::HardSwish,
                                          MatteActivation::Logistic}) {
            std::vector<float> a(wide.size());
            kernels.activate(wide.data(), static_cast<int64_t>(wide.size()), a.data(), act);
            // An absolute tolerance of 2e-6 against the scalar MatteActivate.
            for (size_t i = 0; i < wide.size(); ++i) ASSERT_NEAR(a[i], MatteActivate(act, wide[i]), 2e-6) << wide[i];
        }
    }

    const float points[] = {-4.0f, -3.0f, -1.5f, 0.0f, 1.0f, 3.0f, 7.0f};
    // HardSwish is x * relu6(x + 3) / 6: -1.5 gives -1.5 * 1.5 / 6 = -0.375, 1 gives 4 / 6, 3
    // gives 3 * 6 / 6 = 3, and 7 gives 7 because x + 3 is clamped to 6; at -4 and -3 the clamp
    // gives 0.
    const float hardswish[] = {0.0f, 0.0f, -0.375f, 0.0f, 4.0f / 6.0f, 3.0f, 7.0f};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(MatteActivate(MatteActivation::HardSwish, points[i]), hardswish[i]);
        EXPECT_FLOAT_EQ(MatteActivate(MatteActivation::Relu6, points[i]), std::min(std::max(points[i], 0.0f), 6.0f));
        EXPECT_NEAR(MatteActivate(MatteActivation::Logistic, points[i]), 1.0 / (1.0 + std::exp(-double(points[i]))), 1e-6);
    }
}

TEST(MattePadding, SameAndValidSizes) {
    // TensorFlow Lite's "same": out = ceil(in / s), the odd padding row after the picture.
    EXPECT_EQ(MattePadFor(MattePadding::Same, 144, 3, 2).out, 72);
    // For 144 rows, k = 3 and s = 2, the total padding is (72 - 1) * 2 + 3 - 144 = 1, so nothing
    // comes before and the one row goes after.
    EXPECT_EQ(MattePadFor(MattePadding::Same, 144, 3, 2).before, 0);
    EXPECT_EQ(MattePadFor(MattePadding::Same, 9, 5, 2).out, 5);
    // For 9, 5, 2: out = 5, and the total padding (5 - 1) * 2 + 5 - 9 = 4 splits 2 before and 2
    // after.
    EXPECT_EQ(MattePadFor(MattePadding::Same, 9, 5, 2).before, 2);
    // For 18, 5, 2: out = 9, and the total padding (9 - 1) * 2 + 5 - 18 = 3 splits 1 before and 2
    // after, with the odd row last.
    EXPECT_EQ(MattePadFor(MattePadding::Same, 18, 5, 2).before, 1);
    // Valid padding gives (7 - 3) / 2 + 1 = 3 outputs.
    EXPECT_EQ(MattePadFor(MattePadding::Valid, 7, 3, 2).out, 3);
    // A picture smaller than the kernel has no valid position, so it gives 0 outputs rather than a
    // negative size.
    EXPECT_EQ(MattePadFor(MattePadding::Valid, 2, 3, 1).out, 0);
    // The transposed "same" case gives in * s, so 72 * 2 = 144.
    EXPECT_EQ(MatteTransposePadFor(MattePadding::Same, 72, 2, 2).out, 144);
    EXPECT_EQ(MatteTransposePadFor(MattePadding::Same, 72, 2, 2).before, 0);
    // The transposed "valid" case gives (4 - 1) * 2 + 3 = 9, with nothing cropped.
    EXPECT_EQ(MatteTransposePadFor(MattePadding::Valid, 4, 3, 2).out, 9);
}

}  // namespace
}  // namespace fx
