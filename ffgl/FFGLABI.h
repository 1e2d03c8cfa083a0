// FFGLABI.h - the FFGL 2.x binary interface as plain declarations.
//
// What crosses plugMain: function codes, return codes, parameter type codes,
// capability codes and the structs the host and the plug-in hand each other.
// Everything here is layout, nothing here is behaviour; the dispatch lives in
// FFGLPluginSDK.cpp. Layouts are fixed for 64-bit processes (Resolume 7 is
// 64-bit only) and checked with static_assert at the bottom of this file.
//
// Glossary
//   FFMixed     8-byte union passed and returned by value: a u32 (codes,
//               indices, float bit patterns) or a pointer. Numbers live in the
//               low 32 bits only; writers zero the whole union first.
//   instance    the opaque handle code 18 returns; every "I" code takes it.
//   host FBO    the framebuffer the host has bound when it calls code 17.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

typedef uint32_t FFUInt32;
typedef uint32_t FFResult;
typedef void* FFInstanceID;

typedef union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
} FFMixed;

// Function codes. Retired numbers stay listed so they are never reused.
enum FFFunctionCode : FFUInt32 {
    FF_GET_INFO = 0,
    FF_INITIALISE_RETIRED = 1,
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME_RETIRED = 3,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE_RETIRED = 11,
    FF_DEINSTANTIATE_RETIRED = 12,
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESSFRAMECOPY_RETIRED = 14,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    // 24..30 unused by FFGL 2
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAM_GROUP = 50,
    FF_GET_PARAM_DISPLAY_NAME = 51,
};

static const FFResult FF_SUCCESS = 0;
static const FFResult FF_FAIL = 0xFFFFFFFFu;
static const FFUInt32 FF_TRUE = 1;
static const FFUInt32 FF_FALSE = 0;
static const FFUInt32 FF_INPUT_INUSE = 1;
static const FFUInt32 FF_INPUT_NOTINUSE = 0;

// Parameter type codes.
enum FFParamType : FFUInt32 {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

// Capability codes (code 10). Retired: 0, 1, 2, 3, 4, 15.
enum FFCapability : FFUInt32 {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

enum FFPluginType : FFUInt32 { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];  // not NUL-terminated
    char PluginName[16];     // not NUL-terminated when 16 characters long
    FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
};

struct FFGLViewportStruct {
    FFUInt32 x, y, width, height;  // bottom-left origin
};

struct FFGLTextureStruct {
    FFUInt32 Width, Height;                  // the picture
    FFUInt32 HardwareWidth, HardwareHeight;  // the allocated texture
    FFUInt32 Handle;                         // GL_TEXTURE_2D name
};

struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    FFGLTextureStruct** inputTextures;  // entries may be NULL
    FFUInt32 HostFBO;
};

struct StringBufferStruct {
    char* address;
    FFUInt32 maxToWrite;  // excludes the terminator; no terminator is written
};

struct GetStringStruct {
    FFUInt32 parameterNumber;
    StringBufferStruct stringBuffer;
};

struct GetParameterElementNameStruct { FFUInt32 ParameterNumber, ElementNumber; };
struct GetParameterElementValueStruct { FFUInt32 ParameterNumber, ElementNumber; };
struct GetSeparatorElementIndexStruct { FFUInt32 ParameterNumber, SeparatorIndex; };
struct GetFileParameterExtensionStruct { FFUInt32 ParameterNumber, ExtensionNumber; };

struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct { float bpm; float barPhase; };
struct SetHostinfoStruct { const char* name; const char* version; };

struct RangeStruct { float min, max; };
struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

struct GetThumbnailStruct {
    FFUInt32 width, height;
    void* rgbaPixelBuffer;
};

struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    uint64_t eventFlags;
};
struct GetParamEventsStruct {
    FFUInt32 numEvents;
    ParamEventStruct* events;
};

// The plug-in entry point and the optional log hook.
typedef FFMixed (*FF_Main_FuncPtr)(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);
typedef void (*PFNLog)(const char* message);

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FFMixed) == 8, "FFMixed is 8 bytes");
static_assert(sizeof(PluginInfoStruct) == 32, "PluginInfoStruct");
static_assert(offsetof(PluginInfoStruct, PluginUniqueID) == 8, "PluginInfoStruct.PluginUniqueID");
static_assert(offsetof(PluginInfoStruct, PluginName) == 12, "PluginInfoStruct.PluginName");
static_assert(offsetof(PluginInfoStruct, PluginType) == 28, "PluginInfoStruct.PluginType");
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "PluginExtendedInfoStruct");
static_assert(offsetof(PluginExtendedInfoStruct, Description) == 8, "Description");
static_assert(offsetof(PluginExtendedInfoStruct, About) == 16, "About");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataSize) == 24, "ExtendedDataSize");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32, "ExtendedDataBlock");
static_assert(sizeof(SetParameterStruct) == 16, "SetParameterStruct");
static_assert(offsetof(SetParameterStruct, NewParameterValue) == 8, "NewParameterValue");
static_assert(sizeof(FFGLViewportStruct) == 16, "FFGLViewportStruct");
static_assert(sizeof(FFGLTextureStruct) == 20, "FFGLTextureStruct");
static_assert(offsetof(FFGLTextureStruct, Handle) == 16, "FFGLTextureStruct.Handle");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "ProcessOpenGLStruct");
static_assert(offsetof(ProcessOpenGLStruct, inputTextures) == 8, "inputTextures");
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16, "HostFBO");
static_assert(sizeof(StringBufferStruct) == 16, "StringBufferStruct");
static_assert(offsetof(StringBufferStruct, maxToWrite) == 8, "maxToWrite");
static_assert(sizeof(GetStringStruct) == 24, "GetStringStruct");
static_assert(offsetof(GetStringStruct, stringBuffer) == 8, "stringBuffer");
static_assert(sizeof(GetParameterElementNameStruct) == 8, "element name struct");
static_assert(sizeof(GetFileParameterExtensionStruct) == 8, "file extension struct");
static_assert(sizeof(SetParameterElementValueStruct) == 16, "SetParameterElementValueStruct");
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8, "element value");
static_assert(sizeof(SetBeatinfoStruct) == 8, "SetBeatinfoStruct");
static_assert(sizeof(SetHostinfoStruct) == 16, "SetHostinfoStruct");
static_assert(sizeof(GetRangeStruct) == 12, "GetRangeStruct");
static_assert(offsetof(GetRangeStruct, range) == 4, "GetRangeStruct.range");
static_assert(sizeof(GetThumbnailStruct) == 16, "GetThumbnailStruct");
static_assert(offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8, "rgbaPixelBuffer");
static_assert(sizeof(ParamEventStruct) == 16, "ParamEventStruct");
static_assert(offsetof(ParamEventStruct, eventFlags) == 8, "eventFlags");
static_assert(sizeof(GetParamEventsStruct) == 16, "GetParamEventsStruct");
static_assert(offsetof(GetParamEventsStruct, events) == 8, "events");
#endif
