#!/bin/sh
# Runs the model-reader fuzzer for a while, seeded with the two built-in
# networks from the pinned npm package.
# Usage: fuzz/matte/run_fuzzer.sh <clang build dir> [seconds]
set -eu
build=${1:?build dir}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zub_matte_fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/../../matte/model/node_modules/@mediapipe/selfie_segmentation/"*.tflite "$work/"
fuzzer=$(find "$build" -name fuzz_matte_model -type f | head -n 1)
[ -n "$fuzzer" ] || { echo "fuzz_matte_model not built in $build" >&2; exit 1; }
"$fuzzer" "$work" -max_len=300000 -malloc_limit_mb=1024 -rss_limit_mb=2048 -max_total_time="$seconds"
