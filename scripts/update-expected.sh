#!/usr/bin/env bash
# Regenerates the effect's expected pictures (tests/effect/expected/*.png)
# after an intended change of its look. Review them before committing.
#
# Usage: scripts/update-expected.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target effect_tests zub_pyroglimmer
UPDATE_EXPECTED=1 "$build/tests/effect_tests" --gtest_filter='*ExpectedPictures*'
