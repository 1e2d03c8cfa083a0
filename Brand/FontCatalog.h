// FontCatalog.h - the typefaces the `Font` option offers: the built-in
// pixel font, the eight typefaces built into the plug-in, and the TrueType
// and OpenType faces installed on the machine.
//
// Built once per process (FontCatalog::Get) and read-only afterwards. The
// installed faces are found by scanning font folders to depth 3 for ".ttf",
// ".otf" and ".ttc" files and naming each face from its `name` table; they
// follow the built-in entries sorted by name, equal names listed once, at
// most 700 entries in all.
//
// Font files are untrusted: ReadFontFileFaces and ReadNameTable check every
// offset and length against the bytes they have, and a damaged file or face
// contributes nothing. Both are plain functions over bytes, fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brand {

struct FontEntry {
    std::string displayName;                      // the option label, UTF-8
    std::string filePath;                         // installed faces only
    int32_t faceIndex = 0;                        // face inside a collection file
    const unsigned char* embeddedData = nullptr;  // built-in TrueType files only
    size_t embeddedSize = 0;

    // Neither a file nor built-in data: drawn with the built-in pixel font.
    bool IsPixelFont() const { return embeddedData == nullptr && filePath.empty(); }
};

constexpr size_t kMaxFontEntries = 700;
constexpr size_t kMaxScannedFaces = 4000;   // the scan stops entering folders beyond this
constexpr int kFontScanDepths = 4;          // folders at depths 0..3 are scanned
constexpr uint64_t kMaxFontFileBytes = 64ull * 1024 * 1024;
constexpr int kMaxCollectionFaces = 8;
constexpr uint32_t kMaxNameTableBytes = 1024 * 1024;

constexpr int kEmbeddedFontCount = 8;
constexpr int kFallbackFontEntry = 4;  // "Be Vietnam Pro Black (Zub)"
constexpr int kDefaultFontEntry = 7;   // "VT323 (Zub)"
extern const char* const kPixelFontName;   // "Built-in Pixel"

// Catalogue entries 1..8: the built-in TrueType faces, in catalogue order
// (index 0 is "Anton (Zub)"). Available without building the catalogue.
const FontEntry& EmbeddedFontEntry(int index);
// The face that supplies characters a TrueType face lacks: catalogue entry 4.
inline const FontEntry& FallbackFontEntry() { return EmbeddedFontEntry(kFallbackFontEntry - 1); }

// Random access to the bytes of one font file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t SizeBytes() const = 0;
    // Exactly count bytes at offset; false when they are not all there.
    virtual bool Read(uint64_t offset, size_t count, unsigned char* out) const = 0;
};

class MemoryByteSource : public ByteSource {
public:
    MemoryByteSource(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    uint64_t SizeBytes() const override { return size_; }
    bool Read(uint64_t offset, size_t count, unsigned char* out) const override;

private:
    const unsigned char* data_;
    size_t size_;
};

// The family and style a face's `name` table gives (typographic names when
// present), in UTF-8. Both empty when the table is unusable.
struct FaceNames {
    std::string family;
    std::string style;
};
FaceNames ReadNameTable(const unsigned char* table, size_t length);

// The option label of a face: family, or family + " " + style unless the
// style is empty, "Regular" or "Book". Empty when the face is to be left out
// (no family, or a family beginning with ".").
std::string FaceDisplayName(const FaceNames& names);

struct FileFace {
    std::string displayName;
    int32_t faceIndex = 0;
};
// The usable faces of one font file (a collection gives at most 8).
std::vector<FileFace> ReadFontFileFaces(const ByteSource& file);

// Scans the folders in order (each from depth 0) and returns the installed
// faces found, unsorted.
std::vector<FontEntry> ScanFontFolders(const std::vector<std::string>& folders);

// Catalogue order and limits: the built-in entries, then the installed faces
// sorted by name (bytes compared unsigned), equal names once, at most 700.
std::vector<FontEntry> MakeFontCatalog(std::vector<FontEntry> installedFaces);

class FontCatalog {
public:
    // The process-wide catalogue, built on first use from the platform's
    // font folders (one-time initialisation; concurrent callers wait for it).
    static const FontCatalog& Get();

    explicit FontCatalog(std::vector<FontEntry> entries) : entries_(std::move(entries)) {}

    const std::vector<FontEntry>& Entries() const { return entries_; }
    size_t Size() const { return entries_.size(); }
    // The option labels, in order.
    std::vector<std::string> Names() const;

    // The index the `Font` option value selects: the value rounded (halves
    // away from zero), limited to the last entry, and 0 when below 1, when
    // the parameter is missing or when the value is not a finite number.
    size_t ResolveIndex(bool fontParameterFound, float fontValue) const;
    const FontEntry& Resolve(bool fontParameterFound, float fontValue) const {
        return entries_[ResolveIndex(fontParameterFound, fontValue)];
    }

private:
    std::vector<FontEntry> entries_;
};

}  // namespace brand
