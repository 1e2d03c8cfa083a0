// FontCatalogTest.cpp - the font catalogue: naming faces from hand-made
// name tables, reading single faces and collections, damaged files, the
// folder scan with its depth and size limits, order, de-duplication and
// the resolution of the `Font` value.
#include "FontCatalog.h"

#include "FontFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fonttest;
using brand::FaceDisplayName;
using brand::FontCatalog;
using brand::FontEntry;
using brand::MemoryByteSource;
using brand::ReadFontFileFaces;
using brand::ReadNameTable;

// Builds a name table from the records, then runs it through both ReadNameTable and
// FaceDisplayName, so each naming case exercises the parser and the naming rules together.
std::string DisplayNameOf(const std::vector<NameRecord>& records) {
    const Bytes table = NameTable(records);
    return FaceDisplayName(ReadNameTable(table.data(), table.size()));
}

// Reads every face the reader returns from an in-memory file and formats each as "name#index", so
// one string comparison checks both which faces survived and the face index each one kept.
std::vector<std::string> FacesOf(const Bytes& file) {
    std::vector<std::string> names;
    for (const auto& face : ReadFontFileFaces(MemoryByteSource(file.data(), file.size()))) {
        names.push_back(face.displayName + "#" + std::to_string(face.faceIndex));
    }
    return names;
}

// Keeps only the display names, in entry order, so order and de-duplication checks compare plain
// strings.
std::vector<std::string> NamesOf(const std::vector<FontEntry>& entries) {
    std::vector<std::string> names;
    for (const FontEntry& e : entries) names.push_back(e.displayName);
    return names;
}

// The nine entries the catalogue always puts first, in this order; VT323 sits at index 7, which
// the Resolve checks below rely on.
const std::vector<std::string> kBuiltInNames = {
    "Built-in Pixel",        "Anton (Zub)",         "Oswald (Zub)",
    "Bebas Neue (Zub)",      "Be Vietnam Pro Black (Zub)", "Archivo Black (Zub)",
    "Share Tech Mono (Zub)", "VT323 (Zub)",         "Press Start 2P (Zub)"};

// Name IDs 1 and 2 are the family and subfamily and 16 and 17 the typographic family and
// subfamily; platform 3 with encoding 1 is Windows Unicode, 0 is Unicode and 1 with encoding 0 is
// Mac Roman.
TEST(FaceNaming, StyleRulesAndTypographicNames) {
    struct Case {
        const char* what;
        std::vector<NameRecord> records;
        std::string expected;
    };
    // Braced records list platform, encoding, language, name ID and encoded text, in NameRecord's
    // field order.
    const std::vector<Case> cases = {
        {"Regular is left out", {WinName(1, "Inter"), WinName(2, "Regular")}, "Inter"},
        {"Book is left out", {WinName(1, "Inter"), WinName(2, "Book")}, "Inter"},
        {"no style at all", {WinName(1, "Inter")}, "Inter"},
        {"other styles follow a space", {WinName(1, "Inter"), WinName(2, "Bold")}, "Inter Bold"},
        {"case matters for Regular", {WinName(1, "Inter"), WinName(2, "regular")}, "Inter regular"},
        {"typographic family and subfamily win",
         {WinName(1, "Inter Black"), WinName(2, "Regular"), WinName(16, "Inter"), WinName(17, "Black")},
         "Inter Black"},
        {"typographic names in any order",
         {WinName(17, "Thin Italic"), WinName(16, "Inter"), WinName(2, "Italic"), WinName(1, "Inter Thin")},
         "Inter Thin Italic"},
        {"Windows English beats Unicode and Mac",
         {MacName(1, "MacName"), {0, 3, 0, 1, Utf16Be("UniName")}, WinName(1, "WinName")}, "WinName"},
        {"Unicode beats Mac", {MacName(1, "MacName"), {0, 3, 0, 1, Utf16Be("UniName")}}, "UniName"},
        {"other Windows languages rank with Unicode, first one stays",
         {WinName(1, "Deutsch", 0x0407), {0, 3, 0, 1, Utf16Be("UniName")}}, "Deutsch"},
        {"Mac bytes from 0x80 become ?", {MacName(1, "Caf\xE9")}, "Caf?"},
        {"UTF-16 to UTF-8", {WinName(1, "\xC3\x89toile \xE2\x82\xAC")}, "\xC3\x89toile \xE2\x82\xAC"},
        {"a one-byte UTF-16 string is ignored", {{3, 1, 0x0409, 1, Bytes{'A'}}, MacName(1, "Mac")}, "Mac"},
        {"other platforms are ignored", {{2, 0, 0, 1, Latin("Iso")}, MacName(1, "Mac")}, "Mac"},
        {"Mac with another encoding is ignored", {{1, 1, 0, 1, Latin("Japanese")}}, ""},
        {"a family beginning with a dot is hidden", {WinName(1, ".SF NS"), WinName(2, "Bold")}, ""},
        {"no family: left out", {WinName(2, "Bold")}, ""},
    };
    // The case description is streamed into the failure message, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(DisplayNameOf(c.records), c.expected) << c.what;
}

// One Windows record gives a 30-byte table: a 6-byte header (format, count, storage offset), one
// 12-byte record and "Family" as 12 bytes of UTF-16.
TEST(FaceNaming, DamagedNameTablesGiveNothing) {
    Bytes good = NameTable({WinName(1, "Family")});
    // Strings reaching past the table are skipped, records reaching past it end the walk.
    Bytes cut = good;
    // Dropping the last byte leaves the string one byte past the end, so the only name is skipped
    // and nothing is named.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(FaceDisplayName(ReadNameTable(cut.data(), cut.size())), "");

    Bytes noRecords = good;
    // Bytes 2 and 3 are the big-endian record count; zero records means no family.
    noRecords[2] = noRecords[3] = 0;
    EXPECT_EQ(FaceDisplayName(ReadNameTable(noRecords.data(), noRecords.size())), "");

    Bytes hugeCount = good;
    // The walk stops at the first record that would run past the table, so the one real record is
    // still read.
    hugeCount[2] = hugeCount[3] = 0xFF;  // 65535 records claimed, one there
    EXPECT_EQ(FaceDisplayName(ReadNameTable(hugeCount.data(), hugeCount.size())), "Family");

    Bytes hugeStorage = good;
    // Bytes 4 and 5 are the storage offset; 0xFFFF places every string outside the 30-byte table.
    hugeStorage[4] = hugeStorage[5] = 0xFF;
    EXPECT_EQ(FaceDisplayName(ReadNameTable(hugeStorage.data(), hugeStorage.size())), "");

    // One record needs 6 + 12 = 18 bytes, so 17 bytes leave the record incomplete.
    EXPECT_EQ(FaceDisplayName(ReadNameTable(good.data(), 17)), "");  // 17 bytes is too short
    // A null pointer with length 0 gives an empty name as well.
    EXPECT_EQ(FaceDisplayName(ReadNameTable(nullptr, 0)), "");
}

TEST(FontFileFaces, SingleFaceAndCollections) {
    // A single face always has face index 0, and a style other than Regular follows the family.
    EXPECT_EQ(FacesOf(NamedFace("Alpha", "Bold")), std::vector<std::string>{"Alpha Bold#0"});

    // Twelve faces, each with only a name table whose family is Face0 to Face11.
    std::vector<std::vector<SfntTable>> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back({{"name", NameTable({WinName(1, "Face" + std::to_string(i))})}});
    const std::vector<std::string> faces = FacesOf(Collection(twelve));
    // With the cap of eight, faces 8 to 11 are dropped; the front and back checks prove indices 0
    // and 7 are kept unchanged.
    ASSERT_EQ(faces.size(), 8u) << "only the first 8 faces of a collection are read";
    EXPECT_EQ(faces.front(), "Face0#0");
    EXPECT_EQ(faces.back(), "Face7#7");

    // A collection face without a family keeps the other faces' indices.
    const Bytes mixed = Collection({{{"name", NameTable({WinName(1, "First")})}},
                                    {{"name", NameTable({WinName(2, "Bold")})}},
                                    {{"name", NameTable({WinName(1, "Third")})}}});
    // The second face has only a style, so it yields no entry, and the third still reports index 2
    // rather than being renumbered to 1.
    EXPECT_EQ(FacesOf(mixed), (std::vector<std::string>{"First#0", "Third#2"}));

    // The last "name" record of a directory is the one read.
    const Bytes twoNames =
        SingleFace({{"name", NameTable({WinName(1, "Early")})}, {"name", NameTable({WinName(1, "Late")})}});
    EXPECT_EQ(FacesOf(twoNames), std::vector<std::string>{"Late#0"});
}

TEST(FontFileFaces, DamagedFilesContributeNothing) {
    // This file is a 12-byte header plus two 16-byte directory records (OS/2, then name), the
    // 8-byte OS/2 table at 44 and the name table at 52.
    const Bytes good = NamedFace("Alpha");
    ASSERT_EQ(FacesOf(good).size(), 1u);

    // Eleven bytes cannot even hold the 12-byte sfnt header.
    EXPECT_TRUE(FacesOf(Bytes(good.begin(), good.begin() + 11)).empty()) << "shorter than 12 bytes";
    // Dropping the last byte makes the name table's recorded length reach past the end of the
    // file.
    EXPECT_TRUE(FacesOf(Bytes(good.begin(), good.end() - 1)).empty()) << "name table cut short";

    Bytes noTables = good;
    // Bytes 4 and 5 are the big-endian table count; a face with no tables gives no face.
    noTables[4] = noTables[5] = 0;
    EXPECT_TRUE(FacesOf(noTables).empty());
    Bytes tooManyTables = good;
    // The count becomes 81 (0x0051), and the face must then be rejected as a whole.
    tooManyTables[4] = 0;
    tooManyTables[5] = 81;
    EXPECT_TRUE(FacesOf(tooManyTables).empty());

    // The name record (second of two) is at 12 + 16; its offset at +8, length at +12.
    Bytes farOffset = good;
    // Byte 36 is the high byte of the name table's offset, so the offset becomes roughly
    // 0x7F000000, far beyond the file.
    farOffset[28 + 8] = 0x7F;
    EXPECT_TRUE(FacesOf(farOffset).empty());
    Bytes zeroLength = good;
    // Bytes 40 to 43 are the name table's length; a zero-length name table is rejected.
    for (size_t i = 12; i < 16; ++i) zeroLength[28 + i] = 0;
    EXPECT_TRUE(FacesOf(zeroLength).empty());
    Bytes hugeLength = good;
    // Bytes 40 to 43 become 0x00100001, which is 1,048,577 bytes.
    hugeLength[28 + 12] = 0x00;
    hugeLength[28 + 13] = 0x10;  // 1 MiB + something
    hugeLength[28 + 14] = 0x00;
    hugeLength[28 + 15] = 0x01;
    EXPECT_TRUE(FacesOf(hugeLength).empty());

    // A collection whose face offsets lie outside the file.
    Bytes badCollection = Collection({{{"name", NameTable({WinName(1, "Inside")})}}});
    // Byte 12 is the high byte of the first face offset, just after the 12-byte "ttcf" header, so
    // that face's directory lies far outside the file.
    badCollection[12] = 0x7F;
    EXPECT_TRUE(FacesOf(badCollection).empty());
    // A collection header that claims five faces but holds no offset table yields no face.
    Bytes countOnly = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 5};
    EXPECT_TRUE(FacesOf(countOnly).empty());
}

TEST(FontScan, DepthExtensionsAndFolders) {
    TempFolder system, user;
    // TempFolder leaves its path empty when it could not create a folder, and every later write
    // would then miss.
    ASSERT_FALSE(system.Path().empty());
    system.Write("Top.ttf", NamedFace("Top"));
    // Three levels below the scanned folder is still read, and the extension check ignores case;
    // the four-level file must be absent from the result.
    system.Write("a/b/c/Deep3.TTF", NamedFace("Deep Three"));
    system.Write("a/b/c/d/Deep4.ttf", NamedFace("Deep Four"));
    system.Write("a/Open.otf", NamedFace("Open", "Italic"));
    system.Write("a/Pair.Ttc", Collection({{{"name", NameTable({WinName(1, "Pair"), WinName(2, "One")})}},
                                          {{"name", NameTable({WinName(1, "Pair"), WinName(2, "Two")})}}}));
    // The content is a valid face, so this file is left out only because of its extension.
    system.Write("notes.txt", NamedFace("Text File"));
    system.Write(".ttf", NamedFace("Dot Only"));  // the name must be longer than the extension
    // Three bytes hold no face, and the scan goes on with the other files.
    system.Write("broken.ttf", Bytes{1, 2, 3});
    user.Write("Mine.ttf", NamedFace("Mine"));

    // The missing folder in the middle is skipped, and the names are sorted because only the set
    // of faces is checked here.
    std::vector<std::string> names = NamesOf(brand::ScanFontFolders({system.Path(), user.Path() + "/missing", user.Path()}));
    std::sort(names.begin(), names.end());
    // Deep Four, Text File and Dot Only are absent, and the two-face collection contributes both
    // of its faces.
    EXPECT_EQ(names, (std::vector<std::string>{"Deep Three", "Mine", "Open Italic", "Pair One", "Pair Two", "Top"}));

    const std::vector<FontEntry> faces = brand::ScanFontFolders({user.Path()});
    ASSERT_EQ(faces.size(), 1u);
    // The file path is the folder and file name joined with a forward slash.
    EXPECT_EQ(faces[0].filePath, user.Path() + "/Mine.ttf");
    EXPECT_EQ(faces[0].faceIndex, 0);
    // Installed faces point at their file and carry no embedded data.
    EXPECT_EQ(faces[0].embeddedData, nullptr);
}

TEST(FontScan, StopsEnteringFoldersAfter4000Faces) {
    TempFolder big, later;
    // Each collection holds eight faces, so 501 files make 4008 faces, past the 4000 limit.
    std::vector<std::vector<SfntTable>> eight(8, {{"name", NameTable({WinName(1, "Many")})}});
    const Bytes collection = Collection(eight);
    for (int i = 0; i < 501; ++i) big.Write("c" + std::to_string(i) + ".ttc", collection);
    later.Write("Later.ttf", NamedFace("Later"));
    // Every file of the folder being read still counts; the next folder is not entered.
    EXPECT_EQ(brand::ScanFontFolders({big.Path(), later.Path()}).size(), 4008u);
    EXPECT_EQ(brand::ScanFontFolders({later.Path(), big.Path()}).size(), 4009u);
}

TEST(FontCatalogOrder, BuiltInFirstThenSortedUniqueInstalled) {
    EXPECT_EQ(NamesOf(brand::MakeFontCatalog({})), kBuiltInNames) << "no installed fonts: exactly 9 entries";

    TempFolder system, user;
    // The names below check a byte-wise order: uppercase before lowercase, and the UTF-8 lead byte
    // 0xC3 after all ASCII.
    system.Write("z.ttf", NamedFace("Zeta"));
    system.Write("lower.ttf", NamedFace("alpha"));
    system.Write("upper.ttf", NamedFace("Alpha"));
    system.Write("prefix.ttf", NamedFace("Alpha", "Bold"));
    system.Write("accent.ttf", NamedFace("\xC3\x89toile"));
    // An installed Anton stays, because its name differs from the built-in "Anton (Zub)".
    system.Write("anton.ttf", NamedFace("Anton"));
    user.Write("zeta-again.ttf", NamedFace("Zeta"));  // the same face installed for the user

    const std::vector<FontEntry> catalog = brand::MakeFontCatalog(brand::ScanFontFolders({system.Path(), user.Path()}));
    std::vector<std::string> expected = kBuiltInNames;
    // The expected order after the nine built-ins, with the two Zeta faces merged into one entry.
    for (const char* n : {"Alpha", "Alpha Bold", "Anton", "Zeta", "alpha", "\xC3\x89toile"}) expected.push_back(n);
    EXPECT_EQ(NamesOf(catalog), expected);
    // Étoile sorts last because its first byte, 0xC3, is above every ASCII letter.
    EXPECT_EQ(catalog.back().filePath, system.Path() + "/accent.ttf");
    // Of equal names the one scanned first (the system's) stays.
    EXPECT_EQ(catalog[12].filePath, system.Path() + "/z.ttf");
}

TEST(FontCatalogOrder, BuiltInEntriesCarryTheirData) {
    const std::vector<FontEntry> catalog = brand::MakeFontCatalog({});
    // Entry 0 is the pixel font; the loop covers the embedded faces that follow it.
    EXPECT_TRUE(catalog[0].IsPixelFont());
    for (size_t i = 1; i <= static_cast<size_t>(brand::kEmbeddedFontCount); ++i) {
        EXPECT_FALSE(catalog[i].IsPixelFont());
        ASSERT_NE(catalog[i].embeddedData, nullptr);
        // More than 10000 bytes rules out stub data standing in for a real font.
        EXPECT_GT(catalog[i].embeddedSize, 10000u);
        EXPECT_TRUE(catalog[i].filePath.empty());
        EXPECT_EQ(catalog[i].faceIndex, 0);
        // Real TrueType files: sfnt version 1.0.
        EXPECT_EQ(catalog[i].embeddedData[0], 0);
        EXPECT_EQ(catalog[i].embeddedData[1], 1);
    }
}

TEST(FontCatalogOrder, LimitedTo700Entries) {
    std::vector<FontEntry> installed;
    // A thousand entries arrive in descending name order, so the catalogue has to sort them
    // itself.
    for (int i = 999; i >= 0; --i) {
        FontEntry e;
        char name[16];
        std::snprintf(name, sizeof name, "Face %03d", i);
        e.displayName = name;
        e.filePath = "/fonts/" + e.displayName;
        installed.push_back(e);
    }
    const std::vector<FontEntry> catalog = brand::MakeFontCatalog(installed);
    // Nine built-ins plus 691 installed names, Face 000 to Face 690, fill the 700 entries.
    ASSERT_EQ(catalog.size(), 700u);
    EXPECT_EQ(catalog[9].displayName, "Face 000");
    EXPECT_EQ(catalog[699].displayName, "Face 690") << "later names are not offered";
}

TEST(FontCatalogResolve, FontValueToEntry) {
    // Only the nine built-ins are present, so valid indices run from 0 to 8.
    std::vector<FontEntry> entries = brand::MakeFontCatalog({});
    const FontCatalog catalog(entries);
    struct Case {
        bool found;
        float value;
        size_t index;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The value is rounded to the nearest index (0.49 gives 0, 0.5 gives 1, 6.5 gives 7) and
    // clamped to 8 above. Negative values, NaN, infinity and any value when found is false give 0.
    for (const Case& c : std::vector<Case>{{false, 5.0f, 0},
                                           {true, 0.0f, 0},
                                           {true, 0.49f, 0},
                                           {true, 0.5f, 1},
                                           {true, 6.4f, 6},
                                           {true, 6.5f, 7},
                                           {true, 7.0f, 7},
                                           {true, 8.0f, 8},
                                           {true, 9.0f, 8},
                                           {true, 1e30f, 8},
                                           {true, -1.0f, 0},
                                           {true, -0.5f, 0},
                                           {true, nan, 0},
                                           {true, inf, 0}}) {
        EXPECT_EQ(catalog.ResolveIndex(c.found, c.value), c.index) << c.found << " " << c.value;
    }
    // Index 7 is VT323 in the built-in order.
    EXPECT_EQ(catalog.Resolve(true, 7.0f).displayName, "VT323 (Zub)");
    // When the value was not found, the pixel font is used whatever the value is.
    EXPECT_EQ(catalog.Resolve(false, 7.0f).displayName, "Built-in Pixel");
}

// Get returns the same object on every call; its installed part depends on the machine's real
// fonts, so only the 9 to 700 size bounds are checked.
TEST(FontCatalogProcess, BuiltOnceWithTheBuiltInEntriesFirst) {
    const FontCatalog& a = FontCatalog::Get();
    const FontCatalog& b = FontCatalog::Get();
    EXPECT_EQ(&a, &b);
    ASSERT_GE(a.Size(), 9u);
    ASSERT_LE(a.Size(), 700u);
    const std::vector<std::string> names = a.Names();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 9), kBuiltInNames);
    // The check starts at index 10 to compare installed names only, which must be strictly
    // increasing, so no name appears twice.
    for (size_t i = 10; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]) << "sorted and unique";
}

}  // namespace
