// StbTrueType.h - one TrueType or OpenType face, parsed with stb_truetype
// and guarded for font files that come from outside.
//
// stb_truetype does no range checking of the offsets it finds in a file. A
// TrueTypeFace therefore checks the face before stb_truetype sees it: the
// table directory and the tables stb_truetype reads (bounds and minimum
// sizes), every `loca` entry, every `glyf` outline (the bytes its points
// take, its contour ends, and composite glyphs: component bounds, cycles,
// depth and size). Outlines that fail are never handed to stb_truetype and
// draw nothing. The character map, the horizontal metrics and the pair
// kerning (`GPOS`, else `kern`) are read here with bounds-checked reads,
// following stb_truetype's rules, so stb_truetype's own unchecked readers
// for them never run. CFF outlines are read by stb_truetype over a buffer
// limited to the `CFF ` table.
//
// What stays outside these checks: the CPU time a deliberately nested CFF
// charstring can take, and stb_truetype's rasteriser itself (fuzzed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct stbtt_fontinfo;

namespace brand {

// The byte offset of face faceIndex inside a font file (a collection or a
// single face), or -1 when there is no such face. Untrusted bytes.
int64_t FaceOffsetInFile(const unsigned char* data, size_t size, int faceIndex);

class TrueTypeFace {
public:
    TrueTypeFace();
    ~TrueTypeFace();
    TrueTypeFace(const TrueTypeFace&) = delete;
    TrueTypeFace& operator=(const TrueTypeFace&) = delete;

    // Parses face faceIndex of the file bytes, which must outlive the face.
    // False when the face cannot be used (then nothing else may be called
    // except Usable).
    bool Init(const unsigned char* data, size_t size, int faceIndex);
    bool Usable() const { return usable_; }

    // `hhea` ascender and descender in font units.
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int GlyphCount() const { return glyphCount_; }

    // The glyph of a code point; 0 when the face has none.
    int FindGlyph(uint32_t codePoint) const;
    // Horizontal advance in font units.
    int AdvanceWidth(int glyph) const;
    // Pair adjustment in font units between two glyphs drawn in a row.
    int KernAdvance(int glyph1, int glyph2) const;

    // Pixel box of a glyph at scale (both axes) shifted right by shiftX
    // pixels: x0, y0 relative to the pen on the baseline, y down.
    void GlyphBox(int glyph, float scale, float shiftX, int* x0, int* y0, int* x1, int* y1) const;
    // Rasterises the glyph into width x height coverage bytes (row stride
    // width) with the box of GlyphBox. Draws nothing for a glyph whose
    // outline failed the checks.
    void RenderGlyph(int glyph, float scale, float shiftX, int width, int height, unsigned char* out) const;

private:
    bool CheckTables();
    bool CheckOutlines();
    bool OutlineOk(int glyph) const;

    std::unique_ptr<stbtt_fontinfo> info_;
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    bool usable_ = false;
    bool cff_ = false;
    int ascent_ = 0;
    int descent_ = 0;
    int glyphCount_ = 0;
    uint32_t indexMap_ = 0;       // the cmap subtable stb_truetype would pick
    uint32_t hhea_ = 0, hmtx_ = 0, hmtxLength_ = 0;
    uint32_t kern_ = 0, kernLength_ = 0;
    uint32_t gpos_ = 0, gposLength_ = 0;
    std::vector<uint8_t> outlineOk_;  // per glyph (TrueType outlines only)
};

}  // namespace brand
