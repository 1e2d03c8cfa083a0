// TestPlugin.cpp - the in-process test effect and the GL host fixture.
#include "TestPlugin.h"

#include <cstring>

#include "FFGLPluginInfo.h"
#include "GLStateCheck.h"
#include "TestGL.h"

namespace testplug {
namespace {

std::string& Body() {
    static std::string body = PassThroughBody();
    return body;
}

class TestEffect : public FXBase {
public:
    TestEffect() {
        AddParam(ffglqs::ParamRange::Create("Gain", 2.0f, {0.0f, 4.0f}));
        AddParam(ffglqs::ParamOption::Create("Mode", {{"A"}, {"B"}, {"C"}}, 1));
        AddParam(ffglqs::ParamText::Create("Label", "Hi"));
        AddParam(ffglqs::ParamFile::Create("Image", {"png", "jpg"}, ""));
        SetupFramework(Body(), 1, 5, 0);
    }
};

FFResult Create(CFFGLPlugin** instance) {
    *instance = new TestEffect();
    return FF_SUCCESS;
}

CFFGLPluginInfo g_info(Create, "TST1", "Framework Tests", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace

extern "C" FFMixed plugMain(FFUInt32, FFMixed, FFInstanceID);

void SetBody(const std::string& body) { Body() = body; }

const char* PassThroughBody() {
    return "void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n";
}

FFMixed Call(FFUInt32 code, FFUInt32 value, FFInstanceID instance) {
    FFMixed in;
    in.PointerValue = nullptr;
    in.UIntValue = value;
    return plugMain(code, in, instance);
}

FFMixed CallPtr(FFUInt32 code, const void* pointer, FFInstanceID instance) {
    FFMixed in;
    in.PointerValue = const_cast<void*>(pointer);
    return plugMain(code, in, instance);
}

bool IsFailPointer(const FFMixed& m) {
    return m.PointerValue == nullptr || m.PointerValue == reinterpret_cast<void*>(static_cast<uintptr_t>(FF_FAIL));
}

float AsFloat(const FFMixed& m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof(f));
    return f;
}

FFUInt32 ParamIndex(const std::string& name) {
    FFUInt32 n = Call(FF_GET_NUM_PARAMETERS, 0).UIntValue;
    for (FFUInt32 i = 0; i < n; ++i) {
        const char* s = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, i).PointerValue);
        if (s && name == s) return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

void GLHostTest::SetUp() {
    std::string error;
    ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
    ASSERT_TRUE(output_.Create(width_, height_, &error)) << error;
    picture_ = hostkit::Image(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            uint8_t* p = picture_.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / (width_ - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height_ - 1));
            p[2] = 128;
            p[3] = 255;
        }
    ASSERT_TRUE(input_.Upload(picture_, 0, 0, &error)) << error;
    output_.BindAndClear();
}

void GLHostTest::TearDown() {
    input_.Release();
    output_.Release();
}

void GLHostTest::ExpectCleanState(const char* when) {
    GLint vp[4];
    output_.Viewport(vp);
    for (const std::string& problem : hostkit::CheckFFGLState(output_.Fbo(), vp)) ADD_FAILURE() << when << ": " << problem;
}

FFInstanceID GLHostTest::Instantiate() {
    output_.Bind();
    FFGLViewportStruct vp{0, 0, static_cast<FFUInt32>(width_), static_cast<FFUInt32>(height_)};
    FFMixed r = CallPtr(FF_INSTANTIATE_GL, &vp);
    ExpectCleanState("after instantiate");
    return IsFailPointer(r) ? nullptr : r.PointerValue;
}

void GLHostTest::Deinstantiate(FFInstanceID instance) {
    output_.Bind();
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, 0, instance).UIntValue, FF_SUCCESS);
    ExpectCleanState("after deinstantiate");
}

void GLHostTest::SetFloat(FFInstanceID instance, FFUInt32 index, float value) {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    std::memcpy(&s.NewParameterValue.UIntValue, &value, sizeof(value));
    EXPECT_EQ(CallPtr(FF_SET_PARAMETER, &s, instance).UIntValue, FF_SUCCESS);
}

FFResult GLHostTest::Process(FFInstanceID instance, hostkit::Image* out) {
    output_.BindAndClear();
    FFGLTextureStruct tex = input_.Describe();
    FFGLTextureStruct* inputs[1] = {&tex};
    ProcessOpenGLStruct pgl{};
    pgl.numInputTextures = 1;
    pgl.inputTextures = inputs;
    pgl.HostFBO = output_.Fbo();
    FFResult r = CallPtr(FF_PROCESS_OPENGL, &pgl, instance).UIntValue;
    ExpectCleanState("after process");
    if (out) *out = output_.ReadBack();
    return r;
}

}  // namespace testplug
