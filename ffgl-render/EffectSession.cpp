// EffectSession.cpp - the host's call sequence around one effect instance.
#include "EffectSession.h"

#include <cmath>

#include "GLStateCheck.h"

namespace hostkit {
namespace {

// Gives the word for a plug-in type used in Open's error message; any type other than effect,
// source or mixer reads "unknown type".
const char* TypeName(uint32_t type) {
    switch (type) {
        case FF_EFFECT: return "effect";
        case FF_SOURCE: return "source";
        case FF_MIXER: return "mixer";
        default: return "unknown type";
    }
}

}  // namespace

// Stop comes before Close, so DEINSTANTIATE_GL reaches the plug-in while it is still initialised
// and loaded.
EffectSession::~EffectSession() {
    Stop();
    Close();
}

// A null `error` is pointed at a local string, so the checks below can write to it
// unconditionally. Each failure after a successful Load unloads the plug-in again, so a failed
// Open leaves nothing loaded.
bool EffectSession::Open(const std::string& pluginPath, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    if (!host_.Load(pluginPath, error)) return false;
    if (!host_.GetInfo(&info_)) {
        *error = "'" + pluginPath + "': GET_INFO failed";
        host_.Unload();
        return false;
    }
    if (info_.type != FF_EFFECT || info_.apiMajor < 2) {
        *error = "'" + pluginPath + "' is not an FFGL 2 effect (type " + std::to_string(info_.type) + " = " +
                 TypeName(info_.type) + ", API " + std::to_string(info_.apiMajor) + "." +
                 std::to_string(info_.apiMinor) + ")";
        host_.Unload();
        return false;
    }
    if (!host_.Initialise()) {
        *error = "'" + pluginPath + "': INITIALISE_V2 failed";
        host_.Unload();
        return false;
    }
    // Set only once INITIALISE_V2 has succeeded, so Close sends DEINITIALISE only to a plug-in
    // that was initialised.
    initialised_ = true;
    // Metadata without an instance (nullptr); Start queries it again once an instance exists.
    params_ = host_.QueryParameters(nullptr);
    return true;
}

bool EffectSession::Start(int width, int height, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    if (!initialised_) {
        *error = "no plug-in open";
        return false;
    }
    // The output framebuffer is created and bound before INSTANTIATE_GL, so the plug-in finds the
    // host's framebuffer while it sets itself up.
    if (!output_.Create(width, height, error, outputFormat_)) return false;
    output_.Bind();
    FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
    instance_ = host_.Instantiate(viewport);
    if (!instance_) {
        // The state is checked while the output still exists, since CheckAfter reads its
        // framebuffer and viewport.
        if (checkState_) CheckAfter("INSTANTIATE_GL");
        output_.Release();
        *error = "the plug-in refused to instantiate (INSTANTIATE_GL failed)";
        return false;
    }
    // frame_ is still 0 here, so problems found now are reported as frame 0.
    CheckAfter("INSTANTIATE_GL");
    // Display names and option lists may only be available per instance.
    params_ = host_.QueryParameters(instance_);
    return true;
}

bool EffectSession::SetParam(const std::string& name, const std::string& valueText, std::string* error) {
    const int index = FindParameter(params_, name);
    if (index < 0) {
        if (error) *error = UnknownParameterMessage(params_, name);
        return false;
    }
    const ParamInfo& param = params_[static_cast<size_t>(index)];
    ParamValue value;
    if (!ParseParamValue(param, valueText, &value, error)) return false;
    // On refusal the index-only message from SetParamValue is replaced by one naming the typed
    // value and the parameter.
    if (!SetParamValue(static_cast<uint32_t>(index), value, error)) {
        if (error) *error = "the plug-in refused value '" + valueText + "' for parameter '" + param.name + "'";
        return false;
    }
    return true;
}

bool EffectSession::SetParamValue(uint32_t index, const ParamValue& value, std::string* error) {
    if (!instance_) {
        if (error) *error = "no instance";
        return false;
    }
    // Bound before the call because a plug-in may touch GL while taking a value.
    output_.Bind();
    const bool ok = value.isText ? host_.SetParamText(instance_, index, value.text.c_str())
                                 : host_.SetParamFloat(instance_, index, value.number);
    CheckAfter("SET_PARAMETER");
    if (!ok && error) *error = "the plug-in refused a value for parameter " + std::to_string(index);
    return ok;
}

bool EffectSession::RenderFrame(const Image& input, const FrameOptions& options, Image* output, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    if (!instance_) {
        *error = "no instance";
        return false;
    }
    // Counted before the upload, so a failed frame still takes a number; the first frame is 1.
    ++frame_;
    if (!input_.Upload(input, options.hardwareWidth, options.hardwareHeight, error)) return false;
    output_.BindAndClear();
    if (options.sendTime) {
        // Effects that do not use time may answer failure; hosts go on.
        host_.SetTime(instance_, options.timeInMilliseconds ? options.timeSeconds * 1000.0 : options.timeSeconds);
        CheckAfter("SET_TIME");
        // Bar phase is the fractional part of bars; e.g. t = 3 s at 120 bpm gives 3 * 120 / 60 / 4
        // = 1.5 bars, so phase 0.5.
        const double bars = options.timeSeconds * options.bpm / 60.0 / 4.0;
        host_.SetBeatInfo(instance_, options.bpm, static_cast<float>(bars - std::floor(bars)));
        CheckAfter("SET_BEATINFO");
    }
    const FFGLTextureStruct texture = input_.Describe();
    const bool ok = host_.Process(instance_, &texture, output_.Fbo());
    CheckAfter("PROCESS_OPENGL");
    if (!ok) {
        *error = "PROCESS_OPENGL failed at frame " + std::to_string(frame_);
        return false;
    }
    // With readBack off, or a null `output`, nothing is read back and the frame still counts as
    // rendered.
    if (options.readBack && output) *output = output_.ReadBack();
    return true;
}

bool EffectSession::Resize(int width, int height, std::string* error) {
    std::string dummy;
    if (!error) error = &dummy;
    if (!instance_) {
        *error = "no instance";
        return false;
    }
    // The old framebuffer is released first, then the new size is created and bound before RESIZE.
    // The state is checked only after RESIZE succeeds.
    output_.Release();
    if (!output_.Create(width, height, error, outputFormat_)) return false;
    output_.Bind();
    const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
    if (!host_.Resize(instance_, viewport)) {
        *error = "RESIZE failed";
        return false;
    }
    CheckAfter("RESIZE");
    return true;
}

bool EffectSession::Stop() {
    bool ok = true;
    if (instance_) {
        output_.Bind();
        ok = host_.Deinstantiate(instance_);
        // Cleared before the check, so a second Stop (e.g. the destructor after an explicit Stop)
        // skips DEINSTANTIATE_GL and only releases the GL objects.
        instance_ = nullptr;
        CheckAfter("DEINSTANTIATE_GL");
    }
    input_.Release();
    output_.Release();
    return ok;
}

void EffectSession::Close() {
    if (initialised_) host_.Deinitialise();
    initialised_ = false;
    // Unload runs even when the plug-in was never initialised.
    host_.Unload();
}

void EffectSession::CheckAfter(const char* call) {
    if (!checkState_) return;
    GLint viewport[4];
    output_.Viewport(viewport);
    const std::vector<std::string> problems = CheckFFGLState(output_.Fbo(), viewport);
    for (const std::string& p : problems)
        stateProblems_.push_back(std::string("GL state after ") + call + " (frame " + std::to_string(frame_) +
                                 "): " + p);
    // The state is reset only when problems were found, so a context that passed is left
    // untouched.
    if (!problems.empty()) ResetFFGLState(output_.Fbo(), viewport);
}

}  // namespace hostkit
