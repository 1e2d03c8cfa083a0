// PluginHostTest.cpp - PluginHost, EffectSession and parameter parsing
// against the fixture plug-ins, in process.
#include <gtest/gtest.h>

#include <cstring>

#include "EffectSession.h"
#include "GLStateCheck.h"
#include "HostGL.h"
#include "ParamValues.h"
#include "PluginHost.h"
#include "Scenes.h"
#include "TestSupport.h"

namespace {

using namespace hostkit;

// Null, all ones in the low 32 bits only, and an all-ones pointer all count as failure, so a
// failure answer is caught however it was widened to a pointer; a real address is not.
TEST(PluginHostAbi, FailurePointersAndMixedValues) {
    EXPECT_TRUE(IsFailurePointer(nullptr));
    EXPECT_TRUE(IsFailurePointer(reinterpret_cast<void*>(uintptr_t(0xFFFFFFFFu))));
    EXPECT_TRUE(IsFailurePointer(reinterpret_cast<void*>(~uintptr_t(0))));
    int anything = 0;
    EXPECT_FALSE(IsFailurePointer(&anything));

    // 1.5f is sign 0, exponent 127 and mantissa one half, i.e. 0x3FC00000; read as 64 bits the
    // whole FFMixed must equal that, so the setter zeroes the upper half.
    const FFMixed m = MixedFromFloat(1.5f);
    uint64_t all = 0;
    std::memcpy(&all, &m, sizeof all);
    EXPECT_EQ(all, 0x3FC00000ull) << "float bits in the low half, upper half zero";
    FFMixed dirty;
    // Garbage is written first so only the low 32 bits hold a value; FloatFromMixed must read the
    // float from them alone.
    std::memset(&dirty, 0xAB, sizeof dirty);
    dirty.UIntValue = 0x40490FDBu;  // pi
    EXPECT_FLOAT_EQ(FloatFromMixed(dirty), 3.14159265f) << "the upper half is ignored";
}

TEST(PluginHostLoad, MissingLibraryAndMissingEntryPointAreRefused) {
    PluginHost host;
    std::string error;
    EXPECT_FALSE(host.Load("/nonexistent/Plugin.so", &error));
    // rfind from position 0 matches only at the start: the message begins with the path, and the
    // loader's own text follows it.
    EXPECT_EQ(error.rfind("cannot load '/nonexistent/Plugin.so': ", 0), 0u) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << "dlerror text: " << error;
    EXPECT_FALSE(host.Loaded());
    // This library loads but lacks the entry point, so it is refused with its own message, and
    // Loaded stays false after both refusals.
    EXPECT_FALSE(host.Load(NO_PLUGMAIN_SO, &error));
    EXPECT_EQ(error, std::string("'") + NO_PLUGMAIN_SO + "' does not export plugMain (not an FFGL plug-in)");
    EXPECT_FALSE(host.Loaded());
}

// Only makes sure a GL context exists; each test creates and releases its own targets and binds
// framebuffer 0 at the end.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    }
};

// The whole host sequence by hand against the copy effect: every answer
// decoded, the picture copied exactly (with a padded hardware texture), and
// the state clean after every GL call.
TEST_F(GLTest, CopyEffectThroughPluginHost) {
    PluginHost host;
    std::string error;
    // The steps below follow the host's order: load, info, initialise, instantiate, process,
    // deinstantiate, deinitialise.
    ASSERT_TRUE(host.Load(COPY_EFFECT_SO, &error)) << error;
    PluginInfo info;
    ASSERT_TRUE(host.GetInfo(&info));
    EXPECT_EQ(info.id, "CPY1");
    EXPECT_EQ(info.name, "Copy Effect");
    EXPECT_EQ(info.type, 0u);
    EXPECT_EQ(info.apiMajor, 2u);
    EXPECT_EQ(info.apiMinor, 1u);
    PluginExtendedInfo extended;
    ASSERT_TRUE(host.GetExtendedInfo(&extended));
    EXPECT_EQ(extended.description, "Copies its input");
    ASSERT_TRUE(host.Initialise());
    EXPECT_EQ(host.NumParameters(), std::optional<uint32_t>(0));
    EXPECT_TRUE(host.QueryParameters().empty());
    EXPECT_EQ(host.GetCapability(FF_CAP_MINIMUM_INPUT_FRAMES), 1u);
    EXPECT_EQ(host.GetCapability(FF_CAP_MAXIMUM_INPUT_FRAMES), 1u);
    EXPECT_EQ(host.GetCapability(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION), 0u);
    // A retired opcode is answered with FF_FAIL rather than acted on.
    EXPECT_EQ(host.Call(FF_INITIALISE_RETIRED, MixedFromUInt(0), nullptr).UIntValue, FF_FAIL);

    OutputTarget output;
    ASSERT_TRUE(output.Create(40, 24, &error)) << error;
    GLint viewport[4];
    // The viewport is taken from the target, so every state check below compares against
    // 0,0,40,24.
    output.Viewport(viewport);
    output.Bind();
    FFInstanceID instance = host.Instantiate({0, 0, 40, 24});
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CheckFFGLState(output.Fbo(), viewport), std::vector<std::string>());
    EXPECT_EQ(host.GetInputStatus(instance, 0), 1u);
    EXPECT_EQ(host.GetInputStatus(instance, 1), FF_FAIL);

    const Image picture = RenderScene(Scene::Gradient, 40, 24, 0);
    InputTexture input;
    // The 40x24 picture goes into a 64x32 texture, so Width 40 and HardwareWidth 64 differ; the
    // copy matches within one level only if the effect samples just the 40x24 part, up to 40/64 =
    // 0.625 across.
    ASSERT_TRUE(input.Upload(picture, 64, 32, &error)) << error;
    const FFGLTextureStruct texture = input.Describe();
    EXPECT_EQ(texture.Width, 40u);
    EXPECT_EQ(texture.HardwareWidth, 64u);
    output.BindAndClear();
    ASSERT_TRUE(host.Process(instance, &texture, output.Fbo()));
    EXPECT_EQ(CheckFFGLState(output.Fbo(), viewport), std::vector<std::string>());
    EXPECT_LE(testsupport::MaxDifference(output.ReadBack(), picture), 1);
    EXPECT_FALSE(host.Process(instance, nullptr, output.Fbo())) << "no input: the copy effect refuses";

    EXPECT_TRUE(host.Deinstantiate(instance));
    EXPECT_EQ(CheckFFGLState(output.Fbo(), viewport), std::vector<std::string>());
    // The handle is now stale; a second Deinstantiate must fail rather than touch the freed
    // instance.
    EXPECT_FALSE(host.Deinstantiate(instance)) << "a stale handle is refused";
    EXPECT_TRUE(host.Deinitialise());
    input.Release();
    output.Release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Runs without the GL fixture: loading, initialising and reading metadata do not ask for a context
// here.
TEST(PluginHostMetadata, ParamEffectIsDescribedCompletely) {
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.Load(PARAM_EFFECT_SO, &error)) << error;
    // The log is static and shared by every host, so it is cleared first and then holds only what
    // Initialise logs.
    PluginHost::ClearLogMessages();
    ASSERT_TRUE(host.Initialise());
    EXPECT_EQ(PluginHost::LogMessages(), std::vector<std::string>{"param fixture initialised"});
    const std::vector<ParamInfo> params = host.QueryParameters();
    // The fixture declares four parameters, a range, an option, a text and a file, checked in
    // index order; index 4 below is one past the last.
    ASSERT_EQ(params.size(), 4u);

    EXPECT_EQ(params[0].name, "Level");
    EXPECT_EQ(params[0].displayName, "Light Level");
    EXPECT_EQ(ParamTypeName(params[0].type), "range");
    EXPECT_FLOAT_EQ(params[0].defaultValue, 5.0f);
    EXPECT_TRUE(params[0].hasRange);
    EXPECT_FLOAT_EQ(params[0].rangeMax, 10.0f);
    EXPECT_EQ(params[0].group, "Look");

    EXPECT_EQ(ParamTypeName(params[1].type), "option");
    EXPECT_EQ(params[1].elementNames, (std::vector<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(params[1].elementValues, (std::vector<float>{0, 1, 2}));
    EXPECT_FLOAT_EQ(params[1].defaultValue, 1.0f);
    EXPECT_EQ(params[1].displayName, "");

    EXPECT_TRUE(params[2].isText);
    EXPECT_EQ(ParamTypeName(params[2].type), "text");
    EXPECT_EQ(params[2].defaultText, "hello");
    EXPECT_FALSE(params[2].hasRange);
    EXPECT_EQ(params[2].group, "Text");

    EXPECT_EQ(ParamTypeName(params[3].type), "file");
    EXPECT_EQ(params[3].fileExtensions, (std::vector<std::string>{"png", "jpg"}));
    EXPECT_EQ(params[3].defaultText, "");

    EXPECT_FALSE(host.ParameterName(4).has_value()) << "NULL for an index past the end";
    EXPECT_EQ(host.ParameterType(4), FF_FAIL);
    EXPECT_TRUE(host.Deinitialise());
}

// EffectSession drives the parameter fixture; what the fixture draws shows
// what it received.
TEST_F(GLTest, EffectSessionSetsParamsAndSendsTime) {
    EffectSession session;
    // With checking on, the session records a problem for each call that leaves GL state behind;
    // StateProblems returns them.
    session.SetCheckState(true);
    std::string error;
    ASSERT_TRUE(session.Open(PARAM_EFFECT_SO, &error)) << error;
    ASSERT_TRUE(session.Start(16, 8, &error)) << error;
    const FFInstanceID instance = session.Instance();

    // Level is found by its display name as well as its name, and the option by its element name
    // in any case, BLUE giving element value 2.
    EXPECT_TRUE(session.SetParam("Light Level", "8", &error)) << error;  // by display name
    EXPECT_TRUE(session.SetParam("Channel", "BLUE", &error)) << error;
    EXPECT_TRUE(session.SetParam("Caption", "abcdef", &error)) << error;
    // Read back from the plug-in, so these show what it received, not what the session stored.
    EXPECT_EQ(session.Host().GetParamFloat(instance, 0), std::optional<float>(8.0f));
    EXPECT_EQ(session.Host().GetParamFloat(instance, 1), std::optional<float>(2.0f));
    EXPECT_EQ(session.Host().GetParamText(instance, 2), std::optional<std::string>("abcdef"));

    // The suggestions list the parameters closest to the misspelt name first.
    EXPECT_FALSE(session.SetParam("Levl", "1", &error));
    EXPECT_EQ(error, "no parameter named 'Levl' (did you mean 'Level', 'Channel', 'Caption'?)");
    EXPECT_FALSE(session.SetParam("Level", "12", &error));
    EXPECT_EQ(error, "bad value '12' for parameter 'Level' (a number from 0 to 10)");

    // At 120 bpm a beat is 0.5 s, so a four-beat bar lasts 2 s and 0.5 s is a quarter of it.
    EffectSession::FrameOptions frame;
    frame.timeSeconds = 0.5;  // bar phase 0.25 at 120 bpm
    Image out;
    ASSERT_TRUE(session.RenderFrame(RenderScene(Scene::Grey, 16, 8, 0), frame, &out, &error)) << error;
    EXPECT_EQ(session.FrameNumber(), 1);
    // The fixture writes the parameters into the left half and the time into the right; each
    // channel is a fraction times 255, e.g. 8/10 gives 204 and 6/10 gives 153.
    const uint8_t* left = out.Pixel(2, 4);
    const uint8_t* right = out.Pixel(13, 4);
    EXPECT_NEAR(left[0], 204, 1);   // 8 / 10
    EXPECT_NEAR(left[1], 255, 1);   // blue = 2, / 2
    EXPECT_NEAR(left[2], 153, 1);   // 6 characters / 10
    EXPECT_NEAR(right[0], 128, 1);  // 0.5 s
    EXPECT_NEAR(right[1], 64, 1);   // bar phase 0.25
    EXPECT_EQ(right[2], 255);       // time arrived
    EXPECT_TRUE(session.StateProblems().empty());
    EXPECT_TRUE(session.Stop());
    session.Close();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// One session against a plug-in that leaves blending on: every processing
// call is reported with its frame, and nothing else is blamed.
TEST_F(GLTest, EffectSessionReportsStateLeftByTheCallThatLeftIt) {
    // The fixture leaves blending on when this variable is set; it is set before the plug-in is
    // opened and unset only after the inner scope has destroyed the session, so no other test gets
    // the leaking behaviour.
    setenv("FIXTURE_LEAK", "blend", 1);
    {
        EffectSession session;
        session.SetCheckState(true);
        std::string error;
        ASSERT_TRUE(session.Open(PARAM_EFFECT_SO, &error)) << error;
        ASSERT_TRUE(session.Start(8, 8, &error)) << error;
        EffectSession::FrameOptions frame;
        frame.readBack = false;
        // Two frames give two reports, numbered 1 and 2; the exact list below shows that Open,
        // Start and Stop add none.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(session.RenderFrame(RenderScene(Scene::Grey, 8, 8, 0), frame, nullptr, &error)) << error;
        session.Stop();
        EXPECT_EQ(session.StateProblems(),
                  (std::vector<std::string>{"GL state after PROCESS_OPENGL (frame 1): blending is enabled",
                                            "GL state after PROCESS_OPENGL (frame 2): blending is enabled"}));
    }
    unsetenv("FIXTURE_LEAK");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST(ParamValues, ParsesEachTypeAndRejectsBadValues) {
    ParamInfo range;
    range.name = "Level";
    range.type = FF_TYPE_STANDARD;
    range.hasRange = true;
    range.rangeMin = 0;
    range.rangeMax = 10;
    ParamInfo option;
    option.name = "Mode";
    option.type = FF_TYPE_OPTION;
    option.elementNames = {"Soft", "Hard", "Wild", "Max"};
    option.elementValues = {0.5f, 1, 2, 4};
    ParamInfo toggle;
    toggle.name = "On";
    toggle.type = FF_TYPE_BOOLEAN;
    ParamInfo text;
    text.name = "Caption";
    text.type = FF_TYPE_TEXT;
    text.isText = true;

    struct Case {
        const ParamInfo* param;
        std::string typed;
        bool ok;
        float number;
    };
    // Range bounds are inclusive (1e1 is 10, the maximum); leading spaces, trailing characters and
    // nan are refused. An option takes a name in any case, an element index (3 gives the fourth
    // value, 4) or a value itself (0.5, and 4, which is no index); 5 and 1.5 are neither. A toggle
    // takes words or any number as it is.
    const Case cases[] = {
        {&range, "3.5", true, 3.5f},  {&range, "1e1", true, 10},     {&range, "0", true, 0},
        {&range, "10.5", false, 0},   {&range, "-0.1", false, 0},    {&range, "abc", false, 0},
        {&range, "", false, 0},       {&range, " 3", false, 0},      {&range, "3x", false, 0},
        {&range, "nan", false, 0},    {&option, "hard", true, 1},    {&option, "WILD", true, 2},
        {&option, "4", true, 4},      {&option, "3", true, 4},       {&option, "0", true, 0.5f},
        {&option, "0.5", true, 0.5f}, {&option, "5", false, 0},      {&option, "1.5", false, 0},
        {&option, "Hardest", false, 0}, {&toggle, "on", true, 1},    {&toggle, "False", true, 0},
        {&toggle, "0.25", true, 0.25f}, {&toggle, "maybe", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param->name + " = '" + c.typed + "'");
        ParamValue value;
        std::string error;
        EXPECT_EQ(ParseParamValue(*c.param, c.typed, &value, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_FALSE(value.isText);
            EXPECT_FLOAT_EQ(value.number, c.number);
        } else {
            // Every refusal starts with the same prefix and goes on with a hint in brackets.
            EXPECT_EQ(error.rfind("bad value '" + c.typed + "' for parameter '" + c.param->name + "' (", 0), 0u) << error;
        }
    }
    ParamValue value;
    std::string error;
    // Text is taken verbatim, '=' and ',' included, and marked as text.
    ASSERT_TRUE(ParseParamValue(text, "a = b, c", &value, &error));
    EXPECT_TRUE(value.isText);
    EXPECT_EQ(value.text, "a = b, c");
    EXPECT_FALSE(ParseParamValue(option, "x", &value, &error));
    EXPECT_EQ(error, "bad value 'x' for parameter 'Mode' (one of 'Soft', 'Hard', 'Wild', 'Max' or an element index)");
}

TEST(ParamValues, NamesMatchExactlyAndSuggestionsAreClosestFirst) {
    std::vector<ParamInfo> params(4);
    const char* names[] = {"Glow_Amount", "Haze", "Scan_Speed", "Tag_Text"};
    // Display names are the names with spaces for underscores, e.g. 'Scan Speed'.
    for (size_t i = 0; i < params.size(); ++i) {
        params[i].name = names[i];
        params[i].displayName = params[i].name;
        std::replace(params[i].displayName.begin(), params[i].displayName.end(), '_', ' ');
    }
    // Matching is exact but accepts either the name or the display name; case counts, so
    // 'scan_speed' is not found (-1).
    EXPECT_EQ(FindParameter(params, "Scan_Speed"), 2);
    EXPECT_EQ(FindParameter(params, "Scan Speed"), 2);
    EXPECT_EQ(FindParameter(params, "scan_speed"), -1);
    // The closest name comes first, and the count caps the list at two.
    EXPECT_EQ(ClosestParameterNames(params, "scan_sped", 2), (std::vector<std::string>{"Scan_Speed", "Haze"}));
    // Plain edit distance would pick "Haze" (4 edits) over "Glow_Amount" (7).
    EXPECT_EQ(ClosestParameterNames(params, "glow", 1), (std::vector<std::string>{"Glow_Amount"}));
    EXPECT_EQ(UnknownParameterMessage({}, "X"), "no parameter named 'X' (the plug-in has no parameters)");
}

}  // namespace
