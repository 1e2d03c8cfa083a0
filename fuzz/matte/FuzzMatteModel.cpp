// FuzzMatteModel.cpp - libFuzzer target for the person-matte model reader.
//
// The input is untrusted model bytes. Reading must refuse or succeed without
// reading out of bounds; a model that reads must either be refused by the
// inference plan or give a plan whose run stays inside its buffers. Running
// costs a full inference, so only small networks and one input in 32 of the
// large ones (chosen by the bytes, so runs repeat) are run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MatteModel.h"
#include "MatteNet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fx::MatteModel model;
    if (!fx::ReadMatteModel(data, size, model, nullptr)) return 0;
    fx::MatteNet net;
    if (!net.Build(model, nullptr)) return 0;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; i += 97) hash = (hash ^ data[i]) * 16777619u;
    if (net.macs() > 4000000 && hash % 32 != 0) return 0;
    std::vector<float> rgb(static_cast<size_t>(net.input().size()), 0.5f);
    const float* out = net.Run(rgb.data());
    volatile float sink = out[net.output().size() - 1];
    (void)sink;
    return 0;
}
