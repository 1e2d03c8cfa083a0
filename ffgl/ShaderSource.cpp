// ShaderSource.cpp - stage sources and driver messages (see ShaderSource.h).
#include "ShaderSource.h"

#include <cctype>
#include <cstdlib>

namespace ffglex {

namespace {

// Table lines begin with these tags; Table writes them and ProgramLabelOf and FileNameOf find them
// again by prefix, so the writer and the readers must use the same text.
const char kProgramTag[] = "// program: ";
const char kFileTag[] = "// file ";

// Calls f(line) for every line of text.
template <typename F>
void ForEachLine(const std::string& text, F f) {
    // Each line is passed without its '\n'; a final '\n' produces no empty last line because start
    // then equals text.size(), and empty text never calls f.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string LineDirective(int file, int line) {
    return "#line " + std::to_string(file * kLinesPerFile + line) + " " + std::to_string(file);
}

ShaderSource& ShaderSource::Define(std::string name, std::string value) {
    defines_.emplace_back(std::move(name), std::move(value));
    return *this;
}

ShaderSource& ShaderSource::Add(const ShaderText& text) {
    // The default label comes from whichever embedded text was added first, taking the first name
    // in its file list.
    if (firstEmbedded_.empty() && text.fileCount > 0) firstEmbedded_ = text.files[0].name;
    for (size_t i = 0; i < text.fileCount; ++i) {
        bool known = false;
        // The linear scan keeps each number once when several embedded texts share an included
        // file; the name first recorded for a number is kept.
        for (const auto& f : files_) known = known || f.first == text.files[i].number;
        if (!known) files_.emplace_back(text.files[i].number, text.files[i].name);
    }
    parts_ += text.text;
    return *this;
}

ShaderSource& ShaderSource::Add(std::string text, std::string name) {
    if (!name.empty()) {
        // Named strings are numbered 1000, 1001, ... in call order, per ShaderSource.
        const int number = nextStringFile_++;
        parts_ += LineDirective(number, 1) + "\n";
        files_.emplace_back(number, std::move(name));
    }
    parts_ += text;
    // Named text is closed with a newline so the next part, whether a #line directive or a table
    // line, starts on its own line; unnamed text is appended exactly as given.
    if (!name.empty() && !text.empty() && text.back() != '\n') parts_ += '\n';
    return *this;
}

std::string ShaderSource::Label() const {
    // A label given to the constructor wins; with none and no embedded text the label is empty and
    // Table writes no program line.
    if (!label_.empty() || firstEmbedded_.empty()) return label_;
    std::string label = firstEmbedded_;
    for (size_t i = 0; i < defines_.size(); ++i) {
        label += i == 0 ? " [" : ", ";
        // Example: first file "x.glsl" with defines A 1 and B 2 gives "x.glsl [A 1, B 2]".
        label += defines_[i].first + " " + defines_[i].second;
    }
    return defines_.empty() ? label : label + "]";
}

std::string ShaderSource::Table(bool withLabel) const {
    std::string table;
    const std::string label = withLabel ? Label() : std::string();
    if (!label.empty()) table += kProgramTag + label + "\n";
    for (const auto& f : files_) table += kFileTag + std::to_string(f.first) + ": " + f.second + "\n";
    // When the last part lacks a final newline, the table starts with one so its first tag is at
    // the start of a line.
    if (!table.empty() && !parts_.empty() && parts_.back() != '\n') table.insert(table.begin(), '\n');
    return table;
}

std::string ShaderSource::Text() const {
    std::string out = kShaderVersion;
    for (const auto& d : defines_) out += "#define " + d.first + " " + d.second + "\n";
    return out + parts_ + Table(true);
}

// Without the program line, the source that includes this body keeps its own label as the one
// ProgramLabelOf finds.
std::string ShaderSource::Body() const { return parts_ + Table(false); }

std::string ProgramLabelOf(const std::string& source) {
    std::string label;
    ForEachLine(source, [&](const std::string& line) {
        // Only the first program line counts; sizeof includes the terminating NUL, hence the minus
        // one.
        if (label.empty() && line.rfind(kProgramTag, 0) == 0) label = line.substr(sizeof(kProgramTag) - 1);
    });
    return label;
}

std::string FileNameOf(const std::string& source, int number) {
    const std::string tag = kFileTag + std::to_string(number) + ": ";
    std::string name;
    ForEachLine(source, [&](const std::string& line) {
        // The tag includes ": ", so looking up file 3 does not match a "// file 30:" line.
        if (name.empty() && line.rfind(tag, 0) == 0) name = line.substr(tag.size());
    });
    return name;
}

std::string DescribeShaderLog(const std::string& program, const std::string& source, const char* what,
                              const std::string& log) {
    std::string out = what;
    out += " error: ";
    out += (program.empty() ? std::string("unnamed program") : program) + ":\n";
    // Drivers write a place as "F:L" (Mesa, glslang, AMD) or "F(L)" (NVIDIA),
    // at the start of a line or after a word such as "ERROR: ".
    ForEachLine(log, [&](const std::string& line) {
        size_t i = 0;
        // Skips a leading word such as "ERROR: " up to the first digit; any other character ends
        // the scan, and such lines are left unmatched.
        while (i < line.size() && !IsDigit(line[i])) {
            if (!std::isalpha(static_cast<unsigned char>(line[i])) && line[i] != ':' && line[i] != ' ') break;
            ++i;
        }
        size_t j = i;
        while (j < line.size() && IsDigit(line[j])) ++j;
        std::string name;
        long lineNumber = 0;
        size_t k = j + 1;
        // A place needs digits, then ':' or '(', then at least one more digit.
        if (j > i && j < line.size() && (line[j] == ':' || line[j] == '(') && j + 1 < line.size() &&
            IsDigit(line[j + 1])) {
            while (k < line.size() && IsDigit(line[k])) ++k;
            lineNumber = std::atol(line.c_str() + j + 1);
            // The file the line number carries; else the source-string number.
            const long file = lineNumber >= kLinesPerFile ? lineNumber / kLinesPerFile : std::atol(line.c_str() + i);
            name = FileNameOf(source, static_cast<int>(file));
            lineNumber %= kLinesPerFile;
        }
        // Lines without a place, or with a number the table does not name, pass through unchanged.
        if (name.empty()) {
            out += line + "\n";
            return;
        }
        out += line.substr(0, i) + name + ":" + std::to_string(lineNumber);
        // For "F(L)" the closing parenthesis is dropped, so both forms read "name:L" followed by
        // the rest of the line.
        out += line.substr(k < line.size() && line[j] == '(' && line[k] == ')' ? k + 1 : k) + "\n";
    });
    // Only the last newline is removed, so the message ends without one.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace ffglex
