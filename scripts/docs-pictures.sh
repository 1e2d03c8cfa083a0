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
ls -l docs/*.png
