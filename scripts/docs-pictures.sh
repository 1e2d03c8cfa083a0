#!/usr/bin/env bash
# Makes the README's pictures (docs/*.png) with the project's own commands:
# the demos of scripts/demo.sh, one frame each (480x270; the photograph demo
# and its input frame 320x180, because the full-frame noise compresses
# poorly). Small enough to commit.
#
# Usage: scripts/docs-pictures.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
plugin="$build/ZubPyroglimmer.so"
render="$build/ffgl-render"
inputs="$build/pyroglimmer-demo-inputs"
people=/usr/share/scratch/Media/Costumes/People
background=/usr/share/scratch/Media/Backgrounds/Outdoors/hallway_outdoors.jpg
[ -d "$people" ] || { echo "docs-pictures: install Debian's scratch package first" >&2; exit 1; }
export FX_DEMO_CLOCK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs

dan=$(printf "$people/dan%d.gif," 1 2 3 4 5 6)
cassy=$(printf "$people/cassy-dancing-%d.gif," 1 2 3 4)
"$inputs" --size 480x270 --frames 48 --fps 24 --out "$work/people" --walker "${dan%,}" --walker "${cassy%,}"
"$inputs" --size 320x180 --frames 48 --fps 24 --out "$work/hallway" --background "$background" --walker "${dan%,}"

"$render" "$plugin" scene:figure --size 480x270 --frames 24 --fps 24 --set Scope=Person --set Background=1 \
  --out docs/figure.png
"$render" "$plugin" "$work/people" --frames 30 --fps 24 --set Scope=Person --set Background=1 --out docs/people.png
cp "$work/hallway/frame_0030.png" docs/hallway-input.png
"$render" "$plugin" scene:square --size 480x270 --frames 30 --fps 24 --set Scope=Person --set Background=1 \
  --set Material=Solid --set Debris=1 --out docs/debris.png
"$render" "$plugin" "$work/hallway" --frames 30 --fps 24 --out docs/hallway.png

# Ordinary footage: small walkers in dark clothes over a street photograph,
# found by the person matte and glowing with Body_Heat 1 (as the street demo).
media=/usr/share/scratch/Media
boy=$(printf "$people/boy4-walking-%s.gif," a b c d e)
anjuli=$(printf "$people/anjuli-%d.gif," 1 2 3 4 5)
"$inputs" --size 480x360 --frames 24 --fps 10 --out "$work/street" \
  --background "$media/Backgrounds/Outdoors/route66.jpg" --darken 0.35 \
  --walker "${boy%,}" --place 0.2,0.9,0.125,0.07 \
  --walker "${dan%,}" --place 0.8,0.62,0.125,-0.075 \
  --walker "${anjuli%,}" --place -0.04,0.75,0.16,0.1,0.8 \
  --walker "${cassy%,}" --place 1.05,0.97,0.2,-0.12,1.5 \
  --thing "$media/Costumes/Things/fire-hydrant.gif,0.42,0.72,0.12"
"$render" "$plugin" "$work/street" --frames 24 --fps 10 \
  --set Scope=Person --set "Mask_Source=Person Matte" --set Body_Heat=1 --out docs/street.png
ls -l docs/*.png
