// BrandTextFuzz.cpp - libFuzzer target: any bytes as the brand kit's text
// parameters.
//
// The input is split at the first zero byte into the text of a three-line
// parameter and the text of a one-line parameter; both go through line
// composition, the 16-line cut and placeholder substitution as every frame
// does. Checks the line numbering contract: exactly the declared count of
// lines, no line break left inside a line, no placeholder left over.
#include "TextCompose.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string first = input.substr(0, zero);
    const std::string second = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    const brand::TextLineSpec specs[] = {{"Info", "", 3}, {"Box_Label", "", 1}, {"Missing", "", 14}};
    std::vector<brand::DeclaredText> declared;
    for (const auto& spec : specs) brand::AppendDeclared(spec, &declared);
    std::vector<std::string> lines = brand::ComposeTextLines(declared, [&](const std::string& name, std::string* text) {
        if (name == "Info") *text = first;
        else if (name == "Box_Label") *text = second;
        else return false;
        return true;
    });
    if (lines.size() != 18) __builtin_trap();
    brand::PrepareFrameLines(&lines, brand::ClockTexts{"09:05:03", "07/03/2025"});
    if (lines.size() != size_t(brand::kMaxTextLines)) __builtin_trap();
    for (const std::string& line : lines) {
        if (line.find_first_of("\r\n|") != std::string::npos) __builtin_trap();
        if (line.find("{TIME}") != std::string::npos || line.find("{DATE}") != std::string::npos) __builtin_trap();
    }
    return 0;
}
