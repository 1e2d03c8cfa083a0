// BrandedParamsTest.cpp - what Branded registers with the host (order, kinds,
// defaults, ranges, options, groups, display names), the branding switch in
// the assembled shader, and the text lines GetTextLines collects from the
// declared parameters. No GL.
#include "GlueEffect.h"

#include "FontCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using glue::GlueConfig;
using glue::GlueEffect;

// Walks the host's list by index, so the names come out in registration order; the order and
// duplicate-count checks rely on this.
std::vector<std::string> Names(const GlueEffect& fx) {
    std::vector<std::string> names;
    for (size_t i = 0; i < fx.GetNumParams(); ++i) names.push_back(fx.GetParamAt(i)->GetName());
    return names;
}

// Returns the position of the first parameter with that name. If none matches, it records a
// non-fatal failure and returns 0, so the test keeps running and later index comparisons are made
// against 0.
size_t IndexOf(const GlueEffect& fx, const std::string& name) {
    for (size_t i = 0; i < fx.GetNumParams(); ++i)
        if (fx.GetParamAt(i)->GetName() == name) return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// Reads an option parameter's labels by element index, in the order the host shows them.
std::vector<std::string> Options(const ffglqs::Param& p) {
    std::vector<std::string> labels;
    for (size_t i = 0; i < p.GetElementCount(); ++i) labels.push_back(*p.GetElementName(i));
    return labels;
}

TEST(BrandedParams, RegisteredInOrderWithKindsDefaultsRangesAndGroups) {
    GlueEffect fx;
    const std::vector<std::string> names = Names(fx);
    // The effect's own Gain comes first, then the three declared text lines, Font, the six logo
    // parameters, and the framework's Studio_3D (SetupFramework is called with 3D on). Only this
    // head is compared because more framework parameters follow it.
    const std::vector<std::string> expectedHead = {"Gain",       "Info",   "Box_Label", "Status", "Font",
                                                   "Logo",       "Logo_Place", "Logo_Size", "Logo_X", "Logo_Y",
                                                   "Logo_Opacity", "Studio_3D"};
    // Keeps the slice on the next line from reading past the end of the list.
    ASSERT_GE(names.size(), expectedHead.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(expectedHead.size())), expectedHead);

    struct Text {
        const char* name;
        const char* defaultText;
    };
    // The Info default holds three pipe-separated lines, which matches the line count of 3 that
    // RealSpecs gives it.
    for (const Text& t : {Text{"Info", glue::kInfoDefault}, Text{"Box_Label", "PYROGLIMMER"},
                          Text{"Status", "THERMAL SCAN 89%"}}) {
        SCOPED_TRACE(t.name);
        auto p = std::dynamic_pointer_cast<ffglqs::ParamText>(fx.GetParam(t.name));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->GetType(), FF_TYPE_TEXT);
        EXPECT_EQ(p->GetDefaultText(), t.defaultText);
        EXPECT_EQ(p->GetText(), t.defaultText);
        EXPECT_EQ(p->GetGroup(), "Text");
    }
    // The host identifier keeps its underscore, but the display name shows a space in its place.
    EXPECT_EQ(fx.GetParam("Box_Label")->GetDisplayName(), "Box Label");

    const brand::FontCatalog& catalog = brand::FontCatalog::Get();
    auto font = fx.GetParam("Font");
    EXPECT_EQ(font->GetType(), FF_TYPE_OPTION);
    EXPECT_EQ(Options(*font), catalog.Names());
    // The index 7 comes from GlueConfig::fontDefault. Its label is checked as well, so the default
    // lands on the catalogue entry meant and not just any index 7.
    EXPECT_EQ(font->GetDefault(), 7.0f);
    EXPECT_EQ(*font->GetElementName(7), "VT323 (Zub)");
    EXPECT_EQ(font->GetGroup(), "Text");

    auto logo = fx.GetParam("Logo");
    EXPECT_EQ(logo->GetType(), FF_TYPE_FILE);
    std::vector<std::string> extensions;
    for (size_t i = 0; i < logo->GetExtensionCount(); ++i) extensions.push_back(*logo->GetExtension(i));
    EXPECT_EQ(extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "bmp", "tga", "gif"}));
    // The file parameter is cast to ParamText to read its default path, which starts empty, so no
    // logo is loaded until the host picks one.
    EXPECT_EQ(std::dynamic_pointer_cast<ffglqs::ParamText>(logo)->GetDefaultText(), "");

    auto place = fx.GetParam("Logo_Place");
    EXPECT_EQ(place->GetType(), FF_TYPE_OPTION);
    EXPECT_EQ(Options(*place), (std::vector<std::string>{"Off", "With Text", "Top Left", "Top Right", "Bottom Left",
                                                         "Bottom Right", "Center"}));
    // Default 1 is "With Text", the second entry of the option list above.
    EXPECT_EQ(place->GetDefault(), 1.0f);
    EXPECT_EQ(place->GetDisplayName(), "Logo Place");

    struct Range {
        const char* name;
        float def, lo, hi;
    };
    for (const Range& r : {Range{"Logo_Size", 1.0f, 0.1f, 4.0f}, Range{"Logo_X", 0.0f, -0.5f, 0.5f},
                           Range{"Logo_Y", 0.0f, -0.5f, 0.5f}, Range{"Logo_Opacity", 1.0f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(r.name);
        auto p = fx.GetParam(r.name);
        EXPECT_EQ(p->GetType(), FF_TYPE_STANDARD);
        EXPECT_EQ(p->GetDefault(), r.def);
        EXPECT_EQ(p->GetRange().min, r.lo);
        EXPECT_EQ(p->GetRange().max, r.hi);
    }
    // Every parameter from Logo through Logo_Opacity is contiguous and in the "Logo" group.
    for (size_t i = IndexOf(fx, "Logo"); i <= IndexOf(fx, "Logo_Opacity"); ++i)
        EXPECT_EQ(fx.GetParamAt(i)->GetGroup(), "Logo") << fx.GetParamAt(i)->GetName();
    // Neither the effect's own parameters nor the framework's are pulled into a brand group.
    EXPECT_EQ(fx.GetParam("Gain")->GetGroup(), "");
    // Everything from Studio_3D to the end comes from SetupFramework and stays ungrouped.
    for (size_t i = IndexOf(fx, "Studio_3D"); i < fx.GetNumParams(); ++i)
        EXPECT_EQ(fx.GetParamAt(i)->GetGroup(), "") << fx.GetParamAt(i)->GetName();

    EXPECT_TRUE(fx.IsBrandingOn());
    // The branding switch reaches the GPU as a define in the assembled fragment shader.
    EXPECT_NE(fx.GetFragmentShader().find("#define FX_BRAND 1\n"), std::string::npos);
}

TEST(BrandedParams, FontDefaultIsClampedToTheCatalogue) {
    // Last valid catalogue index. Requiring at least 8 keeps the case for 7 distinct from the
    // clamped upper cases.
    const int last = static_cast<int>(brand::FontCatalog::Get().Size()) - 1;
    ASSERT_GE(last, 8);
    struct Case {
        int requested;
        int expected;
    };
    // In-range requests are kept. Below-range requests clamp to 0 (-3 gives 0), and above-range
    // ones clamp to the last index (last + 1 and 100000 both give last).
    for (const Case& c : {Case{7, 7}, Case{0, 0}, Case{-3, 0}, Case{last, last}, Case{last + 1, last},
                          Case{100000, last}}) {
        GlueConfig config;
        config.fontDefault = c.requested;
        GlueEffect fx(config);
        EXPECT_EQ(fx.GetParam("Font")->GetDefault(), static_cast<float>(c.expected)) << c.requested;
    }
}

TEST(BrandedParams, VariationsOfTheDeclaration) {
    {
        SCOPED_TRACE("no font wanted: the logo parameters follow the text parameters");
        GlueConfig config;
        config.withFont = false;
        // Placement 4 picks "Bottom Left" in the Logo_Place option list.
        config.placementDefault = 4;
        GlueEffect fx(config);
        EXPECT_FALSE(fx.GetParam("Font"));
        // Without Font, the logo block starts right after the last text parameter.
        EXPECT_EQ(IndexOf(fx, "Logo"), IndexOf(fx, "Status") + 1);
        EXPECT_EQ(fx.GetParam("Logo_Place")->GetDefault(), 4.0f);
        EXPECT_TRUE(fx.IsBrandingOn());
    }
    {
        SCOPED_TRACE("no text declared: Font has no group, branding is still on");
        GlueConfig config;
        // With the specs cleared, no text parameters are made, so Font follows Gain directly and
        // has no text group to join.
        config.specs.clear();
        GlueEffect fx(config);
        ASSERT_TRUE(fx.GetParam("Font"));
        EXPECT_EQ(fx.GetParam("Font")->GetGroup(), "");
        EXPECT_EQ(IndexOf(fx, "Font"), IndexOf(fx, "Gain") + 1);
        EXPECT_EQ(fx.GetParam("Logo")->GetGroup(), "Logo");
        EXPECT_TRUE(fx.IsBrandingOn());
    }
    {
        SCOPED_TRACE("parameters the effect registered itself are not added again");
        GlueConfig config;
        // The effect adds Info (default "mine") and a two-option Font before the declaration runs.
        // The brand layer must reuse these rather than register second copies.
        config.preRegisterInfo = true;
        GlueEffect fx(config);
        const std::vector<std::string> names = Names(fx);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Info"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Font"), 1);
        auto info = std::dynamic_pointer_cast<ffglqs::ParamText>(fx.GetParam("Info"));
        EXPECT_EQ(info->GetDefaultText(), "mine");
        EXPECT_EQ(info->GetGroup(), "");
        // The pre-registered Font keeps its own two options instead of the catalogue.
        EXPECT_EQ(fx.GetParam("Font")->GetElementCount(), 2u);
        // ... but Info still owns lines 0..2.
        std::vector<std::string> lines;
        fx.GetTextLines(&lines);
        EXPECT_EQ(lines, (std::vector<std::string>{"mine", "", "", "PYROGLIMMER", "THERMAL SCAN 89%"}));
    }
}

TEST(BrandedParams, DeclaredListKeepsOrderAndLineCounts) {
    GlueConfig config;
    // Line counts of 0 and -5 are raised to 1, and C keeps 4. Gain already exists as a range
    // parameter.
    config.specs = {{"A", "a", 0}, {"B", "b", -5}, {"C", "c", 4}, {"Gain", "", 2}};
    GlueEffect fx(config);
    const std::vector<brand::DeclaredText> expected = {{"A", 1}, {"B", 1}, {"C", 4}, {"Gain", 2}};
    EXPECT_EQ(fx.DeclaredTextLines(), expected);
    // "Gain" existed already (a range), so no text parameter was made for it
    // and its two lines stay empty.
    EXPECT_EQ(fx.GetParam("Gain")->GetType(), FF_TYPE_STANDARD);
    std::vector<std::string> lines;
    fx.GetTextLines(&lines);
    // Traced: A gives "a", B gives "b", C gives "c" plus three empty lines, and Gain gives two
    // empty lines, for 1 + 1 + 4 + 2 = 8 lines.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "", "", "", ""}));
}

TEST(BrandedTextLines, SplitFromTheDeclaredParameters) {
    struct Case {
        const char* info;
        const char* label;
        std::vector<std::string> expected;
    };
    // Pipes, "\n", "\r\n" and a lone "\r" each split lines, but "\r\n" counts as one break while
    // "\r\r" counts as two. Lines beyond a parameter's count are dropped ("A|B|C|D" keeps A, B and
    // C; "X|Y" keeps X). A trailing separator leaves an empty line, and braces and UTF-8 bytes
    // pass through unchanged.
    const Case cases[] = {
        {glue::kInfoDefault, "PYROGLIMMER",
         {"IR CAM ACTIVE", "TEMP REF: 36.8C", "DELTA: 14.2C", "PYROGLIMMER", "THERMAL SCAN 89%"}},
        {"", "PYROGLIMMER", {"", "", "", "PYROGLIMMER", "THERMAL SCAN 89%"}},
        {"IR CAM ACTIVE|TEMP REF: 36.8C", "X", {"IR CAM ACTIVE", "TEMP REF: 36.8C", "", "X", "THERMAL SCAN 89%"}},
        {"A|B|C|D", "X|Y", {"A", "B", "C", "X", "THERMAL SCAN 89%"}},
        {"A\r\nB", "", {"A", "B", "", "", "THERMAL SCAN 89%"}},
        {"A\r\rB", "", {"A", "", "B", "", "THERMAL SCAN 89%"}},
        {"A|", "L\n", {"A", "", "", "L", "THERMAL SCAN 89%"}},
        {"{TIME} \xC2\xB0" "C", "q", {"{TIME} \xC2\xB0" "C", "", "", "q", "THERMAL SCAN 89%"}},
    };
    // One effect is reused across cases. Status is never set, so its line is always the default.
    GlueEffect fx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        fx.SetText("Info", c.info);
        fx.SetText("Box_Label", c.label);
        // The preloaded "stale" entry shows that GetTextLines replaces the vector's contents
        // rather than appending to them.
        std::vector<std::string> lines = {"stale"};
        fx.GetTextLines(&lines);
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(BrandedTextLines, NothingDeclaredGivesOneEmptyLine) {
    GlueConfig config;
    config.specs.clear();
    GlueEffect fx(config);
    std::vector<std::string> lines;
    fx.GetTextLines(&lines);
    // With nothing declared, the result is a single empty line rather than an empty vector.
    EXPECT_EQ(lines, std::vector<std::string>{""});
}

}  // namespace
