// ParamValues.cpp - parameter lookup by name and value parsing.
#include "ParamValues.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace hostkit {
namespace {

// Bytes go through unsigned char so non-ASCII bytes never reach tolower as negative values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Levenshtein distance kept in a single row of b.size() + 1 cells, where diagonal holds the
// previous row's value at j - 1. Example: "glow" against "blow" is 1, against "gain" is 3.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The smallest of a deletion, an insertion, or a substitution that costs nothing when
            // the characters match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool ParseFloat(const std::string& text, float* out) {
    // Rejects empty text and leading white space, which strtof would silently skip; the
    // end-pointer test below rejects trailing text, so both " 1" and "1.5x" fail.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // errno flags values out of float range, the end test requires the whole string to be used,
    // and isfinite rejects the "inf" and "nan" spellings strtof accepts.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Default stream formatting, six significant digits: 0.5 prints as "0.5" and 10 as "10", which
// keeps range messages short.
std::string FormatFloat(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

// Exact, case-sensitive names win over display names: display names are only tried when no
// parameter's own name matches, and empty display names are never matched.
int FindParameter(const std::vector<ParamInfo>& params, const std::string& name) {
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == name) return static_cast<int>(i);
    for (size_t i = 0; i < params.size(); ++i)
        if (!params[i].displayName.empty() && params[i].displayName == name) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> ClosestParameterNames(const std::vector<ParamInfo>& params, const std::string& name,
                                               size_t count) {
    // The query is case-folded once here; candidates are folded inside score.
    const std::string query = Lower(name);
    std::vector<std::pair<size_t, size_t>> scored;  // (distance, index)
    // A name that contains what was typed ("glow" in "Glow_Amount") counts
    // as one edit away, however long the rest of it is.
    auto score = [&](const std::string& candidate) {
        const std::string lowered = Lower(candidate);
        const size_t d = EditDistance(query, lowered);
        // Example: "glow" against "Glow_Amount" is 7 edits apart but scores 1 because the folded
        // name contains it; an empty query gets no such bonus.
        return !query.empty() && lowered.find(query) != std::string::npos ? std::min<size_t>(d, 1) : d;
    };
    for (size_t i = 0; i < params.size(); ++i) {
        size_t d = score(params[i].name);
        if (!params[i].displayName.empty()) d = std::min(d, score(params[i].displayName));
        scored.emplace_back(d, i);
    }
    // Pairs order by distance, then by index, so equally close names come out in parameter order.
    std::stable_sort(scored.begin(), scored.end());
    std::vector<std::string> names;
    // Returns each parameter's own name even when its display name gave the better score.
    for (size_t k = 0; k < scored.size() && names.size() < count; ++k) names.push_back(params[scored[k].second].name);
    return names;
}

std::string UnknownParameterMessage(const std::vector<ParamInfo>& params, const std::string& name) {
    std::string msg = "no parameter named '" + name + "'";
    const std::vector<std::string> close = ClosestParameterNames(params, name, 3);
    // Every parameter gets a score, so this list is empty only when there are no parameters.
    if (close.empty()) return msg + " (the plug-in has no parameters)";
    msg += " (did you mean ";
    for (size_t i = 0; i < close.size(); ++i) msg += (i ? ", '" : "'") + close[i] + "'";
    return msg + "?)";
}

bool ParseParamValue(const ParamInfo& param, const std::string& text, ParamValue* out, std::string* error) {
    auto fail = [&](const std::string& expected) {
        if (error) *error = "bad value '" + text + "' for parameter '" + param.name + "' (" + expected + ")";
        return false;
    };
    *out = ParamValue();
    // Text and file parameters take the typed text unchanged, empty text included.
    if (param.isText) {
        out->isText = true;
        out->text = text;
        return true;
    }
    if (param.type == FF_TYPE_OPTION) {
        const std::string lowered = Lower(text);
        // Labels are tried first, case-insensitively; a label with no matching value entry uses
        // its index as the value.
        for (size_t e = 0; e < param.elementNames.size(); ++e)
            if (Lower(param.elementNames[e]) == lowered) {
                out->number = e < param.elementValues.size() ? param.elementValues[e] : static_cast<float>(e);
                return true;
            }
        float v = 0;
        // A number is matched against element values before being tried as an index: with values
        // {1, 0}, "1" picks the element whose value is 1, not element 1.
        if (ParseFloat(text, &v)) {
            for (float value : param.elementValues)
                if (value == v) {
                    out->number = value;
                    return true;
                }
            if (v >= 0 && v == std::floor(v) && v < static_cast<float>(param.elementValues.size())) {
                out->number = param.elementValues[static_cast<size_t>(v)];
                return true;
            }
        }
        std::string labels;
        for (size_t e = 0; e < param.elementNames.size(); ++e) labels += (e ? ", '" : "'") + param.elementNames[e] + "'";
        return fail("one of " + (labels.empty() ? std::string("no elements") : labels) + " or an element index");
    }
    float v = 0;
    // Besides the words, any finite number is accepted as is, not only 0 or 1.
    if (param.type == FF_TYPE_BOOLEAN) {
        const std::string lowered = Lower(text);
        if (lowered == "true" || lowered == "on" || lowered == "yes") {
            out->number = 1;
            return true;
        }
        if (lowered == "false" || lowered == "off" || lowered == "no") {
            out->number = 0;
            return true;
        }
        if (ParseFloat(text, &v)) {
            out->number = v;
            return true;
        }
        return fail("true, false or a number");
    }
    // Orders the range ends first, so a plug-in reporting max below min still gets a working
    // check; both ends are inclusive, and a range of (10, 0) accepts 5.
    const float lo = std::min(param.rangeMin, param.rangeMax), hi = std::max(param.rangeMin, param.rangeMax);
    const std::string expected =
        param.hasRange ? "a number from " + FormatFloat(lo) + " to " + FormatFloat(hi) : std::string("a number");
    if (!ParseFloat(text, &v)) return fail(expected);
    if (param.hasRange && (v < lo || v > hi)) return fail(expected);
    out->number = v;
    return true;
}

}  // namespace hostkit
