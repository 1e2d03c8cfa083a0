// BrandPluginTest.cpp - a Branded<FXBase> effect registered in this test
// binary and driven through plugMain the way a host drives the library:
// parameters set by index, frames processed into the host's framebuffer on
// Mesa llvmpipe, the GL state checked after every call. The output is
// compared with a CPU evaluation: the text line drawn by the effect body from
// the line atlas (rendered on the CPU with the same rasterizer) and the
// screen-anchored logo that the main wrapper lays over it.
#include "TestGL.h"
#include "Branded.h"
#include "GlueEffect.h"
#include "GlueFiles.h"

#include "FFGLPluginInfo.h"
#include "FontCatalog.h"
#include "GLStateCheck.h"
#include "HeadlessGL.h"
#include "HostGL.h"
#include "InProcessHost.h"
#include "TestSupport.h"
#include "TextRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The body draws text line 0 (white on opaque black) with its bottom-left
// corner at kTextOrg and line height kLineHeight, in P space.
constexpr float kTextOrgX = 0.05f, kTextOrgY = 0.5f, kLineHeight = 0.4f;
const char* kBody =
    "void main()\n{\n"
    "    float ink = brandL(0, toP(i_uv / maxUV), vec2(0.05, 0.5), 0.4);\n"
    "    fragColor = vec4(vec3(ink), 1.0);\n"
    "}\n";

class BrandPlugEffect : public Branded<FXBase> {
public:
    BrandPlugEffect() {
        AddParam(ffglqs::ParamRange::Create("Gain", 1.0f, {0.0f, 1.0f}));
        DeclareTextLines(glue::RealSpecs(), true, 1, 7);
        SetupFramework(kBody, 0, 5, 2);
    }
};

FFResult Create(CFFGLPlugin** instance) {
    *instance = new BrandPlugEffect();
    return FF_SUCCESS;
}

CFFGLPluginInfo g_info(Create, "TBG1", "Brand Glue Tests", 2, 1, 1, 0, FF_EFFECT, "", "");

using testsupport::Call;
using testsupport::ParamIndex;

class BrandPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(host_.Create(kWidth, kHeight, &error)) << error;
        hostkit::Image picture(kWidth, kHeight);
        for (size_t i = 0; i < picture.rgba.size(); i += 4) picture.rgba[i + 1] = picture.rgba[i + 3] = 255;
        ASSERT_TRUE(host_.Upload(picture, &error)) << error;
    }
    void TearDown() override { host_.Release(); }

    FFInstanceID Instantiate() { return host_.Instantiate(); }
    void Deinstantiate(FFInstanceID instance) { host_.Deinstantiate(instance); }
    void SetFloat(FFInstanceID instance, const char* name, float value) {
        host_.SetFloat(instance, ParamIndex(name), value);
    }
    void SetText(FFInstanceID instance, const char* name, const std::string& text) {
        host_.SetText(instance, ParamIndex(name), text);
    }
    hostkit::Image Process(FFInstanceID instance) {
        EXPECT_EQ(host_.Process(instance), FF_SUCCESS);
        return host_.ReadBack();
    }

    static constexpr int kWidth = 160, kHeight = 90;
    testsupport::InProcessHost host_;
};

// The expected output: line 0 drawn from a CPU copy of its atlas slot, and an
// opaque one-colour logo box laid over it.
struct Expected {
    std::vector<unsigned char> band;  // 2048 x 64, top row first, as slot 0 holds it
    float widthTexels = 0;
    bool logo = false;
    float box[4] = {0, 0, 0, 0};  // corner x, y, width, height in P units
    unsigned char logoColour[3] = {0, 0, 0};

    float BandTexel(int x, int row) const {
        if (row < 0 || row >= 64) return 0.0f;  // the neighbouring slots are blank at their edges
        x = std::min(std::max(x, 0), 2047);
        return band[static_cast<size_t>(row) * 2048 + static_cast<size_t>(x)] / 255.0f;
    }
    // Coverage of line 0 at P (bilinear, as the atlas is sampled); nearEdge
    // when P is within a hundredth of a line height of the line box.
    float Ink(float px, float py, bool* nearEdge) const {
        const float w = widthTexels / 64.0f;
        const float qx = (px - kTextOrgX) / kLineHeight, qy = (py - kTextOrgY) / kLineHeight;
        const float e = 0.01f;
        if (std::fabs(qx) < e || std::fabs(qx - w) < e || std::fabs(qy) < e || std::fabs(qy - 1) < e) *nearEdge = true;
        if (widthTexels <= 0 || qx < 0 || qx > w || qy < 0 || qy > 1) return 0.0f;
        const float u = qx / w * (widthTexels / 2048.0f) * 2048.0f - 0.5f;
        const float v = (1.0f - qy) * 64.0f - 0.5f;  // atlas rows from the top of the slot
        const float fu = std::floor(u), fv = std::floor(v);
        const float au = u - fu, av = v - fv;
        const int x0 = static_cast<int>(fu), y0 = static_cast<int>(fv);
        const float top = BandTexel(x0, y0) * (1 - au) + BandTexel(x0 + 1, y0) * au;
        const float bottom = BandTexel(x0, y0 + 1) * (1 - au) + BandTexel(x0 + 1, y0 + 1) * au;
        return top * (1 - av) + bottom * av;
    }
};

Expected ExpectText(const std::string& text) {
    Expected e;
    const brand::FontEntry& pixelFont = brand::FontCatalog::Get().Entries()[0];
    e.widthTexels = brand::DrawLineBand(pixelFont, text, 2048, 64, &e.band);
    return e;
}

// Compares every pixel away from the box edges; returns how many showed ink.
int CompareOutput(const hostkit::Image& out, const Expected& e) {
    const float tolerance = 3.0f;  // 8-bit output and 8-bit filter weights
    const float pixel = 1.0f / static_cast<float>(out.height);
    auto inBox = [&e](float px, float py, float grow) {
        return px >= e.box[0] - grow && px <= e.box[0] + e.box[2] + grow && py >= e.box[1] - grow &&
               py <= e.box[1] + e.box[3] + grow;
    };
    int inked = 0, logoPixels = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const float height = static_cast<float>(out.height);
            const float px = (static_cast<float>(x) + 0.5f) / height, py = (static_cast<float>(y) + 0.5f) / height;
            const bool inLogo = e.logo && inBox(px, py, 0.0f);
            bool nearEdge = e.logo && inBox(px, py, pixel) && !inBox(px, py, -pixel);
            float expected[3];
            if (inLogo) {
                for (int c = 0; c < 3; ++c) expected[c] = e.logoColour[c];
                ++logoPixels;
            } else {
                const float ink = e.Ink(px, py, &nearEdge) * 255.0f;
                for (float& c : expected) c = ink;
            }
            if (nearEdge) continue;
            const uint8_t* p = out.Pixel(x, y);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], expected[c], tolerance) << "channel " << c << " at " << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
            if (::testing::Test::HasFailure()) return -1;
            if (!inLogo && expected[0] > 127) ++inked;
        }
    if (e.logo) {
        EXPECT_GT(logoPixels, 100);
    }
    return inked;
}

TEST_F(BrandPlugin, TextLineAndScreenLogoReachTheOutput) {
    glue::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string logoPath = folder.File("mark.tga");
    ASSERT_TRUE(glue::WriteSolidTga(logoPath, 8, 4, 200, 40, 20, 255));
    const size_t recordsBefore = brand::SharedLogoRecordCount();

    FFInstanceID instance = Instantiate();
    ASSERT_NE(instance, nullptr);
    SetFloat(instance, "Inertia", 0.0f);
    SetFloat(instance, "Font", 0.0f);  // "Built-in Pixel"
    SetText(instance, "Info", "HI");
    SetText(instance, "Logo", logoPath);
    SetFloat(instance, "Logo_Place", 5.0f);  // "Bottom Right"

    Expected e = ExpectText("HI");
    ASSERT_EQ(e.widthTexels, 78.0f);
    const float aspect = float(kWidth) / float(kHeight);
    e.logo = true;
    e.box[3] = 0.16f;
    e.box[2] = 0.16f * 2.0f;  // picture aspect 8 / 4
    e.box[0] = aspect - 0.045f - e.box[2];
    e.box[1] = 0.045f;
    e.logoColour[0] = 200, e.logoColour[1] = 40, e.logoColour[2] = 20;

    const hostkit::Image first = Process(instance);
    EXPECT_GT(CompareOutput(first, e), 100);
    EXPECT_EQ(brand::SharedLogoRecordCount(), recordsBefore + 1);

    // A new text is drawn in the next frame; the logo moves with its parameters.
    SetText(instance, "Info", "HELLO|second line");
    SetFloat(instance, "Logo_Place", 2.0f);  // "Top Left"
    SetFloat(instance, "Logo_Size", 0.75f);
    Expected e2 = ExpectText("HELLO");
    ASSERT_EQ(e2.widthTexels, 6.0f * 31.0f);
    e2.logo = true;
    e2.box[3] = 0.12f;
    e2.box[2] = 0.24f;
    e2.box[0] = 0.045f;
    e2.box[1] = 1.0f - 0.045f - 0.12f;
    std::copy(e.logoColour, e.logoColour + 3, e2.logoColour);
    EXPECT_GT(CompareOutput(Process(instance), e2), 150);

    // "Off": only the text remains.
    SetFloat(instance, "Logo_Place", 0.0f);
    e2.logo = false;
    EXPECT_GT(CompareOutput(Process(instance), e2), 150);

    Deinstantiate(instance);
    EXPECT_EQ(brand::SharedLogoRecordCount(), recordsBefore);
}

// A logo change with the loader run by hand (a loader whose thread never
// came would hang any frame that waited for it): the frames draw no logo,
// then the old logo, until the loader has decoded the new picture and the
// bounded upload steps are through; then the picture is the one an instance
// gets that loaded the new logo from the start.
TEST_F(BrandPlugin, LogoChangeDrawsTheOldLogoUntilTheLoaderHandsTheNewOneOver) {
    glue::TempFolder folder;
    ASSERT_TRUE(folder.Valid());
    const std::string first = folder.File("first.tga"), second = folder.File("second.tga");
    ASSERT_TRUE(glue::WriteSolidTga(first, 8, 4, 200, 40, 20, 255));
    // 4 KiB rows: three upload steps of at most 1 MiB.
    constexpr int kSecondWidth = 1024, kSecondHeight = 600;
    ASSERT_TRUE(glue::WriteSolidTga(second, kSecondWidth, kSecondHeight, 30, 170, 220, 255));
    const int uploadSteps = static_cast<int>(
        (size_t(kSecondHeight) * kSecondWidth * 4 + brand::kLogoUploadBytesPerFrame - 1) / brand::kLogoUploadBytesPerFrame);
    ASSERT_EQ(uploadSteps, 3);

    brand::LogoLoader loader(brand::LogoLoader::Mode::Manual);
    auto start = [&](const std::string& logo) {
        FFInstanceID instance = Instantiate();
        EXPECT_NE(instance, nullptr);
        static_cast<BrandPlugEffect*>(static_cast<CFFGLPlugin*>(instance))->UseLogoLoader(&loader);
        SetFloat(instance, "Inertia", 0.0f);
        SetFloat(instance, "Font", 0.0f);
        SetText(instance, "Info", "HI");
        SetText(instance, "Logo", logo);
        SetFloat(instance, "Logo_Place", 5.0f);  // "Bottom Right"
        return instance;
    };
    const float aspect = float(kWidth) / float(kHeight);
    auto expectLogo = [&](float pictureAspect, const unsigned char colour[3]) {
        Expected e = ExpectText("HI");
        e.logo = true;
        e.box[3] = 0.16f;
        e.box[2] = 0.16f * pictureAspect;
        e.box[0] = aspect - 0.045f - e.box[2];
        e.box[1] = 0.045f;
        std::copy(colour, colour + 3, e.logoColour);
        return e;
    };
    const unsigned char firstColour[3] = {200, 40, 20}, secondColour[3] = {30, 170, 220};
    const Expected none = ExpectText("HI");
    const Expected withFirst = expectLogo(2.0f, firstColour);
    const Expected withSecond = expectLogo(float(kSecondWidth) / float(kSecondHeight), secondColour);

    FFInstanceID instance = start(first);
    for (int frame = 0; frame < 3; ++frame) EXPECT_GT(CompareOutput(Process(instance), none), 50) << "frame " << frame;
    ASSERT_TRUE(loader.Step());
    EXPECT_GT(CompareOutput(Process(instance), withFirst), 50) << "a small picture goes up in one frame";

    SetText(instance, "Logo", second);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_GT(CompareOutput(Process(instance), withFirst), 50) << "the loader has not run: frame " << frame;
    ASSERT_TRUE(loader.Step());
    for (int step = 1; step < uploadSteps; ++step)
        EXPECT_GT(CompareOutput(Process(instance), withFirst), 50) << "upload step " << step;
    const hostkit::Image changed = Process(instance);
    EXPECT_GT(CompareOutput(changed, withSecond), 50) << "the last upload step switches";
    EXPECT_FALSE(loader.Step()) << "nothing else was loaded";
    Deinstantiate(instance);  // its records go: the next instance loads the file again

    FFInstanceID fresh = start(second);
    Process(fresh);
    ASSERT_TRUE(loader.Step());
    hostkit::Image loadedAtStart;
    for (int frame = 0; frame < uploadSteps; ++frame) loadedAtStart = Process(fresh);
    EXPECT_EQ(testsupport::MaxDifference(loadedAtStart, changed), 0);
    Deinstantiate(fresh);
}

TEST_F(BrandPlugin, BrandParametersFollowTheEffectsAndPrecedeTheFramework) {
    const char* expected[] = {"Gain", "Info", "Box_Label", "Status", "Font", "Logo", "Logo_Place",
                              "Logo_Size", "Logo_X", "Logo_Y", "Logo_Opacity", "Debris"};
    for (FFUInt32 i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
        EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, i).PointerValue), expected[i]) << i;
    EXPECT_EQ(Call(FF_GET_PARAMETER_TYPE, ParamIndex("Info")).UIntValue, FF_TYPE_TEXT);
    EXPECT_EQ(Call(FF_GET_PARAMETER_TYPE, ParamIndex("Logo")).UIntValue, FF_TYPE_FILE);
    EXPECT_EQ(Call(FF_GET_PARAMETER_TYPE, ParamIndex("Font")).UIntValue, FF_TYPE_OPTION);
}

}  // namespace
