// FontFiles.cpp - builders for hand-made font files and temporary folders.
#include "FontFiles.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace fonttest {
namespace {

// Writes the low 16 bits big-endian; Put32 writes the high half first, giving the sfnt byte order.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}
// Overwrites four existing bytes in place to patch an offset once it is known; the four bytes at
// that position must already exist.
void Set32(Bytes* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<unsigned char>(v >> 24);
    (*b)[at + 1] = static_cast<unsigned char>(v >> 16);
    (*b)[at + 2] = static_cast<unsigned char>(v >> 8);
    (*b)[at + 3] = static_cast<unsigned char>(v);
}

// Appends a table directory for tables placed later in the file; returns the
// positions of the offset fields to patch.
std::vector<size_t> PutDirectory(Bytes* file, const std::vector<SfntTable>& tables) {
    // The sfnt header: version 1.0, the table count, then search range, entry selector and range
    // shift, all left zero.
    Put32(file, 0x00010000);
    Put16(file, static_cast<uint32_t>(tables.size()));
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, 0);
    std::vector<size_t> offsetFields;
    for (const SfntTable& t : tables) {
        // Tags shorter than four characters are padded with spaces, and only the first four
        // characters of a longer tag are kept.
        for (size_t i = 0; i < 4; ++i) file->push_back(static_cast<unsigned char>(i < t.tag.size() ? t.tag[i] : ' '));
        Put32(file, 0);  // checksum, unused
        // Remembers where each offset field sits, because table positions are known only after
        // every directory has been written.
        offsetFields.push_back(file->size());
        Put32(file, 0);
        Put32(file, static_cast<uint32_t>(t.data.size()));
    }
    return offsetFields;
}

void PutTables(Bytes* file, const std::vector<SfntTable>& tables, const std::vector<size_t>& offsetFields) {
    for (size_t i = 0; i < tables.size(); ++i) {
        while (file->size() % 4) file->push_back(0);
        Set32(file, offsetFields[i], static_cast<uint32_t>(file->size()));
        file->insert(file->end(), tables[i].data.begin(), tables[i].data.end());
    }
}

}  // namespace

// Decodes one-, two- and three-byte UTF-8 sequences without checking them and writes each code
// point as one 16-bit unit; for example "€" (E2 82 AC) becomes 0x20AC, the bytes 20 AC.
Bytes Utf16Be(const std::string& utf8) {
    Bytes out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if (c < 0xE0) {
            cp = ((c & 31u) << 6) | (utf8[i + 1] & 63u);
            i += 2;
        } else {
            cp = ((c & 15u) << 12) | ((utf8[i + 1] & 63u) << 6) | (utf8[i + 2] & 63u);
            i += 3;
        }
        Put16(&out, cp);
    }
    return out;
}

// Copies the bytes unchanged, for Mac Roman and other single-byte records.
Bytes Latin(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Windows platform (3) with Unicode BMP encoding (1), the language defaulting to 0x0409.
NameRecord WinName(uint16_t nameId, const std::string& text, uint16_t language) {
    NameRecord r;
    r.platform = 3;
    r.encoding = 1;
    r.language = language;
    r.nameId = nameId;
    r.text = Utf16Be(text);
    return r;
}

NameRecord MacName(uint16_t nameId, const std::string& text) {
    NameRecord r;
    r.platform = 1;
    r.encoding = 0;
    r.language = 0;
    r.nameId = nameId;
    r.text = Latin(text);
    return r;
}

// Format 0 with the storage area right after the 12-byte records, at 6 + 12n. Each record's offset
// counts from the start of storage, and strings are packed in record order; one record puts
// storage at 18.
Bytes NameTable(const std::vector<NameRecord>& records) {
    Bytes t;
    Put16(&t, 0);
    Put16(&t, static_cast<uint32_t>(records.size()));
    Put16(&t, static_cast<uint32_t>(6 + 12 * records.size()));
    Bytes storage;
    for (const NameRecord& r : records) {
        Put16(&t, r.platform);
        Put16(&t, r.encoding);
        Put16(&t, r.language);
        Put16(&t, r.nameId);
        Put16(&t, static_cast<uint32_t>(r.text.size()));
        Put16(&t, static_cast<uint32_t>(storage.size()));
        storage.insert(storage.end(), r.text.begin(), r.text.end());
    }
    t.insert(t.end(), storage.begin(), storage.end());
    return t;
}

Bytes SingleFace(const std::vector<SfntTable>& tables) {
    Bytes file;
    std::vector<size_t> fields = PutDirectory(&file, tables);
    PutTables(&file, tables, fields);
    return file;
}

// A 12-byte "ttcf" header and one 4-byte face offset per face, then every face's directory, then
// all tables. Table offsets therefore count from the start of the file, just as in a single face.
Bytes Collection(const std::vector<std::vector<SfntTable>>& faces) {
    Bytes file = {'t', 't', 'c', 'f'};
    Put32(&file, 0x00010000);
    Put32(&file, static_cast<uint32_t>(faces.size()));
    std::vector<size_t> faceFields;
    for (size_t i = 0; i < faces.size(); ++i) {
        faceFields.push_back(file.size());
        Put32(&file, 0);
    }
    std::vector<std::vector<size_t>> tableFields;
    for (size_t i = 0; i < faces.size(); ++i) {
        Set32(&file, faceFields[i], static_cast<uint32_t>(file.size()));
        tableFields.push_back(PutDirectory(&file, faces[i]));
    }
    for (size_t i = 0; i < faces.size(); ++i) PutTables(&file, faces[i], tableFields[i]);
    return file;
}

// The 8-byte OS/2 table comes first, so the name record is the second directory record, at 12 + 16
// = 28; the damaged-file test patches bytes from there.
Bytes NamedFace(const std::string& family, const std::string& style) {
    return SingleFace({{"OS/2", Bytes(8, 0)}, {"name", NameTable({WinName(1, family), WinName(2, style)})}});
}

TempFolder::TempFolder() {
    std::random_device random;
    // Up to 100 random names are tried; create_directory reports false for a name that already
    // exists, so no existing folder is reused. If every attempt fails, the path stays empty.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("zub_fonts_" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
    }
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Uses the error_code overload so that a failed removal cannot throw from the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& relative, const Bytes& bytes) const {
    const std::filesystem::path full = std::filesystem::path(path_) / relative;
    // Parent folders are created as needed; write failures are not reported.
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

}  // namespace fonttest
