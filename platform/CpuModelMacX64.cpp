// CpuModelMacX64.cpp - the processor feature table __builtin_cpu_supports
// reads, for the x86-64 macOS build.
//
// clang compiles __builtin_cpu_supports("avx2") into a read of a global
// table, __cpu_model, that a compiler runtime fills before any other
// initializer runs. The runtime linked into the macOS plug-in (Zig's
// compiler_rt) has no such table and libSystem exports none, so the build
// provides it here, filled from CPUID at load time with the bits clang's
// feature numbering gives them. Only what the plug-in asks for is filled:
// the SSE family, POPCNT, AVX, AVX2 and FMA - each of the AVX ones only when
// the system also saves the YMM registers (OSXSAVE and XCR0).
//
// Glossary: CPUID leaf 1 reports the base features (EDX, ECX), leaf 7 the
// extended ones (EBX); XCR0 (read with XGETBV) says which register states
// the operating system saves on a context switch.
#include <cpuid.h>

#include <cstdint>

namespace {

// Bit numbers of the first feature word (clang's X86 processor features).
enum CpuFeatureBit : unsigned {
    kCmov = 0,
    kMmx = 1,
    kPopcnt = 2,
    kSse = 3,
    kSse2 = 4,
    kSse3 = 5,
    kSsse3 = 6,
    kSse41 = 7,
    kSse42 = 8,
    kAvx = 9,
    kAvx2 = 10,
    kFma = 14,
};

uint64_t ReadXcr0() {
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0u));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

unsigned DetectFeatures() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    unsigned features = 0;
    auto set = [&features](bool present, CpuFeatureBit bit) {
        if (present) features |= 1u << bit;
    };
    set(edx & (1u << 15), kCmov);
    set(edx & (1u << 23), kMmx);
    set(edx & (1u << 25), kSse);
    set(edx & (1u << 26), kSse2);
    set(ecx & (1u << 0), kSse3);
    set(ecx & (1u << 9), kSsse3);
    set(ecx & (1u << 19), kSse41);
    set(ecx & (1u << 20), kSse42);
    set(ecx & (1u << 23), kPopcnt);
    const bool osSavesYmm = (ecx & (1u << 27)) != 0 && (ReadXcr0() & 0x6u) == 0x6u;
    const bool avx = osSavesYmm && (ecx & (1u << 28)) != 0;
    set(avx, kAvx);
    set(avx && (ecx & (1u << 12)) != 0, kFma);
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (avx && maxLeaf >= 7) {
        unsigned eax7 = 0, ebx7 = 0, ecx7 = 0, edx7 = 0;
        __cpuid_count(7, 0, eax7, ebx7, ecx7, edx7);
        set((ebx7 & (1u << 5)) != 0, kAvx2);
    }
    return features;
}

}  // namespace

// The layout and names clang's generated code reads.
extern "C" {
struct CpuModel {
    unsigned vendor;
    unsigned type;
    unsigned subtype;
    unsigned features[1];
};
__attribute__((visibility("hidden"))) CpuModel __cpu_model = {0, 0, 0, {0}};

__attribute__((visibility("hidden"))) int __cpu_indicator_init() {
    if (__cpu_model.features[0] == 0) __cpu_model.features[0] = DetectFeatures();
    return 0;
}
}

namespace {
// Priority 101: before the plug-in's own static initializers.
__attribute__((constructor(101))) void FillCpuModel() { __cpu_indicator_init(); }
}  // namespace
