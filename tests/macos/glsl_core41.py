#!/usr/bin/env python3
"""glsl_core41.py <source root> - every GLSL file of the plug-in stays within
what macOS's OpenGL offers (the 4.1 core profile, no extensions): each file
that names a version names "#version 410 core", and none asks for an
extension or a compute stage. The run-time fallbacks (no parallel shader
compiling, no compute) are exercised on llvmpipe by the framework's tests.
"""
import os
import re
import sys

FOLDERS = ["framework", "passes", "effect", "matte", "Brand", "tracking", "ffgl"]
VERSION = re.compile(r"^\s*#\s*version\s+(.*?)\s*$", re.M)
FORBIDDEN = [
    (re.compile(r"^\s*#\s*extension\b", re.M), "#extension"),
    (re.compile(r"\blayout\s*\(\s*local_size_", re.M), "compute work-group layout"),
    (re.compile(r"\b(imageStore|imageLoad|atomicAdd|barrier)\s*\(", re.M), "image/atomic/barrier call (GL 4.2+)"),
    (re.compile(r"\blayout\s*\([^)]*\bbinding\s*=", re.M), "layout(binding=) (GL 4.2+)"),
    (re.compile(r"\bbuffer\s+\w+\s*\{", re.M), "shader storage block (GL 4.3+)"),
]


def main():
    root = sys.argv[1]
    problems, count = [], 0
    for folder in FOLDERS:
        for dirpath, _dirs, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(".glsl"):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                count += 1
                for version in VERSION.findall(text):
                    if version != "410 core":
                        problems.append("%s: #version %s" % (path, version))
                for pattern, what in FORBIDDEN:
                    if pattern.search(text):
                        problems.append("%s: %s" % (path, what))
    for p in problems:
        print("FAIL " + p)
    if count == 0:
        print("FAIL no GLSL files found under %s" % root)
        return 1
    print("%d GLSL files within OpenGL 4.1 core" % count if not problems else "%d problems" % len(problems))
    print("%d passed, %d failed" % (count - len({p.split(':')[0] for p in problems}), len({p.split(':')[0] for p in problems})))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
