#!/usr/bin/env python3
"""Embeds GLSL files into one C++ source and its header, resolving includes.

    embed_shaders.py --out X.cpp --header X.h --namespace ns --first N --root DIR
                     [--include-dir DIR ...] name=path ...

Each named file becomes `const ffglex::ShaderText name` (ShaderSource.h): its
text with every line `#include "file.glsl"` replaced by that file's text (found
next to the including file, then in the include folders; a file already
included into the same text is left out), and `#line F*100000+L F` directives
so that a driver's message names the original file and line (the line number
carries the file too: Mesa reports the line but not F). F is a file number: the
named files get N, N+1, ... in the order given, included files the numbers
after them, and every text carries the table of the numbers it uses (number ->
path relative to the root). The texts have no #version line: ShaderSource
writes it. The outputs are rewritten only when their content changed; with
--depfile the files read are listed for the build tool.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"\s*$')
VERSION = re.compile(r'^\s*#\s*version\b')


LINES_PER_FILE = 100000  # ShaderSource.h: kLinesPerFile


def line_directive(number, line):
    return f"#line {number * LINES_PER_FILE + line} {number}"


class Embedder:
    def __init__(self, first, root, include_dirs):
        self.first = first
        self.root = root
        self.include_dirs = include_dirs
        self.numbers = {}  # absolute path -> file number
        self.read = set()

    def number(self, path):
        if path not in self.numbers:
            self.numbers[path] = self.first + len(self.numbers)
        return self.numbers[path]

    def name(self, path):
        return os.path.relpath(path, self.root).replace(os.sep, "/")

    def find(self, include, including):
        for folder in [os.path.dirname(including)] + self.include_dirs:
            candidate = os.path.abspath(os.path.join(folder, include))
            if os.path.isfile(candidate):
                return candidate
        sys.exit(f'{self.name(including)}: cannot find include "{include}"')

    def expand(self, path, seen, stack):
        """The text of `path` with its includes resolved; `seen` collects the files used."""
        if path in stack:
            sys.exit("include cycle: " + " -> ".join(self.name(p) for p in stack + [path]))
        self.read.add(path)
        seen.append(path)
        number = self.number(path)
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        out = [line_directive(number, 1)]
        if len(lines) >= LINES_PER_FILE:
            sys.exit(f"{self.name(path)}: more than {LINES_PER_FILE - 1} lines")
        for index, line in enumerate(lines, start=1):
            if VERSION.match(line):
                sys.exit(f"{self.name(path)}:{index}: no #version in shader files (ShaderSource writes it)")
            match = INCLUDE.match(line)
            if not match:
                out.append(line)
                continue
            target = self.find(match.group(1), path)
            if target in seen:
                out.append("")  # already in this text; the blank line keeps the numbering
                continue
            out.append(self.expand(target, seen, stack + [path]))
            out.append(line_directive(number, index + 1))
        return "\n".join(out)


def c_string(text):
    """The text as C++ string literals, one per line; anything but printable
    ASCII is escaped (octal, three digits, so no digit that follows is read
    into the escape)."""
    rows = []
    for line in text.encode("utf-8").split(b"\n"):
        chars = []
        for b in line:
            c = chr(b)
            if c in '"\\?':
                chars.append("\\" + c)
            elif 32 <= b < 127:
                chars.append(c)
            else:
                chars.append(f"\\{b:03o}")
        rows.append('"' + "".join(chars) + '\\n"')
    rows[-1] = rows[-1][:-3] + '"'  # the last piece has no newline after it
    return "\n".join(rows)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--first", type=int, default=1)
    parser.add_argument("--root", required=True)
    parser.add_argument("--include-dir", action="append", default=[])
    parser.add_argument("--depfile")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    embedder = Embedder(args.first, root, [os.path.abspath(d) for d in args.include_dir])
    named = []
    for item in args.inputs:
        name, _, path = item.partition("=")
        if not name.isidentifier() or not path:
            sys.exit(f"bad input {item!r}: expected name=path")
        path = os.path.abspath(path)
        embedder.number(path)
        named.append((name, path))

    header_name = os.path.basename(args.header)
    cpp = [f"// Generated by cmake/embed_shaders.py from the GLSL files. Do not edit.",
           f'#include "{header_name}"', f"namespace {args.namespace} {{", "namespace {"]
    tables = []
    for name, path in named:
        seen = []
        text = embedder.expand(path, seen, []) + "\n"
        files = ", ".join(f'{{{embedder.number(p)}, "{embedder.name(p)}"}}' for p in seen)
        cpp.append(f"const char {name}_text[] =\n{c_string(text)};")
        cpp.append(f"const ffglex::ShaderFileName {name}_files[] = {{{files}}};")
        tables.append((name, len(seen)))
    cpp.append("}  // namespace")
    for name, count in tables:
        cpp.append(f"const ffglex::ShaderText {name} = {{{name}_text, {name}_files, {count}}};")
    cpp.append(f"}}  // namespace {args.namespace}")

    hdr = ["// Generated by cmake/embed_shaders.py from the GLSL files. Do not edit.", "#pragma once",
           '#include "ShaderSource.h"', f"namespace {args.namespace} {{"]
    for name, path in named:
        hdr.append(f"extern const ffglex::ShaderText {name};  // {embedder.name(path)}")
    hdr.append(f"}}  // namespace {args.namespace}")

    write_if_changed(args.out, "\n".join(cpp) + "\n")
    write_if_changed(args.header, "\n".join(hdr) + "\n")
    if args.depfile:
        deps = " ".join(p.replace(" ", "\\ ") for p in sorted(embedder.read))
        write_if_changed(args.depfile, f"{args.out}: {deps}\n")


if __name__ == "__main__":
    main()
