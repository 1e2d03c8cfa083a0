// TextCompose.h - turning the brand kit's text parameters into numbered text
// lines.
//
// An effect declares which of its text parameters feed the text lines and how
// many lines each one owns (TextLineSpec). Every frame the texts are split at
// line breaks and bars, padded or cut to the declared counts, cut to the 16
// lines the shader can address, and the "{TIME}" and "{DATE}" placeholders are
// filled in from local time. Everything here is plain code over strings; the
// parameter plumbing (Branded) calls it.
//
// Text parameters come from the host, so any bytes are accepted: text is
// handled byte by byte and passed on as UTF-8 unchanged.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace brand {

// One declared text parameter, given by the effect.
struct TextLineSpec {
    const char* name;         // parameter name, also of its ffglqs::ParamText
    const char* defaultText;  // the parameter's default
    int32_t lines;            // text lines it owns; below 2 counts as 1
};

// The shader addresses at most this many lines (0..15).
constexpr int kMaxTextLines = 16;

// A declared (name, line count) pair, line count already at least 1.
using DeclaredText = std::pair<std::string, int>;

// The line count a spec owns: lines below 2 count as 1.
int DeclaredLineCount(int32_t lines);

// Appends the (name, line count) entry of a spec to the declared list.
void AppendDeclared(const TextLineSpec& spec, std::vector<DeclaredText>* declared);

// Splits a parameter text into pieces at line feed, "|" and carriage return
// (CR LF counts as one break). Always one piece more than there are breaks.
std::vector<std::string> SplitTextPieces(const std::string& text);

// Looks a text parameter up by exact name; false when there is no text
// parameter of that name (the text is then not touched).
using TextParamLookup = std::function<bool(const std::string& name, std::string* text)>;

// The text lines of the declared parameters in declaration order: each
// parameter's pieces padded with empty lines or cut to its line count. With
// nothing declared, one empty line.
std::vector<std::string> ComposeTextLines(const std::vector<DeclaredText>& declared, const TextParamLookup& lookup);

// The two placeholder texts of one clock reading.
struct ClockTexts {
    std::string time;  // "HH:MM:SS", 24-hour
    std::string date;  // "DD/MM/YYYY"
};

// Formats a local time; nullptr (a failed conversion) counts every field as 0,
// giving "00:00:00" and "00/01/1900".
ClockTexts FormatClockTexts(const std::tm* localTime);

// Reads the real-time clock once and formats it in local time.
ClockTexts CurrentClockTexts();

// Replaces every "{TIME}" and then every "{DATE}" of each line
// (case-sensitive; other text in braces stays).
void SubstitutePlaceholders(std::vector<std::string>* lines, const ClockTexts& clock);

// What SetBrandUniforms does to the collected lines before rendering them:
// keeps the first kMaxTextLines and fills in the placeholders.
void PrepareFrameLines(std::vector<std::string>* lines, const ClockTexts& clock);

// The Font default: the effect's index clamped to [0, entryCount - 1] (0 when
// the catalogue is empty).
int ClampFontDefault(int fontDefault, int entryCount);

}  // namespace brand
