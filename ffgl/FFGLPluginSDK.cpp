// FFGLPluginSDK.cpp - plugMain: the FFGL 2.x entry point and its dispatch.
//
// Everything the host passes is untrusted: NULL struct pointers, indices out
// of range, unknown or already destroyed instance handles and NULL texts all
// answer failure (or an empty text) instead of crashing. Instance handles are
// checked against the set of live instances. Metadata (names, types,
// defaults, ranges, elements, groups, display names) comes from the probe
// instance, created on first need and destroyed by DEINITIALISE. Exceptions
// never cross the boundary. Strings handed back are owned by the parameters
// or the instance and stay valid after the call.
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "FFGLABI.h"
#include "FFGLGL.h"
#include "FFGLPlugin.h"
#include "FFGLPluginInfo.h"
#include "Platform.h"

namespace {

std::mutex g_mutex;  // guards the probe and the live-instance set
// Metadata instance: made by Probe on first need and deleted and nulled by FF_DEINITIALISE, so the
// next metadata query builds a fresh one.
CFFGLPlugin* g_probe = nullptr;
// A function-local static is constructed on its first call, so the set exists whenever a handle is
// checked, whatever the order of static initialisation.
std::unordered_set<CFFGLPlugin*>& LiveInstances() {
    static std::unordered_set<CFFGLPlugin*> live;
    return live;
}
PFNLog g_hostLog = nullptr;

// Packs a 32-bit answer into the union: PointerValue is written first, so bytes outside the 32-bit
// field stay zero and a host reading the whole value sees the plain number.
FFMixed Number(FFUInt32 value) {
    FFMixed m;
    m.PointerValue = nullptr;  // zero the upper half
    m.UIntValue = value;
    return m;
}

FFMixed Pointer(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}

// Float answers travel as their raw bit pattern (1.0f becomes 0x3F800000); memcpy moves the four
// bytes without breaking aliasing rules.
FFMixed FloatBits(float f) {
    FFUInt32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return Number(bits);
}

// Inverse of FloatBits, used for the float values FF_SET_PARAMETER carries.
float BitsToFloat(FFUInt32 bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

const FFMixed kFail = Number(FF_FAIL);

// Answers nullptr when no record or factory is registered, when the factory answers anything but
// FF_SUCCESS (any instance it wrote is deleted), or when it throws (nothing is deleted, the
// factory keeping its own allocation).
CFFGLPlugin* CreateWithFactory() {
    const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
    if (!info || !info->GetFactory()) return nullptr;
    CFFGLPlugin* instance = nullptr;
    try {
        if (info->GetFactory()(&instance) != FF_SUCCESS) {
            delete instance;
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
    return instance;
}

// Creation happens under the lock, so two threads asking at once make only one probe; a failed
// creation leaves g_probe null and the next call tries again.
CFFGLPlugin* Probe() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_probe) g_probe = CreateWithFactory();
    return g_probe;
}

// The live instance behind a handle, or nullptr.
CFFGLPlugin* Instance(FFInstanceID id) {
    // The handle is only compared against the live set and never dereferenced first, so a stale or
    // foreign handle answers nullptr.
    if (!id) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    CFFGLPlugin* p = static_cast<CFFGLPlugin*>(id);
    return LiveInstances().count(p) ? p : nullptr;
}

// Instance when the handle names one, else the probe.
CFFGLPlugin* InstanceOrProbe(FFInstanceID id) {
    if (CFFGLPlugin* p = Instance(id)) return p;
    return Probe();
}

// Answers nullptr when no probe could be made, else whatever GetParamAt answers for the index.
ffglqs::Param* ProbeParam(FFUInt32 index) {
    CFFGLPlugin* probe = Probe();
    return probe ? probe->GetParamAt(index) : nullptr;
}

// Copies without a terminator, as the host expects (it zeroes its buffer).
FFMixed WriteHostString(const GetStringStruct* s, const std::string& text) {
    // Fails on a missing struct or buffer or a zero size, then copies at most maxToWrite bytes:
    // "Brightness" (10 chars) into maxToWrite 4 writes "Brig".
    if (!s || !s->stringBuffer.address || s->stringBuffer.maxToWrite == 0) return kFail;
    size_t n = text.size() < s->stringBuffer.maxToWrite ? text.size() : s->stringBuffer.maxToWrite;
    std::memcpy(s->stringBuffer.address, text.data(), n);
    return Number(FF_SUCCESS);
}

FFMixed Instantiate(const FFGLViewportStruct* viewport) {
    // Instantiate answers a pointer, so failure is FF_FAIL's number carried in the pointer field.
    const FFMixed fail = Pointer(reinterpret_cast<void*>(static_cast<uintptr_t>(FF_FAIL)));
    if (!viewport) return fail;
    const FFGLViewportStruct vp = *viewport;  // the host's pointer dies with the call
    // The probe is needed first: its parameters supply the defaults the new instance starts from.
    CFFGLPlugin* probe = Probe();
    if (!probe) return fail;
    CFFGLPlugin* instance = CreateWithFactory();
    if (!instance) return fail;
    MarkLibraryInitialised();  // a host may instantiate again without initialising
    // Each parameter of the new instance is set to the probe's default through the same setters
    // the host uses, text for textual ones and a float otherwise; any refusal deletes the
    // half-built instance.
    for (size_t i = 0; i < probe->GetNumParams(); ++i) {
        const ffglqs::Param* p = probe->GetParamAt(i);
        const FFUInt32 index = static_cast<FFUInt32>(i);
        FFResult r = p->IsTextual()
                         ? instance->SetTextParameter(index, static_cast<const ffglqs::ParamText*>(p)->GetDefaultText().c_str())
                         : instance->SetFloatParameter(index, p->GetDefault());
        if (r != FF_SUCCESS) {
            delete instance;
            return fail;
        }
    }
    // Without a current context a load would latch a permanent failure.
    if (!platform::CurrentGLContext() || !ffglex::LoadGLFunctionsOnce()) {
        delete instance;
        return fail;
    }
    // DeInitGL runs before delete so GL objects made part-way through InitGL are released.
    if (instance->InitGL(&vp) != FF_SUCCESS) {
        instance->DeInitGL();
        delete instance;
        return fail;
    }
    // Insertion comes last, so a handle is never live before InitGL has succeeded.
    std::lock_guard<std::mutex> lock(g_mutex);
    LiveInstances().insert(instance);
    return Pointer(instance);
}

// The handle leaves the live set before teardown, so concurrent calls with it already see it as
// gone; a second deinstantiate of the same handle fails.
FFMixed Deinstantiate(FFInstanceID id) {
    CFFGLPlugin* instance = Instance(id);
    if (!instance) return kFail;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        LiveInstances().erase(instance);
    }
    instance->Disconnect();
    instance->DeInitGL();
    delete instance;
    return Number(FF_SUCCESS);
}

// Library-wide codes are answered here without needing a live instance; codes not handled here
// fall through to the instance switch below.
FFMixed Dispatch(FFUInt32 code, FFMixed input, FFInstanceID id) {
    switch (code) {
    case FF_GET_INFO: {
        const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
        return info ? Pointer(info->GetPluginInfo()) : Pointer(nullptr);
    }
    case FF_GET_EXTENDED_INFO: {
        const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
        return info ? Pointer(info->GetPluginExtendedInfo()) : Pointer(nullptr);
    }
    case FF_INITIALISE_V2:
        // Marks the library initialised even when no record is registered; the answer is then
        // FF_FAIL.
        MarkLibraryInitialised();
        return Number(GetRegisteredPluginInfo() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE: {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Only the probe is deleted; live instances stay valid, and the next metadata query
            // builds a new probe.
            delete g_probe;
            g_probe = nullptr;
        }
        // Library-wide threads end here, on the host's thread: never at
        // unload, where Windows holds its loader lock.
        RunLibraryDeinitialiseHooks();
        return Number(FF_SUCCESS);
    }
    case FF_GET_NUM_PARAMETERS: {
        CFFGLPlugin* probe = Probe();
        return probe ? Number(static_cast<FFUInt32>(probe->GetNumParams())) : kFail;
    }
    case FF_GET_PARAMETER_NAME: {
        ffglqs::Param* p = ProbeParam(input.UIntValue);
        // Null when no probe exists or the index is out of range, else the name string owned by
        // the parameter.
        return Pointer(p ? p->GetName().c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
        ffglqs::Param* p = ProbeParam(input.UIntValue);
        if (!p) return kFail;
        // Textual defaults come back as a pointer to the parameter's text, float defaults as bit
        // patterns.
        if (p->IsTextual()) return Pointer(static_cast<ffglqs::ParamText*>(p)->GetDefaultText().c_str());
        return FloatBits(p->GetDefault());
    }
    case FF_GET_PARAMETER_TYPE: {
        ffglqs::Param* p = ProbeParam(input.UIntValue);
        return p ? Number(p->GetType()) : kFail;
    }
    case FF_GET_PARAMETER_USAGE: {
        CFFGLPlugin* probe = Probe();
        // The index is checked first so GetParameterUsage is only asked about an existing
        // parameter.
        if (!probe || !probe->GetParamAt(input.UIntValue)) return kFail;
        return Number(probe->GetParameterUsage(input.UIntValue));
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        // Element queries use the live instance when the handle names one, else the probe.
        CFFGLPlugin* p = InstanceOrProbe(id);
        ffglqs::Param* param = p ? p->GetParamAt(input.UIntValue) : nullptr;
        return param ? Number(static_cast<FFUInt32>(param->GetElementCount())) : kFail;
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
        auto* s = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
        CFFGLPlugin* p = InstanceOrProbe(id);
        // s is checked before ParameterNumber is read, and ElementNumber is read only once a
        // parameter was found.
        ffglqs::Param* param = s && p ? p->GetParamAt(s->ParameterNumber) : nullptr;
        const std::string* name = param ? param->GetElementName(s->ElementNumber) : nullptr;
        return Pointer(name ? name->c_str() : nullptr);
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        auto* s = static_cast<const GetParameterElementValueStruct*>(input.PointerValue);
        CFFGLPlugin* p = InstanceOrProbe(id);
        ffglqs::Param* param = s && p ? p->GetParamAt(s->ParameterNumber) : nullptr;
        float value = 0.0f;
        // Fails when the parameter is missing or does not answer for the element index.
        if (!param || !param->GetElementValue(s->ElementNumber, &value)) return kFail;
        return FloatBits(value);
    }
    case FF_GET_RANGE: {
        auto* s = static_cast<GetRangeStruct*>(input.PointerValue);
        if (!s) return kFail;
        ffglqs::Param* p = ProbeParam(s->parameterNumber);
        // An unknown parameter still answers success, with the range 0 to 1.
        s->range = p ? p->GetRange() : RangeStruct{0.0f, 1.0f};
        return Number(FF_SUCCESS);
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: {
        ffglqs::Param* p = ProbeParam(input.UIntValue);
        // An unknown parameter reports zero extensions rather than failure.
        return Number(p ? static_cast<FFUInt32>(p->GetExtensionCount()) : 0);
    }
    case FF_GET_FILE_PARAMETER_EXTENSION: {
        auto* s = static_cast<const GetFileParameterExtensionStruct*>(input.PointerValue);
        ffglqs::Param* p = s ? ProbeParam(s->ParameterNumber) : nullptr;
        const std::string* ext = p ? p->GetExtension(s->ExtensionNumber) : nullptr;
        return Pointer(ext ? ext->c_str() : nullptr);
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        CFFGLPlugin* p = InstanceOrProbe(id);
        // Every existing parameter is reported visible; only a missing one fails.
        return p && p->GetParamAt(input.UIntValue) ? Number(FF_TRUE) : kFail;
    }
    case FF_GET_NUM_ELEMENT_SEPARATORS:
        // No element separators are ever reported, so asking for a separator index always fails.
        return Number(0);
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
        return kFail;
    case FF_GET_PARAM_GROUP: {
        auto* s = static_cast<const GetStringStruct*>(input.PointerValue);
        ffglqs::Param* p = s ? ProbeParam(s->parameterNumber) : nullptr;
        // The group text is copied into the host's buffer without a terminator.
        return p ? WriteHostString(s, p->GetGroup()) : kFail;
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
        // Display names are fixed at construction, so the probe can answer
        // before any instance exists.
        auto* s = static_cast<const GetStringStruct*>(input.PointerValue);
        CFFGLPlugin* p = InstanceOrProbe(id);
        ffglqs::Param* param = s && p ? p->GetParamAt(s->parameterNumber) : nullptr;
        return param ? WriteHostString(s, param->GetDisplayName()) : kFail;
    }
    case FF_GET_PLUGIN_CAPS: {
        CFFGLPlugin* probe = Probe();
        if (!probe) return kFail;
        // Setting time is always supported, input frame counts come from the probe, and every
        // other capability answers false.
        switch (input.UIntValue) {
        case FF_CAP_SET_TIME: return Number(FF_TRUE);
        case FF_CAP_MINIMUM_INPUT_FRAMES: return Number(probe->GetMinInputs());
        case FF_CAP_MAXIMUM_INPUT_FRAMES: return Number(probe->GetMaxInputs());
        default: return Number(FF_FALSE);
        }
    }
    case FF_GET_PLUGIN_SHORT_NAME:
        // No short name is offered; the host gets a null pointer.
        return Pointer(nullptr);
    case FF_GET_THUMBNAIL: {
        // Width and height are zeroed when a struct is given, and the request still fails: no
        // thumbnail exists.
        if (auto* s = static_cast<GetThumbnailStruct*>(input.PointerValue)) s->width = s->height = 0;
        return kFail;
    }
    case FF_INSTANTIATE_GL:
        return Instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    case FF_DEINSTANTIATE_GL:
        return Deinstantiate(id);
    default:
        break;
    }

    // Instance codes.
    CFFGLPlugin* instance = Instance(id);
    // With no live instance, FF_GET_PARAMETER_DISPLAY fails in pointer form and every other
    // instance code with kFail.
    if (!instance) return code == FF_GET_PARAMETER_DISPLAY ? Pointer(reinterpret_cast<void*>(static_cast<uintptr_t>(FF_FAIL))) : kFail;
    switch (code) {
    case FF_GET_PARAMETER_DISPLAY: {
        const char* text = instance->GetParameterDisplay(input.UIntValue);
        // A null display text becomes FF_FAIL in pointer form, matching the failure above.
        return text ? Pointer(text) : Pointer(reinterpret_cast<void*>(static_cast<uintptr_t>(FF_FAIL)));
    }
    case FF_SET_PARAMETER: {
        auto* s = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (!s) return kFail;
        ffglqs::Param* p = instance->GetParamAt(s->ParameterNumber);
        if (!p) return kFail;
        // Textual parameters take the new value as a C string pointer, float ones as a bit
        // pattern.
        if (p->IsTextual())
            return Number(instance->SetTextParameter(s->ParameterNumber,
                                                     static_cast<const char*>(s->NewParameterValue.PointerValue)));
        return Number(instance->SetFloatParameter(s->ParameterNumber, BitsToFloat(s->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
        ffglqs::Param* p = instance->GetParamAt(input.UIntValue);
        if (!p) return kFail;
        // Textual values come back as a pointer owned by the instance, floats as bits.
        if (p->IsTextual()) return Pointer(instance->GetTextParameter(input.UIntValue));
        return FloatBits(instance->GetFloatParameter(input.UIntValue));
    }
    case FF_GET_INPUT_STATUS:
        return Number(instance->GetInputStatus(input.UIntValue));
    case FF_PROCESS_OPENGL: {
        auto* gl = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
        if (!gl) return kFail;
        // Any result other than FF_SUCCESS collapses to FF_FAIL.
        return Number(instance->ProcessOpenGL(gl) == FF_SUCCESS ? FF_SUCCESS : FF_FAIL);
    }
    case FF_SET_TIME: {
        auto* t = static_cast<const double*>(input.PointerValue);
        // The time arrives as a pointer to a double; a null pointer fails.
        return t ? Number(instance->SetTime(*t)) : kFail;
    }
    case FF_CONNECT:
        return Number(instance->Connect());
    case FF_DISCONNECT:
        return Number(instance->Disconnect());
    case FF_RESIZE:
        return Number(instance->Resize(static_cast<const FFGLViewportStruct*>(input.PointerValue)));
    case FF_SET_BEATINFO: {
        auto* b = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        if (!b) return kFail;
        instance->SetBeatInfo(b->bpm, b->barPhase);
        return Number(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
        auto* h = static_cast<const SetHostinfoStruct*>(input.PointerValue);
        if (!h) return kFail;
        instance->SetHostInfo(h->name, h->version);
        return Number(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE:
        instance->SetSampleRate(input.UIntValue);
        return Number(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS: {
        auto* e = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!e) return kFail;
        e->numEvents = 0;  // this plug-in never changes its parameters by itself
        return Number(FF_SUCCESS);
    }
    // No buffer parameters; top-left orientation is not supported.
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_ENABLE_PLUGIN_CAP:
    default:
        return kFail;
    }
}

}  // namespace

// Every exception escaping Dispatch becomes FF_FAIL in number form, even for codes that normally
// answer a pointer.
FFGL_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
    try {
        return Dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return Number(FF_FAIL);
    }
}

// Stores the host's log callback, replacing any earlier one.
FFGL_EXPORT void SetLogCallback(PFNLog logCallback) { g_hostLog = logCallback; }
