// TextComposeTest.cpp - splitting the text parameters into lines, line
// numbering across declared parameters, and the time/date placeholders.
#include "TextCompose.h"

#include "Platform.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using brand::ClockTexts;
using Lines = std::vector<std::string>;

// Each case pairs a raw parameter text with the pieces SplitTextPieces must return. '|', LF, CR
// and the CR LF pair each end a piece, so a trailing break leaves a trailing empty piece, "\n\r"
// counts as two breaks, and the empty text still gives one empty piece rather than none.
TEST(SplitTextPieces, BreaksAndEmptyPieces) {
    struct Case {
        std::string text;
        Lines pieces;
    };
    const Case cases[] = {
        {"", {""}},
        {"A", {"A"}},
        {"A|", {"A", ""}},
        {"A||B", {"A", "", "B"}},
        {"A\nB", {"A", "B"}},
        {"A\r\nB", {"A", "B"}},      // Windows line break: one break
        {"A\r\rB", {"A", "", "B"}},  // two carriage returns: two breaks
        {"A\n\rB", {"A", "", "B"}},  // LF then CR is two breaks
        {"A\rB", {"A", "B"}},
        {"A\n", {"A", ""}},
        {"\r\n", {"", ""}},
        {"A\r", {"A", ""}},
        {"36.8\xC2\xB0" "C|\xE1\xBB\x99", {"36.8\xC2\xB0" "C", "\xE1\xBB\x99"}},  // UTF-8 bytes pass unchanged
        {std::string("a\0b", 3), {std::string("a\0b", 3)}},
    };
    // The NUL case is built with an explicit length of 3, so it checks that the split neither
    // stops at the NUL nor drops it.
    for (const Case& c : cases) EXPECT_EQ(brand::SplitTextPieces(c.text), c.pieces) << "text: " << c.text;
}

// Any declared count below two, zero and negative included, counts as one, so every declared
// parameter owns at least one line.
TEST(DeclaredLineCount, BelowTwoCountsAsOne) {
    EXPECT_EQ(brand::DeclaredLineCount(-5), 1);
    EXPECT_EQ(brand::DeclaredLineCount(0), 1);
    EXPECT_EQ(brand::DeclaredLineCount(1), 1);
    EXPECT_EQ(brand::DeclaredLineCount(2), 2);
    EXPECT_EQ(brand::DeclaredLineCount(3), 3);
}

// The effect's declaration: Info (3 lines), Box_Label (1), Status (1).
class ComposeTextLines : public ::testing::Test {
protected:
    // Status is declared with 0 lines but still owns one line, because DeclaredLineCount(0) is 1;
    // the defaults therefore give 3 + 1 + 1 = 5 lines. Each default text also goes into params so
    // that Compose starts from the declared defaults.
    void SetUp() override {
        const brand::TextLineSpec specs[] = {
            {"Info", "IR CAM ACTIVE|TEMP REF: 36.8C|DELTA: 14.2C", 3},
            {"Box_Label", "PYROGLIMMER", 1},
            {"Status", "THERMAL SCAN 89%", 0},
        };
        for (const auto& spec : specs) {
            brand::AppendDeclared(spec, &declared);
            params[spec.name] = spec.defaultText;
        }
    }
    Lines Compose() const {
        // The lookup returns false for a name missing from params; the MissingParameter test shows
        // such a parameter's lines are composed as empty.
        return brand::ComposeTextLines(declared, [this](const std::string& name, std::string* text) {
            auto it = params.find(name);
            if (it == params.end()) return false;
            *text = it->second;
            return true;
        });
    }
    std::vector<brand::DeclaredText> declared;
    std::map<std::string, std::string> params;
};

TEST_F(ComposeTextLines, DefaultsGiveFiveNumberedLines) {
    EXPECT_EQ(Compose(), (Lines{"IR CAM ACTIVE", "TEMP REF: 36.8C", "DELTA: 14.2C", "PYROGLIMMER", "THERMAL SCAN 89%"}));
}

// Info owns three lines whatever its text holds: two pieces are padded with one empty line, and
// "A|B|C|D" keeps A, B and C only. Box_Label and Status therefore stay at lines four and five in
// every case.
TEST_F(ComposeTextLines, PadsAndCutsToDeclaredCounts) {
    struct Case {
        std::string info;
        Lines lines;
    };
    const Case cases[] = {
        {"", {"", "", "", "PYROGLIMMER", "THERMAL SCAN 89%"}},
        {"IR CAM ACTIVE|TEMP REF: 36.8C", {"IR CAM ACTIVE", "TEMP REF: 36.8C", "", "PYROGLIMMER", "THERMAL SCAN 89%"}},
        {"A|B|C|D", {"A", "B", "C", "PYROGLIMMER", "THERMAL SCAN 89%"}},
        {"A|", {"A", "", "", "PYROGLIMMER", "THERMAL SCAN 89%"}},
    };
    for (const Case& c : cases) {
        params["Info"] = c.info;
        EXPECT_EQ(Compose(), c.lines) << "Info: " << c.info;
    }
}

// Box_Label owns one line, so only its first piece "X" is kept and "Y" is dropped.
TEST_F(ComposeTextLines, MissingParameterGivesEmptyLines) {
    params.erase("Info");
    params["Box_Label"] = "X|Y";
    EXPECT_EQ(Compose(), (Lines{"", "", "", "X", "THERMAL SCAN 89%"}));
}

// With nothing declared the result is one empty line, not an empty list; the null lookup is never
// needed because there is no name to look up.
TEST(ComposeTextLinesNoneDeclared, OneEmptyLine) {
    EXPECT_EQ(brand::ComposeTextLines({}, nullptr), Lines{""});
}

// tm_mon counts from zero and tm_year from 1900, so month 2 prints as "03" and year 125 as "2025";
// the date reads day/month/year. A null tm gives the texts of an all-zero tm: month 0 + 1 and year
// 0 + 1900.
TEST(FormatClockTexts, TwoDigitFieldsAndFailedConversion) {
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    t.tm_mday = 7;
    t.tm_mon = 2;
    t.tm_year = 125;
    const ClockTexts texts = brand::FormatClockTexts(&t);
    EXPECT_EQ(texts.time, "09:05:03");
    EXPECT_EQ(texts.date, "07/03/2025");

    const ClockTexts failed = brand::FormatClockTexts(nullptr);
    EXPECT_EQ(failed.time, "00:00:00");
    EXPECT_EQ(failed.date, "00/01/1900");
}

// All cases go through one SubstitutePlaceholders call. Only the exact upper-case {TIME} and
// {DATE} are replaced, braces around a placeholder are kept, and an unclosed "{TIME" is left as it
// is.
TEST(SubstitutePlaceholders, ReplacesEveryOccurrenceCaseSensitively) {
    const ClockTexts clock{"09:05:03", "07/03/2025"};
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"{TIME}{TIME}", "09:05:03" "09:05:03"},
        {"{time} {Date}", "{time} {Date}"},
        {"{DATE} {TIME}", "07/03/2025 09:05:03"},
        {"T={TIME}, {OTHER}", "T=09:05:03, {OTHER}"},
        {"{{TIME}}", "{09:05:03}"},
        {"{TI{TIME}ME}", "{TI09:05:03ME}"},
        {"{TIME", "{TIME"},
        {"", ""},
    };
    Lines lines;
    for (const Case& c : cases) lines.push_back(c.line);
    brand::SubstitutePlaceholders(&lines, clock);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].expected) << "line: " << cases[i].line;
}

// Seventeen lines go in; the last is dropped so sixteen remain, and each remaining "{TIME}" is
// substituted.
TEST(PrepareFrameLines, KeepsSixteenLinesAndSubstitutes) {
    Lines lines(17, "{TIME}");
    lines[16] = "dropped";
    brand::PrepareFrameLines(&lines, ClockTexts{"12:00:00", "01/01/2000"});
    ASSERT_EQ(lines.size(), 16u);
    for (const std::string& line : lines) EXPECT_EQ(line, "12:00:00");
}

TEST(CurrentClockTexts, FormatsLocalTimeOfTheRealtimeClock) {
    // Retry across a second boundary: the texts must match one reading.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // If before and after fall in the same whole second, CurrentClockTexts read that second as
        // well, so the texts formatted from before must match; otherwise the attempt is retried,
        // up to three times.
        const std::time_t before = static_cast<std::time_t>(platform::RealtimeNanoseconds() / 1000000000);
        const ClockTexts texts = brand::CurrentClockTexts();
        const std::time_t after = static_cast<std::time_t>(platform::RealtimeNanoseconds() / 1000000000);
        if (before != after) continue;
        std::tm local{};
        ASSERT_TRUE(platform::LocalTime(before, &local));
        const ClockTexts expected = brand::FormatClockTexts(&local);
        EXPECT_EQ(texts.time, expected.time);
        EXPECT_EQ(texts.date, expected.date);
        return;
    }
    FAIL() << "clock kept crossing second boundaries";
}

// The default font index is kept within 0 to count - 1: 8 and 100 with a catalogue of 8 become 7,
// -1 becomes 0, and an empty catalogue gives 0.
TEST(ClampFontDefault, ClampsToCatalogue) {
    EXPECT_EQ(brand::ClampFontDefault(7, 8), 7);
    EXPECT_EQ(brand::ClampFontDefault(8, 8), 7);
    EXPECT_EQ(brand::ClampFontDefault(100, 8), 7);
    EXPECT_EQ(brand::ClampFontDefault(-1, 8), 0);
    EXPECT_EQ(brand::ClampFontDefault(3, 0), 0);
}

}  // namespace
