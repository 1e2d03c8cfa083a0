#!/usr/bin/env bash
# zig-runtimes.sh <zig> <arch> <out-folder>
# Builds (or takes from Zig's cache) the C++ runtimes Zig compiles for macOS
# 11 on <arch> (aarch64 or x86_64) - libc++, libc++abi and compiler_rt, all
# optimised - and copies the three static archives into <out-folder>. The
# plug-in links them statically, so it needs no C++ runtime on the Mac.
set -euo pipefail
zig=$1 arch=$2 out=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <string>\nextern "C" int zub_runtime_probe(int n) { return static_cast<int>(std::to_string(n).size()); }\n' >"$work/probe.cpp"
# Zig prints the archive commands of the runtimes it builds and the final
# link line; the archives' paths are read from the link line.
"$zig" build-lib -dynamic -OReleaseFast -target "$arch-macos.11.0" -lc++ "$work/probe.cpp" \
  -femit-bin="$work/probe.dylib" --verbose-link 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
link=$(grep '^zig ld ' "$work/log" | tail -n 1)
mkdir -p "$out"
for lib in libc++.a libc++abi.a libcompiler_rt.a; do
  path=$(tr ' ' '\n' <<<"$link" | grep "/$lib\$" | head -n 1)
  [ -n "$path" ] || { echo "zig-runtimes.sh: $lib not in Zig's link line: $link" >&2; exit 1; }
  cp "$path" "$out/$lib.tmp" && mv "$out/$lib.tmp" "$out/$lib"
done
