#!/usr/bin/env bash
# dist-check.sh <version> <out> <linux build> <windows build> <macos bundle>
# Makes the release archives into <out> (scripts/make-dist.py) and unpacks and
# checks them (scripts/check-dist.py), then shows the check failing on a copy
# whose Linux archive lacks a licence. Exits 77 (skipped) when the Windows or
# macOS plug-in has not been built.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=$1 out=$2 linux=$3 windows=$4 bundle=$5
for f in "$windows/ZubPyroglimmer.dll" "$bundle/Contents/MacOS/ZubPyroglimmer"; do
  [ -f "$f" ] || { echo "skipped: $f not built (make windows / make macos)"; exit 77; }
done
rm -rf "$out" "$out-damaged"
python3 "$root/scripts/make-dist.py" --version "$version" --out "$out" --linux "$linux" --windows "$windows" --macos "$bundle"
python3 "$root/scripts/check-dist.py" --version "$version" "$out"

# The check must fail on an archive that lacks a licence (and only there).
cp -r "$out" "$out-damaged"
python3 "$root/tests/macos/damage_dist.py" "$out-damaged"
if report=$(python3 "$root/scripts/check-dist.py" --version "$version" "$out-damaged"); then
  echo "FAIL the check passed an archive without the stb licence"; exit 1
fi
failed=$(grep '^FAIL' <<<"$report")
echo "damaged copy: $failed"
[ "$(wc -l <<<"$failed")" = 1 ] && grep -q 'linux: licences' <<<"$failed" || { echo "FAIL unexpected failures"; exit 1; }
rm -rf "$out-damaged"
