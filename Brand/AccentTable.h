// AccentTable.h - folds accented Latin letters to their base letter for the
// built-in pixel font, which has glyphs for ASCII only.
#pragma once

#include <cstdint>

namespace brand {

struct AccentFold {
    uint32_t codePoint;
    char letter;  // the ASCII letter the code point is drawn as
};

constexpr int kAccentFoldCount = 341;
// Sorted by code point (AccentTable.cpp, generated).
extern const AccentFold kAccentFolds[kAccentFoldCount];

// The base letter of an accented letter, or 0 when the table lacks it.
char FoldAccent(uint32_t codePoint);

}  // namespace brand
