// BenchTextLine.cpp - prints what one changed text line costs: the CPU raster
// of its 2048 x 64 band alone, and raster plus upload into the line atlas
// (on the headless GL context, Mesa llvmpipe here), for the pixel font and
// three built-in TrueType faces; also the catalogue build and the cost of an
// unchanged line. Usage: bench_textline [iterations]
#include "FontCatalog.h"
#include "HeadlessGL.h"
#include "LineAtlas.h"
#include "TextRaster.h"

#include <glad/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A clock line that changes every call, as "{TIME}" does every second.
std::string ClockLine(int i) {
    char text[64];
    std::snprintf(text, sizeof text, "TEMP REF: 36.8C  %02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    Clock::time_point start = Clock::now();
    const brand::FontCatalog& catalog = brand::FontCatalog::Get();
    std::printf("font catalogue: %zu entries, built in %.1f ms\n", catalog.Size(), MicrosecondsSince(start) / 1000.0);

    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error)) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    brand::LineAtlas atlas;
    start = Clock::now();
    atlas.Ensure(brand::kAtlasWidth, brand::kAtlasSlotHeight, brand::kAtlasSlots);
    glFinish();
    std::printf("atlas creation (2048 x 1024 R8): %.0f us\n", MicrosecondsSince(start));

    std::printf("changed line, %d iterations each (mean per line):\n", iterations);
    std::printf("  %-28s %12s %12s %14s\n", "font", "first (us)", "CPU (us)", "CPU+upload (us)");
    std::vector<unsigned char> band;
    for (int index : {0, 7, 4, 1}) {
        const brand::FontEntry& font = catalog.Entries()[static_cast<size_t>(index)];
        // First use: face parse and a cold glyph cache for these characters.
        start = Clock::now();
        brand::DrawLineBand(font, ClockLine(0), brand::kAtlasWidth, brand::kAtlasSlotHeight, &band);
        const double first = MicrosecondsSince(start);

        start = Clock::now();
        for (int i = 0; i < iterations; ++i) {
            brand::DrawLineBand(font, ClockLine(i + 1), brand::kAtlasWidth, brand::kAtlasSlotHeight, &band);
        }
        const double cpu = MicrosecondsSince(start) / iterations;

        start = Clock::now();
        for (int i = 0; i < iterations; ++i) atlas.RenderLine(0, font, ClockLine(i + 1));
        glFinish();
        const double total = MicrosecondsSince(start) / iterations;
        std::printf("  %-28s %12.0f %12.1f %14.1f\n", font.displayName.c_str(), first, cpu, total);
    }

    const brand::FontEntry& vt323 = catalog.Entries()[7];
    atlas.RenderLine(1, vt323, "PYROGLIMMER");
    start = Clock::now();
    const int steady = iterations * 100;
    for (int i = 0; i < steady; ++i) atlas.RenderLine(1, vt323, "PYROGLIMMER");
    std::printf("unchanged line (key comparison only): %.0f ns\n", MicrosecondsSince(start) * 1000.0 / steady);
    std::printf("glyph cache: %zu bytes\n", brand::GlyphCacheBytes());

    atlas.Release();
    return 0;
}
