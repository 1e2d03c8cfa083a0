// InProcessHost.h - the host's side of a plug-in linked into the test binary.
//
// A test binary registers one effect (its own CFFGLPluginInfo) and drives it
// through plugMain exactly as a host does: parameters set by index, frames
// processed into the host's output framebuffer on the test context, and the
// GL state a host expects checked after every call. Tests that call an
// effect object directly (to spy on its GL calls) use the same output, input
// and state check through ProcessWith.
//
// Link zub_plugintest; the binary's own plug-in registration provides
// plugMain. Needs the test context (EnsureTestGL, called by Create).
#pragma once

#include <functional>
#include <string>

#include "FFGLABI.h"
#include "HostGL.h"
#include "Image.h"

namespace testsupport {

// plugMain of the plug-in registered in this test binary.
FFMixed Call(FFUInt32 code, FFUInt32 value, FFInstanceID instance = nullptr);
FFMixed CallPtr(FFUInt32 code, const void* pointer, FFInstanceID instance = nullptr);
// NULL or the failure value in a pointer answer.
bool IsFailPointer(const FFMixed& m);
float AsFloat(const FFMixed& m);
// Index of the parameter called `name` (codes 4 and 5); a test failure when
// there is none.
FFUInt32 ParamIndex(const std::string& name);

class InProcessHost {
public:
    // The test context, an output of width x height (cleared, bound) and no
    // input yet. False with the reason in *error.
    bool Create(int width, int height, std::string* error);
    void Release();
    // Uploads `picture` as the input texture (its own size).
    bool Upload(const hostkit::Image& picture, std::string* error);

    // A test failure for every difference from the state FFGL requires,
    // each prefixed with `when`.
    void ExpectCleanState(const std::string& when) const;

    // INSTANTIATE_GL with the output's viewport (NULL when refused),
    // DEINSTANTIATE_GL, SET_PARAMETER; each checks the state afterwards.
    FFInstanceID Instantiate();
    void Deinstantiate(FFInstanceID instance);
    void SetFloat(FFInstanceID instance, FFUInt32 index, float value);
    void SetText(FFInstanceID instance, FFUInt32 index, const std::string& text);

    // Binds and clears the output, hands the input to `process` as the host's
    // PROCESS_OPENGL would, then checks the state (unless checkState is
    // false) and returns what `process` answered.
    FFResult ProcessWith(const std::function<FFResult(ProcessOpenGLStruct*)>& process, bool checkState = true);
    // ProcessWith through plugMain.
    FFResult Process(FFInstanceID instance);
    hostkit::Image ReadBack() const { return output.ReadBack(); }

    hostkit::OutputTarget output;
    hostkit::InputTexture input;
};

}  // namespace testsupport
