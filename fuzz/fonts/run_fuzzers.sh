#!/bin/sh
# Runs the font fuzzers for a while each, seeded with the built-in typefaces,
# the installed DejaVu faces when present and a few hand-made files.
# Usage: fuzz/fonts/run_fuzzers.sh <build dir> [seconds per fuzzer]
# ZUB_FUZZ_FONT_SEEDS may name a folder of further font files (OpenType/CFF
# faces, collections) to seed with.
set -eu
build=${1:?build dir}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zub_font_fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/faces" "$work/text"
find "$here/../../Brand/fonts/node_modules/@expo-google-fonts" -name '*400Regular.ttf' -exec cp {} "$work/faces/" \; 2>/dev/null || true
cp "$here/../../Brand/fonts/node_modules/@expo-google-fonts/be-vietnam-pro/900Black/BeVietnamPro_900Black.ttf" "$work/faces/" 2>/dev/null || true
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf; do
  [ -f "$f" ] && cp "$f" "$work/faces/"
done
if [ -n "${ZUB_FUZZ_FONT_SEEDS:-}" ]; then
  find "$ZUB_FUZZ_FONT_SEEDS" -type f \( -iname '*.ttf' -o -iname '*.otf' -o -iname '*.ttc' \) -size -2M -exec cp {} "$work/faces/" \;
fi
printf 'IR CAM ACTIVE' > "$work/text/ascii"
printf 'TEMP REF: 36.8\302\260C \305\201\341\273\231 CO\342\202\202' > "$work/text/utf8"
printf '\377\376\300\200\355\240\200\364\220\200\200\260' > "$work/text/invalid"

status=0
run() {
  name=$1; corpus=$2; shift 2
  echo "== $name ($seconds s)"
  "$build/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$@" "$corpus" 2>&1 | tail -n 12 || status=1
  for a in "$work"/crash-* "$work"/oom-* "$work"/timeout-* "$work"/leak-*; do
    [ -e "$a" ] && { echo "artifact: $a"; cp "$a" "$build/" ; status=1; }
  done
  rm -f "$work"/crash-* "$work"/oom-* "$work"/timeout-* "$work"/leak-*
}
run FontNames "$work/faces" -max_len=262144
run TrueTypeFace "$work/faces" -max_len=262144
run TextLine "$work/text" -max_len=131072
exit $status
