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

namespace testplug {

// The effect body the next created instance (or probe) is built with.
void SetBody(const std::string& body);
const char* PassThroughBody();

// Number of parameters the test effect registers before the framework's.
constexpr unsigned kEffectParams = 4;
// Indices of the test effect's own parameters.
constexpr unsigned kGain = 0, kMode = 1, kLabel = 2, kImage = 3;

FFMixed Call(FFUInt32 code, FFUInt32 value, FFInstanceID instance = nullptr);
FFMixed CallPtr(FFUInt32 code, const void* pointer, FFInstanceID instance = nullptr);
bool IsFailPointer(const FFMixed& m);
float AsFloat(const FFMixed& m);
FFUInt32 ParamIndex(const std::string& name);  // via codes 4 and 5

// A GL context shared by the whole test binary, plus the host's output
// framebuffer and an input texture.
class GLHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Instantiates with the output's viewport; checks the state afterwards.
    FFInstanceID Instantiate();
    void Deinstantiate(FFInstanceID instance);
    // Uploads a picture, processes one frame into the output and reads it back.
    FFResult Process(FFInstanceID instance, hostkit::Image* out = nullptr);
    void SetFloat(FFInstanceID instance, FFUInt32 index, float value);
    // Every problem CheckFFGLState finds, prefixed with `when`.
    void ExpectCleanState(const char* when);

    hostkit::OutputTarget output_;
    hostkit::InputTexture input_;
    hostkit::Image picture_;
    int width_ = 64, height_ = 36;
};

}  // namespace testplug
