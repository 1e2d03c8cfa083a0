// ParamTable.h - a parameter written once, as a row, from which it is both
// registered with the host and read every frame.
//
// A row holds everything a parameter is: its name, its kind, its default, its
// range or its options, its group, and its fallback, the value a reader uses
// when no layer registered a parameter of that name. Each layer keeps its
// rows in one table (the framework's in FrameworkParams.h, the tracker's in
// BlobFX.h, the brand kit's in BrandParamTable.h, the effect's beside it);
// whichever layer lists a parameter with the host makes it from the row
// (MakeParam), and whichever layer reads it holds a ParamRef to the row.
//
// The fallback is the default unless the row says otherwise (WithFallback):
// a layer that reads a parameter another layer registers may need a value
// of its own for when that layer is absent (the framework's motion pass reads
// the effect's Motion_Sens, 0.6 when registered, 0.5 without it).
//
// Some defaults are only known at registration (an effect's setting, the
// font catalogue): the row then holds the default used when nothing else is
// said, and the registering layer passes the one it chose.
//
// ParamRef: Resolve finds the parameter by its exact name once, after every
// constructor has run (the layers' Init), wherever it was registered. After
// that a frame reads a value through the member, with no search and no string
// compare. Resolving never touches the host's parameter list.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FFGLQuickstart.h"

namespace fx {

enum class ParamKind { Range, Option, Text, File };

// A constant list of texts: option labels or file extensions.
struct TextList {
    const char* const* items = nullptr;
    int count = 0;

    constexpr TextList() = default;
    template <size_t N>
    constexpr TextList(const char* const (&list)[N]) : items(list), count(static_cast<int>(N)) {}
};

struct ParamRow {
    const char* name = "";
    ParamKind kind = ParamKind::Range;
    float defaultValue = 0.0f;  // range: the value; option: the element's index
    float minValue = 0.0f;      // range only
    float maxValue = 1.0f;
    TextList texts;             // option: the labels (values 0, 1, ...); file: the extensions
    const char* defaultText = "";  // text and file
    const char* group = "";        // "": no group
    float fallback = 0.0f;         // read when no layer registered the parameter

    constexpr ParamRow WithFallback(float value) const {
        ParamRow row = *this;
        row.fallback = value;
        return row;
    }
    constexpr ParamRow InGroup(const char* groupName) const {
        ParamRow row = *this;
        row.group = groupName;
        return row;
    }
};

// The kinds of row; each takes its default as its fallback.
constexpr ParamRow RangeParam(const char* name, float defaultValue, float minValue, float maxValue) {
    ParamRow row;
    row.name = name;
    row.kind = ParamKind::Range;
    row.defaultValue = defaultValue;
    row.minValue = minValue;
    row.maxValue = maxValue;
    row.fallback = defaultValue;
    return row;
}
constexpr ParamRow OptionParam(const char* name, TextList labels, int defaultIndex) {
    ParamRow row;
    row.name = name;
    row.kind = ParamKind::Option;
    row.defaultValue = static_cast<float>(defaultIndex);
    row.texts = labels;
    row.fallback = row.defaultValue;
    return row;
}
constexpr ParamRow TextParam(const char* name, const char* defaultText) {
    ParamRow row;
    row.name = name;
    row.kind = ParamKind::Text;
    row.defaultText = defaultText;
    return row;
}
constexpr ParamRow FileParam(const char* name, TextList extensions) {
    ParamRow row;
    row.name = name;
    row.kind = ParamKind::File;
    row.texts = extensions;
    return row;
}

// The quick-start parameter of a row, its group set, with the row's default.
std::shared_ptr<ffglqs::Param> MakeParam(const ParamRow& row);
// The same with a default chosen at registration (range: the value; option:
// the element's index).
std::shared_ptr<ffglqs::Param> MakeParam(const ParamRow& row, float defaultValue);
// An option whose labels are only known at run time (a catalogue).
std::shared_ptr<ffglqs::Param> MakeOptionParam(const ParamRow& row, const std::vector<std::string>& labels,
                                               int defaultIndex);

class ParamRef {
public:
    // The row lives as long as the program (a table's constant).
    constexpr explicit ParamRef(const ParamRow& row) : row_(&row) {}

    // Finds the parameter of exactly the row's name (none: the fallback is read).
    void Resolve(const ffglqs::Plugin& plugin) { param_ = plugin.GetParam(row_->name).get(); }
    // Its current value, or the fallback when there is no such parameter.
    float Value() const { return param_ ? param_->GetValue() : row_->fallback; }
    // The parameter itself (text parameters), or nullptr.
    const ffglqs::Param* Param() const { return param_; }

    const ParamRow& Row() const { return *row_; }
    const char* Name() const { return row_->name; }
    float Fallback() const { return row_->fallback; }
    bool Found() const { return param_ != nullptr; }

private:
    const ParamRow* row_;
    // Owned by the plug-in's parameter list, which lives as long as the layer.
    const ffglqs::Param* param_ = nullptr;
};

}  // namespace fx
