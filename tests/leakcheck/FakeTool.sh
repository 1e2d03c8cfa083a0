#!/bin/sh
# FakeTool.sh STATE_FILE KIND - stands in for a test program under
# run-leak-checked.sh: fails with the given output on its first run (KIND
# "tracer": LeakSanitizer's own fatal error; "leak": a leak report and that
# fatal error; "other": an ordinary failure) and succeeds from its second run.
state=$1
if [ ! -e "$state" ]; then
  : >"$state"
  case $2 in
    tracer) echo "Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0" >&2
            echo "==1==LeakSanitizer has encountered a fatal error." >&2 ;;
    leak)   echo "==1==ERROR: LeakSanitizer: detected memory leaks" >&2
            echo "==1==LeakSanitizer has encountered a fatal error." >&2 ;;
    other)  echo "[  FAILED  ] Some.Test" ;;
  esac
  exit 1
fi
echo "second run passes"
exit 0
