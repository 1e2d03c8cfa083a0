// ParamTable.cpp - quick-start parameters made from rows.
#include "ParamTable.h"

namespace fx {
namespace {

// Copies `count` constant texts into strings; a list of count 0 gives an empty vector.
std::vector<std::string> Texts(const TextList& list) {
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(list.count));
    for (int i = 0; i < list.count; ++i) texts.emplace_back(list.items[i]);
    return texts;
}

std::shared_ptr<ffglqs::Param> Grouped(const ParamRow& row, std::shared_ptr<ffglqs::Param> param) {
    // An empty group name leaves the parameter without a group.
    if (row.group[0] != '\0') param->SetGroup(row.group);
    return param;
}

}  // namespace

// The row's own default.
std::shared_ptr<ffglqs::Param> MakeParam(const ParamRow& row) { return MakeParam(row, row.defaultValue); }

std::shared_ptr<ffglqs::Param> MakeParam(const ParamRow& row, float defaultValue) {
    // Text and file kinds ignore defaultValue and take defaultText; an option's default is
    // truncated to its index (2.0 gives 2).
    switch (row.kind) {
    case ParamKind::Range:
        return Grouped(row, ffglqs::ParamRange::Create(row.name, defaultValue, {row.minValue, row.maxValue}));
    case ParamKind::Option:
        // MakeOptionParam applies the group itself.
        return MakeOptionParam(row, Texts(row.texts), static_cast<int>(defaultValue));
    case ParamKind::Text:
        return Grouped(row, ffglqs::ParamText::Create(row.name, row.defaultText));
    case ParamKind::File:
        return Grouped(row, ffglqs::ParamFile::Create(row.name, Texts(row.texts), row.defaultText));
    }
    // Reached only for a kind outside the enumeration.
    return nullptr;
}

std::shared_ptr<ffglqs::Param> MakeOptionParam(const ParamRow& row, const std::vector<std::string>& labels,
                                               int defaultIndex) {
    std::vector<ffglqs::ParamOption::Option> options;
    options.reserve(labels.size());
    // Each option's own value is 0.0f; the default is chosen by index.
    for (const std::string& label : labels) options.push_back({label, 0.0f});
    return Grouped(row, ffglqs::ParamOption::Create(row.name, std::move(options), defaultIndex));
}

}  // namespace fx
