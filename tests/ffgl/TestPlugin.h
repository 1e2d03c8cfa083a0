// TestPlugin.h - an effect on the framework registered inside the test
// binary, so plugMain can be driven in-process exactly as a host drives a
// plug-in library, plus the GL host side the tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FFGLABI.h"
#include "FXBase.h"
#include "HostGL.h"
#include "InProcessHost.h"

namespace testplug {

// The effect body the next created instance (or probe) is built with.
void SetBody(const std::string& body);
const char* PassThroughBody();

// Number of parameters the test effect registers before the framework's.
constexpr unsigned kEffectParams = 4;
// Indices of the test effect's own parameters.
constexpr unsigned kGain = 0, kMode = 1, kLabel = 2, kImage = 3;

// plugMain helpers of the shared in-process host.
using testsupport::AsFloat;
using testsupport::Call;
using testsupport::CallPtr;
using testsupport::IsFailPointer;
using testsupport::ParamIndex;

// The host side (testsupport::InProcessHost) around the test effect, with a
// gradient picture as input; the output and input are the host's.
class GLHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Instantiates with the output's viewport; checks the state afterwards.
    FFInstanceID Instantiate() { return host_.Instantiate(); }
    void Deinstantiate(FFInstanceID instance) { host_.Deinstantiate(instance); }
    // Processes one frame into the output, checks the state, reads it back.
    FFResult Process(FFInstanceID instance, hostkit::Image* out = nullptr);
    void SetFloat(FFInstanceID instance, FFUInt32 index, float value) { host_.SetFloat(instance, index, value); }
    // Every problem CheckFFGLState finds, prefixed with `when`.
    void ExpectCleanState(const char* when) { host_.ExpectCleanState(when); }

    testsupport::InProcessHost host_;
    hostkit::OutputTarget& output_ = host_.output;
    hostkit::InputTexture& input_ = host_.input;
    hostkit::Image picture_;
    int width_ = 64, height_ = 36;
};

}  // namespace testplug
