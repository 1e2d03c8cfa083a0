// FaceCache.cpp - the process-wide face cache and glyph cache.
#include "FaceCache.h"

#include "Files.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace brand {
namespace {

// Keyed by FaceCacheKey; each record sits in a unique_ptr, so its address stays fixed while the
// map grows, which the pointers handed out and the glyph keys depend on.
struct FaceCache {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<FaceRecord>> records;
};

// Destroyed when the library is unloaded; ReleaseTextCaches empties it
// earlier, at the host's de-initialise.
FaceCache& Faces() {
    static FaceCache cache;
    return cache;
}

struct GlyphKey {
    const FaceRecord* face;
    // Compared as bits, so 0.0 and -0.0 are separate keys and only identical scales share an
    // entry.
    uint32_t scaleBits;  // the float scale, compared exactly
    uint32_t codePoint;
    int step;
    bool operator==(const GlyphKey& o) const {
        return face == o.face && scaleBits == o.scaleBits && codePoint == o.codePoint && step == o.step;
    }
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const {
        size_t h = std::hash<const void*>()(k.face);
        h = h * 1000003u ^ k.scaleBits;
        h = h * 1000003u ^ k.codePoint;
        h = h * 1000003u ^ static_cast<size_t>(k.step);
        return h;
    }
};

struct GlyphCache {
    std::mutex mutex;
    std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash> glyphs;
    size_t totalBytes = 0;
};

GlyphCache& Glyphs() {
    static GlyphCache cache;
    return cache;
}

}  // namespace

std::string FaceCacheKey(const FontEntry& entry) {
    if (entry.embeddedData) return entry.displayName;
    return entry.filePath + "#" + std::to_string(entry.faceIndex);
}

const FaceRecord* GetFaceRecord(const FontEntry& entry) {
    if (entry.IsPixelFont()) return nullptr;
    FaceCache& cache = Faces();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A failed parse is stored under its key too, so later requests return the same unusable
    // record instead of reading the file again.
    const std::string key = FaceCacheKey(entry);
    auto it = cache.records.find(key);
    if (it != cache.records.end()) return it->second.get();

    auto record = std::make_unique<FaceRecord>();
    const unsigned char* data = entry.embeddedData;
    size_t size = entry.embeddedSize;
    if (!data) {
        // A short read or an empty or over-large file leaves no bytes.
        if (platform::ReadWholeFile(entry.filePath, kMaxFaceFileBytes, &record->ownedBytes)) {
            data = record->ownedBytes.data();
            size = record->ownedBytes.size();
        }
    }
    // usable stays false when no bytes were obtained or Init fails.
    if (data && size > 0) record->usable = record->face.Init(data, size, entry.faceIndex);
    const FaceRecord* result = record.get();
    cache.records.emplace(key, std::move(record));
    return result;
}

GlyphBitmap GetGlyphBitmap(const FaceRecord* face, float scale, uint32_t codePoint, float subpixelOffset) {
    GlyphBitmap bitmap;
    if (!face || !face->usable) return bitmap;
    GlyphCache& cache = Glyphs();
    std::lock_guard<std::mutex> lock(cache.mutex);

    // trunc(f * 8 + 0.5) limited to 0..7; NaN counts as 0.
    const float stepF = subpixelOffset * kSubpixelSteps + 0.5f;
    int step = 0;
    // Example: an offset of 0.3 gives 2.9, step 2; 0.95 gives 8.1, capped to step 7; a negative
    // offset gives step 0.
    if (stepF >= 1.0f) step = stepF >= static_cast<float>(kSubpixelSteps - 1) ? kSubpixelSteps - 1 : static_cast<int>(stepF);
    uint32_t scaleBits;
    std::memcpy(&scaleBits, &scale, sizeof scaleBits);
    const GlyphKey key{face, scaleBits, codePoint, step};
    auto it = cache.glyphs.find(key);
    if (it != cache.glyphs.end()) return it->second;

    // The whole cache is dropped at once after the running total has passed the limit; the glyph
    // being added is counted afterwards, so the total can stay above the limit until the next
    // miss.
    if (cache.totalBytes > kGlyphCacheLimitBytes) {
        cache.glyphs.clear();
        cache.totalBytes = 0;
    }
    const int glyph = face->face.FindGlyph(codePoint);
    // The box and bitmap use the rounded shift step/8, not subpixelOffset, so every offset within
    // one step shares a bitmap.
    const float shift = static_cast<float>(step) / kSubpixelSteps;
    int x0, y0, x1, y1;
    face->face.GlyphBox(glyph, scale, shift, &x0, &y0, &x1, &y1);
    bitmap.x0 = x0;
    bitmap.y0 = y0;
    const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
    // A box under 1 or over kMaxGlyphBitmapSide on either side keeps width, height and pixels
    // empty while x0 and y0 still place it, and such an entry is cached like any other.
    if (w >= 1 && w <= kMaxGlyphBitmapSide && h >= 1 && h <= kMaxGlyphBitmapSide) {
        bitmap.width = static_cast<int>(w);
        bitmap.height = static_cast<int>(h);
        bitmap.pixels.assign(static_cast<size_t>(w * h), 0);
        face->face.RenderGlyph(glyph, scale, shift, bitmap.width, bitmap.height, bitmap.pixels.data());
    }
    // Each entry costs kGlyphEntryOverheadBytes on top of its pixels, so empty glyphs also count
    // toward the limit.
    cache.totalBytes += static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) + kGlyphEntryOverheadBytes;
    cache.glyphs.emplace(key, bitmap);
    return bitmap;
}

void ReleaseTextCaches() {
    {
        // Glyphs first: their keys hold face record addresses.
        GlyphCache& glyphs = Glyphs();
        std::lock_guard<std::mutex> lock(glyphs.mutex);
        // Swapping with an empty map also frees the bucket storage, which clear() would keep.
        std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash>().swap(glyphs.glyphs);
        glyphs.totalBytes = 0;
    }
    FaceCache& faces = Faces();
    std::lock_guard<std::mutex> lock(faces.mutex);
    // After this every FaceRecord pointer obtained earlier dangles.
    std::map<std::string, std::unique_ptr<FaceRecord>>().swap(faces.records);
}

size_t FaceRecordCount() {
    FaceCache& cache = Faces();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.records.size();
}

size_t GlyphCacheBytes() {
    GlyphCache& cache = Glyphs();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.totalBytes;
}

}  // namespace brand
