#!/usr/bin/env bash
# Counts the instructions a frame costs on this machine's GL driver, the same
# on every run and under any load: bench_effect under callgrind, llvmpipe on
# the calling thread only, at a small size. Prints, per case, instructions
# per frame, the ratio to the one-pass copy effect, and the plug-in's own
# code (the rest is the GL driver, the shader code it generates and libc).
#
# Usage: scripts/bench-callgrind.sh [build-dir [WxH [frames]]]   (default build 320x180 4)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
size="${2:-320x180}"
frames="${3:-4}"
command -v valgrind >/dev/null || { echo "bench-callgrind: valgrind is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
[ -x "$build/bench/bench_effect" ] || { echo "bench-callgrind: $build/bench/bench_effect is missing; build first" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
plugin="$(ls "$build"/ZubPyroglimmer.so 2>/dev/null || true)"
LP_NUM_THREADS=0 valgrind --tool=callgrind --callgrind-out-file="$out/cg.%p" \
  "$build/bench/bench_effect" "$frames" "" "" "" "$size" > "$out/bench.txt" 2> "$out/valgrind.txt" || {
  tail -20 "$out/valgrind.txt" >&2; exit 1; }
echo "callgrind, llvmpipe single-threaded, $size, $frames frames per case"
python3 bench/callgrind/callgrind_cases.py "$frames" "$(basename "${plugin:-ZubPyroglimmer.so}")" "$out"/cg.*.*
