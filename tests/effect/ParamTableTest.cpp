// ParamTableTest.cpp - what a host learns from build/ZubPyroglimmer.so before
// and after it creates an instance: the plug-in information, the complete
// parameter list in its order (the effect's, then the brand kit's, then the
// framework's) with kinds, defaults, ranges, options, groups and display
// names, and the library's exports and dependencies.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "FFGLABI.h"
#include "PluginHost.h"
#include "PyroSession.h"
#include "TestSupport.h"

using hostkit::ParamInfo;
using hostkit::PluginHost;

namespace {

enum Kind { kRange, kOption, kText, kFile };

struct Row {
    const char* name;
    const char* display;
    Kind kind;
    float def;          // range: value; option: index
    float lo, hi;       // range only
    std::vector<std::string> options;  // option: labels (the Font list: its fixed head)
    const char* defText;               // text and file
    const char* group;
};

const std::vector<std::string> kFontHead = {
    "Built-in Pixel",           "Anton (Zub)",       "Oswald (Zub)",    "Bebas Neue (Zub)",
    "Be Vietnam Pro Black (Zub)", "Archivo Black (Zub)", "Share Tech Mono (Zub)", "VT323 (Zub)",
    "Press Start 2P (Zub)"};

std::vector<Row> ExpectedTable() {
    return {
        // The effect's own, indices 0..12.
        {"Blob_Source", "Blob Source", kOption, 2, 0, 0, {"Motion", "Bright", "Person"}, "", ""},
        {"Threshold", "Threshold", kRange, 0.5f, 0.02f, 0.98f, {}, "", ""},
        {"Max_Blobs", "Max Blobs", kRange, 8, 1, 16, {}, "", ""},
        {"Blob_Smooth", "Blob Smooth", kRange, 0.6f, 0, 1, {}, "", ""},
        {"Tint", "Tint", kRange, 0.8f, 0, 1, {}, "", ""},
        {"HUD", "HUD", kRange, 1, 0, 1, {}, "", ""},
        {"Line", "Line", kRange, 1.5f, 0.5f, 5, {}, "", ""},
        {"Background", "Background", kRange, 0, 0, 1, {}, "", ""},
        {"Text_Size", "Text Size", kRange, 1, 0.3f, 3, {}, "", ""},
        {"Motion_Sens", "Motion Sens", kRange, 0.6f, 0, 1, {}, "", ""},
        {"Motion_Decay", "Motion Decay", kRange, 0.9f, 0, 0.99f, {}, "", ""},
        {"Volume_3D", "Volume 3D", kRange, 0, 0, 1, {}, "", ""},
        {"Mix", "Mix", kRange, 1, 0, 1, {}, "", ""},
        // The brand kit's: the three text lines, the typeface, the logo.
        {"Info", "Info", kText, 0, 0, 0, {}, "IR CAM ACTIVE|TEMP REF: 36.8C|DELTA: 14.2C", "Text"},
        {"Box_Label", "Box Label", kText, 0, 0, 0, {}, "PYROGLIMMER", "Text"},
        {"Status", "Status", kText, 0, 0, 0, {}, "THERMAL SCAN 89%", "Text"},
        {"Font", "Font", kOption, 7, 0, 0, kFontHead, "", "Text"},
        {"Logo", "Logo", kFile, 0, 0, 0, {}, "", "Logo"},
        {"Logo_Place", "Logo Place", kOption, 1, 0, 0,
         {"Off", "With Text", "Top Left", "Top Right", "Bottom Left", "Bottom Right", "Center"}, "", "Logo"},
        {"Logo_Size", "Logo Size", kRange, 1, 0.1f, 4, {}, "", "Logo"},
        {"Logo_X", "Logo X", kRange, 0, -0.5f, 0.5f, {}, "", "Logo"},
        {"Logo_Y", "Logo Y", kRange, 0, -0.5f, 0.5f, {}, "", "Logo"},
        {"Logo_Opacity", "Logo Opacity", kRange, 1, 0, 1, {}, "", "Logo"},
        // The framework's, with this effect's settings (3D on, Scope "Full Frame").
        {"Studio_3D", "Studio 3D", kRange, 0, 0, 1, {}, "", ""},
        {"Debris", "Debris", kRange, 0.35f, 0, 1, {}, "", ""},
        {"Collide", "Collide", kRange, 1, 0, 1, {}, "", ""},
        {"Ground", "Ground", kRange, 1, 0, 1, {}, "", ""},
        {"Material", "Material", kOption, 0, 0, 0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"},
         "", ""},
        {"Edge_Smooth", "Edge Smooth", kRange, 0.8f, 0, 1, {}, "", ""},
        {"Inertia", "Inertia", kRange, 1, 0, 2, {}, "", ""},
        {"Scope", "Scope", kOption, 0, 0, 0, {"Full Frame", "Person"}, "", ""},
        {"Mask_Source", "Mask Source", kOption, 0, 0, 0, {"Alpha (ZubAlpha)", "Luma Key", "Person Matte"}, "", ""},
        {"Luma_Key", "Luma Key", kRange, 0.12f, 0, 1, {}, "", ""},
        {"Render_Scale", "Render Scale", kOption, 0, 0, 0, {"Auto", "Full", "75%", "50%"}, "", ""},
        // The effect's later additions, after the framework's so that no
        // earlier index (and no value a host saved by index) moves.
        {"Body_Heat", "Body Heat", kRange, 0, 0, 1, {}, "", ""},
    };
}

uint32_t TypeOf(Kind k) {
    switch (k) {
        case kRange: return FF_TYPE_STANDARD;
        case kOption: return FF_TYPE_OPTION;
        case kText: return FF_TYPE_TEXT;
        case kFile: return FF_TYPE_FILE;
    }
    return FF_FAIL;
}

void ExpectRow(const Row& want, const ParamInfo& got, bool withDisplayName) {
    SCOPED_TRACE(std::string("parameter ") + want.name + " at index " + std::to_string(got.index));
    EXPECT_EQ(got.name, want.name);
    if (withDisplayName) {
        EXPECT_EQ(got.displayName, want.display);
    }
    EXPECT_EQ(got.type, TypeOf(want.kind));
    EXPECT_EQ(got.group, want.group);
    // Numbers exactly as registered: a host keeps their bits.
    switch (want.kind) {
        case kRange:
            EXPECT_EQ(got.defaultValue, want.def);
            ASSERT_TRUE(got.hasRange);
            EXPECT_EQ(got.rangeMin, want.lo);
            EXPECT_EQ(got.rangeMax, want.hi);
            break;
        case kOption: {
            EXPECT_EQ(got.defaultValue, want.def);
            ASSERT_TRUE(got.hasRange);  // an option answers the range 0 - 1
            EXPECT_EQ(got.rangeMin, 0.0f);
            EXPECT_EQ(got.rangeMax, 1.0f);
            if (std::string(want.name) == "Font") {
                // The embedded faces come first; installed faces may follow.
                ASSERT_GE(got.elementNames.size(), want.options.size());
                EXPECT_EQ(std::vector<std::string>(got.elementNames.begin(),
                                                   got.elementNames.begin() +
                                                       static_cast<std::ptrdiff_t>(want.options.size())),
                          want.options);
            } else {
                EXPECT_EQ(got.elementNames, want.options);
            }
            ASSERT_EQ(got.elementValues.size(), got.elementNames.size());
            for (size_t i = 0; i < got.elementValues.size(); ++i) EXPECT_EQ(got.elementValues[i], float(i));
            break;
        }
        case kText:
            EXPECT_EQ(got.defaultText, want.defText);
            break;
        case kFile:
            EXPECT_EQ(got.defaultText, want.defText);
            EXPECT_EQ(got.fileExtensions, (std::vector<std::string>{"png", "jpg", "jpeg", "bmp", "tga", "gif"}));
            break;
    }
}

}  // namespace

// The host may ask before it creates any instance (the answers then come from
// the library's probe instance), and again with an instance for the display
// names: both see the same table.
TEST(EffectParams, HostSeesExactlyTheEffectsThenTheBrandKitsThenTheFrameworksParameters) {
    const std::vector<Row> table = ExpectedTable();

    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(PYRO_PLUGIN_SO, &error)) << error;
    ASSERT_TRUE(host.Initialise());
    const std::vector<ParamInfo> before = host.QueryParameters(nullptr);
    ASSERT_EQ(host.NumParameters().value_or(0), before.size());
    ASSERT_TRUE(host.Deinitialise());

    pyrotest::PrepareProcess();
    if (HasFatalFailure()) return;
    hostkit::EffectSession s;
    pyrotest::StartSession(&s, 64, 36);
    if (HasFatalFailure()) return;
    const std::vector<ParamInfo>& after = s.Params();

    for (const std::vector<ParamInfo>* list : {&before, &after}) {
        const bool withInstance = list == &after;
        SCOPED_TRACE(withInstance ? "with an instance" : "before any instance");
        // 13 + 3 text + Font + 6 logo + 11 framework + Body_Heat; Font lists
        // the embedded faces and then whatever the system has installed.
        ASSERT_EQ(list->size(), table.size()) << "parameters listed";
        for (size_t i = 0; i < table.size(); ++i) ExpectRow(table[i], (*list)[i], withInstance);
        std::multiset<std::string> names;
        for (const ParamInfo& p : *list) names.insert(p.name);
        EXPECT_EQ(names.count("Motion_Sens"), 1u);
        EXPECT_EQ(names.count("Motion_Decay"), 1u);
    }
    ASSERT_TRUE(s.Stop());
    pyrotest::ExpectCleanState(s);
}

TEST(EffectParams, PluginInformationIsZubPyroglimmerK7W2) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(PYRO_PLUGIN_SO, &error)) << error;
    hostkit::PluginInfo info;
    ASSERT_TRUE(host.GetInfo(&info));
    EXPECT_EQ(info.id, "K7W2");
    EXPECT_EQ(info.name, "Zub Pyroglimmer");
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    EXPECT_EQ(info.type, 0u);  // effect
    hostkit::PluginExtendedInfo ext;
    ASSERT_TRUE(host.GetExtendedInfo(&ext));
    EXPECT_EQ(ext.majorVersion, 1u);
    EXPECT_EQ(ext.minorVersion, 0u);
    EXPECT_EQ(ext.description, "");
    EXPECT_EQ(ext.about, "");
}

namespace {
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

// One file a host can load on its own: only the two FFGL entry points are
// visible, and it needs nothing beyond the C/C++ runtime (and GL or dl).
TEST(EffectParams, LibraryExportsOnlyTheEntryPointsAndNeedsOnlyTheSystemRuntime) {
    const testsupport::RunResult nm = testsupport::RunProcess(NM_EXE, {"-D", "--defined-only", PYRO_PLUGIN_SO});
    ASSERT_EQ(nm.exitCode, 0) << nm.err;
    std::set<std::string> exported;
    for (const std::string& line : Lines(nm.out)) {
        std::istringstream f(line);
        std::string address, type, name;
        if (f >> address >> type >> name) exported.insert(name);
    }
    EXPECT_EQ(exported, (std::set<std::string>{"plugMain", "SetLogCallback"}));

    const testsupport::RunResult readelf = testsupport::RunProcess(READELF_EXE, {"-d", PYRO_PLUGIN_SO});
    ASSERT_EQ(readelf.exitCode, 0) << readelf.err;
    const std::set<std::string> allowed = {"libc.so.6",  "libm.so.6",     "libdl.so.2",     "libpthread.so.0",     "librt.so.1",
                                     "libGL.so.1", "libgcc_s.so.1", "libstdc++.so.6", "ld-linux-x86-64.so.2"};
    int needed = 0;
    for (const std::string& line : Lines(readelf.out)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('['), close = line.find(']');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string lib = line.substr(open + 1, close - open - 1);
        // The sanitizer build also needs the sanitizers' runtimes.
        const bool sanitizer = PYRO_SANITIZED && (lib.rfind("libasan.so", 0) == 0 || lib.rfind("libubsan.so", 0) == 0);
        EXPECT_TRUE(allowed.count(lib) || sanitizer) << "depends on " << lib;
        ++needed;
    }
    EXPECT_GT(needed, 0) << readelf.out;
}
