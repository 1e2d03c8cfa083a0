// ShaderSource.h - the one way a GLSL stage's source is put together, and
// how a driver's message about it is read back.
//
// GLSL files are embedded at build time (cmake/embed_shaders.py): their
// `#include "x.glsl"` lines resolved and `#line F*kLinesPerFile+L F`
// directives written, F being a file number and L the file's line. The line
// number carries the file as well because Mesa reports the line of a place
// but not its source-string number. A ShaderText is such a file with the
// names of the numbers it uses.
//
// ShaderSource writes, in this order:
//   "#version 410 core"
//   one "#define NAME VALUE" line per Define, in call order
//   the texts given to Add, in call order
//   "// program: <label>" and "// file F: <name>" for every file number used
//   (the label, unless given, is the first embedded text's file name with
//   the defines in brackets).
// Text added as a plain string counts as the generated part of the source:
// without a name it is placed as is (its lines are the source's own, so put
// it before any embedded text); with a name it gets a file number of its own.
//
// DescribeShaderLog turns "S:N" (and "S(N)") references of a driver log into
// "<name>:L" using the table found in the source, and names the program.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ffglex {

struct ShaderFileName {
    int number;
    const char* name;
};

// An embedded GLSL file (generated; NUL-terminated text).
struct ShaderText {
    const char* text;
    const ShaderFileName* files;  // every file number the text's #line directives use
    size_t fileCount;
};

// File numbers given to named string parts: 1000, 1001, ...
constexpr int kFirstStringFileNumber = 1000;
// Line N of the source is line N % kLinesPerFile of file N / kLinesPerFile
// (N below kLinesPerFile: the source's own, generated lines).
constexpr int kLinesPerFile = 100000;
// "#line <file * kLinesPerFile + line> <file>"
std::string LineDirective(int file, int line);

class ShaderSource {
public:
    ShaderSource() = default;
    explicit ShaderSource(std::string label) : label_(std::move(label)) {}
    // A stage made of one embedded text (more can be added).
    explicit ShaderSource(const ShaderText& text) { Add(text); }

    ShaderSource& Define(std::string name, std::string value = "1");
    ShaderSource& Add(const ShaderText& text);
    ShaderSource& Add(std::string text, std::string name = std::string());

    // The complete source of one stage.
    std::string Text() const;
    // The same without the #version line, the defines and the program's
    // label: a text that another source adds (the effect program's text,
    // which the quick-start layer puts after its own header).
    std::string Body() const;

    std::string Label() const;

private:
    std::string label_;
    std::vector<std::pair<std::string, std::string>> defines_;
    std::string parts_;
    std::vector<std::pair<int, std::string>> files_;  // file number -> name, each once
    int nextStringFile_ = kFirstStringFileNumber;
    std::string firstEmbedded_;  // file name of the first embedded text
    std::string Table(bool withLabel) const;
};

// The source of a stage made of one embedded text.
inline std::string SourceText(const ShaderText& text) { return ShaderSource(text).Text(); }

// The version every stage is compiled with.
constexpr const char* kShaderVersion = "#version 410 core\n";

// "<what> error: <program>:\n<log>" (what: "Vertex Shader", "Fragment
// Shader", "Program link", ...) with the log's file references named through
// the table in `source` (unknown numbers are left as they are).
std::string DescribeShaderLog(const std::string& program, const std::string& source, const char* what,
                              const std::string& log);
// The program label and the file name of a number, read from a source.
std::string ProgramLabelOf(const std::string& source);
std::string FileNameOf(const std::string& source, int number);

}  // namespace ffglex
