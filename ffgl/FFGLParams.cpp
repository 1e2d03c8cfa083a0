// FFGLParams.cpp - the quickstart parameter kinds.
#include "FFGLParams.h"

namespace ffglqs {

// Both the current value and the default start at defaultValue. Display name and group start
// empty.
Param::Param(std::string name, FFUInt32 type, float defaultValue)
    : name_(std::move(name)), type_(type), value_(defaultValue), default_(defaultValue) {}

// The base kind reports its default, not its current value, for each index below the element
// count. For a standard parameter, index 0 gives the default and index 1 gives false; a file
// parameter has a count of 0 and always gives false.
bool Param::GetElementValue(size_t index, float* value) const {
    if (index >= GetElementCount()) return false;
    *value = default_;
    return true;
}

float Param::ClampToRange(float value) const {
    const RangeStruct r = GetRange();
    // The ends are ordered first, so a reversed range still works: with {1, 0} and 1.5, lo is 0,
    // hi is 1 and the result is 1. A NaN fails both comparisons and comes back unchanged.
    const float lo = r.min < r.max ? r.min : r.max, hi = r.min < r.max ? r.max : r.min;
    return value < lo ? lo : (value > hi ? hi : value);
}

ParamRange::ParamRange(std::string name, float defaultValue, RangeStruct range)
    : Param(std::move(name), FF_TYPE_STANDARD, defaultValue), range_(range) {}

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, RangeStruct range) {
    return std::make_shared<ParamRange>(std::move(name), defaultValue, range);
}

ParamOption::ParamOption(std::string name, std::vector<Option> options, int defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION, static_cast<float>(defaultIndex)), options_(std::move(options)) {
    // defaultIndex is not checked against the option count here; GetValue hides an out-of-range
    // default by answering 0.
    for (size_t i = 0; i < options_.size(); ++i) options_[i].value = static_cast<float>(i);
}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, std::vector<Option> options, int defaultIndex) {
    return std::make_shared<ParamOption>(std::move(name), std::move(options), defaultIndex);
}

float ParamOption::GetValue() const {
    // Written as a positive test so NaN also lands on element 0.
    if (value_ >= 0.0f && value_ < static_cast<float>(options_.size())) return value_;
    return 0.0f;
}

float ParamOption::ClampToRange(float value) const {
    // With no options, last is 0, so every value becomes 0. With 3 options, 5 gives 2, -1 gives 0
    // and 1.4 stays 1.4.
    const float last = options_.empty() ? 0.0f : static_cast<float>(options_.size() - 1);
    return value < 0.0f ? 0.0f : (value > last ? last : value);
}

const std::string* ParamOption::GetElementName(size_t index) const {
    return index < options_.size() ? &options_[index].name : nullptr;
}

bool ParamOption::GetElementValue(size_t index, float* value) const {
    if (index >= options_.size()) return false;
    *value = options_[index].value;
    return true;
}

const std::string& ParamOption::GetSelectedLabel() const {
    static const std::string kEmpty;
    if (options_.empty()) return kEmpty;
    // The value is rounded to the nearest index: 1.6 becomes 2. With 3 options, 2.7 rounds to 3,
    // which is past the end, so the label of element 0 is returned.
    size_t index = static_cast<size_t>(GetValue() + 0.5f);
    return options_[index < options_.size() ? index : 0].name;
}

ParamText::ParamText(std::string name, std::string defaultText, FFUInt32 type)
    : Param(std::move(name), type, 0.0f), text_(defaultText), defaultText_(std::move(defaultText)) {}

std::shared_ptr<ParamText> ParamText::Create(std::string name, std::string defaultText) {
    return std::make_shared<ParamText>(std::move(name), std::move(defaultText));
}

ParamFile::ParamFile(std::string name, std::vector<std::string> extensions, std::string defaultPath)
    : ParamText(std::move(name), std::move(defaultPath), FF_TYPE_FILE), extensions_(std::move(extensions)) {}

std::shared_ptr<ParamFile> ParamFile::Create(std::string name, std::vector<std::string> extensions,
                                             std::string defaultPath) {
    return std::make_shared<ParamFile>(std::move(name), std::move(extensions), std::move(defaultPath));
}

const std::string* ParamFile::GetExtension(size_t index) const {
    return index < extensions_.size() ? &extensions_[index] : nullptr;
}

}  // namespace ffglqs
