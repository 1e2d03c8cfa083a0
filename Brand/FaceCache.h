// FaceCache.h - the process-wide caches behind the TrueType lines: parsed
// faces (one per distinct face, failures included so a broken file is read
// once; at most one per entry of the font catalogue plus the fallback) and
// rasterised glyph bitmaps (per face, scale, code point and eighth-of-a-pixel
// shift; emptied whenever it passes 48 MiB). Each cache is guarded by its own
// mutex; a stored face record never changes, so it is read without a lock.
// Both are emptied by ReleaseTextCaches (the host's de-initialise, once no
// instance is left) and freed when the library is unloaded.
#pragma once

#include "FontCatalog.h"
#include "StbTrueType.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brand {

struct FaceRecord {
    std::vector<unsigned char> ownedBytes;  // the font file, for faces read from disk
    TrueTypeFace face;
    bool usable = false;
};

constexpr uint64_t kMaxFaceFileBytes = 64ull * 1024 * 1024 - 1;
constexpr size_t kGlyphCacheLimitBytes = 48u * 1024 * 1024;
constexpr size_t kGlyphEntryOverheadBytes = 104;
constexpr int kMaxGlyphBitmapSide = 4095;
constexpr int kSubpixelSteps = 8;

// The display name for built-in faces, "path#faceIndex" for installed ones.
std::string FaceCacheKey(const FontEntry& entry);

// The face of a TrueType entry, parsed on first use; nullptr for the pixel
// font. A record that is not usable stays cached as such.
const FaceRecord* GetFaceRecord(const FontEntry& entry);

struct GlyphBitmap {
    int x0 = 0;       // left edge relative to the pen
    int y0 = 0;       // top edge relative to the baseline (negative above it)
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // width x height, empty for an empty box
};

// The glyph of codePoint in face (glyph 0 when the face lacks it) at scale,
// shifted right by subpixelOffset pixels, rounded to eighths. A copy.
GlyphBitmap GetGlyphBitmap(const FaceRecord* face, float scale, uint32_t codePoint, float subpixelOffset);

// The glyph cache's running byte total (for tests and benchmarks).
size_t GlyphCacheBytes();
// Faces parsed so far (tests).
size_t FaceRecordCount();

// Empties both caches. Only while no line is being drawn: face records
// handed out before are freed.
void ReleaseTextCaches();

}  // namespace brand
