// Both built-in networks on a fixed procedural picture against the output of
// matte/tools/reference_matte.py (an independent float64 numpy evaluation,
// kept in tests/matte/data), and model changes the plan must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteKernels.h"
#include "MatteModel.h"
#include "MatteNet.h"

namespace fx {
namespace {

// The picture reference_matte.py's figure_input draws: a plain figure over a
// gradient, row 0 at the top.
std::vector<float> FigureInput(int h, int w) {
    // Interleaved RGB, row-major, three floats per pixel: element (y * w + x) * 3 + k is channel k
    // of pixel (x, y).
    std::vector<float> rgb(static_cast<size_t>(h) * static_cast<size_t>(w) * 3);
    // Multiplying the horizontal offset by w / h measures both ellipse radii in fractions of the
    // picture height, so the figure keeps its proportions at 256 x 144 as well as at 256 x 256.
    const double aspect = double(w) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixel-centre coordinates in 0..1; for w = 256, x = 0 gives u = 0.5 / 256.
            const double u = (x + 0.5) / w, t = (y + 0.5) / h;
            double c[3] = {0.25 + 0.5 * u, 0.55 + 0.25 * std::sin(6.0 * u + 2.0 * t), 0.35 + 0.4 * t};
            auto inside = [&](double cx, double cy, double rx, double ry) {
                const double dx = (u - cx) * aspect / rx, dy = (t - cy) / ry;
                return dx * dx + dy * dy <= 1.0;
            };
            // The body ellipse is painted before the head, so the head's colour wins where the two
            // overlap.
            if (inside(0.5, 0.78, 0.30, 0.36)) c[0] = 0.15, c[1] = 0.2, c[2] = 0.45;
            if (inside(0.5, 0.3, 0.12, 0.16)) c[0] = 0.85, c[1] = 0.65, c[2] = 0.5;
            for (int k = 0; k < 3; ++k) rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3 + static_cast<size_t>(k)] = static_cast<float>(c[k]);
        }
    return rgb;
}

// Build is reached only when the read succeeds, and error holds the message of whichever step
// failed.
bool BuildNet(MatteModelBytes bytes, MatteNet& net) {
    MatteModel model;
    std::string error;
    const bool ok = ReadMatteModel(bytes.data, bytes.size, model, &error) && net.Build(model, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

void CompareWithReference(MatteModelBytes bytes, const std::string& file) {
    MatteNet net;
    ASSERT_TRUE(BuildNet(bytes, net));
    std::ifstream in(std::string(ZUB_MATTE_TEST_DATA) + "/" + file);
    ASSERT_TRUE(in) << file;
    std::string comment;
    // The file's first line is a free comment line that is skipped; the header after it is the
    // height, the width and the sampling step.
    std::getline(in, comment);
    int h = 0, w = 0, step = 0;
    in >> h >> w >> step;
    // The reference values only mean something at the network's own input size, so a mismatch
    // stops the comparison before anything runs.
    ASSERT_EQ(net.input().h, h);
    ASSERT_EQ(net.input().w, w);
    ASSERT_EQ(net.input().c, 3);
    ASSERT_EQ(net.output().c, 1);
    const std::vector<float> rgb = FigureInput(h, w);
    const float* out = net.Run(rgb.data());
    double worst = 0, sumRef = 0;
    int count = 0;
    // The grid visits every step-th pixel in row-major order, the same order the file lists its
    // values in, so the file must hold ceil(h / step) * ceil(w / step) numbers after the header.
    for (int y = 0; y < h; y += step)
        for (int x = 0; x < w; x += step) {
            double ref = -1;
            ASSERT_TRUE(in >> ref) << "reference ends early at " << x << "," << y;
            // The output has one channel, so pixel (x, y) sits at y * w + x.
            worst = std::max(worst, std::fabs(out[y * w + x] - ref));
            sumRef += ref;
            ++count;
        }
    // The bound is an absolute difference on matte values, taken over every sampled pixel.
    EXPECT_LT(worst, 2e-3) << "largest difference from the reference";
    // the figure must be found: a network that outputs a constant cannot pass
    EXPECT_GT(sumRef / count, 0.02);

    // a second run on the reused buffers gives the same picture
    const std::vector<float> first(out, out + h * w);
    // The first run's output is copied into first because this second Run may write into the same
    // buffer that out points to.
    const float* again = net.Run(rgb.data());
    // Exact float equality: reusing the buffers may not change a single bit of the result.
    for (int i = 0; i < h * w; ++i) ASSERT_EQ(again[i], first[static_cast<size_t>(i)]);
}

TEST(MatteNet, LandscapeNetworkMatchesReference) {
    CompareWithReference(LandscapeMatteModel(), "reference_landscape.txt");
    // Without usable AVX2 the first comparison already ran on the generic loops, so a second one
    // would repeat it.
    if (!MatteAvx2Usable()) return;
    // and once more with the generic loops the AVX2 ones stand in for
    MatteSelectKernels(false);
    // A failed ASSERT inside CompareWithReference returns only from that helper, so the restore on
    // the next line still runs and later tests keep the AVX2 selection.
    CompareWithReference(LandscapeMatteModel(), "reference_landscape.txt");
    MatteSelectKernels(true);
}

TEST(MatteNet, GeneralNetworkMatchesReference) { CompareWithReference(GeneralMatteModel(), "reference_general.txt"); }

// A model that reads well but does not compute what it declares: the plan
// refuses it instead of running kernels over buffers of the wrong size.
TEST(MatteNet, RefusesInconsistentModels) {
    const MatteModelBytes bytes = LandscapeMatteModel();
    MatteModel good;
    ASSERT_TRUE(ReadMatteModel(bytes.data, bytes.size, good, nullptr));
    // Returns the index of the first operator of the given kind; when there is none it records a
    // failure and falls back to operator 0.
    auto firstOf = [&](MatteOpKind kind) {
        for (size_t i = 0; i < good.ops.size(); ++i)
            if (good.ops[i].kind == kind) return i;
        ADD_FAILURE() << "no such operator";
        return size_t(0);
    };
    struct Change {
        const char* what;
        void (*apply)(MatteModel&, size_t);
        MatteOpKind on;
    };
    const Change changes[] = {
        {"convolution output one row short", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].outputs[0])].shape[1] -= 1; }, MatteOpKind::Conv2D},
        {"weights with other input channels", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].inputs[1])].shape[3] += 1; }, MatteOpKind::Conv2D},
        {"bias of another length", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].inputs[2])].shape[0] += 1; }, MatteOpKind::DepthwiseConv2D},
        {"stride 0", [](MatteModel& m, size_t i) { m.ops[i].strideW = 0; }, MatteOpKind::DepthwiseConv2D},
        {"weights computed, not constant", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].inputs[1])].constant = false; }, MatteOpKind::Conv2D},
        {"reads a tensor made later", [](MatteModel& m, size_t i) { std::swap(m.ops[i], m.ops[i + 1]); }, MatteOpKind::Conv2D},
        {"writes a constant", [](MatteModel& m, size_t i) { m.ops[i].outputs[0] = m.ops[i].inputs[1]; }, MatteOpKind::Conv2D},
        {"mean over other axes", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].inputs[1])].values[1] = 3; }, MatteOpKind::Mean},
        {"resize to another size", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].inputs[1])].values[0] += 1; }, MatteOpKind::ResizeBilinear},
        {"operands of different shapes", [](MatteModel& m, size_t i) { m.ops[i].inputs[1] = m.input; }, MatteOpKind::Add},
        {"transposed convolution output too big", [](MatteModel& m, size_t i) { m.tensors[size_t(m.ops[i].outputs[0])].shape[2] += 2; }, MatteOpKind::TransposeConvBias},
        {"output never computed", [](MatteModel& m, size_t) { m.ops.pop_back(); }, MatteOpKind::Logistic},
        {"input is a constant", [](MatteModel& m, size_t) { m.tensors[size_t(m.input)].constant = true; }, MatteOpKind::Conv2D},
    };
    for (const Change& c : changes) {
        // Each change starts from a fresh copy of the good model, so the changes never pile up on
        // one another.
        MatteModel bad = good;
        c.apply(bad, firstOf(c.on));
        MatteNet net;
        std::string error;
        EXPECT_FALSE(net.Build(bad, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // After a refused Build, Run returns null without touching its input, which is why a null
        // input is passed here.
        EXPECT_EQ(net.Run(nullptr), nullptr) << c.what;
    }
    MatteNet net;
    // The unchanged model still builds, so each refusal above comes from its own change.
    EXPECT_TRUE(net.Build(good, nullptr));
}

}  // namespace
}  // namespace fx
