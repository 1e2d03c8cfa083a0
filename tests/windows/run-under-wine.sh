#!/usr/bin/env bash
# run-under-wine.sh WORK_DIR WINDOWS_BUILD_DIR TEST_EXE [test arguments...]
#
# Runs the Windows build's tests: starts a private X display (Xvfb, Mesa's
# GLX behind Wine's opengl32), makes a fresh Wine prefix in WORK_DIR/prefix
# (one prefix boot per run), runs TEST_EXE, which drives ffgl-render.exe and
# ZubPyroglimmer.dll through wine, then stops the Wine server and the display.
# Exits 77 (skipped) when Wine, Xvfb or the Windows build are missing: build
# it with `make windows`.
set -euo pipefail
work=$1 winbuild=$2 testexe=$3
shift 3

skip() { echo "skipped: $*"; exit 77; }
command -v wine >/dev/null || skip "wine is not installed (scripts/install-deps.sh installs it)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (scripts/install-deps.sh installs it)"
command -v x86_64-w64-mingw32-objdump >/dev/null || skip "mingw-w64 is not installed"
for f in ZubPyroglimmer.dll ffgl-render.exe; do
  [ -f "$winbuild/$f" ] || skip "$winbuild/$f is missing (make windows builds it)"
done

rm -rf "$work"
mkdir -p "$work/home"
xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 320x240x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
until [ -s "$work/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
  sleep 0.1
done
read -r display_number <"$work/display"

export DISPLAY=":$display_number"
export HOME="$work/home"            # the prefix links no folder of the real home
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET / Gecko installer prompts
export LC_ALL=C.UTF-8               # command lines and file names travel as UTF-8
unset XDG_CONFIG_HOME XDG_DATA_HOME

wineboot -i >"$work/wineboot.log" 2>&1
wineserver -w                       # the prefix is complete before anything runs
wineserver -p                       # one server for every run of the test

export ZUB_WINE=$(command -v wine)
export ZUB_MINGW_OBJDUMP=$(command -v x86_64-w64-mingw32-objdump)
export ZUB_WINDOWS_BUILD=$winbuild
"$testexe" "$@"
