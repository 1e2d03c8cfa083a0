// TextCompose.cpp - text lines from the declared text parameters, the
// "{TIME}"/"{DATE}" placeholders, and the Font default's clamp.
#include "TextCompose.h"

#include "Platform.h"

#include <cstdio>

namespace brand {

// Zero and negative counts also give 1, so every declared parameter owns at least one line: 0
// gives 1, 3 gives 3.
int DeclaredLineCount(int32_t lines) { return lines < 2 ? 1 : static_cast<int>(lines); }

void AppendDeclared(const TextLineSpec& spec, std::vector<DeclaredText>* declared) {
    // A null name becomes the empty string, so the pair's std::string is never built from a null
    // pointer.
    declared->emplace_back(spec.name ? spec.name : "", DeclaredLineCount(spec.lines));
}

std::vector<std::string> SplitTextPieces(const std::string& text) {
    // Starting from one empty piece gives one more piece than breaks; an empty text yields one
    // empty piece, and "a|b\r\nc" yields "a", "b", "c".
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '|' || c == '\r') {
            // Only CR directly followed by LF is merged; "\r\r" is two breaks and gives three
            // pieces.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

std::vector<std::string> ComposeTextLines(const std::vector<DeclaredText>& declared, const TextParamLookup& lookup) {
    std::vector<std::string> lines;
    for (const DeclaredText& entry : declared) {
        std::vector<std::string> pieces;
        std::string text;
        // With no lookup or an unknown name, pieces stays empty and the resize below turns it into
        // entry.second empty lines.
        if (lookup && lookup(entry.first, &text)) pieces = SplitTextPieces(text);
        // Pads or cuts to the declared count: "a|b|c" with count 2 gives "a", "b"; with count 4
        // gives "a", "b", "c", "".
        pieces.resize(static_cast<size_t>(entry.second));
        for (std::string& piece : pieces) lines.push_back(std::move(piece));
    }
    // Callers always receive at least one line, even with nothing declared.
    if (declared.empty()) lines.emplace_back();
    return lines;
}

ClockTexts FormatClockTexts(const std::tm* localTime) {
    std::tm fields{};
    if (localTime) fields = *localTime;
    char buffer[64];
    ClockTexts texts;
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", fields.tm_hour, fields.tm_min, fields.tm_sec);
    texts.time = buffer;
    std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%04d", fields.tm_mday, fields.tm_mon + 1, fields.tm_year + 1900);
    texts.date = buffer;
    return texts;
}

ClockTexts CurrentClockTexts() {
    const int64_t ns = platform::RealtimeNanoseconds();
    int64_t seconds = ns / 1000000000;
    // Example: ns = -1 divides to 0 with remainder -1, so seconds becomes -1 instead of 0.
    if (ns % 1000000000 < 0) --seconds;  // before the epoch: round down, not toward zero
    std::tm local{};
    const bool ok = platform::LocalTime(static_cast<std::time_t>(seconds), &local);
    return FormatClockTexts(ok ? &local : nullptr);
}

namespace {

// Replacing from just after each replacement gives the same result as
// searching again from the start (the values hold no braces) without the
// quadratic cost on a long text full of placeholders.
void ReplaceAll(std::string* line, const std::string& token, const std::string& value) {
    size_t pos = line->find(token);
    while (pos != std::string::npos) {
        line->replace(pos, token.size(), value);
        // "{TIME}{TIME}" with "12:00:00": the first match at 0 is replaced, and the search resumes
        // at 8, where the second token now starts.
        pos = line->find(token, pos + value.size());
    }
}

}  // namespace

void SubstitutePlaceholders(std::vector<std::string>* lines, const ClockTexts& clock) {
    static const std::string kTime = "{TIME}";
    static const std::string kDate = "{DATE}";
    for (std::string& line : *lines) {
        ReplaceAll(&line, kTime, clock.time);
        ReplaceAll(&line, kDate, clock.date);
    }
}

void PrepareFrameLines(std::vector<std::string>* lines, const ClockTexts& clock) {
    // Cutting first means placeholders on dropped lines are never expanded.
    if (lines->size() > static_cast<size_t>(kMaxTextLines)) lines->resize(kMaxTextLines);
    SubstitutePlaceholders(lines, clock);
}

int ClampFontDefault(int fontDefault, int entryCount) {
    if (entryCount < 1 || fontDefault < 0) return 0;
    // Example: index 7 with 5 entries gives 4.
    return fontDefault >= entryCount ? entryCount - 1 : fontDefault;
}

}  // namespace brand
