#!/usr/bin/env bash
# Renders the Zub Pyroglimmer demos through the plug-in with the command-line
# host into out/demo/ (frames and a contact sheet per demo):
#   figure/   the built-in walking figure, 1280x720, Scope "Person"
#   people/   cut-out photographs of two people walking over transparency
#             (their alpha is the matte), 960x540, Scope "Person"
#   hallway/  one of them composited over a background photograph: opaque
#             input, 960x540, Scope "Full Frame" (the effect's default)
#   beach/    the same person over a beach photograph, opaque, with the
#             built-in person matte: Scope "Person", Mask_Source "Person Matte"
#   street/   ordinary opaque footage: five small walkers in dark clothes (an
#             eighth to a fifth of the picture high, far apart, walking in
#             and out) and a hydrant over a street photograph, 640x480 at
#             10 fps, found by the person matte and glowing as warm bodies:
#             Scope "Person", Mask_Source "Person Matte", Body_Heat 1
#   debris-sparks/, debris-fragment/, debris-water/, debris-auto/
#             the people demo with debris (Debris 1): Material "Sparks",
#             "Fragment", "Water" and "Auto" (this effect's "Gas Fire");
#             pieces come off the moving outline, so Scope is "Person"
#   figure.mov, figure.mp4
#             the figure demo as clips a VJ host plays: HAP Alpha and H.264
#             (when ffgl-render is built with FFmpeg; the figure frames go
#             through the copy effect of the test fixtures into the encoders)
# The demos with a matte set Background 1, so their frames are opaque and
# read well in any picture viewer. FX_DEMO_CLOCK (which also runs the person
# matte inside each frame instead of on its thread) puts the effect on the host's
# clock, so every run gives the same pictures.
#
# The photographs are the Scratch 1.4 media of Debian's scratch package
# (CC-BY-SA-3.0, Massachusetts Institute of Technology).
#
# Usage: scripts/demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
plugin="$build/ZubPyroglimmer.so"
render="$build/ffgl-render"
inputs="$build/pyroglimmer-demo-inputs"
for f in "$plugin" "$render" "$inputs" "$build/fixtures/CopyEffect.so"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "demo: $f is missing; build first (make build)" >&2; exit 1; }
done
media=/usr/share/scratch/Media
people="$media/Costumes/People"
if [ ! -d "$people" ]; then
  echo "demo: $people not found; install Debian's scratch package (scripts/install-deps.sh does)" >&2
  exit 1
fi

out=out/demo
rm -rf "$out"
mkdir -p "$out"
export FX_DEMO_CLOCK=1

echo "figure: the built-in walking figure, 1280x720, 48 frames"
"$render" "$plugin" scene:figure --size 1280x720 --frames 48 --fps 24 \
  --set Scope=Person --set Background=1 \
  --out "$out/figure" --sheet "$out/figure-sheet.png"

dan=$(printf "$people/dan%d.gif," 1 2 3 4 5 6)
cassy=$(printf "$people/cassy-dancing-%d.gif," 1 2 3 4)

echo "people: two photographed people over transparency, 960x540, 48 frames"
"$inputs" --size 960x540 --frames 48 --fps 24 --out "$out/inputs/people" \
  --walker "${dan%,}" --walker "${cassy%,}"
"$render" "$plugin" "$out/inputs/people" --frames 48 --fps 24 \
  --set Scope=Person --set Background=1 \
  --out "$out/people" --sheet "$out/people-sheet.png"

echo "hallway: a photographed person over a background photograph, 960x540, 48 frames"
"$inputs" --size 960x540 --frames 48 --fps 24 --out "$out/inputs/hallway" \
  --background "$media/Backgrounds/Outdoors/hallway_outdoors.jpg" --walker "${dan%,}"
"$render" "$plugin" "$out/inputs/hallway" --frames 48 --fps 24 \
  --out "$out/hallway" --sheet "$out/hallway-sheet.png"

echo "beach: a photographed person over a beach photograph, found by the person matte, 960x540, 48 frames"
"$inputs" --size 960x540 --frames 48 --fps 24 --out "$out/inputs/beach" \
  --background "$media/Backgrounds/Nature/beach-malibu.jpg" --walker "${dan%,}"
"$render" "$plugin" "$out/inputs/beach" --frames 48 --fps 24 \
  --set Scope=Person --set "Mask_Source=Person Matte" \
  --out "$out/beach" --sheet "$out/beach-sheet.png"

echo "street: small walkers in dark clothes over a street photograph, found by the person matte, 640x480, 40 frames"
boy=$(printf "$people/boy4-walking-%s.gif," a b c d e)
anjuli=$(printf "$people/anjuli-%d.gif," 1 2 3 4 5)
"$inputs" --size 640x480 --frames 40 --fps 10 --out "$out/inputs/street" \
  --background "$media/Backgrounds/Outdoors/route66.jpg" --darken 0.35 \
  --walker "${boy%,}" --place 0.2,0.9,0.125,0.07 \
  --walker "${dan%,}" --place 0.8,0.62,0.125,-0.075 \
  --walker "${anjuli%,}" --place -0.04,0.75,0.16,0.1,0.8 \
  --walker "${cassy%,}" --place 1.05,0.97,0.2,-0.12,1.5 \
  --walker "${dan%,}" --place 0.55,0.55,0.125,0.08,0.3 \
  --thing "$media/Costumes/Things/fire-hydrant.gif,0.42,0.72,0.12"
"$render" "$plugin" "$out/inputs/street" --frames 40 --fps 10 \
  --set Scope=Person --set "Mask_Source=Person Matte" --set Body_Heat=1 \
  --out "$out/street" --sheet "$out/street-sheet.png"

for material in Sparks Fragment Water Auto; do
  name=$(echo "$material" | tr 'A-Z' 'a-z')
  echo "debris-$name: the people demo with debris, Material \"$material\", 960x540, 48 frames"
  "$render" "$plugin" "$out/inputs/people" --frames 48 --fps 24 \
    --set Scope=Person --set Background=1 --set "Material=$material" --set Debris=1 \
    --out "$out/debris-$name" --sheet "$out/debris-$name-sheet.png"
done

if "$render" --help | grep -q "without video"; then
  echo "clips: skipped, $render is built without video (FFmpeg's libraries missing)"
  echo "demo written to $out/ (figure/, people/, hallway/, beach/, street/, debris-*/ and their *-sheet.png)"
  exit 0
fi
echo "clips: the figure demo as HAP Alpha (.mov) and H.264 (.mp4), 1280x720, 48 frames at 24 fps"
# Its frames go through a copy effect into the encoders.
copy="$build/fixtures/CopyEffect.so"
"$render" "$copy" "$out/figure" --frames 48 --fps 24 --out "$out/figure.mov"
"$render" "$copy" "$out/figure" --frames 48 --fps 24 --out "$out/figure.mp4"

echo "demo written to $out/ (figure/, people/, hallway/, beach/, street/, debris-*/, their *-sheet.png, figure.mov and figure.mp4)"
