// FFGLPlugin.h - CFFGLPlugin, the base of every instance the host sees.
//
// It keeps what the entry dispatch needs of an instance: the parameter list
// (index = position of registration), input counts, the viewport, the host's
// time, beat and host information. The virtual operations are the ones the
// dispatch calls, in slot order; the quickstart layer (FFGLQuickstart.h)
// implements the GL ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FFGLABI.h"
#include "FFGLParams.h"
#include "FrameClock.h"

class CFFGLPlugin {
public:
    CFFGLPlugin();
    virtual ~CFFGLPlugin();
    CFFGLPlugin(const CFFGLPlugin&) = delete;
    CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

    // ---- host-facing virtual operations (slot order)
    virtual FFResult InitGL(const FFGLViewportStruct* viewport);
    virtual FFResult DeInitGL();
    // Text shown for the current value; valid until the next call.
    virtual const char* GetParameterDisplay(FFUInt32 index);
    virtual FFResult SetFloatParameter(FFUInt32 index, float value);
    virtual FFResult SetTextParameter(FFUInt32 index, const char* value);
    virtual float GetFloatParameter(FFUInt32 index);
    virtual const char* GetTextParameter(FFUInt32 index);
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* gl);
    virtual FFResult SetTime(double seconds);
    virtual void SetBeatInfo(float bpm, float barPhase);
    virtual void SetHostInfo(const char* name, const char* version);
    virtual void SetSampleRate(FFUInt32 rate);
    virtual FFUInt32 GetInputStatus(FFUInt32 channel);
    virtual FFUInt32 GetParameterUsage(FFUInt32 index);
    virtual FFResult Connect();
    virtual FFResult Disconnect();
    virtual FFResult Resize(const FFGLViewportStruct* viewport);

    // ---- parameter bookkeeping (the dispatch answers metadata from these)
    size_t GetNumParams() const { return params_.size(); }
    ffglqs::Param* GetParamAt(size_t index) const { return index < params_.size() ? params_[index].get() : nullptr; }
    const std::vector<std::shared_ptr<ffglqs::Param>>& GetParams() const { return params_; }

    FFUInt32 GetMinInputs() const { return minInputs_; }
    FFUInt32 GetMaxInputs() const { return maxInputs_; }
    const FFGLViewportStruct& GetViewport() const { return viewport_; }
    const FrameClock& GetClock() const { return clock_; }

protected:
    void SetMinInputs(FFUInt32 n) { minInputs_ = n; }
    void SetMaxInputs(FFUInt32 n) { maxInputs_ = n; }
    void AddParamInternal(std::shared_ptr<ffglqs::Param> param) { params_.push_back(std::move(param)); }

    FFGLViewportStruct viewport_{0, 0, 0, 0};
    FrameClock clock_;
    std::string hostName_;
    std::string hostVersion_;
    FFUInt32 sampleRate_ = 0;

private:
    std::vector<std::shared_ptr<ffglqs::Param>> params_;
    FFUInt32 minInputs_ = 0;
    FFUInt32 maxInputs_ = 0;
    std::string displayBuffer_;
};
