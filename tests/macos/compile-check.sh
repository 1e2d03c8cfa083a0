#!/usr/bin/env bash
# compile-check.sh <macos build folder> <arch>
# Every source file of the plug-in compiles for macOS on <arch> with the
# project's warnings as errors: the plug-in target of that build tree (made
# by `make macos`) is brought up to date, which compiles whatever changed.
# Exits 77 (skipped) when that tree was never configured (no toolchain).
set -euo pipefail
tree=$1/$2
if [ ! -f "$tree/CMakeCache.txt" ]; then
  echo "skipped: $tree not configured (make macos)"
  exit 77
fi
grep -q '^ZUB_WERROR:BOOL=ON$' "$tree/CMakeCache.txt" || { echo "$tree is not built with warnings as errors"; exit 1; }
grep -q "^ZUB_MACOS_ARCH:.*=$2\$" "$tree/CMakeCache.txt" || { echo "$tree is not the $2 build"; exit 1; }
cmake --build "$tree" --target zub_pyroglimmer -j 1
