// PluginHost.cpp - typed plugMain calls (see PluginHost.h).
#include "PluginHost.h"

#include "HostOS.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace hostkit {
namespace {

// Function-local statics are built on first use, so the mutex and the log store exist whenever the
// first message arrives.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& LogStore() {
    static std::vector<std::string> lines;
    return lines;
}

// Reached through the pointer Load hands to SetLogCallback. Each message goes to stderr at once
// and is also kept for LogMessages; null messages are dropped, and only the store is under the
// mutex.
void HostLogCallback(const char* message) {
    if (!message) return;
    std::fprintf(stderr, "[plugin log] %s\n", message);
    std::lock_guard<std::mutex> lock(LogMutex());
    LogStore().emplace_back(message);
}

typedef void (*SetLogCallbackFunc)(PFNLog);

// Every 32-bit status, count or float result is read this way from the FFMixed returned by
// plugMain.
uint32_t Low32(FFMixed m) {
    uint32_t v;
    std::memcpy(&v, &m, sizeof v);  // the low half on little-endian targets
    return v;
}

// Name fields in the info struct have a fixed size and need not end in NUL; reading stops at max
// bytes or the first NUL, whichever comes first.
std::string FixedString(const char* chars, size_t max) {
    size_t n = 0;
    while (n < max && chars[n] != '\0') ++n;
    return std::string(chars, n);
}

}  // namespace

// Codes not listed come out as "type " followed by the number, so listings never fail on an
// unexpected type.
std::string ParamTypeName(uint32_t type) {
    switch (type) {
        case FF_TYPE_BOOLEAN: return "bool";
        case FF_TYPE_EVENT: return "event";
        case FF_TYPE_RED: return "red";
        case FF_TYPE_GREEN: return "green";
        case FF_TYPE_BLUE: return "blue";
        case FF_TYPE_XPOS: return "xpos";
        case FF_TYPE_YPOS: return "ypos";
        case FF_TYPE_STANDARD: return "range";
        case FF_TYPE_OPTION: return "option";
        case FF_TYPE_BUFFER: return "buffer";
        case FF_TYPE_INTEGER: return "integer";
        case FF_TYPE_FILE: return "file";
        case FF_TYPE_TEXT: return "text";
        case FF_TYPE_HUE: return "hue";
        case FF_TYPE_SATURATION: return "saturation";
        case FF_TYPE_BRIGHTNESS: return "brightness";
        case FF_TYPE_ALPHA: return "alpha";
        default: return "type " + std::to_string(type);
    }
}

// Clears the pointer member first so that on 64-bit builds the bytes beyond the 32-bit value are
// zero rather than left over.
FFMixed MixedFromUInt(uint32_t value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

// Carries the float's bit pattern, not a converted integer, which is how FloatFromMixed reads it
// back.
FFMixed MixedFromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return MixedFromUInt(bits);
}

FFMixed MixedFromPointer(const void* pointer) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

float FloatFromMixed(FFMixed value) {
    const uint32_t bits = Low32(value);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Pointer-returning calls fail with null or an all-ones value, at 32 bits or full pointer width;
// all three count as failure here.
bool IsFailurePointer(const void* pointer) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    return p == 0 || p == 0xFFFFFFFFu || p == ~uintptr_t(0);
}

PluginHost::~PluginHost() { Unload(); }

// Unloads any previous plug-in first, so a host holds at most one library. plugMain is required;
// SetLogCallback is optional and, when exported, gets HostLogCallback right after loading, before
// any plugMain call is made.
bool PluginHost::Load(const std::string& path, std::string* error) {
    Unload();
    std::string why;
    void* lib = OpenPluginLibrary(path, &why, unmapOnUnload_);
    if (!lib) {
        if (error) *error = "cannot load '" + path + "': " + why;
        return false;
    }
    void* entry = LibrarySymbol(lib, "plugMain");
    if (!entry) {
        // The handle is released before failing, so library_ is never set to a library without
        // plugMain.
        ClosePluginLibrary(lib);
        if (error) *error = "'" + path + "' does not export plugMain (not an FFGL plug-in)";
        return false;
    }
    library_ = lib;
    main_ = reinterpret_cast<FF_Main_FuncPtr>(entry);
    path_ = path;
    if (void* setLog = LibrarySymbol(lib, "SetLogCallback"))
        reinterpret_cast<SetLogCallbackFunc>(setLog)(&HostLogCallback);
    return true;
}

// Only releases the library and clears the handle, entry point and path; it makes no plugMain
// calls itself.
void PluginHost::Unload() {
    if (library_) ClosePluginLibrary(library_);
    library_ = nullptr;
    main_ = nullptr;
    path_.clear();
}

// Every typed call funnels through here; main_ is called unchecked, so a successful Load must come
// first.
FFMixed PluginHost::Call(uint32_t code, FFMixed input, FFInstanceID instance) const {
    return main_(code, input, instance);
}

// For calls that return a char pointer: failure pointers become nullopt, anything else is copied
// up to its terminator.
std::optional<std::string> PluginHost::StringResult(FFMixed result) const {
    if (IsFailurePointer(result.PointerValue)) return std::nullopt;
    return std::string(static_cast<const char*>(result.PointerValue));
}

// Copies the fields out so callers hold no pointer into the plug-in's own struct.
bool PluginHost::GetInfo(PluginInfo* out) const {
    const FFMixed r = Call(FF_GET_INFO, MixedFromUInt(0), nullptr);
    if (IsFailurePointer(r.PointerValue)) return false;
    const auto* info = static_cast<const PluginInfoStruct*>(r.PointerValue);
    out->apiMajor = info->APIMajorVersion;
    out->apiMinor = info->APIMinorVersion;
    out->id = FixedString(info->PluginUniqueID, sizeof info->PluginUniqueID);
    out->name = FixedString(info->PluginName, sizeof info->PluginName);
    out->type = info->PluginType;
    return true;
}

bool PluginHost::GetExtendedInfo(PluginExtendedInfo* out) const {
    const FFMixed r = Call(FF_GET_EXTENDED_INFO, MixedFromUInt(0), nullptr);
    if (IsFailurePointer(r.PointerValue)) return false;
    const auto* info = static_cast<const PluginExtendedInfoStruct*>(r.PointerValue);
    out->majorVersion = info->PluginMajorVersion;
    out->minorVersion = info->PluginMinorVersion;
    out->description = info->Description ? info->Description : "";
    out->about = info->About ? info->About : "";
    return true;
}

// Both plug-in-wide calls pass no instance and succeed only on FF_SUCCESS.
bool PluginHost::Initialise() const { return Low32(Call(FF_INITIALISE_V2, MixedFromUInt(0), nullptr)) == FF_SUCCESS; }

bool PluginHost::Deinitialise() const { return Low32(Call(FF_DEINITIALISE, MixedFromUInt(0), nullptr)) == FF_SUCCESS; }

// The raw 32-bit answer is returned; callers decide what it means for the capability asked.
uint32_t PluginHost::GetCapability(uint32_t capability) const {
    return Low32(Call(FF_GET_PLUGIN_CAPS, MixedFromUInt(capability), nullptr));
}

// FF_FAIL is the only value read as failure; any other answer is taken as the count.
std::optional<uint32_t> PluginHost::NumParameters() const {
    const uint32_t n = Low32(Call(FF_GET_NUM_PARAMETERS, MixedFromUInt(0), nullptr));
    if (n == FF_FAIL) return std::nullopt;
    return n;
}

std::optional<std::string> PluginHost::ParameterName(uint32_t index) const {
    return StringResult(Call(FF_GET_PARAMETER_NAME, MixedFromUInt(index), nullptr));
}

// A float default comes back as float bits in the low 32 bits of the result.
std::optional<float> PluginHost::ParameterDefaultFloat(uint32_t index) const {
    const FFMixed r = Call(FF_GET_PARAMETER_DEFAULT, MixedFromUInt(index), nullptr);
    if (Low32(r) == FF_FAIL) return std::nullopt;
    return FloatFromMixed(r);
}

// Text and file defaults come back as a char pointer instead of float bits.
std::optional<std::string> PluginHost::ParameterDefaultText(uint32_t index) const {
    return StringResult(Call(FF_GET_PARAMETER_DEFAULT, MixedFromUInt(index), nullptr));
}

uint32_t PluginHost::ParameterType(uint32_t index) const {
    return Low32(Call(FF_GET_PARAMETER_TYPE, MixedFromUInt(index), nullptr));
}

// Presets the range to 0 to 1 before asking; the range is only returned when the plug-in answers
// FF_SUCCESS.
std::optional<RangeStruct> PluginHost::ParameterRange(uint32_t index) const {
    GetRangeStruct query{};
    query.parameterNumber = index;
    query.range = {0.0f, 1.0f};
    if (Low32(Call(FF_GET_RANGE, MixedFromPointer(&query), nullptr)) != FF_SUCCESS) return std::nullopt;
    return query.range;
}

// Element calls pass the instance, unlike the other parameter queries, which pass none.
std::optional<uint32_t> PluginHost::NumParameterElements(uint32_t index, FFInstanceID instance) const {
    const uint32_t n = Low32(Call(FF_GET_NUM_PARAMETER_ELEMENTS, MixedFromUInt(index), instance));
    if (n == FF_FAIL) return std::nullopt;
    return n;
}

std::optional<std::string> PluginHost::ParameterElementName(uint32_t index, uint32_t element,
                                                            FFInstanceID instance) const {
    GetParameterElementNameStruct query{index, element};
    return StringResult(Call(FF_GET_PARAMETER_ELEMENT_NAME, MixedFromPointer(&query), instance));
}

std::optional<float> PluginHost::ParameterElementValue(uint32_t index, uint32_t element,
                                                       FFInstanceID instance) const {
    GetParameterElementValueStruct query{index, element};
    const FFMixed r = Call(FF_GET_PARAMETER_ELEMENT_VALUE, MixedFromPointer(&query), instance);
    if (Low32(r) == FF_FAIL) return std::nullopt;
    return FloatFromMixed(r);
}

// FF_FAIL is reported as zero extensions, so QueryParameter's loop simply does nothing.
uint32_t PluginHost::NumFileExtensions(uint32_t index) const {
    const uint32_t n = Low32(Call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, MixedFromUInt(index), nullptr));
    return n == FF_FAIL ? 0 : n;
}

std::optional<std::string> PluginHost::FileExtension(uint32_t index, uint32_t extension) const {
    GetFileParameterExtensionStruct query{index, extension};
    return StringResult(Call(FF_GET_FILE_PARAMETER_EXTENSION, MixedFromPointer(&query), nullptr));
}

// The zero-filled buffer and a limit one below its size leave at least one NUL after whatever the
// plug-in writes, so at most 1023 characters come back.
std::optional<std::string> PluginHost::GetString(uint32_t code, uint32_t index, FFInstanceID instance) const {
    // The plug-in writes at most maxToWrite bytes and no terminator.
    char buffer[1024] = {};
    GetStringStruct query{};
    query.parameterNumber = index;
    query.stringBuffer.address = buffer;
    query.stringBuffer.maxToWrite = sizeof buffer - 1;
    if (Low32(Call(code, MixedFromPointer(&query), instance)) != FF_SUCCESS) return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> PluginHost::ParameterGroup(uint32_t index) const {
    return GetString(FF_GET_PARAM_GROUP, index, nullptr);
}

std::optional<std::string> PluginHost::ParameterDisplayName(uint32_t index, FFInstanceID instance) const {
    return GetString(FF_GET_PARAM_DISPLAY_NAME, index, instance);
}

// Asks in a fixed order: name, type, a text or float default, a range for non-text types, elements
// for options, extensions for files, then group and display name. A failed query falls back to an
// empty string, 0 or the element index instead of failing the whole parameter.
ParamInfo PluginHost::QueryParameter(uint32_t index, FFInstanceID instance) const {
    ParamInfo p;
    p.index = index;
    p.name = ParameterName(index).value_or("");
    p.type = ParameterType(index);
    // This flag decides how ParseParamValue treats the parameter and which default query is made.
    p.isText = p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE;
    if (p.isText)
        p.defaultText = ParameterDefaultText(index).value_or("");
    else
        p.defaultValue = ParameterDefaultFloat(index).value_or(0.0f);
    if (!p.isText) {
        if (auto range = ParameterRange(index)) {
            p.hasRange = true;
            p.rangeMin = range->min;
            p.rangeMax = range->max;
        }
    }
    if (p.type == FF_TYPE_OPTION) {
        const uint32_t n = NumParameterElements(index, instance).value_or(0);
        for (uint32_t e = 0; e < n; ++e) {
            p.elementNames.push_back(ParameterElementName(index, e, instance).value_or(""));
            // A missing element value falls back to the element's index, the same fallback
            // ParseParamValue uses for labels.
            p.elementValues.push_back(ParameterElementValue(index, e, instance).value_or(static_cast<float>(e)));
        }
    }
    if (p.type == FF_TYPE_FILE) {
        const uint32_t n = NumFileExtensions(index);
        for (uint32_t e = 0; e < n; ++e)
            if (auto ext = FileExtension(index, e)) p.fileExtensions.push_back(*ext);
    }
    p.group = ParameterGroup(index).value_or("");
    p.displayName = ParameterDisplayName(index, instance).value_or("");
    return p;
}

// A failing parameter count gives an empty list.
std::vector<ParamInfo> PluginHost::QueryParameters(FFInstanceID instance) const {
    std::vector<ParamInfo> params;
    const uint32_t n = NumParameters().value_or(0);
    for (uint32_t i = 0; i < n; ++i) params.push_back(QueryParameter(i, instance));
    return params;
}

// Failure pointers are turned into nullptr, so callers only test for null.
FFInstanceID PluginHost::Instantiate(const FFGLViewportStruct& viewport) const {
    FFGLViewportStruct copy = viewport;
    const FFMixed r = Call(FF_INSTANTIATE_GL, MixedFromPointer(&copy), nullptr);
    return IsFailurePointer(r.PointerValue) ? nullptr : r.PointerValue;
}

bool PluginHost::Deinstantiate(FFInstanceID instance) const {
    return Low32(Call(FF_DEINSTANTIATE_GL, MixedFromUInt(0), instance)) == FF_SUCCESS;
}

// The new value travels as float bits in NewParameterValue, inside a struct passed by pointer.
bool PluginHost::SetParamFloat(FFInstanceID instance, uint32_t index, float value) const {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    s.NewParameterValue = MixedFromFloat(value);
    return Low32(Call(FF_SET_PARAMETER, MixedFromPointer(&s), instance)) == FF_SUCCESS;
}

// The text is passed by pointer, so it must stay valid at least until plugMain returns.
bool PluginHost::SetParamText(FFInstanceID instance, uint32_t index, const char* text) const {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    s.NewParameterValue = MixedFromPointer(text);
    return Low32(Call(FF_SET_PARAMETER, MixedFromPointer(&s), instance)) == FF_SUCCESS;
}

// The float comes back as bits in the low 32 bits; FF_FAIL there counts as failure.
std::optional<float> PluginHost::GetParamFloat(FFInstanceID instance, uint32_t index) const {
    const FFMixed r = Call(FF_GET_PARAMETER, MixedFromUInt(index), instance);
    if (Low32(r) == FF_FAIL) return std::nullopt;
    return FloatFromMixed(r);
}

std::optional<std::string> PluginHost::GetParamText(FFInstanceID instance, uint32_t index) const {
    return StringResult(Call(FF_GET_PARAMETER, MixedFromUInt(index), instance));
}

std::optional<std::string> PluginHost::GetParamDisplay(FFInstanceID instance, uint32_t index) const {
    return StringResult(Call(FF_GET_PARAMETER_DISPLAY, MixedFromUInt(index), instance));
}

uint32_t PluginHost::GetInputStatus(FFInstanceID instance, uint32_t channel) const {
    return Low32(Call(FF_GET_INPUT_STATUS, MixedFromUInt(channel), instance));
}

// FF_SET_TIME takes a pointer to a double, so the time is placed in a local that lives through the
// call.
bool PluginHost::SetTime(FFInstanceID instance, double seconds) const {
    double t = seconds;
    return Low32(Call(FF_SET_TIME, MixedFromPointer(&t), instance)) == FF_SUCCESS;
}

// Tempo and bar phase travel together in one struct passed by pointer.
bool PluginHost::SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const {
    SetBeatinfoStruct s{bpm, barPhase};
    return Low32(Call(FF_SET_BEATINFO, MixedFromPointer(&s), instance)) == FF_SUCCESS;
}

bool PluginHost::Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) const {
    FFGLViewportStruct copy = viewport;
    return Low32(Call(FF_RESIZE, MixedFromPointer(&copy), instance)) == FF_SUCCESS;
}

// Turns one optional input into the array form: a null input means no inputs and a null array;
// otherwise a copy of the struct is passed through a one-element pointer array.
bool PluginHost::Process(FFInstanceID instance, const FFGLTextureStruct* input, uint32_t hostFbo) const {
    FFGLTextureStruct copy{};
    FFGLTextureStruct* inputs[1] = {&copy};
    if (input) copy = *input;
    return ProcessInputs(instance, input ? inputs : nullptr, input ? 1u : 0u, hostFbo);
}

// Inputs, their count and hostFbo are handed over as given; success is FF_SUCCESS in the low 32
// bits.
bool PluginHost::ProcessInputs(FFInstanceID instance, FFGLTextureStruct** inputs, uint32_t count,
                               uint32_t hostFbo) const {
    ProcessOpenGLStruct s{};
    s.numInputTextures = count;
    s.inputTextures = inputs;
    s.HostFBO = hostFbo;
    return Low32(Call(FF_PROCESS_OPENGL, MixedFromPointer(&s), instance)) == FF_SUCCESS;
}

// Returns a copy taken under the mutex, so messages logged afterwards do not show up in it.
std::vector<std::string> PluginHost::LogMessages() {
    std::lock_guard<std::mutex> lock(LogMutex());
    return LogStore();
}

// Empties the shared store under the same mutex the log callback takes.
void PluginHost::ClearLogMessages() {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogStore().clear();
}

}  // namespace hostkit
