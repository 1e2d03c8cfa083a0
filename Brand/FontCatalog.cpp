// FontCatalog.cpp - builds the typeface list behind the `Font` option.
#include "FontCatalog.h"

#include "EmbeddedFonts.h"
#include "Files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace brand {

// Name of the catalogue's first entry, which is built with no data and no file path.
const char* const kPixelFontName = "Built-in Pixel";

namespace {

// Big-endian readers, as the font tables store integers most significant byte first: bytes 0x01
// 0x02 give 0x0102.
uint32_t Be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::vector<FontEntry> MakeEmbeddedEntries() {
    struct Face {
        const char* family;
        const unsigned char* data;
        size_t size;
    };
    // This order fixes the embedded indices 0 to kEmbeddedFontCount-1 and so catalogue positions 1
    // onward.
    const Face faces[kEmbeddedFontCount] = {
        {"Anton", fontdata::anton, fontdata::anton_size},
        {"Oswald", fontdata::oswald, fontdata::oswald_size},
        {"Bebas Neue", fontdata::bebas_neue, fontdata::bebas_neue_size},
        {"Be Vietnam Pro Black", fontdata::be_vietnam_pro_black, fontdata::be_vietnam_pro_black_size},
        {"Archivo Black", fontdata::archivo_black, fontdata::archivo_black_size},
        {"Share Tech Mono", fontdata::share_tech_mono, fontdata::share_tech_mono_size},
        {"VT323", fontdata::vt323, fontdata::vt323_size},
        {"Press Start 2P", fontdata::press_start_2p, fontdata::press_start_2p_size},
    };
    std::vector<FontEntry> entries;
    for (const Face& f : faces) {
        FontEntry e;
        // The fixed suffix makes a built-in face's display name differ from an installed face's
        // plain family name.
        e.displayName = std::string(f.family) + " (Zub)";
        e.embeddedData = f.data;
        e.embeddedSize = f.size;
        entries.push_back(std::move(e));
    }
    return entries;
}

// One UTF-16 unit as UTF-8 on its own (surrogate halves are not paired).
void AppendUnitAsUtf8(uint32_t u, std::string* out) {
    // Example: 0xE9 becomes the two bytes 0xC3 0xA9; a lone surrogate half falls in the three-byte
    // branch and is written as it is.
    if (u < 0x80) {
        out->push_back(static_cast<char>(u));
    } else if (u < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (u >> 6)));
        out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (u >> 12)));
        out->push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

bool HasFontExtension(const std::string& name) {
    // Names of four characters or fewer are rejected, so a file named just ".ttf" is not scanned;
    // the extension test ignores case.
    if (name.size() <= 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const platform::RandomAccessFile& file) : file_(file) {}
    uint64_t SizeBytes() const override { return file_.SizeBytes(); }
    bool Read(uint64_t offset, size_t count, unsigned char* out) const override {
        // Checking count > size - offset after offset <= size keeps offset + count from
        // overflowing.
        if (offset > file_.SizeBytes() || count > file_.SizeBytes() - offset) return false;
        return file_.ReadAt(offset, count, out);
    }

private:
    const platform::RandomAccessFile& file_;
};

void ScanFolder(const std::string& folder, int depth, std::vector<FontEntry>* faces) {
    // The face limit is checked only on entering a folder, so one folder's files can take the list
    // past kMaxScannedFaces.
    if (depth >= kFontScanDepths || faces->size() > kMaxScannedFaces) return;
    std::vector<platform::FolderEntry> entries;
    // A folder that cannot be listed is skipped silently.
    if (!platform::ListFolder(folder, &entries)) return;
    for (const platform::FolderEntry& entry : entries) {
        const std::string path = platform::JoinPath(folder, entry.name);
        if (entry.isFolder) {
            // A subfolder is scanned at once, one level deeper, before the rest of this folder's
            // entries.
            ScanFolder(path, depth + 1, faces);
            continue;
        }
        if (!HasFontExtension(entry.name)) continue;
        platform::RandomAccessFile file;
        if (!file.Open(path)) continue;
        // A file that fails to open or yields no named face adds nothing.
        for (FileFace& face : ReadFontFileFaces(FileByteSource(file))) {
            FontEntry e;
            e.displayName = std::move(face.displayName);
            e.filePath = path;
            e.faceIndex = face.faceIndex;
            faces->push_back(std::move(e));
        }
    }
}

}  // namespace

const FontEntry& EmbeddedFontEntry(int index) {
    static const std::vector<FontEntry> entries = MakeEmbeddedEntries();
    // An out-of-range index is clamped to the first or last built-in face.
    return entries[static_cast<size_t>(std::clamp(index, 0, kEmbeddedFontCount - 1))];
}

bool MemoryByteSource::Read(uint64_t offset, size_t count, unsigned char* out) const {
    // An offset equal to the size with count 0 succeeds without copying.
    if (offset > size_ || count > size_ - offset) return false;
    if (count) std::memcpy(out, data_ + offset, count);
    return true;
}

FaceNames ReadNameTable(const unsigned char* table, size_t length) {
    // Kept string and its priority for name IDs 1, 2, 16 and 17.
    std::string kept[4];
    int keptPriority[4] = {0, 0, 0, 0};
    FaceNames names;
    // A null table or one of fewer than 18 bytes gives empty names.
    if (!table || length <= 17) return names;
    // The record count is at byte 2 and the string storage offset at byte 4; 12-byte records
    // follow from byte 6.
    const uint32_t count = Be16(table + 2);
    const uint64_t storage = Be16(table + 4);
    if (count == 0) return names;
    for (uint32_t r = 0; r < count; ++r) {
        const uint64_t rec = 6 + 12ull * r;
        // A truncated record array ends the scan, and the records read so far still count.
        if (rec + 12 > length) break;
        const unsigned char* p = table + rec;
        const uint32_t platformId = Be16(p), encodingId = Be16(p + 2), languageId = Be16(p + 4);
        const uint32_t nameId = Be16(p + 6), stringLength = Be16(p + 8), stringOffset = Be16(p + 10);
        int slot;
        switch (nameId) {
        case 1: slot = 0; break;
        case 2: slot = 1; break;
        case 16: slot = 2; break;
        case 17: slot = 3; break;
        default: continue;
        }
        // A string running past the table is skipped, not clipped.
        if (storage + stringOffset + stringLength > length) continue;
        const unsigned char* s = table + storage + stringOffset;
        std::string text;
        int priority;
        if (platformId == 0 || platformId == 3) {
            if (stringLength < 2) continue;
            // Read as two-byte big-endian units; an odd final byte is dropped.
            for (uint32_t i = 0; i + 1 < stringLength; i += 2) AppendUnitAsUtf8(Be16(s + i), &text);
            // Priority ranks the sources of one name ID: platform 3 with language 0x0409 gets 3,
            // other platform 0 and 3 records get 2, platform 1 encoding 0 records get 1.
            priority = (platformId == 3 && languageId == 0x0409) ? 3 : 2;
        } else if (platformId == 1 && encodingId == 0) {
            // Bytes of 0x80 and above become '?', so only ASCII passes through.
            for (uint32_t i = 0; i < stringLength; ++i) text.push_back(s[i] >= 0x80 ? '?' : static_cast<char>(s[i]));
            priority = 1;
        } else {
            continue;
        }
        // The comparison is strictly greater, so among records of equal priority the first one
        // read stays.
        if (!text.empty() && priority > keptPriority[slot]) {
            kept[slot] = std::move(text);
            keptPriority[slot] = priority;
        }
    }
    // Name IDs 16 and 17 win over 1 and 2 whenever they gave a non-empty string.
    names.family = !kept[2].empty() ? kept[2] : kept[0];
    names.style = !kept[3].empty() ? kept[3] : kept[1];
    return names;
}

std::string FaceDisplayName(const FaceNames& names) {
    // A family that is empty or starts with '.' yields "", which makes ReadFontFileFaces leave the
    // face out.
    if (names.family.empty() || names.family[0] == '.') return std::string();
    // E.g. family "Oswald" with style "Bold" gives "Oswald Bold"; with "Regular" it gives just
    // "Oswald".
    if (names.style.empty() || names.style == "Regular" || names.style == "Book") return names.family;
    return names.family + " " + names.style;
}

std::vector<FileFace> ReadFontFileFaces(const ByteSource& file) {
    std::vector<FileFace> faces;
    // A file larger than kMaxFontFileBytes gives no faces.
    if (file.SizeBytes() > kMaxFontFileBytes) return faces;
    unsigned char header[12];
    if (!file.Read(0, sizeof header, header)) return faces;

    std::vector<uint64_t> offsets;
    // A collection header holds its face count at byte 8 and each face's directory offset from
    // byte 12 on; the count is capped at kMaxCollectionFaces, and a short read ends the list
    // early.
    if (std::memcmp(header, "ttcf", 4) == 0) {
        const uint32_t count = std::min<uint32_t>(Be32(header + 8), kMaxCollectionFaces);
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char at[4];
            if (!file.Read(12 + 4ull * i, 4, at)) break;
            offsets.push_back(Be32(at));
        }
    } else {
        // A single font's table directory starts at offset 0.
        offsets.push_back(0);
    }

    std::vector<unsigned char> records, nameTable;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint64_t o = offsets[i];
        unsigned char dir[12];
        if (!file.Read(o, sizeof dir, dir)) continue;
        // The table count sits at byte 4 of the directory; a count outside 1 to 80 skips the face.
        const uint32_t tableCount = Be16(dir + 4);
        if (tableCount < 1 || tableCount > 80) continue;
        records.resize(16ull * tableCount);
        if (!file.Read(o + 12, records.size(), records.data())) continue;
        bool found = false;
        uint32_t nameOffset = 0, nameLength = 0;
        for (uint32_t t = 0; t < tableCount; ++t) {
            const unsigned char* rec = records.data() + 16ull * t;
            // Each 16-byte record holds the tag, its offset at byte 8 and its length at byte 12;
            // the offset is read from the start of the file.
            if (std::memcmp(rec, "name", 4) == 0) {  // the last one counts
                found = true;
                nameOffset = Be32(rec + 8);
                nameLength = Be32(rec + 12);
            }
        }
        if (!found || nameLength < 1 || nameLength > kMaxNameTableBytes) continue;
        nameTable.resize(nameLength);
        if (!file.Read(nameOffset, nameLength, nameTable.data())) continue;
        std::string display = FaceDisplayName(ReadNameTable(nameTable.data(), nameTable.size()));
        if (display.empty()) continue;
        // The face index is the position in offsets, so it remains the collection index even when
        // earlier faces were skipped.
        faces.push_back({std::move(display), static_cast<int32_t>(i)});
    }
    return faces;
}

std::vector<FontEntry> ScanFontFolders(const std::vector<std::string>& folders) {
    std::vector<FontEntry> faces;
    // Folders are scanned in the order given, which decides which of two equal names survives in
    // MakeFontCatalog.
    for (const std::string& folder : folders) ScanFolder(folder, 0, &faces);
    return faces;
}

std::vector<FontEntry> MakeFontCatalog(std::vector<FontEntry> installedFaces) {
    std::vector<FontEntry> catalog;
    FontEntry pixel;
    pixel.displayName = kPixelFontName;
    // The pixel entry takes index 0 and the built-in faces 1 to kEmbeddedFontCount, ahead of every
    // installed face.
    catalog.push_back(pixel);
    for (int i = 0; i < kEmbeddedFontCount; ++i) catalog.push_back(EmbeddedFontEntry(i));

    // Stable, so of equal names the face found first (system folders before
    // the user's) is the one kept.
    std::stable_sort(installedFaces.begin(), installedFaces.end(),
                     [](const FontEntry& a, const FontEntry& b) { return a.displayName < b.displayName; });
    for (FontEntry& face : installedFaces) {
        // Installed faces stop being added once the catalogue reaches kMaxFontEntries.
        if (catalog.size() >= kMaxFontEntries) break;
        // After sorting, equal names are adjacent, so comparing with the last kept entry drops
        // every repeat.
        if (face.displayName == catalog.back().displayName) continue;
        catalog.push_back(std::move(face));
    }
    return catalog;
}

const FontCatalog& FontCatalog::Get() {
    // A function-local static is initialised exactly once, and concurrent
    // first callers wait for it.
    static const FontCatalog catalog(MakeFontCatalog(ScanFontFolders(platform::InstalledFontFolders())));
    return catalog;
}

std::vector<std::string> FontCatalog::Names() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    // Same order as entries_, so an option index is also a catalogue index.
    for (const FontEntry& e : entries_) names.push_back(e.displayName);
    return names;
}

size_t FontCatalog::ResolveIndex(bool fontParameterFound, float fontValue) const {
    // A missing parameter, a NaN or infinite value, or an empty catalogue falls back to entry 0.
    if (!fontParameterFound || !std::isfinite(fontValue) || entries_.empty()) return 0;
    const double rounded = std::round(static_cast<double>(fontValue));  // halves away from zero
    // E.g. 0.4 or any negative value gives 0, 2.5 rounds to 3, and 500 is clamped to the last
    // index.
    if (rounded < 1.0) return 0;
    const double last = static_cast<double>(entries_.size() - 1);
    return static_cast<size_t>(std::min(rounded, last));
}

}  // namespace brand
