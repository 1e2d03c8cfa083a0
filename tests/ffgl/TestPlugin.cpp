// TestPlugin.cpp - the in-process test effect and the GL host fixture.
#include "TestPlugin.h"

#include <cstring>

#include "FFGLPluginInfo.h"
#include "GLStateCheck.h"
#include "TestGL.h"

namespace testplug {
namespace {

// A function-local static, initialised to the pass-through body on first use. SetBody overwrites
// it, and each TestEffect constructor reads it, so a new body only affects instances created after
// the call.
std::string& Body() {
    static std::string body = PassThroughBody();
    return body;
}

class TestEffect : public FXBase {
public:
    TestEffect() {
        // The order of these AddParam calls fixes the indices kGain..kImage (0..3) declared in the
        // header. SetupFramework comes after them, so the framework's parameters follow at index
        // kEffectParams and up.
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

void SetBody(const std::string& body) { Body() = body; }

const char* PassThroughBody() {
    return "void main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n";
}

void GLHostTest::SetUp() {
    std::string error;
    ASSERT_TRUE(host_.Create(width_, height_, &error)) << error;
    picture_ = hostkit::Image(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            uint8_t* p = picture_.Pixel(x, y);
            // A gradient that runs from 0 at x = 0 to 255 at x = 63 in red, and from 0 to 255 over
            // y in green. Integer division gives x = 32 the value 32 * 255 / 63 = 129.
            p[0] = static_cast<uint8_t>(x * 255 / (width_ - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height_ - 1));
            p[2] = 128;
            p[3] = 255;
        }
    ASSERT_TRUE(host_.Upload(picture_, &error)) << error;
    // Every test starts with the host's output bound and cleared.
    output_.BindAndClear();
}

void GLHostTest::TearDown() { host_.Release(); }

FFResult GLHostTest::Process(FFInstanceID instance, hostkit::Image* out) {
    const FFResult r = host_.Process(instance);
    // Reads back only when asked, and the result code is returned either way.
    if (out) *out = output_.ReadBack();
    return r;
}

}  // namespace testplug
