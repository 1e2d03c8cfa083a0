// PluginHost.h - talks to one FFGL 2.x plug-in library through plugMain.
//
// Loads the library (HostOS.h: dlopen with RTLD_NOW | RTLD_LOCAL, or
// LoadLibraryExW on Windows) and resolves plugMain; if the library also exports SetLogCallback it is handed a
// function that prints "[plugin log] <message>" to standard error and keeps
// the message (see LogMessages). Nothing of the plug-in is linked in.
//
// Every wrapper makes exactly one plugMain call and decodes the answer the
// way FFGL defines it: numbers are read from the low 32 bits only, floats
// travel as their bit pattern, and a pointer result counts as failure when it
// is NULL or (void*)0xFFFFFFFF (also its sign-extended form). Strings the
// plug-in returns are copied before the wrapper returns. Call() is the raw
// door for tests that want to send anything at all.
//
// Codes: 0 GetInfo, 2 Deinitialise, 4/5/6/15/31/35/36/41/43/44/50/51
// parameter metadata, 7 display text, 8/9 set/get parameter, 10 capability,
// 13 extended info, 16 input status, 17 Process, 18 Instantiate,
// 19 Deinstantiate, 20 SetTime, 23 Resize, 34 Initialise, 38 SetBeatInfo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FFGLABI.h"

namespace hostkit {

struct PluginInfo {
    uint32_t apiMajor = 0;
    uint32_t apiMinor = 0;
    std::string id;    // up to 4 characters, stops at the first NUL
    std::string name;  // up to 16 characters, stops at the first NUL
    uint32_t type = 0;  // 0 effect, 1 source, 2 mixer
};

struct PluginExtendedInfo {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    std::string description;  // empty when the plug-in gave NULL
    std::string about;
};

// Everything the host can learn about one parameter without processing.
struct ParamInfo {
    uint32_t index = 0;
    std::string name;         // code 5
    std::string displayName;  // code 51; empty when not given
    uint32_t type = FF_FAIL;  // code 15 (FFParamType)
    bool isText = false;      // TEXT or FILE: values travel as strings
    float defaultValue = 0;   // code 6, numeric types
    std::string defaultText;  // code 6, TEXT and FILE
    bool hasRange = false;    // code 41 answered
    float rangeMin = 0, rangeMax = 1;
    std::vector<std::string> elementNames;  // OPTION: codes 31, 35
    std::vector<float> elementValues;       // OPTION: code 36
    std::string group;                      // code 50; empty = ungrouped
    std::vector<std::string> fileExtensions;  // FILE: codes 43, 44
};

// "range", "option", "text", "file", "bool", "event", "integer", ... or
// "type N" for an unknown code.
std::string ParamTypeName(uint32_t type);

// FFMixed helpers: numbers in the low 32 bits with the upper half zeroed.
FFMixed MixedFromUInt(uint32_t value);
FFMixed MixedFromFloat(float value);
FFMixed MixedFromPointer(const void* pointer);
float FloatFromMixed(FFMixed value);
// NULL, (void*)0xFFFFFFFF or (void*)~0: the two ways FFGL reports failure.
bool IsFailurePointer(const void* pointer);

class PluginHost {
public:
    PluginHost() = default;
    ~PluginHost();  // unloads the library; it makes no plug-in calls
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Load + plugMain + optional SetLogCallback. On failure the library is
    // not kept and *error holds e.g. "cannot load 'x.so': <the system's reason>"
    // or "'x.so' does not export plugMain".
    bool Load(const std::string& path, std::string* error);
    void Unload();
    bool Loaded() const { return main_ != nullptr; }
    // For the next Load: Unload unmaps the library (HostOS.h), instead of
    // keeping it mapped as most hosts do.
    void SetUnmapOnUnload(bool unmap) { unmapOnUnload_ = unmap; }
    const std::string& Path() const { return path_; }

    // Raw plugMain call. Requires Loaded().
    FFMixed Call(uint32_t code, FFMixed input, FFInstanceID instance) const;

    // --- global codes
    bool GetInfo(PluginInfo* out) const;                  // 0
    bool GetExtendedInfo(PluginExtendedInfo* out) const;  // 13
    bool Initialise() const;                              // 34 (INITIALISE_V2)
    bool Deinitialise() const;                            // 2
    uint32_t GetCapability(uint32_t capability) const;    // 10; the raw answer

    // --- parameter metadata; `instance` may be null (the library defaults)
    std::optional<uint32_t> NumParameters() const;                          // 4
    std::optional<std::string> ParameterName(uint32_t index) const;         // 5
    std::optional<float> ParameterDefaultFloat(uint32_t index) const;       // 6
    std::optional<std::string> ParameterDefaultText(uint32_t index) const;  // 6
    uint32_t ParameterType(uint32_t index) const;                           // 15; FF_FAIL on failure
    std::optional<RangeStruct> ParameterRange(uint32_t index) const;        // 41
    std::optional<uint32_t> NumParameterElements(uint32_t index, FFInstanceID instance = nullptr) const;  // 31
    std::optional<std::string> ParameterElementName(uint32_t index, uint32_t element,
                                                    FFInstanceID instance = nullptr) const;  // 35
    std::optional<float> ParameterElementValue(uint32_t index, uint32_t element,
                                               FFInstanceID instance = nullptr) const;  // 36
    uint32_t NumFileExtensions(uint32_t index) const;                                    // 43; 0 on failure
    std::optional<std::string> FileExtension(uint32_t index, uint32_t extension) const;  // 44
    std::optional<std::string> ParameterGroup(uint32_t index) const;                     // 50
    std::optional<std::string> ParameterDisplayName(uint32_t index, FFInstanceID instance) const;  // 51
    // All of the above for one parameter / for every parameter (empty
    // vector when code 4 fails). Failing optional queries leave defaults.
    ParamInfo QueryParameter(uint32_t index, FFInstanceID instance = nullptr) const;
    std::vector<ParamInfo> QueryParameters(FFInstanceID instance = nullptr) const;

    // --- instances (a GL context must be current for 17, 18, 19)
    FFInstanceID Instantiate(const FFGLViewportStruct& viewport) const;  // 18; nullptr on failure
    bool Deinstantiate(FFInstanceID instance) const;                      // 19
    bool SetParamFloat(FFInstanceID instance, uint32_t index, float value) const;       // 8
    bool SetParamText(FFInstanceID instance, uint32_t index, const char* text) const;   // 8; text may be null
    std::optional<float> GetParamFloat(FFInstanceID instance, uint32_t index) const;    // 9
    std::optional<std::string> GetParamText(FFInstanceID instance, uint32_t index) const;     // 9
    std::optional<std::string> GetParamDisplay(FFInstanceID instance, uint32_t index) const;  // 7
    uint32_t GetInputStatus(FFInstanceID instance, uint32_t channel) const;             // 16; raw answer
    bool SetTime(FFInstanceID instance, double seconds) const;                          // 20
    bool SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const;           // 38
    bool Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) const;       // 23
    // 17 with one input (or none when `input` is null: numInputTextures 0).
    bool Process(FFInstanceID instance, const FFGLTextureStruct* input, uint32_t hostFbo) const;
    // 17 with any input array (entries may be null).
    bool ProcessInputs(FFInstanceID instance, FFGLTextureStruct** inputs, uint32_t count, uint32_t hostFbo) const;

    // Messages the plug-ins sent through SetLogCallback so far (process-wide).
    static std::vector<std::string> LogMessages();
    static void ClearLogMessages();

private:
    std::optional<std::string> StringResult(FFMixed result) const;
    std::optional<std::string> GetString(uint32_t code, uint32_t index, FFInstanceID instance) const;

    void* library_ = nullptr;
    bool unmapOnUnload_ = false;
    FF_Main_FuncPtr main_ = nullptr;
    std::string path_;
};

}  // namespace hostkit
