// ParamTablesTest.cpp - the parameter tables of the framework, the tracker
// and the brand kit, resolved at Init: every row names a parameter of the
// host's list and reads its value, and a row whose parameter no layer
// registered reads its fallback (Motion_Sens: 0.5, not the real effect's
// registered 0.6). And the framework's block as the effect's settings list it.
#include "BlobFX.h"
#include "Branded.h"
#include "GlueEffect.h"
#include "TestGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Registers what the real effect registers for these layers: the tracker's
// parameters, Motion_Sens at 0.6 and Motion_Decay, the text lines, Font and
// the logo parameters, then the framework's with the 3D finish.
class TableEffect : public Branded<BlobFX> {
public:
    TableEffect() {
        SetMotionFieldOn(true);
        AddParam(ffglqs::ParamOption::Create("Blob_Source", {{"Motion"}, {"Bright"}, {"Person"}}, 2));
        AddParam(ffglqs::ParamRange::Create("Threshold", 0.5f, {0.02f, 0.98f}));
        AddParam(ffglqs::ParamRange::Create("Max_Blobs", 8.0f, {1.0f, 16.0f}));
        AddParam(ffglqs::ParamRange::Create("Blob_Smooth", 0.6f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.6f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Motion_Decay", 0.9f, {0.0f, 0.99f}));
        DeclareTextLines(glue::RealSpecs(), true, 1, 7);
        SetupFramework(glue::UniformBody(), 1, 5, 2);
    }
    using BlobFX::TrackerParamTable;
};

// No effect parameters, no Font: only the framework's and the logo's.
class BareEffect : public Branded<FXBase> {
public:
    BareEffect() {
        DeclareTextLines({}, false, 1, 0);
        SetupFramework(glue::UniformBody(), 0, 5, 0);
    }
};

// An effect parameter, then the framework's block with the given settings.
class BlockEffect : public FXBase {
public:
    BlockEffect(int with3D, int maskDefault) {
        AddParam(ffglqs::ParamRange::Create("Gain", 0.5f, {0.0f, 2.0f}));
        SetupFramework("void main()\n{\n    fragColor = vec4(0.0);\n}\n", with3D, 5, maskDefault);
    }
};

struct Row {
    const fx::ParamRef* ref;
    const char* name;
    float fallback;
    float value;  // read right after Init: the registered default, or the fallback
    bool found;
};

template <class Effect>
void Init(Effect& effect) {
    const FFGLViewportStruct vp{0, 0, 32, 18};
    ASSERT_EQ(effect.InitGL(&vp), FFResult(FF_SUCCESS));
}

void ExpectRows(const ffglqs::Plugin& plugin, const std::vector<Row>& rows, const char* what) {
    for (const Row& r : rows) {
        EXPECT_STREQ(r.ref->Name(), r.name) << what;
        EXPECT_EQ(r.ref->Fallback(), r.fallback) << what << " " << r.name;
        EXPECT_EQ(r.ref->Found(), r.found) << what << " " << r.name;
        EXPECT_EQ(r.ref->Found(), plugin.GetParam(r.name) != nullptr) << what << " " << r.name;
        EXPECT_FLOAT_EQ(r.ref->Value(), r.value) << what << " " << r.name;
    }
}

}  // namespace

TEST(ParamTables, RowsReadTheHostsParametersOrTheirFallbacks) {
    std::string error;
    ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;

    TableEffect effect;
    const size_t hostParams = effect.GetNumParams();
    Init(effect);
    if (HasFatalFailure()) return;
    EXPECT_EQ(effect.GetNumParams(), hostParams) << "the host's list is left as it is";

    const fx::FrameworkParams& f = effect.FrameworkParamTable();
    ExpectRows(effect,
               {{&f.scope, "Scope", 1.0f, 0.0f, true},  // this effect starts on "Full Frame"
                {&f.maskSource, "Mask_Source", 0.0f, 0.0f, true},
                {&f.lumaKey, "Luma_Key", 0.12f, 0.12f, true},
                {&f.renderScale, "Render_Scale", 0.0f, 0.0f, true},
                {&f.edgeSmooth, "Edge_Smooth", 0.8f, 0.8f, true},
                {&f.inertia, "Inertia", 1.0f, 1.0f, true},
                {&f.material, "Material", 0.0f, 0.0f, true},
                {&f.debris, "Debris", 0.0f, 0.35f, true},
                {&f.collide, "Collide", 1.0f, 1.0f, true},
                {&f.ground, "Ground", 1.0f, 1.0f, true},
                {&f.motionSens, "Motion_Sens", 0.5f, 0.6f, true},
                {&f.motionDecay, "Motion_Decay", 0.9f, 0.9f, true}},
               "framework");
    const auto& t = effect.TrackerParamTable();
    ExpectRows(effect,
               {{&t.blobSource, "Blob_Source", 0.0f, 2.0f, true},
                {&t.scope, "Scope", 1.0f, 0.0f, true},
                {&t.threshold, "Threshold", 0.5f, 0.5f, true},
                {&t.maxBlobs, "Max_Blobs", 8.0f, 8.0f, true},
                {&t.blobSmooth, "Blob_Smooth", 0.5f, 0.6f, true}},
               "tracker");
    const brand::BrandParams& b = effect.BrandParamTable();
    ExpectRows(effect,
               {{&b.font, "Font", 0.0f, 7.0f, true},
                {&b.logo, "Logo", 0.0f, 0.0f, true},
                {&b.logoPlace, "Logo_Place", 0.0f, 1.0f, true},
                {&b.logoSize, "Logo_Size", 1.0f, 1.0f, true},
                {&b.logoX, "Logo_X", 0.0f, 0.0f, true},
                {&b.logoY, "Logo_Y", 0.0f, 0.0f, true},
                {&b.logoOpacity, "Logo_Opacity", 1.0f, 1.0f, true}},
               "brand kit");

    // A value the host sets is read through the row.
    effect.GetParam("Motion_Sens")->SetValue(0.25f);
    EXPECT_FLOAT_EQ(f.motionSens.Value(), 0.25f);
    effect.DeInitGL();

    BareEffect bare;
    Init(bare);
    if (HasFatalFailure()) return;
    const fx::FrameworkParams& g = bare.FrameworkParamTable();
    ExpectRows(bare,
               {{&g.scope, "Scope", 1.0f, 1.0f, true},  // "Person"
                {&g.motionSens, "Motion_Sens", 0.5f, 0.5f, false},
                {&g.motionDecay, "Motion_Decay", 0.9f, 0.9f, false}},
               "framework without the effect's motion parameters");
    ExpectRows(bare, {{&bare.BrandParamTable().font, "Font", 0.0f, 0.0f, false}}, "brand kit without Font");
    bare.DeInitGL();
}

// The block the host lists after an effect's parameters: `Studio_3D` only
// with the 3D finish; `Scope` on "Full Frame" only for mask setting 2,
// `Mask_Source` on "Luma Key" only for mask setting 1 (an unknown setting is
// the plain one); every parameter starts at its default.
TEST(ParamTables, FrameworkBlockFollowsTheEffectsSettings) {
    struct Case {
        int with3D, maskDefault;
        float scope, maskSource;
    };
    const Case cases[] = {{1, 0, 1.0f, 0.0f}, {0, 0, 1.0f, 0.0f}, {1, 1, 1.0f, 1.0f},
                          {0, 2, 0.0f, 0.0f}, {1, 2, 0.0f, 0.0f}, {1, 3, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("with3D " + std::to_string(c.with3D) + ", mask setting " + std::to_string(c.maskDefault));
        BlockEffect effect(c.with3D, c.maskDefault);
        std::vector<std::string> want = {"Gain"};
        if (c.with3D) want.push_back("Studio_3D");
        for (const char* name : {"Debris", "Collide", "Ground", "Material", "Edge_Smooth", "Inertia", "Scope",
                                 "Mask_Source", "Luma_Key", "Render_Scale"})
            want.push_back(name);
        std::vector<std::string> names;
        for (size_t i = 0; i < effect.GetNumParams(); ++i) {
            const ffglqs::Param* p = effect.GetParamAt(i);
            names.push_back(p->GetName());
            EXPECT_EQ(p->GetValue(), p->GetDefault()) << p->GetName();
        }
        EXPECT_EQ(names, want);
        EXPECT_EQ(effect.GetParam("Scope")->GetDefault(), c.scope);
        EXPECT_EQ(effect.GetParam("Mask_Source")->GetDefault(), c.maskSource);
        EXPECT_EQ(effect.GetParam("Debris")->GetDefault(), 0.35f) << "the mask setting moves no other default";
    }
}
