// WindowsBuildTest.cpp - the Windows build (build-win/ZubPyroglimmer.dll and
// ffgl-render.exe) under Wine, against the Linux build and the expected
// pictures. Run by run-under-wine.sh, which provides the display, a fresh
// Wine prefix and, in the environment, ZUB_WINE, ZUB_MINGW_OBJDUMP,
// ZUB_WINDOWS_BUILD and WINEPREFIX.
//
// Covered: the DLL is one self-contained file (import table, exports), the
// parameter table equals the Linux build's, the font catalogue lists the nine
// built-in faces and then the faces of the Windows font folders, the expected
// pictures (with --check-state), the person matte's worker thread, and a logo read from a UTF-8 path with
// non-ASCII letters and from the user's Documents folder. The runs are few
// and small: llvmpipe behind Wine renders about as fast as on Linux, but
// every start of a Windows program costs seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ExpectedPictureCases.h"
#include "FontCatalog.h"
#include "Image.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using hostkit::Image;
using testsupport::RunProcess;
using testsupport::RunResult;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string WindowsBuild() { return Env("ZUB_WINDOWS_BUILD"); }
std::string Dll() { return WindowsBuild() + "/ZubPyroglimmer.dll"; }
std::string Exe() { return WindowsBuild() + "/ffgl-render.exe"; }
fs::path Prefix() { return fs::path(Env("WINEPREFIX")); }

// A Linux path as Wine's Windows programs see it (drive Z: is the root).
std::string WindowsPath(const std::string& linuxPath) { return "Z:" + linuxPath; }

RunResult RunWindows(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<std::string> all = {Exe()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(Env("ZUB_WINE"), all, env);
}

RunResult RunLinux(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return RunProcess(FFGL_RENDER_EXE, args, env);
}

// The folder of the prefix's (only) user: drive_c/users/<name>.
fs::path PrefixUserFolder() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Prefix() / "drive_c" / "users", ec))
        if (entry.is_directory() && entry.path().filename() != "Public") return entry.path();
    return fs::path();
}

std::string Describe(const RunResult& r) { return "exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err; }

// ---- The DLL as a file ---------------------------------------------------------

struct PeTables {
    std::set<std::string> dlls;  // upper case
    std::set<std::string> exports;
};

PeTables ReadPeTables(const std::string& path) {
    PeTables t;
    const RunResult r = RunProcess(Env("ZUB_MINGW_OBJDUMP"), {"-p", path});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    std::istringstream in(r.out);
    std::string line;
    bool inNames = false;
    const std::regex dllName(R"(^\s*DLL Name:\s*(\S+))");
    const std::regex exportName(R"(^\s*\[\s*\d+\]\s+(\S+)\s*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, dllName)) {
            std::string name = m[1];
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
            t.dlls.insert(name);
        }
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inNames = true;
            continue;
        }
        if (inNames && line.find_first_not_of(" \t\r") == std::string::npos) inNames = false;
        if (inNames && std::regex_match(line, m, exportName)) t.exports.insert(m[1]);
    }
    return t;
}

TEST(WindowsDll, IsOneSelfContainedFileExportingOnlyTheEntryPoints) {
    const PeTables dll = ReadPeTables(Dll());
    // Libraries every Windows installation has; no compiler runtime DLL.
    const std::set<std::string> everyWindows = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "OPENGL32.DLL",
                                                "MSVCRT.DLL", "ADVAPI32.DLL"};
    EXPECT_FALSE(dll.dlls.empty());
    for (const std::string& name : dll.dlls) EXPECT_TRUE(everyWindows.count(name)) << "the DLL imports " << name;
    EXPECT_TRUE(dll.dlls.count("OPENGL32.DLL"));
    EXPECT_EQ(dll.exports, (std::set<std::string>{"SetLogCallback", "plugMain"}));

    const PeTables exe = ReadPeTables(Exe());
    for (const std::string& name : exe.dlls)
        for (const char* runtime : {"LIBSTDC++", "LIBGCC", "LIBWINPTHREAD"})
            EXPECT_EQ(name.find(runtime), std::string::npos) << "ffgl-render.exe imports " << name;

    std::string names;
    for (const std::string& name : dll.dlls) names += " " + name;
    std::printf("ZubPyroglimmer.dll: %ju bytes, imports%s\n", static_cast<uintmax_t>(fs::file_size(Dll())), names.c_str());
}

// ---- Parameter table and font catalogue -------------------------------------------

// One row of ffgl-render --list-params, split into its columns.
using Row = std::vector<std::string>;

// Standard output of a Windows program ends its lines with "\r\n".
std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<Row> ParseTable(const std::string& listing) {
    std::vector<Row> rows;
    std::istringstream in(WithoutCarriageReturns(listing));
    std::string line;
    std::getline(in, line);  // "<name> (<id>), FFGL 2.1 effect, N parameters"
    std::getline(in, line);  // column titles
    const std::regex gap(" {2,}");
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        rows.emplace_back(std::sregex_token_iterator(line.begin(), line.end(), gap, -1), std::sregex_token_iterator());
    }
    return rows;
}

std::vector<std::string> SplitOptions(const std::string& text) {
    std::vector<std::string> labels;
    std::stringstream in(text);
    std::string label;
    while (std::getline(in, label, '|')) labels.push_back(label);
    return labels;
}

void WriteBytes(const fs::path& path, const unsigned char* data, size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

constexpr size_t kColumns = 8;      // index, name, display name, type, default, range/options, group, extensions
constexpr size_t kOptionsColumn = 5;

class WindowsTable : public ::testing::Test {
protected:
    // Installs two faces into the Windows font folders (one of them in both,
    // one a level down), then lists the parameters once for the whole suite.
    static void SetUpTestSuite() {
        const brand::FontEntry& anton = brand::EmbeddedFontEntry(0);
        const brand::FontEntry& oswald = brand::EmbeddedFontEntry(1);
        const fs::path system = Prefix() / "drive_c" / "windows" / "Fonts";
        const fs::path user = PrefixUserFolder() / "AppData" / "Local" / "Microsoft" / "Windows" / "Fonts";
        WriteBytes(system / "zub-test" / "anton.ttf", anton.embeddedData, anton.embeddedSize);
        WriteBytes(user / "Anton-copy.TTF", anton.embeddedData, anton.embeddedSize);
        WriteBytes(user / "oswald.ttf", oswald.embeddedData, oswald.embeddedSize);
        fontFolders_ = {system.string(), user.string()};
        windows_ = new RunResult(RunWindows({Dll(), "--list-params"}));
        linux_ = new RunResult(RunLinux({PYRO_PLUGIN_SO, "--list-params"}));
    }
    static void TearDownTestSuite() {
        delete windows_;
        delete linux_;
    }
    static std::vector<std::string> fontFolders_;
    static RunResult* windows_;
    static RunResult* linux_;
};
std::vector<std::string> WindowsTable::fontFolders_;
RunResult* WindowsTable::windows_ = nullptr;
RunResult* WindowsTable::linux_ = nullptr;

TEST_F(WindowsTable, ParametersAreTheLinuxBuildsRowForRow) {
    ASSERT_EQ(windows_->exitCode, 0) << Describe(*windows_);
    ASSERT_EQ(linux_->exitCode, 0) << Describe(*linux_);
    const std::string windowsOut = WithoutCarriageReturns(windows_->out);
    EXPECT_EQ(windowsOut.substr(0, windowsOut.find('\n')), "Zub Pyroglimmer (K7W2), FFGL 2.1 effect, 35 parameters");
    const std::vector<Row> win = ParseTable(windows_->out), lin = ParseTable(linux_->out);
    ASSERT_EQ(win.size(), 35u);
    ASSERT_EQ(lin.size(), win.size());
    for (size_t i = 0; i < win.size(); ++i) {
        ASSERT_EQ(win[i].size(), kColumns) << "row " << i;
        ASSERT_EQ(lin[i].size(), kColumns) << "row " << i;
        for (size_t c = 0; c < kColumns; ++c) {
            if (win[i][1] == "Font" && c == kOptionsColumn) continue;  // installed faces differ by system
            EXPECT_EQ(win[i][c], lin[i][c]) << "row " << i << " (" << win[i][1] << "), column " << c;
        }
    }
}

TEST_F(WindowsTable, FontCatalogueListsTheBuiltInFacesThenTheWindowsFontFolders) {
    ASSERT_EQ(windows_->exitCode, 0) << Describe(*windows_);
    std::vector<std::string> offered;
    for (const Row& row : ParseTable(windows_->out))
        if (row.size() == kColumns && row[1] == "Font") offered = SplitOptions(row[kOptionsColumn]);

    // The same folders read by the catalogue code on this side.
    const std::vector<std::string> expected =
        brand::FontCatalog(brand::MakeFontCatalog(brand::ScanFontFolders(fontFolders_))).Names();
    EXPECT_EQ(offered, expected);
    ASSERT_GE(offered.size(), 11u);
    const std::vector<std::string> builtIn = {"Built-in Pixel",           "Anton (Zub)",          "Oswald (Zub)",
                                              "Bebas Neue (Zub)",         "Be Vietnam Pro Black (Zub)",
                                              "Archivo Black (Zub)",      "Share Tech Mono (Zub)", "VT323 (Zub)",
                                              "Press Start 2P (Zub)"};
    EXPECT_EQ(std::vector<std::string>(offered.begin(), offered.begin() + 9), builtIn);
    const std::vector<std::string> installed(offered.begin() + 9, offered.end());
    EXPECT_EQ(std::count(installed.begin(), installed.end(), "Anton"), 1) << "installed twice, offered once";
    EXPECT_EQ(std::count(installed.begin(), installed.end(), "Oswald"), 1);
}

// ---- Pictures ----------------------------------------------------------------------

std::vector<std::string> RenderArgs(const pyrotest::PictureCase& c, const std::string& plugin, const std::string& out) {
    std::vector<std::string> args = {plugin,
                                     std::string("scene:") + hostkit::SceneName(c.scene),
                                     "--size",
                                     std::to_string(pyrotest::kPictureWidth) + "x" + std::to_string(pyrotest::kPictureHeight),
                                     "--frames",
                                     std::to_string(c.frames),
                                     "--fps",
                                     std::to_string(c.fps),
                                     "--check-state",
                                     "--out",
                                     out};
    for (const auto& [name, value] : c.settings) args.insert(args.end(), {"--set", name + "=" + value});
    return args;
}

Image Load(const std::string& path) {
    Image image;
    std::string error;
    EXPECT_TRUE(hostkit::LoadImageFile(path, &image, &error)) << error;
    return image;
}

// Keeps the picture and its difference for a look when they do not match.
void ExpectMatch(const Image& actual, const Image& reference, const std::string& what) {
    const pyrotest::PictureComparison c = pyrotest::ComparePictures(actual, reference);
    const int pixels = actual.width * actual.height;
    std::printf("%s: largest difference %d levels, mean %.3f\n", what.c_str(), c.maxLevels, c.meanLevels);
    if (c.Matches(pixels)) return;
    const std::string dir = std::string(WINDOWS_MISMATCH_DIR);
    fs::create_directories(dir);
    std::string error, name = what;
    std::replace(name.begin(), name.end(), ' ', '-');
    EXPECT_TRUE(hostkit::WritePng(dir + "/" + name + "-actual.png", actual, &error)) << error;
    EXPECT_TRUE(hostkit::WritePng(dir + "/" + name + "-diff.png", pyrotest::DifferencePicture(actual, reference), &error));
    ADD_FAILURE() << what << ": " << c.Describe(pixels) << "; pictures in " << dir;
}

const std::vector<std::pair<std::string, std::string>> kDemoClock = {{"FX_DEMO_CLOCK", "1"}};

class WindowsPictures : public ::testing::TestWithParam<pyrotest::PictureCase> {};

// The Linux build meets the same pictures in the effect tests.
TEST_P(WindowsPictures, MatchTheExpectedPicture) {
    const pyrotest::PictureCase& c = GetParam();
    testsupport::ScratchDir scratch;
    const std::string out = scratch.File("windows.png");
    const RunResult win = RunWindows(RenderArgs(c, Dll(), WindowsPath(out)), kDemoClock);
    ASSERT_EQ(win.exitCode, 0) << Describe(win);  // 3 would mean GL state left behind
    ExpectMatch(Load(out), Load(pyrotest::ExpectedPicturePath(c.name)), c.name);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsPictures, ::testing::ValuesIn(pyrotest::PictureCases()),
                         [](const ::testing::TestParamInfo<pyrotest::PictureCase>& caseInfo) {
                             std::string name = caseInfo.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- Person matte ----------------------------------------------------------------------

// The matte's worker thread (std::thread on winpthread) starts with the
// first frame and is joined when the host de-instantiates and de-initialises,
// never at unload: the run ends cleanly. With the demo clock the network
// runs inside the frame, and the picture is the Linux build's.
TEST(WindowsPersonMatte, WorkerThreadStartsAndStopsAndTheMatteMatchesLinux) {
    testsupport::ScratchDir scratch;
    auto args = [](const std::string& plugin, const std::string& out) {
        return std::vector<std::string>{plugin, "scene:figure", "--size", "96x54", "--frames", "4", "--check-state",
                                        "--set", "Scope=Person", "--set", "Mask_Source=Person Matte", "--out", out};
    };
    const RunResult threaded = RunWindows(args(Dll(), WindowsPath(scratch.File("thread.png"))));
    ASSERT_EQ(threaded.exitCode, 0) << Describe(threaded);
    const std::string winOut = scratch.File("windows.png"), linuxOut = scratch.File("linux.png");
    const RunResult w = RunWindows(args(Dll(), WindowsPath(winOut)), kDemoClock);
    ASSERT_EQ(w.exitCode, 0) << Describe(w);
    const RunResult l = RunLinux(args(PYRO_PLUGIN_SO, linuxOut), kDemoClock);
    ASSERT_EQ(l.exitCode, 0) << Describe(l);
    ExpectMatch(Load(winOut), Load(linuxOut), "person-matte");
}

// ---- Logo ----------------------------------------------------------------------------

// A 24 x 16 logo: opaque magenta with a green bar, nothing like the thermal palette.
Image LogoPicture() {
    Image logo(24, 16);
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            uint8_t* p = logo.Pixel(x, y);
            const bool bar = y >= 6 && y < 10;
            p[0] = bar ? 0 : 255;
            p[1] = bar ? 255 : 0;
            p[2] = bar ? 0 : 255;
            p[3] = 255;
        }
    return logo;
}

std::vector<std::string> LogoArgs(const std::string& plugin, const std::string& logo, const std::string& out) {
    std::vector<std::string> args = {plugin, "scene:gradient", "--size", "96x54", "--frames", "2", "--check-state",
                                     "--set", "Logo_Place=Center", "--set", "Logo_Size=2", "--out", out};
    if (!logo.empty()) args.insert(args.end(), {"--set", "Logo=" + logo});
    return args;
}

int PixelsFar(const Image& a, const Image& b) {
    return pyrotest::ComparePictures(a, b).pixelsFar;
}

TEST(WindowsLogo, OpensFromAUtf8PathWithNonAsciiLettersAndFromTheDocumentsFolder) {
    testsupport::ScratchDir scratch;
    std::string error;
    const std::string folder = scratch.File("Łódź ünïcödé 標誌");
    fs::create_directories(folder);
    const std::string logo = folder + "/märk.png";
    ASSERT_TRUE(hostkit::WritePng(logo, LogoPicture(), &error)) << error;

    // Linux: the same logo, and none, for reference.
    const std::string linLogo = scratch.File("linux-logo.png"), linNone = scratch.File("linux-none.png");
    ASSERT_EQ(RunLinux(LogoArgs(PYRO_PLUGIN_SO, logo, linLogo), kDemoClock).exitCode, 0);
    ASSERT_EQ(RunLinux(LogoArgs(PYRO_PLUGIN_SO, "", linNone), kDemoClock).exitCode, 0);
    ASSERT_GT(PixelsFar(Load(linLogo), Load(linNone)), 100) << "the logo must show in the reference";

    // The Logo parameter naming a path outside the ANSI code page.
    const std::string winParam = scratch.File("windows-param.png");
    const RunResult byParam = RunWindows(LogoArgs(Dll(), WindowsPath(logo), WindowsPath(winParam)), kDemoClock);
    ASSERT_EQ(byParam.exitCode, 0) << Describe(byParam);
    ExpectMatch(Load(winParam), Load(linLogo), "logo from a non-ASCII path");

    // No Logo parameter: logo.png in Documents\ZubFX\, the folder the shell reports.
    const fs::path documentsLogo = PrefixUserFolder() / "Documents" / "ZubFX" / "logo.png";
    fs::create_directories(documentsLogo.parent_path());
    fs::copy_file(logo, documentsLogo, fs::copy_options::overwrite_existing);
    const std::string winDocs = scratch.File("windows-documents.png");
    const RunResult byFolder = RunWindows(LogoArgs(Dll(), "", WindowsPath(winDocs)), kDemoClock);
    std::error_code ec;
    fs::remove(documentsLogo, ec);
    ASSERT_EQ(byFolder.exitCode, 0) << Describe(byFolder);
    ExpectMatch(Load(winDocs), Load(linLogo), "logo from Documents");
}

}  // namespace
