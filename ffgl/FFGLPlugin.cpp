// FFGLPlugin.cpp - CFFGLPlugin defaults.
#include "FFGLPlugin.h"

#include <cmath>
#include <cstdio>

CFFGLPlugin::CFFGLPlugin() = default;
CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
    // A null viewport keeps the previous one (all zero at first) and still succeeds, while Resize
    // refuses null.
    if (viewport) viewport_ = *viewport;
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

const char* CFFGLPlugin::GetParameterDisplay(FFUInt32 index) {
    ffglqs::Param* p = GetParamAt(index);
    if (!p) return nullptr;
    // Text parameters hand out a pointer into their own string, which stays valid until their text
    // is next set.
    if (p->IsTextual()) return static_cast<ffglqs::ParamText*>(p)->GetText().c_str();
    if (p->GetType() == FF_TYPE_OPTION) {
        // Options and numbers are written into displayBuffer_, which every parameter shares, so
        // any later display call overwrites the text an earlier pointer refers to.
        displayBuffer_ = static_cast<ffglqs::ParamOption*>(p)->GetSelectedLabel();
    } else {
        char text[32];
        // %.3g keeps three significant digits: 0.12345 shows as "0.123" and 1234.5 as "1.23e+03".
        std::snprintf(text, sizeof(text), "%.3g", static_cast<double>(p->GetValue()));
        displayBuffer_ = text;
    }
    return displayBuffer_.c_str();
}

FFResult CFFGLPlugin::SetFloatParameter(FFUInt32 index, float value) {
    ffglqs::Param* p = GetParamAt(index);
    if (!p || p->IsTextual()) return FF_FAIL;
    // A NaN or an infinity from the host is garbage: refused, the previous
    // value stays. Anything else is taken inside the declared range, so no
    // slider driven past its end reaches a uniform.
    if (!std::isfinite(value)) return FF_FAIL;
    // ClampToRange is virtual: a range parameter is held to its [min, max], and an option to the
    // indices 0..n-1 with any fraction kept.
    p->SetValue(p->ClampToRange(value));
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::SetTextParameter(FFUInt32 index, const char* value) {
    ffglqs::Param* p = GetParamAt(index);
    if (!p || !p->IsTextual()) return FF_FAIL;
    // A null value from the host clears the text rather than failing.
    static_cast<ffglqs::ParamText*>(p)->SetText(value);
    return FF_SUCCESS;
}

float CFFGLPlugin::GetFloatParameter(FFUInt32 index) {
    ffglqs::Param* p = GetParamAt(index);
    // An unknown index reads as 0, which looks the same as a real 0.
    return p ? p->GetValue() : 0.0f;
}

const char* CFFGLPlugin::GetTextParameter(FFUInt32 index) {
    ffglqs::Param* p = GetParamAt(index);
    if (!p || !p->IsTextual()) return nullptr;
    return static_cast<ffglqs::ParamText*>(p)->GetText().c_str();
}

// There is no rendering here, so every frame fails until a subclass overrides this.
FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) { return FF_FAIL; }

FFResult CFFGLPlugin::SetTime(double seconds) {
    clock_.SetHostTime(seconds);
    return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) { clock_.SetBeatInfo(bpm, barPhase); }

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    hostName_ = name ? name : "";
    hostVersion_ = version ? version : "";
}

void CFFGLPlugin::SetSampleRate(FFUInt32 rate) { sampleRate_ = rate; }

// Channels 0 .. maxInputs_-1 report in use. With maxInputs_ 0, every channel gets FF_FAIL.
FFUInt32 CFFGLPlugin::GetInputStatus(FFUInt32 channel) { return channel < maxInputs_ ? FF_INPUT_INUSE : FF_FAIL; }

FFUInt32 CFFGLPlugin::GetParameterUsage(FFUInt32) { return 0; }

FFResult CFFGLPlugin::Connect() { return FF_SUCCESS; }
FFResult CFFGLPlugin::Disconnect() { return FF_SUCCESS; }

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
    if (!viewport) return FF_FAIL;
    viewport_ = *viewport;
    return FF_SUCCESS;
}
