// StbTrueType.cpp - the one translation unit that compiles stb_truetype
// (privately: STBTT_STATIC), and the checks that stand between it and font
// files from outside (see StbTrueType.h).
#include "StbTrueType.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

// stb_truetype's asserts fire on malformed data; a hostile file must not
// stop the host, and every path they guard is either checked below or
// clamps on its own.
#define STBTT_assert(x) ((void)0)
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace brand {
namespace {

// Checked big-endian reads over the font file: anything outside reads as 0.
struct Bytes {
    // p is the first byte of the file and n is its length. Every read goes through Has, so an
    // offset from the file cannot reach past n.
    const unsigned char* p = nullptr;
    uint64_t n = 0;

    // Has compares length with n - offset only after checking offset <= n, so the sum never
    // overflows. For example, with n 10, Has(8, 4) is false because 4 > 2.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= n && length <= n - offset; }
    uint32_t U8(uint64_t o) const { return o < n ? p[o] : 0u; }
    uint32_t U16(uint64_t o) const { return Has(o, 2) ? (uint32_t(p[o]) << 8) | p[o + 1] : 0u; }
    // Casting to int16_t sign-extends the value, so the bytes 0xFF 0xFF read as -1.
    int32_t S16(uint64_t o) const { return static_cast<int16_t>(U16(o)); }
    uint32_t U32(uint64_t o) const {
        return Has(o, 4) ? (uint32_t(p[o]) << 24) | (uint32_t(p[o + 1]) << 16) | (uint32_t(p[o + 2]) << 8) | p[o + 3] : 0u;
    }
};

// offset and length are copied as stored in the directory record. found stays false when the tag
// is absent.
struct Table {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool found = false;
};

// The first record of the tag, as stb_truetype's own table search finds it.
Table FindTable(const Bytes& b, uint64_t fontStart, const char* tag) {
    Table t;
    // numTables sits at fontStart + 4. The 16-byte records follow from fontStart + 12, each
    // holding tag, checksum, offset (+8) and length (+12). Record 2, for example, starts at
    // fontStart + 44.
    const uint32_t count = b.U16(fontStart + 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t rec = fontStart + 12 + 16ull * i;
        // Only the four tag bytes are checked here. The offset and length go through U32, which
        // reads 0 outside the file.
        if (b.Has(rec, 4) && std::memcmp(b.p + rec, tag, 4) == 0) {
            t.offset = b.U32(rec + 8);
            t.length = b.U32(rec + 12);
            t.found = true;
            return t;
        }
    }
    return t;
}

// The table must exist, be at least minLength bytes long and lie wholly inside the file.
bool TableInside(const Bytes& b, const Table& t, uint32_t minLength) {
    return t.found && t.length >= minLength && b.Has(t.offset, t.length);
}

// Largest estimated vertex count of one outline, composite parts included.
constexpr uint32_t kMaxOutlineVertices = 1u << 18;
// Deepest composite nesting accepted (real faces stay far below).
constexpr int kMaxCompositeDepth = 8;
// Most components in one composite glyph.
constexpr int kMaxComponents = 256;

// kChecking marks a composite on the current depth-first path, so reaching it again from one of
// its own parts is a cycle.
enum OutlineState : uint8_t { kUnchecked = 0, kChecking, kGood, kBad };

// stb_truetype's curve flatness in pixels.
constexpr float kFlatnessPixels = 0.35f;
// Most line segments an outline may flatten into, and most rasteriser steps
// (segment x scanline, x bitmap width for segments outside the bitmap,
// which stb_truetype clips pixel by pixel). Real glyphs at text sizes stay
// orders of magnitude below; outlines above draw nothing.
constexpr double kMaxFlatSegments = double(1 << 20);
constexpr double kMaxRasterSteps = double(1 << 24);

// Estimates how much work rasterising this outline into a width x height
// bitmap at (ix0, .) costs and whether it stays within the bounds above.
bool RasterWorkBounded(const stbtt_vertex* v, int count, float scale, float shiftX, int ix0, int width, int height) {
    // Counts the line segments the outline flattens into. A line counts as 1. A curve counts as 2
    // + 2 * sqrt(extent / 0.35), where extent is the larger side of its control box in pixels. A
    // curve spanning 35 pixels gives 2 + 2 * 10 = 22. Any point more than a pixel left of column 0
    // or right of the width sets outside.
    double segments = 0;
    bool outside = false;
    float px = 0, py = 0;  // the previous on-curve point, in pixels
    // Font units become bitmap columns relative to ix0. y is negated because font y grows upwards
    // and bitmap rows grow downwards. y feeds only the extents, so iy0 is not needed.
    auto toX = [&](int x) { return static_cast<float>(x) * scale + shiftX - static_cast<float>(ix0); };
    auto toY = [&](int y) { return -static_cast<float>(y) * scale; };
    auto check = [&](float x) {
        if (x < -1.0f || x > static_cast<float>(width) + 1.0f) outside = true;
    };
    for (int i = 0; i < count; ++i) {
        const float x = toX(v[i].x), y = toY(v[i].y);
        check(x);
        if (v[i].type == STBTT_vline) {
            segments += 1;
        } else if (v[i].type == STBTT_vcurve || v[i].type == STBTT_vcubic) {
            float minX = std::min({px, x, toX(v[i].cx)}), maxX = std::max({px, x, toX(v[i].cx)});
            float minY = std::min({py, y, toY(v[i].cy)}), maxY = std::max({py, y, toY(v[i].cy)});
            check(toX(v[i].cx));
            if (v[i].type == STBTT_vcubic) {
                minX = std::min(minX, toX(v[i].cx1));
                maxX = std::max(maxX, toX(v[i].cx1));
                minY = std::min(minY, toY(v[i].cy1));
                maxY = std::max(maxY, toY(v[i].cy1));
                check(toX(v[i].cx1));
            }
            // Each halving quarters the deviation; 16 halvings at most.
            const double extent = std::max(maxX - minX, maxY - minY);
            // The cap of 65536 is 2^16, the most segments 16 halvings can make.
            segments += std::min(65536.0, 2.0 + 2.0 * std::sqrt(extent / kFlatnessPixels));
        }
        px = x;
        py = y;
        // Returning as soon as the bound is passed also ends the walk over a very long vertex list
        // early.
        if (segments > kMaxFlatSegments) return false;
    }
    // For example, 1000 segments in a 40-row bitmap cost 40,000 steps. With a point outside and a
    // width of 300 they cost 12,000,000, which is still below 2^24 (16,777,216).
    const double steps = segments * height * (outside ? double(width) : 1.0);
    return steps <= kMaxRasterSteps;
}

}  // namespace

// A "ttcf" collection needs version 1 or 2 and a face count at byte 8. Face i's offset is read
// from 12 + 4 i, so face 2 reads it at 20. A single face accepts only index 0, at offset 0.
// Whether the offset lies inside the file is left to Init.
int64_t FaceOffsetInFile(const unsigned char* data, size_t size, int faceIndex) {
    Bytes b{data, size};
    if (faceIndex < 0 || !b.Has(0, 12)) return -1;
    if (std::memcmp(data, "ttcf", 4) == 0) {
        const uint32_t version = b.U32(4);
        if (version != 0x00010000 && version != 0x00020000) return -1;
        const uint32_t count = b.U32(8);
        if (static_cast<uint32_t>(faceIndex) >= count) return -1;
        const uint64_t at = 12 + 4ull * static_cast<uint32_t>(faceIndex);
        if (!b.Has(at, 4)) return -1;
        return b.U32(at);
    }
    return faceIndex == 0 ? 0 : -1;
}

TrueTypeFace::TrueTypeFace() = default;
TrueTypeFace::~TrueTypeFace() = default;

// A table's offset as stb_truetype keeps it (int). CheckTables put every
// table stb_truetype reads inside the file, which is under 1 GiB; an offset
// that cannot fit (only possible for `kern` or `GPOS`, which stb_truetype
// never reads here: kerning is ours) reads as absent.
static int TableOffset(unsigned char* data, stbtt_uint32 fontstart, const char* tag) {
    // stbtt__find_table gives 0 for a missing tag. An offset above INT_MAX is also turned into 0,
    // which every caller here takes as absent.
    const stbtt_uint32 at = stbtt__find_table(data, fontstart, tag);
    return at <= static_cast<stbtt_uint32>(INT_MAX) ? static_cast<int>(at) : 0;
}

// stb_truetype's face set-up (stbtt_InitFont), with the CFF buffer limited to
// the `CFF ` table instead of the 512 MiB stb_truetype assumes. Runs only
// after CheckTables accepted the directory and the tables read here, and
// after Init put fontstart inside the file.
static int InitFontBounded(stbtt_fontinfo* info, unsigned char* data, int fontstart, uint32_t cffLength) {
    // Returns 1 when the face is set up and 0 when a required table or character map is missing.
    // It reads with stb_truetype's unchecked helpers, so it relies on the bounds CheckTables
    // established.
    const stbtt_uint32 start = static_cast<stbtt_uint32>(fontstart);
    int cmap;
    stbtt_uint32 t, i, numTables;

    info->data = data;
    info->fontstart = fontstart;
    // An empty cff buffer is how a glyf face is told apart. Init reads cff.size afterwards to
    // decide which kind it has.
    info->cff = stbtt__new_buf(NULL, 0);

    cmap = TableOffset(data, start, "cmap");
    info->loca = TableOffset(data, start, "loca");
    info->head = TableOffset(data, start, "head");
    info->glyf = TableOffset(data, start, "glyf");
    info->hhea = TableOffset(data, start, "hhea");
    info->hmtx = TableOffset(data, start, "hmtx");
    info->kern = TableOffset(data, start, "kern");
    info->gpos = TableOffset(data, start, "GPOS");

    if (!cmap || !info->head || !info->hhea || !info->hmtx) return 0;
    if (info->glyf) {
        if (!info->loca) return 0;
    } else {
        stbtt__buf b, topdict, topdictidx;
        stbtt_uint32 cstype = 2, charstrings = 0, fdarrayoff = 0, fdselectoff = 0;
        const int cff = TableOffset(data, start, "CFF ");
        if (!cff) return 0;

        info->fontdicts = stbtt__new_buf(NULL, 0);
        info->fdselect = stbtt__new_buf(NULL, 0);
        // cffLength is the directory's length for `CFF `, which CheckTables put inside the file
        // with at least 4 bytes. Every CFF read below stays within that buffer.
        info->cff = stbtt__new_buf(data + cff, cffLength);
        b = info->cff;

        // The header's third byte is its own size, so the cursor jumps past it. The name INDEX,
        // top DICT INDEX, string INDEX and global subroutine INDEX then follow in that order.
        stbtt__buf_skip(&b, 2);
        stbtt__buf_seek(&b, stbtt__buf_get8(&b));
        stbtt__cff_get_index(&b);  // name INDEX
        topdictidx = stbtt__cff_get_index(&b);
        // Only the first top DICT is used.
        topdict = stbtt__cff_index_get(topdictidx, 0);
        stbtt__cff_get_index(&b);  // string INDEX
        info->gsubrs = stbtt__cff_get_index(&b);

        // The operators are 17 (CharStrings offset), 12 6 (CharstringType, default 2), 12 36
        // (FDArray) and 12 37 (FDSelect).
        stbtt__dict_get_ints(&topdict, 17, 1, &charstrings);
        stbtt__dict_get_ints(&topdict, 0x100 | 6, 1, &cstype);
        stbtt__dict_get_ints(&topdict, 0x100 | 36, 1, &fdarrayoff);
        stbtt__dict_get_ints(&topdict, 0x100 | 37, 1, &fdselectoff);
        info->subrs = stbtt__get_subrs(b, topdict);

        // Only Type 2 charstrings are accepted, and a face without a CharStrings offset fails.
        if (cstype != 2) return 0;
        if (charstrings == 0) return 0;
        // A CID-keyed face with an FDArray also needs an FDSelect. The FDSelect range runs from
        // its offset to the end of the CFF buffer.
        if (fdarrayoff) {
            if (!fdselectoff) return 0;
            stbtt__buf_seek(&b, static_cast<int>(fdarrayoff));
            info->fontdicts = stbtt__cff_get_index(&b);
            info->fdselect = stbtt__buf_range(&b, static_cast<int>(fdselectoff), b.size - static_cast<int>(fdselectoff));
        }
        stbtt__buf_seek(&b, static_cast<int>(charstrings));
        info->charstrings = stbtt__cff_get_index(&b);
    }

    t = stbtt__find_table(data, start, "maxp");
    // numGlyphs sits at maxp + 4. CheckTables required maxp to be at least 6 bytes long.
    info->numGlyphs = t ? ttUSHORT(data + t + 4) : 0;
    info->svg = -1;

    // CheckTables found the record picked last inside the file; any other
    // is overwritten.
    auto indexMap = [&](stbtt_uint32 record) {
        // The subtable's 32-bit offset is added to cmap in 64 bits. A result above INT_MAX becomes
        // 0, and the check after the loop then fails the face.
        const uint64_t at = uint64_t(static_cast<stbtt_uint32>(cmap)) + ttULONG(data + record + 4);
        return at <= static_cast<uint64_t>(INT_MAX) ? static_cast<int>(at) : 0;
    };
    numTables = ttUSHORT(data + cmap + 2);
    info->index_map = 0;
    // A later matching record overwrites an earlier one. The last match wins, which is the same
    // choice CheckTables made and bounds-checked.
    for (i = 0; i < numTables; ++i) {
        const stbtt_uint32 encoding_record = static_cast<stbtt_uint32>(cmap) + 4 + 8 * i;
        switch (ttUSHORT(data + encoding_record)) {
        case STBTT_PLATFORM_ID_MICROSOFT:
            switch (ttUSHORT(data + encoding_record + 2)) {
            case STBTT_MS_EID_UNICODE_BMP:
            case STBTT_MS_EID_UNICODE_FULL:
                info->index_map = indexMap(encoding_record);
                break;
            }
            break;
        case STBTT_PLATFORM_ID_UNICODE:
            info->index_map = indexMap(encoding_record);
            break;
        }
    }
    if (info->index_map == 0) return 0;
    // head + 50 holds indexToLocFormat. CheckTables required head to be at least 54 bytes long.
    info->indexToLocFormat = ttUSHORT(data + info->head + 50);
    return 1;
}

// The order matters. CheckTables validates the directory before InitFontBounded reads through it,
// and CheckOutlines runs once numGlyphs and indexToLocFormat are known. usable_ becomes true only
// at the end, so after any failure FindGlyph, AdvanceWidth, KernAdvance and the drawing calls
// return 0 or do nothing.
bool TrueTypeFace::Init(const unsigned char* data, size_t size, int faceIndex) {
    usable_ = false;
    data_ = data;
    size_ = size;
    if (!data || size < 12 || size > 0x3FFFFFFFu) return false;  // stb_truetype offsets are int
    const int64_t fontStart = FaceOffsetInFile(data, size, faceIndex);
    if (fontStart < 0 || static_cast<uint64_t>(fontStart) >= size) return false;
    info_.reset(new stbtt_fontinfo());
    // fontstart is stored first because CheckTables reads it from info_.
    info_->fontstart = static_cast<int>(fontStart);
    if (!CheckTables()) return false;
    Bytes b{data_, size_};
    // A glyf face has no `CFF ` table, so its length here is 0.
    const uint32_t cffLength = FindTable(b, static_cast<uint64_t>(fontStart), "CFF ").length;
    if (!InitFontBounded(info_.get(), const_cast<unsigned char*>(data), static_cast<int>(fontStart), cffLength)) return false;
    cff_ = info_->cff.size != 0;
    glyphCount_ = info_->numGlyphs;
    // CFF outlines get no walk. For them OutlineOk accepts every glyph index in range.
    if (!cff_ && !CheckOutlines()) return false;
    usable_ = true;
    return true;
}

bool TrueTypeFace::CheckTables() {
    Bytes b{data_, size_};
    const uint64_t start = static_cast<uint64_t>(info_->fontstart);
    // The 12-byte offset table and all 16-byte records must lie in the file. With 20 tables, for
    // example, that is 320 bytes from start + 12.
    if (!b.Has(start, 12)) return false;
    const uint32_t tableCount = b.U16(start + 4);
    if (!b.Has(start + 12, 16ull * tableCount)) return false;

    const Table cmap = FindTable(b, start, "cmap");
    const Table head = FindTable(b, start, "head");
    const Table hhea = FindTable(b, start, "hhea");
    const Table hmtx = FindTable(b, start, "hmtx");
    const Table maxp = FindTable(b, start, "maxp");
    const Table glyf = FindTable(b, start, "glyf");
    const Table loca = FindTable(b, start, "loca");
    const Table cffTable = FindTable(b, start, "CFF ");
    const Table kern = FindTable(b, start, "kern");
    const Table gpos = FindTable(b, start, "GPOS");

    // stb_truetype treats a table at offset 0 as missing; so do we.
    auto present = [](const Table& t) { return t.found && t.offset != 0; };
    if (!present(cmap) || !present(head) || !present(hhea) || !present(hmtx) || !present(maxp)) return false;
    // The minimum lengths cover the fields read later: cmap's record count at 2, numberOfHMetrics
    // at hhea + 34 and numGlyphs at maxp + 4.
    if (!TableInside(b, cmap, 4) || !TableInside(b, head, 54) || !TableInside(b, hhea, 36) ||
        !TableInside(b, hmtx, 0) || !TableInside(b, maxp, 6)) {
        return false;
    }
    const uint32_t encodingCount = b.U16(cmap.offset + 2);
    // Each encoding record takes 8 bytes after a 4-byte header, so 3 records need a cmap of at
    // least 28 bytes.
    if (4ull + 8ull * encodingCount > cmap.length) return false;
    // A glyf face needs loca as well. Otherwise there must be a `CFF ` table with at least the 4
    // header bytes InitFontBounded reads.
    if (present(glyf)) {
        if (!present(loca) || !TableInside(b, glyf, 0) || !TableInside(b, loca, 0)) return false;
    } else {
        if (!present(cffTable) || !TableInside(b, cffTable, 4)) return false;
    }

    // The character map stb_truetype would pick: the last Windows Unicode or
    // Unicode-platform record.
    uint64_t indexMap = 0;
    for (uint32_t i = 0; i < encodingCount; ++i) {
        const uint64_t rec = cmap.offset + 4 + 8ull * i;
        const uint32_t platform = b.U16(rec);
        const uint32_t encoding = b.U16(rec + 2);
        if ((platform == STBTT_PLATFORM_ID_MICROSOFT &&
             (encoding == STBTT_MS_EID_UNICODE_BMP || encoding == STBTT_MS_EID_UNICODE_FULL)) ||
            platform == STBTT_PLATFORM_ID_UNICODE) {
            indexMap = cmap.offset + uint64_t(b.U32(rec + 4));
        }
    }
    // Only the subtable's 2-byte format field is checked here. FindGlyph reads the rest through
    // Bytes, which gives 0 outside the file.
    if (indexMap == 0 || !b.Has(indexMap, 2)) return false;
    // Has against a file under 1 GiB keeps indexMap below 2^30, so the cast loses nothing.
    indexMap_ = static_cast<uint32_t>(indexMap);

    hhea_ = hhea.offset;
    hmtx_ = hmtx.offset;
    hmtxLength_ = hmtx.length;
    ascent_ = b.S16(hhea.offset + 4);
    descent_ = b.S16(hhea.offset + 6);
    // kern_ stays 0 unless the whole table is inside the file, and KernAdvance treats 0 as no
    // table.
    if (present(kern) && TableInside(b, kern, 0)) {
        kern_ = kern.offset;
        kernLength_ = kern.length;
    }
    if (present(gpos)) {
        // stb_truetype consults GPOS whenever the face has one, even a
        // damaged one (then the pairs read as 0); keep that rule.
        gpos_ = gpos.offset;
        // A length of 0 makes every read from the table return 0. KernAdvance's version check then
        // fails and every pair gives 0.
        gposLength_ = TableInside(b, gpos, 0) ? gpos.length : 0;
    }
    return true;
}

// Walks every `glyf` outline the way stb_truetype will read it and records
// whether that stays inside the table and inside stb_truetype's buffers, and
// whether composite parts stay inside the 16-bit coordinates stb_truetype
// converts them to.
bool TrueTypeFace::CheckOutlines() {
    Bytes b{data_, size_};
    const stbtt_fontinfo& info = *info_;
    const int glyphs = info.numGlyphs;
    // There is one byte per glyph, and it starts at 0, meaning not drawable.
    outlineOk_.assign(static_cast<size_t>(glyphs), 0);
    // With this format every entry of outlineOk_ stays 0, so OutlineOk is false for every glyph.
    // The face is still accepted.
    if (info.indexToLocFormat >= 2) return true;  // stb_truetype draws no outline then

    const Table loca = FindTable(b, static_cast<uint64_t>(info.fontstart), "loca");
    const Table glyf = FindTable(b, static_cast<uint64_t>(info.fontstart), "glyf");
    const uint64_t glyfEnd = uint64_t(glyf.offset) + glyf.length;
    // The short format stores offset / 2 in 16 bits and the long format stores byte offsets in 32
    // bits.
    const uint64_t entrySize = info.indexToLocFormat == 0 ? 2 : 4;

    // A composite part: the child glyph and stb_truetype's transform of it.
    struct Component {
        int child;
        float mtx[6];
        float m, n;
    };
    struct Outline {
        uint8_t state = kUnchecked;
        uint32_t vertices = 0;
        float minX = 0, maxX = 0, minY = 0, maxY = 0;  // every coordinate stb_truetype emits, and 0
        std::vector<Component> parts;
    };
    std::vector<Outline> outlines(static_cast<size_t>(glyphs));
    std::vector<uint8_t> flags;
    // Outlines may share bytes, and a few repeat flags can claim 65536
    // points: the walk as a whole gets a budget of points and components
    // in proportion to the table; outlines beyond it are not drawn.
    uint64_t budget = std::max<uint64_t>(uint64_t(1) << 20, 4ull * glyf.length);

    for (int g = 0; g < glyphs; ++g) {
        Outline& o = outlines[static_cast<size_t>(g)];
        // An outline starts out bad. Only the paths that complete set kGood, or kUnchecked for a
        // composite.
        o.state = kBad;
        const uint64_t e = loca.offset + entrySize * static_cast<uint32_t>(g);
        // A glyph's entry and the next one must both lie in loca. For glyph 5 in the short format
        // that means loca + 10 through loca + 13.
        if (e + 2ull * entrySize > uint64_t(loca.offset) + loca.length) continue;
        const uint64_t o1 = entrySize == 2 ? 2ull * b.U16(e) : b.U32(e);
        const uint64_t o2 = entrySize == 2 ? 2ull * b.U16(e + 2) : b.U32(e + 4);
        if (o1 > glyf.length || o2 > glyf.length) continue;
        if (o1 == o2) {
            o.state = kGood;  // empty outline, stb_truetype reads nothing
            continue;
        }
        const uint64_t at = glyf.offset + o1;
        // Every outline starts with a 10-byte header: the contour count, then the bounding box.
        if (at + 10 > glyfEnd) continue;
        const int contours = b.S16(at);
        if (contours == 0) {
            o.state = kGood;
            continue;
        }
        if (contours > 0) {
            // Simple outline: contour ends, instructions, flags, x, y.
            const uint64_t ends = at + 10;
            // The contour end indices take 2 bytes each, and the instruction length follows them.
            const uint64_t insLengthAt = ends + 2 * static_cast<uint64_t>(contours);
            if (insLengthAt + 2 > glyfEnd) continue;
            uint64_t p = insLengthAt + 2 + b.U16(insLengthAt);
            // The point count is the last contour's end index + 1, so a last end of 9 gives 10
            // points. At most it is 65536.
            const uint32_t n = 1 + b.U16(insLengthAt - 2);
            // Points are charged against the shared budget. An outline that would overrun it is
            // rejected without reading further.
            if (n > budget) continue;
            budget -= n;
            // One flags buffer is reused for every glyph and only ever grows.
            if (flags.size() < n) flags.resize(n);
            bool ok = true;
            uint32_t flagRepeat = 0;
            uint8_t f = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (flagRepeat == 0) {
                    if (p >= glyfEnd) { ok = false; break; }
                    f = static_cast<uint8_t>(b.U8(p++));
                    // Bit 8 (repeat) reads a count byte, and the same flag then stands for that
                    // many more points. A flag followed by 3 covers 4 points.
                    if (f & 8) {
                        if (p >= glyfEnd) { ok = false; break; }
                        flagRepeat = b.U8(p++);
                    }
                } else {
                    --flagRepeat;
                }
                flags[i] = f;
            }
            if (!ok) continue;
            // Coordinates, accumulated and cut to 16 bits as stb_truetype does.
            int16_t lo[2] = {0, 0}, hi[2] = {0, 0};
            for (int axis = 0; axis < 2 && ok; ++axis) {
                // Bits 2 and 4 mark a 1-byte delta, whose sign bit is 16 or 32: clear means
                // subtract. Without the short bit, a set 16 or 32 repeats the previous value and a
                // clear one reads a 2-byte delta.
                const uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
                int32_t v = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    if (flags[i] & shortBit) {
                        if (p >= glyfEnd) { ok = false; break; }
                        const int32_t d = static_cast<int32_t>(b.U8(p++));
                        v += (flags[i] & sameBit) ? d : -d;
                    } else if (!(flags[i] & sameBit)) {
                        if (p + 2 > glyfEnd) { ok = false; break; }
                        v += b.S16(p);
                        p += 2;
                    }
                    // The running value is cut to 16 bits as stb_truetype stores it, so 32767 + 1
                    // becomes -32768.
                    v = static_cast<int16_t>(static_cast<uint16_t>(v));
                    // lo and hi start at 0, so the recorded box always contains the origin.
                    lo[axis] = std::min<int16_t>(lo[axis], static_cast<int16_t>(v));
                    hi[axis] = std::max<int16_t>(hi[axis], static_cast<int16_t>(v));
                }
            }
            if (!ok) continue;
            // Contour walk: stb_truetype writes finished vertices into the
            // front of an array of n + 2 * contours entries while the points
            // still to be read sit at its back; no write may reach an unread
            // point or the end.
            const int64_t total = int64_t(n) + 2 * int64_t(contours);
            // The points are read from index readBase + i of an array of total entries, where
            // readBase is 2 * contours.
            const int64_t readBase = total - n;
            int64_t written = 0, nextMove = 0, j = 0;
            bool wasOff = false, startOff = false;
            // Each vertex goes to index written. The walk fails once written passes the slot of
            // the point being consumed, or reaches total.
            auto write = [&](int count, int64_t consumed) {
                for (int k = 0; k < count; ++k) {
                    if (written > readBase + consumed || written >= total) ok = false;
                    ++written;
                }
            };
            for (int64_t i = 0; i < n && ok; ++i) {
                const bool on = flags[static_cast<size_t>(i)] & 1;
                if (nextMove == i) {
                    // Closing the previous contour writes 1 vertex, or 2 when both its start and
                    // its last point were off the curve.
                    if (i != 0) write(startOff && wasOff ? 2 : 1, i);
                    startOff = !on;
                    if (startOff) {
                        // A contour that starts off the curve looks at the next point, and takes
                        // that point as its start when it is on the curve.
                        if (i + 1 >= n) { ok = false; break; }  // would read past the array
                        if (flags[static_cast<size_t>(i + 1)] & 1) ++i;
                    }
                    write(1, i);
                    wasOff = false;
                    if (j >= contours) { ok = false; break; }  // more contours than declared
                    // The next contour starts one past this contour's end index.
                    nextMove = 1 + int64_t(b.U16(ends + 2ull * static_cast<uint64_t>(j)));
                    ++j;
                } else if (!on) {
                    if (wasOff) write(1, i);
                    wasOff = true;
                } else {
                    write(1, i);
                    wasOff = false;
                }
            }
            if (ok) write(startOff && wasOff ? 2 : 1, n - 1);
            // Even a walk that fits is rejected above 2^18 (262,144) vertices.
            if (!ok || total > kMaxOutlineVertices) continue;
            o.vertices = static_cast<uint32_t>(total);
            o.minX = lo[0];
            o.maxX = hi[0];
            o.minY = lo[1];
            o.maxY = hi[1];
            o.state = kGood;
            continue;
        }
        // Composite outline: the component records, read as stb_truetype does.
        uint64_t p = at + 10;
        bool ok = true, more = true;
        while (more) {
            // A composite may have at most 256 parts, each part's 4-byte header must lie in glyf,
            // and each part costs one unit of budget.
            if (o.parts.size() >= static_cast<size_t>(kMaxComponents) || p + 4 > glyfEnd || budget == 0) {
                ok = false;
                break;
            }
            --budget;
            const uint32_t cf = b.U16(p);
            // Each part has a flags word and a child index. The defaults are the identity matrix,
            // no offset and unit scales.
            Component c{static_cast<int>(b.U16(p + 2)), {1, 0, 0, 1, 0, 0}, 1, 1};
            p += 4;
            // Bit 1 (2) means the arguments are x and y offsets, taken as 16-bit words when bit 0
            // is set and as signed bytes otherwise. Without bit 1 the offsets stay 0 and no bytes
            // are consumed.
            if (cf & 2) {
                if (cf & 1) {
                    c.mtx[4] = static_cast<float>(b.S16(p));
                    c.mtx[5] = static_cast<float>(b.S16(p + 2));
                    p += 4;
                } else {
                    c.mtx[4] = static_cast<float>(static_cast<int8_t>(b.U8(p)));
                    c.mtx[5] = static_cast<float>(static_cast<int8_t>(b.U8(p + 1)));
                    p += 2;
                }
            }
            // Bit 3 gives one scale, bit 6 separate x and y scales, and bit 7 a 2 x 2 matrix. Each
            // value is divided by 16384, so 0x4000 is 1.0.
            if (cf & (1 << 3)) {
                c.mtx[0] = c.mtx[3] = static_cast<float>(b.S16(p)) / 16384.0f;
                c.mtx[1] = c.mtx[2] = 0;
                p += 2;
            } else if (cf & (1 << 6)) {
                c.mtx[0] = static_cast<float>(b.S16(p)) / 16384.0f;
                c.mtx[1] = c.mtx[2] = 0;
                c.mtx[3] = static_cast<float>(b.S16(p + 2)) / 16384.0f;
                p += 4;
            } else if (cf & (1 << 7)) {
                for (size_t k = 0; k < 4; ++k) c.mtx[k] = static_cast<float>(b.S16(p + 2 * k)) / 16384.0f;
                p += 8;
            }
            if (p > glyfEnd) {
                ok = false;
                break;
            }
            // m and n are the lengths of the matrix columns, so a uniform scale of 0.5 gives m = n
            // = 0.5.
            c.m = static_cast<float>(std::sqrt(c.mtx[0] * c.mtx[0] + c.mtx[1] * c.mtx[1]));
            c.n = static_cast<float>(std::sqrt(c.mtx[2] * c.mtx[2] + c.mtx[3] * c.mtx[3]));
            // A part outside the glyphs gives stb_truetype no vertices.
            if (c.child < glyphs) o.parts.push_back(c);
            // Bit 5 means another component record follows.
            more = (cf & (1 << 5)) != 0;
        }
        // A failed composite drops its parts and stays kBad, so the resolution below never starts
        // from it.
        if (ok) o.state = kUnchecked;  // resolved below, once every part is known
        else o.parts.clear();
    }

    // Composites, bottom up: parts must be good, without cycles, not too
    // deep, not too many vertices in all, and their transformed coordinates
    // must fit the 16 bits stb_truetype stores them in. Depth-first with an
    // explicit stack, so a long chain cannot exhaust ours.
    auto finish = [&outlines](Outline& o) {
        // Each child's box corners are mapped as stb_truetype maps points: m * (a x + c y + e).
        // For a child spanning 0..1000 with mtx[0] 2, m is 2, so x reaches 2 * 2 * 1000 = 4000.
        uint64_t sum = 0;
        float minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (const Component& c : o.parts) {
            const Outline& child = outlines[static_cast<size_t>(c.child)];
            sum += child.vertices;
            for (float x : {child.minX, child.maxX}) {
                for (float y : {child.minY, child.maxY}) {
                    const float tx = c.m * (c.mtx[0] * x + c.mtx[2] * y + c.mtx[4]);
                    const float ty = c.n * (c.mtx[1] * x + c.mtx[3] * y + c.mtx[5]);
                    // A margin below 32767 covers rounding between the corners.
                    if (!(std::fabs(tx) < 32000.0f) || !(std::fabs(ty) < 32000.0f)) return false;
                    // Truncation follows the float-to-short conversion stb_truetype applies to
                    // each transformed point.
                    minX = std::min(minX, std::trunc(tx));
                    maxX = std::max(maxX, std::trunc(tx));
                    minY = std::min(minY, std::trunc(ty));
                    maxY = std::max(maxY, std::trunc(ty));
                }
            }
        }
        if (sum > kMaxOutlineVertices) return false;
        o.vertices = static_cast<uint32_t>(sum);
        o.minX = minX;
        o.maxX = maxX;
        o.minY = minY;
        o.maxY = maxY;
        return true;
    };
    // A frame holds a glyph on the path and the index of its next part to visit.
    struct Frame {
        int glyph;
        size_t next;
    };
    std::vector<Frame> stack;
    for (int root = 0; root < glyphs; ++root) {
        // Only unresolved composites start a walk. Simple and empty outlines are already good or
        // bad.
        if (outlines[static_cast<size_t>(root)].state != kUnchecked) continue;
        stack.assign(1, Frame{root, 0});
        outlines[static_cast<size_t>(root)].state = kChecking;
        while (!stack.empty()) {
            Frame& top = stack.back();
            Outline& o = outlines[static_cast<size_t>(top.glyph)];
            bool failed = false;
            if (top.next < o.parts.size()) {
                const int child = o.parts[top.next++].child;
                Outline& c = outlines[static_cast<size_t>(child)];
                // A part that is already good adds nothing to check.
                if (c.state == kGood) continue;
                // The path holds at most 8 frames. A part that is kChecking is already on the
                // path, which is a cycle.
                if (c.state == kUnchecked && stack.size() < static_cast<size_t>(kMaxCompositeDepth)) {
                    c.state = kChecking;
                    stack.push_back(Frame{child, 0});
                    continue;
                }
                failed = true;  // a damaged part, a cycle, or too deep
            } else if (finish(o)) {
                o.state = kGood;
                stack.pop_back();
                continue;
            } else {
                failed = true;
            }
            if (failed) {
                // Everything on the path holds the failing part.
                for (const Frame& f : stack) outlines[static_cast<size_t>(f.glyph)].state = kBad;
                stack.clear();
            }
        }
    }
    // Composites that never reached kGood, including those marked kBad, leave a 0 here.
    for (int g = 0; g < glyphs; ++g) outlineOk_[static_cast<size_t>(g)] = outlines[static_cast<size_t>(g)].state == kGood;
    return true;
}

// The range check keeps the index inside outlineOk_.
bool TrueTypeFace::OutlineOk(int glyph) const {
    if (glyph < 0 || glyph >= glyphCount_) return false;
    return cff_ || outlineOk_[static_cast<size_t>(glyph)] != 0;
}

// The character map lookup is done over Bytes, so any read outside the file gives 0 and maps to no
// glyph. Only formats 0, 6, 4, 12 and 13 map anything.
int TrueTypeFace::FindGlyph(uint32_t cp) const {
    if (!usable_) return 0;
    Bytes b{data_, size_};
    const uint64_t m = indexMap_;
    const uint32_t format = b.U16(m);
    int64_t glyph = 0;
    if (format == 0) {
        const int64_t bytes = b.U16(m + 2);
        // Format 0 is a byte array after a 6-byte header, so a subtable length of 262 maps code
        // points 0 to 255.
        if (int64_t(cp) < bytes - 6) glyph = b.U8(m + 6 + cp);
    } else if (format == 6) {
        const uint32_t first = b.U16(m + 6);
        const uint32_t count = b.U16(m + 8);
        // Format 6 maps count codes from first, so first 32 with count 95 covers 32 to 126.
        if (cp >= first && cp < first + count) glyph = b.U16(m + 10 + 2ull * (cp - first));
    } else if (format == 4) {
        // Binary search of the segments, step for step as stb_truetype does.
        if (cp > 0xFFFF) return 0;
        const uint32_t segCount = b.U16(m + 6) >> 1;
        uint32_t searchRange = b.U16(m + 8) >> 1;
        uint32_t entrySelector = b.U16(m + 10);
        const uint32_t rangeShift = b.U16(m + 12) >> 1;
        const uint64_t endCount = m + 14;
        int64_t search = static_cast<int64_t>(endCount);
        // rangeShift, converted to entries, splits off the upper part. If cp is at or above the
        // end code there, the search continues in that part.
        if (cp >= b.U16(static_cast<uint64_t>(search) + rangeShift * 2ull)) search += rangeShift * 2;
        search -= 2;
        while (entrySelector) {
            searchRange >>= 1;
            const uint32_t end = b.U16(static_cast<uint64_t>(search + searchRange * 2));
            if (cp > end) search += searchRange * 2;
            --entrySelector;
        }
        search += 2;
        // The byte distance from endCount, halved and cut to 16 bits, is the segment index.
        const uint32_t item = static_cast<uint16_t>((search - static_cast<int64_t>(endCount)) >> 1);
        // startCount follows endCount and its 2-byte pad, at m + 14 + 2 segCount + 2.
        const uint32_t start = b.U16(m + 14 + segCount * 2ull + 2 + 2ull * item);
        const uint32_t last = b.U16(endCount + 2ull * item);
        if (cp < start || cp > last) return 0;
        const uint32_t rangeOffset = b.U16(m + 14 + segCount * 6ull + 2 + 2ull * item);
        if (rangeOffset == 0) {
            // idDelta is added modulo 65536. For example, cp 0x41 with a delta of -29 gives glyph
            // 36.
            glyph = static_cast<uint16_t>(cp + static_cast<uint32_t>(b.S16(m + 14 + segCount * 4ull + 2 + 2ull * item)));
        } else {
            // idRangeOffset counts from its own position, so it is added to that address before
            // indexing by cp - start.
            glyph = b.U16(rangeOffset + (cp - start) * 2ull + m + 14 + segCount * 6ull + 2 + 2ull * item);
        }
    } else if (format == 12 || format == 13) {
        const uint32_t groups = b.U32(m + 12);
        // The groups are 12 bytes each from m + 16: first code, last code, first glyph. Format 13
        // maps a whole group to one glyph. A count above 2^31 turns negative and the loop does not
        // run.
        int64_t low = 0, high = static_cast<int32_t>(groups);
        while (low < high) {
            const int64_t mid = low + ((high - low) >> 1);
            const uint32_t startChar = b.U32(m + 16 + uint64_t(mid) * 12);
            const uint32_t endChar = b.U32(m + 16 + uint64_t(mid) * 12 + 4);
            if (cp < startChar) {
                high = mid;
            } else if (cp > endChar) {
                low = mid + 1;
            } else {
                const uint32_t startGlyph = b.U32(m + 16 + uint64_t(mid) * 12 + 8);
                glyph = format == 12 ? int64_t(startGlyph) + (cp - startChar) : int64_t(startGlyph);
                break;
            }
        }
    }
    // A map that points past the glyphs means no glyph.
    return (glyph > 0 && glyph < glyphCount_) ? static_cast<int>(glyph) : 0;
}

// numberOfHMetrics sits at hhea + 34, and each long metric is 4 bytes with the advance first.
// Glyphs past the last long metric reuse its advance, so with a count of 3, glyph 7 reads the
// entry at offset 8. Reads beyond hmtx give 0.
int TrueTypeFace::AdvanceWidth(int glyph) const {
    if (!usable_ || glyph < 0) return 0;
    Bytes b{data_, size_};
    Bytes hmtx{data_ + hmtx_, hmtxLength_};
    const uint32_t longCount = b.U16(hhea_ + 34);
    if (static_cast<uint32_t>(glyph) < longCount) return hmtx.S16(4ull * static_cast<uint32_t>(glyph));
    if (longCount == 0) return 0;
    return hmtx.S16(4ull * (longCount - 1));
}

int TrueTypeFace::KernAdvance(int g1, int g2) const {
    if (!usable_) return 0;
    // When the face has a GPOS table it alone decides, and kern is not consulted even when GPOS
    // gives nothing.
    if (gpos_) {
        // Pair adjustment lookups (type 2), value format 4 / 0, as stb_truetype.
        Bytes t{data_ + gpos_, gposLength_};
        // The table must be version 1.0. The LookupList offset sits at 8.
        if (t.U16(0) != 1 || t.U16(2) != 0) return 0;
        const uint64_t lookupList = t.U16(8);
        const uint32_t lookupCount = t.U16(lookupList);
        for (uint32_t i = 0; i < lookupCount; ++i) {
            const uint64_t lookup = lookupList + t.U16(lookupList + 2 + 2ull * i);
            const uint32_t lookupType = t.U16(lookup);
            const uint32_t subTableCount = t.U16(lookup + 4);
            // Only pair adjustment lookups (type 2) are searched.
            if (lookupType != 2) continue;
            for (uint32_t s = 0; s < subTableCount; ++s) {
                const uint64_t st = lookup + t.U16(lookup + 6 + 2ull * s);
                const uint32_t posFormat = t.U16(st);
                const uint64_t coverage = st + t.U16(st + 2);
                // Coverage index of g1, or -1.
                int64_t coverageIndex = -1;
                const uint32_t coverageFormat = t.U16(coverage);
                // Format 1 coverage is a sorted glyph array. Format 2 holds ranges, each with the
                // coverage index of its first glyph.
                if (coverageFormat == 1) {
                    int64_t l = 0, r = int64_t(t.U16(coverage + 2)) - 1;
                    while (l <= r) {
                        const int64_t mid = (l + r) >> 1;
                        const int64_t straw = t.U16(coverage + 4 + 2ull * static_cast<uint64_t>(mid));
                        if (g1 < straw) r = mid - 1;
                        else if (g1 > straw) l = mid + 1;
                        else { coverageIndex = mid; break; }
                    }
                } else if (coverageFormat == 2) {
                    int64_t l = 0, r = int64_t(t.U16(coverage + 2)) - 1;
                    while (l <= r) {
                        const int64_t mid = (l + r) >> 1;
                        const uint64_t range = coverage + 4 + 6ull * static_cast<uint64_t>(mid);
                        const int64_t startGlyph = t.U16(range), endGlyph = t.U16(range + 2);
                        if (g1 < startGlyph) r = mid - 1;
                        else if (g1 > endGlyph) l = mid + 1;
                        else { coverageIndex = int64_t(t.U16(range + 4)) + g1 - startGlyph; break; }
                    }
                }
                if (coverageIndex == -1) continue;
                if (posFormat == 1) {
                    // Only valueFormat1 4 (XAdvance alone) with valueFormat2 0 is read. Any other
                    // pair gives 0 for the whole call.
                    if (t.U16(st + 4) != 4 || t.U16(st + 6) != 0) return 0;
                    const uint32_t pairSetCount = t.U16(st + 8);
                    if (coverageIndex >= pairSetCount) return 0;
                    const uint64_t pairs = st + t.U16(st + 10 + 2ull * static_cast<uint64_t>(coverageIndex));
                    // Each PairValueRecord is 4 bytes: the second glyph, then its XAdvance.
                    int64_t l = 0, r = int64_t(t.U16(pairs)) - 1;
                    while (l <= r) {
                        const int64_t mid = (l + r) >> 1;
                        const uint64_t pair = pairs + 2 + 4ull * static_cast<uint64_t>(mid);
                        const int64_t straw = t.U16(pair);
                        if (g2 < straw) r = mid - 1;
                        else if (g2 > straw) l = mid + 1;
                        else return t.S16(pair + 2);
                    }
                } else if (posFormat == 2) {
                    if (t.U16(st + 4) != 4 || t.U16(st + 6) != 0) return 0;
                    // A class definition is either an array from the first glyph (format 1) or a
                    // set of ranges (format 2). A glyph not listed is class 0, and an unknown
                    // format gives -1.
                    auto glyphClass = [&t](uint64_t classDef, int glyph) -> int64_t {
                        const uint32_t format = t.U16(classDef);
                        if (format == 1) {
                            const int64_t first = t.U16(classDef + 2), count = t.U16(classDef + 4);
                            if (glyph >= first && glyph < first + count) return t.U16(classDef + 6 + 2ull * static_cast<uint64_t>(glyph - first));
                            return 0;
                        }
                        if (format == 2) {
                            int64_t l = 0, r = int64_t(t.U16(classDef + 2)) - 1;
                            while (l <= r) {
                                const int64_t mid = (l + r) >> 1;
                                const uint64_t rec = classDef + 4 + 6ull * static_cast<uint64_t>(mid);
                                const int64_t startGlyph = t.U16(rec), endGlyph = t.U16(rec + 2);
                                if (glyph < startGlyph) r = mid - 1;
                                else if (glyph > endGlyph) l = mid + 1;
                                else return t.U16(rec + 4);
                            }
                            return 0;
                        }
                        return -1;
                    };
                    const int64_t class1 = glyphClass(st + t.U16(st + 8), g1);
                    const int64_t class2 = glyphClass(st + t.U16(st + 10), g2);
                    const int64_t class1Count = t.U16(st + 12), class2Count = t.U16(st + 14);
                    if (class1 < 0 || class1 >= class1Count) return 0;
                    if (class2 < 0 || class2 >= class2Count) return 0;
                    // Class rows start at st + 16, each holding class2Count 2-byte values. Class 2
                    // of 5 classes with class2 3 reads 16 + 20 + 6 = 42.
                    return t.S16(st + 16 + 2ull * static_cast<uint64_t>(class1 * class2Count) + 2ull * static_cast<uint64_t>(class2));
                } else {
                    return 0;
                }
            }
        }
        return 0;
    }
    if (kern_) {
        // First subtable, horizontal format 0 only.
        Bytes t{data_ + kern_, kernLength_};
        // nTables is at 2 and the first subtable's coverage at 8 must be 1. nPairs is at 10, and
        // 6-byte pairs from 18 hold the key (g1 << 16 | g2) and then the value at +4.
        if (t.U16(2) < 1 || t.U16(8) != 1) return 0;
        const uint32_t needle = (uint32_t(g1) << 16) | (uint32_t(g2) & 0xFFFF);
        int64_t l = 0, r = int64_t(t.U16(10)) - 1;
        while (l <= r) {
            const int64_t mid = (l + r) >> 1;
            const uint32_t straw = t.U32(18 + 6ull * static_cast<uint64_t>(mid));
            if (needle < straw) r = mid - 1;
            else if (needle > straw) l = mid + 1;
            else return t.S16(22 + 6ull * static_cast<uint64_t>(mid));
        }
    }
    return 0;
}

// A glyph that is unusable or rejected gets an empty box, so nothing is allocated for it.
void TrueTypeFace::GlyphBox(int glyph, float scale, float shiftX, int* x0, int* y0, int* x1, int* y1) const {
    *x0 = *y0 = *x1 = *y1 = 0;
    if (!usable_ || !OutlineOk(glyph)) return;
    stbtt_GetGlyphBitmapBoxSubpixel(info_.get(), glyph, scale, scale, shiftX, 0.0f, x0, y0, x1, y1);
}

// out must hold width x height bytes with a stride of width. An outline over the work bounds
// leaves out untouched.
void TrueTypeFace::RenderGlyph(int glyph, float scale, float shiftX, int width, int height, unsigned char* out) const {
    if (!usable_ || !OutlineOk(glyph) || width <= 0 || height <= 0) return;
    // stb_truetype's own stbtt_MakeGlyphBitmapSubpixel, with a look at the
    // outline between taking it and rasterising it.
    stbtt_vertex* vertices = nullptr;
    // stb_truetype allocates the vertex array here, and it is freed at the end whether or not
    // anything was drawn.
    const int count = stbtt_GetGlyphShape(info_.get(), glyph, &vertices);
    int ix0 = 0, iy0 = 0;
    // The origin comes from the same box GlyphBox reports, so the outline lines up with the bitmap
    // the caller sized.
    stbtt_GetGlyphBitmapBoxSubpixel(info_.get(), glyph, scale, scale, shiftX, 0.0f, &ix0, &iy0, nullptr, nullptr);
    if (count > 0 && vertices && RasterWorkBounded(vertices, count, scale, shiftX, ix0, width, height)) {
        stbtt__bitmap bitmap;
        bitmap.w = width;
        bitmap.h = height;
        bitmap.stride = width;
        bitmap.pixels = out;
        stbtt_Rasterize(&bitmap, kFlatnessPixels, vertices, count, scale, scale, shiftX, 0.0f, ix0, iy0, 1, nullptr);
    }
    STBTT_free(vertices, nullptr);
}

}  // namespace brand
