#!/usr/bin/env bash
# Runs the benchmark commands and prints their figures: the effect next to a
# one-pass copy effect (bench_effect) first, then the other areas' benchmarks.
#
# Usage: scripts/bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -x "$build/bench/bench_effect" ] || { echo "bench: $build/bench/bench_effect is missing; build first (make build)" >&2; exit 1; }
for bench in "$build/bench/bench_effect" "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  if [ "$bench" = "$build/bench/bench_effect" ] && [ "${effect_done:-}" = 1 ]; then continue; fi
  [ "$bench" = "$build/bench/bench_effect" ] && effect_done=1
  echo "== $(basename "$bench")"
  "$bench"
  echo
done
