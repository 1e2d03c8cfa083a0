#!/bin/sh
# run-leak-checked.sh COMMAND [ARGS...] - runs one program of the sanitizer
# suite (CTest puts it in front of every test executable of a ZUB_SANITIZE
# build).
#
# LeakSanitizer checks for leaks when the program exits: a tracer thread stops
# every thread of the process and scans the heap. On a loaded machine that
# tracer was seen to fail by itself after a test that passed and leaked
# nothing ("Tracer caught signal 11", then "LeakSanitizer has encountered a
# fatal error"). Such a run, and only such a run, is repeated (at most three
# runs in all): its output carries that fatal error and no leak report. A
# leak report ("detected memory leaks") or any other failure is final.
runs=3
out=$(mktemp "${TMPDIR:-/tmp}/leak-checked.XXXXXX") || exit 2
run=1
while :; do
  "$@" >"$out" 2>&1
  status=$?
  cat "$out"
  if [ "$status" -eq 0 ] || [ "$run" -ge "$runs" ] ||
     grep -q "LeakSanitizer: detected memory leaks" "$out" ||
     ! grep -q "LeakSanitizer has encountered a fatal error" "$out"; then
    rm -f "$out"
    exit "$status"
  fi
  run=$((run + 1))
  echo "run-leak-checked: LeakSanitizer failed by itself without a leak report; run $run of $runs" >&2
done
