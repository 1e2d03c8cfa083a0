// FontFiles.h - font files made in the test: name tables, single faces and
// collections with just the tables the catalogue reads, and temporary
// folders to put them in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fonttest {

using Bytes = std::vector<unsigned char>;

struct NameRecord {
    uint16_t platform = 3;
    uint16_t encoding = 1;
    uint16_t language = 0x0409;
    uint16_t nameId = 1;
    Bytes text;  // already encoded
};

// UTF-16 big-endian of a UTF-8 string (BMP only).
Bytes Utf16Be(const std::string& utf8);
Bytes Latin(const std::string& text);

NameRecord WinName(uint16_t nameId, const std::string& text, uint16_t language = 0x0409);
NameRecord MacName(uint16_t nameId, const std::string& text);

// A `name` table (format 0) with the records in order.
Bytes NameTable(const std::vector<NameRecord>& records);

struct SfntTable {
    std::string tag;  // four characters
    Bytes data;
};

// A single face (sfnt version 0x00010000) with these tables.
Bytes SingleFace(const std::vector<SfntTable>& tables);
// A collection ("ttcf") of faces, each with its own tables.
Bytes Collection(const std::vector<std::vector<SfntTable>>& faces);

// A face named family / style with Windows names IDs 1 and 2.
Bytes NamedFace(const std::string& family, const std::string& style = "Regular");

// A fresh empty folder under the system's temporary folder, removed with
// everything in it by the destructor.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    // Writes bytes to the relative path, creating folders on the way; returns the full path.
    std::string Write(const std::string& relative, const Bytes& bytes) const;

private:
    std::string path_;
};

}  // namespace fonttest
