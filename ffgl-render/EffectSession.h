// EffectSession.h - one effect plug-in driven the way a host drives it.
//
// Order of calls, as a real FFGL 2 host makes them:
//   Open:        load, GET_INFO (must be an effect with API major >= 2),
//                INITIALISE_V2, parameter metadata (no GL needed)
//   Start:       output framebuffer, INSTANTIATE_GL with its viewport,
//                metadata again with the instance (display names may need it)
//   SetParam:    SET_PARAMETER, with --set semantics (ParamValues.h)
//   RenderFrame: upload input, bind and clear the output, SET_TIME (seconds)
//                and SET_BEATINFO, PROCESS_OPENGL, read back
//   Stop:        DEINSTANTIATE_GL, GL objects released
//   Close:       DEINITIALISE, unload
// Start, SetParam, RenderFrame and Stop need the caller's GL context
// (e.g. HeadlessGL) current. Before every plug-in call that can touch GL the
// output framebuffer is bound and the viewport set, so the plug-in always
// finds the host's framebuffer.
//
// With SetCheckState(true) the context is checked (GLStateCheck.h) after
// INSTANTIATE_GL, SET_PARAMETER, SET_TIME, SET_BEATINFO, PROCESS_OPENGL and
// DEINSTANTIATE_GL; each problem is kept as "GL state after <CALL> (frame N):
// <problem>" (frame 0 = before the first frame), and the state is then put
// back to the defaults so the next report points at the next culprit.
//
// Errors are one line without a program prefix, e.g. "cannot load 'x.so':
// ...", "'x.so' is not an FFGL 2 effect (...)", "INITIALISE_V2 failed",
// "the plug-in refused to instantiate (INSTANTIATE_GL failed)",
// "PROCESS_OPENGL failed at frame 3".
#pragma once

#include <string>
#include <vector>

#include "HostGL.h"
#include "Image.h"
#include "ParamValues.h"
#include "PluginHost.h"

namespace hostkit {

class EffectSession {
public:
    EffectSession() = default;
    // Stops (needs the GL context still current if started) and closes.
    ~EffectSession();
    EffectSession(const EffectSession&) = delete;
    EffectSession& operator=(const EffectSession&) = delete;

    bool Open(const std::string& pluginPath, std::string* error);
    bool Start(int width, int height, std::string* error);

    // By name or display name; the value as typed (ParamValues.h).
    bool SetParam(const std::string& name, const std::string& valueText, std::string* error);
    bool SetParamValue(uint32_t index, const ParamValue& value, std::string* error);

    struct FrameOptions {
        bool sendTime = true;     // SET_TIME and SET_BEATINFO before processing
        double timeSeconds = 0;   // sent to SET_TIME
        bool timeInMilliseconds = false;  // send timeSeconds * 1000, as some hosts do
        float bpm = 120;          // bar phase = fract(t * bpm / 60 / 4)
        int hardwareWidth = 0;    // input texture size; 0 = the picture's size
        int hardwareHeight = 0;
        bool readBack = true;     // fill *output
    };
    // One frame. `output` may be null when readBack is false.
    bool RenderFrame(const Image& input, const FrameOptions& options, Image* output, std::string* error);

    // A new output size: the output framebuffer remade, then RESIZE with
    // its viewport, as a host does when its layer changes size.
    bool Resize(int width, int height, std::string* error);

    // DEINSTANTIATE_GL; false when the plug-in answered failure.
    bool Stop();
    void Close();

    void SetCheckState(bool on) { checkState_ = on; }
    // The output's internal format for the next Start (GL_RGBA8 unless set).
    void SetOutputFormat(GLenum internalFormat) { outputFormat_ = internalFormat; }
    const std::vector<std::string>& StateProblems() const { return stateProblems_; }

    PluginHost& Host() { return host_; }
    const PluginInfo& Info() const { return info_; }
    const std::vector<ParamInfo>& Params() const { return params_; }
    FFInstanceID Instance() const { return instance_; }
    const OutputTarget& Output() const { return output_; }
    const InputTexture& Input() const { return input_; }
    // Frames rendered so far (the last frame's number).
    int FrameNumber() const { return frame_; }

private:
    void CheckAfter(const char* call);

    PluginHost host_;
    PluginInfo info_;
    std::vector<ParamInfo> params_;
    bool initialised_ = false;
    FFInstanceID instance_ = nullptr;
    OutputTarget output_;
    InputTexture input_;
    int frame_ = 0;
    bool checkState_ = false;
    GLenum outputFormat_ = GL_RGBA8;
    std::vector<std::string> stateProblems_;
};

}  // namespace hostkit
