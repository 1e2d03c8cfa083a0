// EntryTest.cpp - what a host sees through plugMain before and around
// instances: information, parameter metadata from the probe, and answers to
// malformed or hostile calls.
#include <cstring>
#include <string>

#include "TestPlugin.h"

using namespace testplug;

namespace {

// Added to kEffectParams when the parameter count is checked before any instance exists.
constexpr unsigned kFrameworkParams = 11;

// Queries a display name or group into a local buffer and returns its text, passing the call's
// result code back through `result`.
std::string GroupOrDisplayName(FFUInt32 code, FFUInt32 index, FFUInt32 maxToWrite, FFResult* result) {
    char buffer[64];
    // The host side writes at most maxToWrite bytes and no terminator, so the zero fill ends the
    // string. maxToWrite up to 63 keeps the last byte zero.
    std::memset(buffer, 0, sizeof(buffer));
    GetStringStruct s{};
    s.parameterNumber = index;
    s.stringBuffer.address = buffer;
    s.stringBuffer.maxToWrite = maxToWrite;
    *result = CallPtr(code, &s).UIntValue;
    return buffer;
}

}  // namespace

TEST(Entry, InformationRecordsMatchTheRegistration) {
    // The unique ID is read as exactly 4 characters, and the name is bounded by strnlen to 16,
    // because neither field is checked for a terminator.
    auto* info = static_cast<const PluginInfoStruct*>(Call(FF_GET_INFO, 0).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "TST1");
    EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, 16)), "Framework Tests");
    EXPECT_EQ(info->PluginType, 0u);
    auto* ext = static_cast<const PluginExtendedInfoStruct*>(Call(FF_GET_EXTENDED_INFO, 0).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(Call(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
}

TEST(Entry, ParameterCountComesFromTheProbeBeforeAnyInstance) {
    // Deinitialising first makes the count below be answered without a probe.
    ASSERT_EQ(Call(FF_DEINITIALISE, 0).UIntValue, FF_SUCCESS);  // no probe now
    EXPECT_EQ(Call(FF_GET_NUM_PARAMETERS, 0).UIntValue, kEffectParams + kFrameworkParams);
}

TEST(Entry, CapabilitiesOfAOneInputEffect) {
    // Besides the three supported caps, the top-left orientation cap and arbitrary numbers (0, 4,
    // 15, 12345) must all answer 0.
    struct Case { FFUInt32 cap, expected; } cases[] = {
        {FF_CAP_SET_TIME, 1}, {FF_CAP_MINIMUM_INPUT_FRAMES, 1}, {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
        {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0}, {0, 0}, {4, 0}, {15, 0}, {12345, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(FF_GET_PLUGIN_CAPS, c.cap).UIntValue, c.expected) << "cap " << c.cap;
}

TEST(Entry, ParameterMetadataInRegistrationOrder) {
    struct Expected {
        const char* name;
        const char* display;
        FFUInt32 type;
        float def, min, max;
        FFUInt32 elements;
    };
    const Expected table[] = {
        {"Gain", "Gain", FF_TYPE_STANDARD, 2.0f, 0.0f, 4.0f, 1},
        {"Mode", "Mode", FF_TYPE_OPTION, 1.0f, 0.0f, 1.0f, 3},
        {"Label", "Label", FF_TYPE_TEXT, 0.0f, 0.0f, 1.0f, 1},
        {"Image", "Image", FF_TYPE_FILE, 0.0f, 0.0f, 1.0f, 0},
        {"Studio_3D", "Studio 3D", FF_TYPE_STANDARD, 0.0f, 0.0f, 1.0f, 1},
        {"Debris", "Debris", FF_TYPE_STANDARD, 0.35f, 0.0f, 1.0f, 1},
        {"Collide", "Collide", FF_TYPE_STANDARD, 1.0f, 0.0f, 1.0f, 1},
        {"Ground", "Ground", FF_TYPE_STANDARD, 1.0f, 0.0f, 1.0f, 1},
        {"Material", "Material", FF_TYPE_OPTION, 0.0f, 0.0f, 1.0f, 12},
        {"Edge_Smooth", "Edge Smooth", FF_TYPE_STANDARD, 0.8f, 0.0f, 1.0f, 1},
        {"Inertia", "Inertia", FF_TYPE_STANDARD, 1.0f, 0.0f, 2.0f, 1},
        {"Scope", "Scope", FF_TYPE_OPTION, 1.0f, 0.0f, 1.0f, 2},
        {"Mask_Source", "Mask Source", FF_TYPE_OPTION, 0.0f, 0.0f, 1.0f, 3},
        {"Luma_Key", "Luma Key", FF_TYPE_STANDARD, 0.12f, 0.0f, 1.0f, 1},
        {"Render_Scale", "Render Scale", FF_TYPE_OPTION, 0.0f, 0.0f, 1.0f, 4},
    };
    // The table lists every parameter in registration order, 15 rows, so the index i is also the
    // parameter number.
    ASSERT_EQ(Call(FF_GET_NUM_PARAMETERS, 0).UIntValue, sizeof(table) / sizeof(table[0]));
    for (FFUInt32 i = 0; i < sizeof(table) / sizeof(table[0]); ++i) {
        const Expected& e = table[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, i).PointerValue), e.name);
        EXPECT_EQ(Call(FF_GET_PARAMETER_TYPE, i).UIntValue, e.type);
        EXPECT_EQ(Call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue, e.elements);
        EXPECT_EQ(Call(FF_GET_PARAMETER_VISIBILITY, i).UIntValue, 1u);
        EXPECT_EQ(Call(FF_GET_PARAMETER_USAGE, i).UIntValue, 0u);
        GetRangeStruct range{};
        range.parameterNumber = i;
        ASSERT_EQ(CallPtr(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
        EXPECT_FLOAT_EQ(range.range.min, e.min);
        EXPECT_FLOAT_EQ(range.range.max, e.max);
        // Text and file defaults come back as string pointers: "Hi" for text and the empty string
        // for file. All other types give a float.
        if (e.type == FF_TYPE_TEXT || e.type == FF_TYPE_FILE) {
            const char* def = static_cast<const char*>(Call(FF_GET_PARAMETER_DEFAULT, i).PointerValue);
            ASSERT_NE(def, nullptr);
            EXPECT_STREQ(def, e.type == FF_TYPE_TEXT ? "Hi" : "");
        } else {
            EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER_DEFAULT, i)), e.def);
        }
        FFResult r;
        // The display name is the name with underscores shown as spaces ("Studio_3D" gives "Studio
        // 3D"), and every group is empty.
        EXPECT_EQ(GroupOrDisplayName(FF_GET_PARAM_DISPLAY_NAME, i, 63, &r), e.display);
        EXPECT_EQ(r, FF_SUCCESS);
        EXPECT_EQ(GroupOrDisplayName(FF_GET_PARAM_GROUP, i, 63, &r), "");
        EXPECT_EQ(r, FF_SUCCESS);
    }
}

TEST(Entry, OptionElementsFileExtensionsAndShortBuffers) {
    const char* labels[] = {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water",
                            "Viscous", "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
    const FFUInt32 material = ParamIndex("Material");
    // Material has 12 elements; each element's value is its index as a float.
    for (FFUInt32 e = 0; e < 12; ++e) {
        GetParameterElementNameStruct s{material, e};
        EXPECT_STREQ(static_cast<const char*>(CallPtr(FF_GET_PARAMETER_ELEMENT_NAME, &s).PointerValue), labels[e]);
        GetParameterElementValueStruct v{material, e};
        EXPECT_FLOAT_EQ(AsFloat(CallPtr(FF_GET_PARAMETER_ELEMENT_VALUE, &v)), static_cast<float>(e));
    }
    // Image has two extensions, and index 1 is "jpg"; a standard parameter like Gain has none.
    EXPECT_EQ(Call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, kImage).UIntValue, 2u);
    EXPECT_EQ(Call(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, kGain).UIntValue, 0u);
    GetFileParameterExtensionStruct x{kImage, 1};
    EXPECT_STREQ(static_cast<const char*>(CallPtr(FF_GET_FILE_PARAMETER_EXTENSION, &x).PointerValue), "jpg");

    // The host's buffer gets at most maxToWrite bytes and no terminator.
    FFResult r;
    // With maxToWrite 6, only the first six bytes of "Render Scale" arrive, and the zeroed buffer
    // terminates them.
    EXPECT_EQ(GroupOrDisplayName(FF_GET_PARAM_DISPLAY_NAME, ParamIndex("Render_Scale"), 6, &r), "Render");
    EXPECT_EQ(r, FF_SUCCESS);
}

TEST(Entry, ReturnedStringsStayValidAfterLaterCalls) {
    // Index 9 is Edge_Smooth in the registration table. Both pointers are kept across 15 further
    // name and default calls to show later answers do not overwrite earlier strings.
    const char* name = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, 9).PointerValue);
    const char* def = static_cast<const char*>(Call(FF_GET_PARAMETER_DEFAULT, kLabel).PointerValue);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(def, nullptr);
    for (FFUInt32 i = 0; i < 15; ++i) {
        Call(FF_GET_PARAMETER_NAME, i);
        Call(FF_GET_PARAMETER_DEFAULT, i);
    }
    EXPECT_STREQ(name, "Edge_Smooth");
    EXPECT_STREQ(def, "Hi");
}

// Calls a host could make with bad pointers, bad indices or no instance.
TEST(Entry, MalformedGlobalCallsFailWithoutCrashing) {
    char buffer[8] = {0};
    GetStringStruct noAddress{0, {nullptr, 8}};
    GetStringStruct zeroLength{0, {buffer, 0}};
    GetStringStruct badIndex{999, {buffer, 8}};
    // Parameter 1 is Mode with 3 elements, so element 3 is one past the end.
    GetParameterElementNameStruct badElement{1, 3};
    GetParameterElementNameStruct badParam{999, 0};
    // Image has 2 extensions, so index 2 is one past the end.
    GetFileParameterExtensionStruct badExtension{kImage, 2};
    // A 7×7 request with no buffer; the call must fail and zero both sizes.
    GetThumbnailStruct thumb{7, 7, nullptr};

    // pointerResult marks codes that answer with a pointer, checked by IsFailPointer, as opposed
    // to those that answer FF_FAIL as a value.
    struct Case { const char* what; FFUInt32 code; const void* ptr; FFUInt32 value; bool pointerResult; } cases[] = {
        {"name, bad index", FF_GET_PARAMETER_NAME, nullptr, 999, true},
        {"default, bad index", FF_GET_PARAMETER_DEFAULT, nullptr, 999, false},
        {"type, bad index", FF_GET_PARAMETER_TYPE, nullptr, 999, false},
        {"elements, bad index", FF_GET_NUM_PARAMETER_ELEMENTS, nullptr, 999, false},
        {"visibility, bad index", FF_GET_PARAMETER_VISIBILITY, nullptr, 999, false},
        {"usage, bad index", FF_GET_PARAMETER_USAGE, nullptr, 999, false},
        {"range, NULL", FF_GET_RANGE, nullptr, 0, false},
        {"group, NULL", FF_GET_PARAM_GROUP, nullptr, 0, false},
        {"group, NULL address", FF_GET_PARAM_GROUP, &noAddress, 0, false},
        {"group, zero length", FF_GET_PARAM_GROUP, &zeroLength, 0, false},
        {"group, bad index", FF_GET_PARAM_GROUP, &badIndex, 0, false},
        {"display name, NULL", FF_GET_PARAM_DISPLAY_NAME, nullptr, 0, false},
        {"display name, bad index", FF_GET_PARAM_DISPLAY_NAME, &badIndex, 0, false},
        {"element name, NULL", FF_GET_PARAMETER_ELEMENT_NAME, nullptr, 0, true},
        {"element name, bad element", FF_GET_PARAMETER_ELEMENT_NAME, &badElement, 0, true},
        {"element name, bad param", FF_GET_PARAMETER_ELEMENT_NAME, &badParam, 0, true},
        {"element value, NULL", FF_GET_PARAMETER_ELEMENT_VALUE, nullptr, 0, false},
        {"element value, bad element", FF_GET_PARAMETER_ELEMENT_VALUE, &badElement, 0, false},
        {"extension, NULL", FF_GET_FILE_PARAMETER_EXTENSION, nullptr, 0, true},
        {"extension, bad index", FF_GET_FILE_PARAMETER_EXTENSION, &badExtension, 0, true},
        {"separator index", FF_GET_SEPARATOR_ELEMENT_INDEX, nullptr, 0, false},
        {"thumbnail", FF_GET_THUMBNAIL, &thumb, 0, false},
        {"instantiate, NULL viewport", FF_INSTANTIATE_GL, nullptr, 0, true},
        {"deinstantiate, no instance", FF_DEINSTANTIATE_GL, nullptr, 0, false},
        {"display, no instance", FF_GET_PARAMETER_DISPLAY, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        // Cases without a pointer are sent through Call with their `value`.
        FFMixed r = c.ptr ? CallPtr(c.code, c.ptr) : Call(c.code, c.value);
        if (c.pointerResult)
            EXPECT_TRUE(IsFailPointer(r)) << c.what;
        else
            EXPECT_EQ(r.UIntValue, FF_FAIL) << c.what;
    }
    EXPECT_EQ(thumb.width, 0u);
    EXPECT_EQ(thumb.height, 0u);
    // A range query for an index that names no parameter answers [0, 1].
    GetRangeStruct range{999, {5.0f, 6.0f}};
    EXPECT_EQ(CallPtr(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
    EXPECT_FLOAT_EQ(range.range.min, 0.0f);
    EXPECT_FLOAT_EQ(range.range.max, 1.0f);
}

TEST(Entry, RetiredUnusedAndUnknownCodesFail) {
    // Each listed code, and the two out-of-range numbers, must answer FF_FAIL.
    const FFUInt32 codes[] = {1, 3, 11, 12, 14, 24, 25, 26, 27, 28, 29, 30, 37, 52, 53, 1000, 0xFFFFFFFFu};
    for (FFUInt32 code : codes) EXPECT_EQ(Call(code, 0).UIntValue, FF_FAIL) << "code " << code;
}

TEST(Entry, InstanceCodesWithoutALiveInstanceFail) {
    int notAnInstance = 0;
    // A null handle, the address of a local int and an arbitrary integer: none of them names a
    // live instance.
    const FFInstanceID handles[] = {nullptr, &notAnInstance, reinterpret_cast<FFInstanceID>(static_cast<uintptr_t>(0x1234))};
    double t = 1.0;
    SetBeatinfoStruct beat{120.0f, 0.5f};
    const FFUInt32 codes[] = {FF_SET_PARAMETER, FF_GET_PARAMETER, FF_PROCESS_OPENGL, FF_DEINSTANTIATE_GL,
                              FF_SET_TIME, FF_SET_BEATINFO, FF_RESIZE, FF_GET_INPUT_STATUS, FF_CONNECT,
                              FF_DISCONNECT, FF_SET_HOSTINFO, FF_SET_SAMPLERATE, FF_GET_PARAMETER_EVENTS,
                              FF_ENABLE_PLUGIN_CAP};
    for (FFInstanceID h : handles)
        for (FFUInt32 code : codes) {
            // FF_SET_TIME gets a pointer to a double and every other code gets the beat struct, so
            // each call fails because of the handle and not because of its argument.
            const void* ptr = code == FF_SET_TIME ? static_cast<const void*>(&t) : static_cast<const void*>(&beat);
            EXPECT_EQ(CallPtr(code, ptr, h).UIntValue, FF_FAIL) << "code " << code;
        }
}
