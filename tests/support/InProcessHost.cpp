// InProcessHost.cpp - see InProcessHost.h.
#include "InProcessHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "GLStateCheck.h"
#include "TestGL.h"

extern "C" FFMixed plugMain(FFUInt32, FFMixed, FFInstanceID);

namespace testsupport {

// Clearing PointerValue before writing UIntValue zeroes the whole FFMixed, so on a 64-bit build
// the bytes beyond the 32-bit value are zero when plugMain reads either member.
FFMixed Call(FFUInt32 code, FFUInt32 value, FFInstanceID instance) {
    FFMixed in;
    in.PointerValue = nullptr;
    in.UIntValue = value;
    return plugMain(code, in, instance);
}

// const_cast only because FFMixed holds a non-const pointer; the plug-in gets the caller's object,
// which must outlive the call.
FFMixed CallPtr(FFUInt32 code, const void* pointer, FFInstanceID instance) {
    FFMixed in;
    in.PointerValue = const_cast<void*>(pointer);
    return plugMain(code, in, instance);
}

// A pointer answer counts as refused when it is NULL or equals FF_FAIL widened to pointer size.
bool IsFailPointer(const FFMixed& m) {
    return m.PointerValue == nullptr || m.PointerValue == reinterpret_cast<void*>(static_cast<uintptr_t>(FF_FAIL));
}

// Reinterprets the 32 bits of UIntValue as a float with memcpy rather than a cast, as FFGL returns
// float values bit-for-bit in that member.
float AsFloat(const FFMixed& m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof(f));
    return f;
}

// Asks the plug-in for its parameter count, then each name in turn, and returns the first exact
// match.
FFUInt32 ParamIndex(const std::string& name) {
    const FFUInt32 n = Call(FF_GET_NUM_PARAMETERS, 0).UIntValue;
    for (FFUInt32 i = 0; i < n; ++i) {
        const char* s = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, i).PointerValue);
        if (s && name == s) return i;
    }
    // Records the failure and still returns 0, which is also a valid index, so the test keeps
    // running against parameter 0.
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// The test context must exist before the output framebuffer can be made, hence EnsureTestGL first.
bool InProcessHost::Create(int width, int height, std::string* error) {
    if (!EnsureTestGL(error)) return false;
    if (!output.Create(width, height, error)) return false;
    output.BindAndClear();
    return true;
}

void InProcessHost::Release() {
    input.Release();
    output.Release();
}

bool InProcessHost::Upload(const hostkit::Image& picture, std::string* error) {
    return input.Upload(picture, 0, 0, error);
}

// Reads the viewport the output expects and turns every problem string from CheckFFGLState into
// its own test failure.
void InProcessHost::ExpectCleanState(const std::string& when) const {
    GLint viewport[4];
    output.Viewport(viewport);
    for (const std::string& problem : hostkit::CheckFFGLState(output.Fbo(), viewport))
        ADD_FAILURE() << when << ": " << problem;
}

// The output is bound first so the state check afterwards compares against the framebuffer a host
// would leave bound.
FFInstanceID InProcessHost::Instantiate() {
    output.Bind();
    FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(output.Width()), static_cast<FFUInt32>(output.Height())};
    const FFMixed r = CallPtr(FF_INSTANTIATE_GL, &viewport);
    ExpectCleanState("after instantiate");
    // The state is checked even when the plug-in refused, and a refusal becomes nullptr.
    return IsFailPointer(r) ? nullptr : r.PointerValue;
}

void InProcessHost::Deinstantiate(FFInstanceID instance) {
    output.Bind();
    EXPECT_EQ(Call(FF_DEINSTANTIATE_GL, 0, instance).UIntValue, FF_SUCCESS);
    ExpectCleanState("after deinstantiate");
}

// FFGL passes a float parameter as its raw bits in UIntValue, so the float is copied in rather
// than converted.
void InProcessHost::SetFloat(FFInstanceID instance, FFUInt32 index, float value) {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    std::memcpy(&s.NewParameterValue.UIntValue, &value, sizeof(value));
    EXPECT_EQ(CallPtr(FF_SET_PARAMETER, &s, instance).UIntValue, FF_SUCCESS) << "parameter " << index;
    ExpectCleanState("after set parameter");
}

void InProcessHost::SetText(FFInstanceID instance, FFUInt32 index, const std::string& text) {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    // The plug-in gets a pointer into `text`, valid only for this call.
    s.NewParameterValue.PointerValue = const_cast<char*>(text.c_str());
    EXPECT_EQ(CallPtr(FF_SET_PARAMETER, &s, instance).UIntValue, FF_SUCCESS) << "parameter " << index;
    ExpectCleanState("after set text");
}

FFResult InProcessHost::ProcessWith(const std::function<FFResult(ProcessOpenGLStruct*)>& process, bool checkState) {
    output.BindAndClear();
    FFGLTextureStruct texture = input.Describe();
    // The texture description and the one-entry array live on the stack, so `process` must not
    // keep pointers to them past its return.
    FFGLTextureStruct* inputs[1] = {&texture};
    ProcessOpenGLStruct pgl{};
    pgl.numInputTextures = 1;
    pgl.inputTextures = inputs;
    // HostFBO names the output so the plug-in can rebind the framebuffer the host expects after
    // drawing.
    pgl.HostFBO = output.Fbo();
    const FFResult r = process(&pgl);
    if (checkState) ExpectCleanState("after process");
    return r;
}

FFResult InProcessHost::Process(FFInstanceID instance) {
    // The 32-bit UIntValue of plugMain's answer is taken as the FFResult.
    return ProcessWith([instance](ProcessOpenGLStruct* pgl) { return CallPtr(FF_PROCESS_OPENGL, pgl, instance).UIntValue; });
}

}  // namespace testsupport
