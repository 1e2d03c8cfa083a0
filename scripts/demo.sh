#!/usr/bin/env bash
# Renders the demo through the plug-in with the command-line host into out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
plugin="$build/ZubPyroglimmer.so"
[ -f "$plugin" ] || plugin="$build/ZubTestEffect.so"
out=out/demo
rm -rf "$out"
mkdir -p "$out/figure"
export FX_DEMO_CLOCK=1
"$build/ffgl-render" "$plugin" scene:figure --size 1280x720 --frames 48 --fps 24 \
  --set Scope=Person --out "$out/figure" --sheet "$out/figure-sheet.png"
echo "demo written to $out/"
