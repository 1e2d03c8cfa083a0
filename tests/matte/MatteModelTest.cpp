// The model reader on the built-in networks and on truncated, oversized and
// corrupted bytes: a bad file is refused with a message, never read out of
// bounds (the sanitizer suite runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteModel.h"
#include "MatteNet.h"

namespace fx {
namespace {

std::vector<uint8_t> Landscape() {
    const MatteModelBytes b = LandscapeMatteModel();
    return std::vector<uint8_t>(b.data, b.data + b.size);
}

uint32_t U32(const std::vector<uint8_t>& d, size_t p) {
    uint32_t v;
    std::memcpy(&v, d.data() + p, 4);
    return v;
}

void PutU32(std::vector<uint8_t>& d, size_t p, uint32_t v) { std::memcpy(d.data() + p, &v, 4); }

// Position of the vector that field `index` of the root table refers to.
size_t RootVector(const std::vector<uint8_t>& d, size_t index) {
    const size_t root = U32(d, 0);
    int32_t back;
    std::memcpy(&back, d.data() + root, 4);
    const size_t vtable = static_cast<size_t>(static_cast<int64_t>(root) - back);
    uint16_t offset;
    std::memcpy(&offset, d.data() + vtable + 4 + 2 * index, 2);
    const size_t field = root + offset;
    return field + U32(d, field);
}

bool Reads(const std::vector<uint8_t>& d, std::string* error = nullptr) {
    MatteModel model;
    return ReadMatteModel(d.data(), d.size(), model, error);
}

TEST(MatteModelReader, ReadsBothBuiltInNetworks) {
    struct Expect {
        MatteModelBytes bytes;
        std::vector<int> input, output;
    };
    for (const Expect& e : {Expect{LandscapeMatteModel(), {1, 144, 256, 3}, {1, 144, 256, 1}},
                            Expect{GeneralMatteModel(), {1, 256, 256, 3}, {1, 256, 256, 1}}}) {
        MatteModel model;
        std::string error;
        ASSERT_TRUE(ReadMatteModel(e.bytes.data, e.bytes.size, model, &error)) << error;
        EXPECT_EQ(model.tensors[size_t(model.input)].shape, e.input);
        EXPECT_EQ(model.tensors[size_t(model.output)].shape, e.output);
        bool transposeConv = false, halfPixelResize = false;
        for (const MatteOp& op : model.ops) {
            transposeConv |= op.kind == MatteOpKind::TransposeConvBias && op.strideW == 2 && op.strideH == 2;
            halfPixelResize |= op.kind == MatteOpKind::ResizeBilinear && op.halfPixelCenters;
        }
        EXPECT_TRUE(transposeConv);
        EXPECT_TRUE(halfPixelResize);
        // the float16 weights are expanded: the first convolution's kernel is constant float data
        const MatteTensor& kernel = model.tensors[size_t(model.ops[0].inputs[1])];
        EXPECT_TRUE(kernel.constant);
        EXPECT_EQ(kernel.values.size(), 16u * 3u * 3u * 3u);
    }
}

TEST(MatteModelReader, RefusesTruncatedBytes) {
    const std::vector<uint8_t> full = Landscape();
    // every cut that loses the tables or weights the network needs
    std::vector<size_t> cuts = {0, 3, 4, 7, 8, 16, 64, 1000};
    for (size_t n = 4096; n < full.size() - 64; n += 4093) cuts.push_back(n);
    for (size_t n : cuts) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        std::string error;
        EXPECT_FALSE(Reads(cut, &error)) << "cut at " << n;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(Reads(std::vector<uint8_t>()));
    MatteModel model;
    EXPECT_FALSE(ReadMatteModel(nullptr, 100, model, nullptr));
}

TEST(MatteModelReader, RefusesHostileStructure) {
    struct Patch {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
    };
    const Patch patches[] = {
        {"root past the end", [](std::vector<uint8_t>& d) { PutU32(d, 0, static_cast<uint32_t>(d.size()) + 4); }},
        {"root at the last bytes", [](std::vector<uint8_t>& d) { PutU32(d, 0, static_cast<uint32_t>(d.size()) - 2); }},
        {"no TFL3 mark", [](std::vector<uint8_t>& d) { d[5] = 'X'; }},
        {"vtable before the file", [](std::vector<uint8_t>& d) { PutU32(d, U32(d, 0), 0x7fffffffu); }},
        {"vtable after the file", [](std::vector<uint8_t>& d) { PutU32(d, U32(d, 0), 0x80000000u); }},
        {"operator codes vector longer than the file", [](std::vector<uint8_t>& d) { PutU32(d, RootVector(d, 1), 0x7fffffffu); }},
        {"buffers vector count wraps", [](std::vector<uint8_t>& d) { PutU32(d, RootVector(d, 4), 0xffffffffu); }},
        {"subgraph reference out of the file", [](std::vector<uint8_t>& d) { PutU32(d, RootVector(d, 2) + 4, 0x7ffffff0u); }},
        {"no subgraph", [](std::vector<uint8_t>& d) { PutU32(d, RootVector(d, 2), 0); }},
    };
    for (const Patch& p : patches) {
        std::vector<uint8_t> d = Landscape();
        p.apply(d);
        std::string error;
        EXPECT_FALSE(Reads(d, &error)) << p.what;
        EXPECT_FALSE(error.empty()) << p.what;
    }

    std::vector<uint8_t> oversized = Landscape();
    oversized.resize(kMatteMaxModelBytes + 1, 0);
    EXPECT_FALSE(Reads(oversized));
}

// Random byte changes anywhere in the file: whatever is accepted must also
// make a plan that is safe to run (checked by running it).
TEST(MatteModelReader, SurvivesCorruptedBytes) {
    const std::vector<uint8_t> full = Landscape();
    uint32_t s = 12345;
    auto next = [&] { return s = s * 1664525u + 1013904223u; };
    int accepted = 0, ran = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> d = full;
        const int flips = 1 + static_cast<int>(next() % 4);
        // half of the trials hit the tables at the front of the file, where structure lives
        const size_t span = trial % 2 ? d.size() : std::min<size_t>(d.size(), 4096);
        for (int f = 0; f < flips; ++f) d[next() % span] = static_cast<uint8_t>(next() >> 24);
        MatteModel model;
        if (!ReadMatteModel(d.data(), d.size(), model, nullptr)) continue;
        ++accepted;
        MatteNet net;
        if (!net.Build(model, nullptr) || ran >= 8) continue;
        std::vector<float> rgb(static_cast<size_t>(net.input().size()), 0.5f);
        ASSERT_NE(net.Run(rgb.data()), nullptr);
        ++ran;
    }
    // most changes land in weight bytes, which read as (different) weights
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace fx
