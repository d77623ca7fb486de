#!/usr/bin/env bash
# A real run of the desktop program under its own Xvfb: opens a PE32 program, checks from the
# pixels that the listing and the control bar pictures were drawn, clicks the entry point button,
# checks that coloured call and jump references were drawn, saves the main window as OUT.png (and
# the whole screen as OUT-screen.png), and quits through File > Exit. A failure saves the screen
# as OUT-failed.png.
#   real_run.sh X86DASM SCREENSHOT CHECK_SHOT FILE OUT.png
# Exit status 0 pass, 1 fail, 77 skipped (no Xvfb).
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: real_run.sh X86DASM SCREENSHOT CHECK_SHOT FILE OUT.png" >&2
  exit 2
fi
APP=$1 SHOT=$2 CHECK=$3 FILE=$4 OUT=$5 FAIL_SHOT=${5%.png}-failed.png
. "$(dirname "$0")/lib.sh"

start_xvfb
start_app "$FILE"
goto_entry_point "$OUT"
shot_screen "${OUT%.png}-screen.png" || fail "cannot grab the screen"
echo "saved $OUT"
quit_app
echo "PASS"
