#!/usr/bin/env bash
# A real run of the desktop program under its own Xvfb: opens a PE32 program, checks from the
# pixels that the listing and the control bar pictures were drawn, clicks the entry point button,
# checks that coloured call and jump references were drawn, saves the main window as OUT.png (and
# the whole screen as OUT-screen.png), and quits through File > Exit.
#   real_run.sh X86DASM SCREENSHOT CHECK_SHOT FILE OUT.png
# Exit status 0 pass, 1 fail, 77 skipped (no Xvfb).
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: real_run.sh X86DASM SCREENSHOT CHECK_SHOT FILE OUT.png" >&2
  exit 2
fi
APP=$1 SHOT=$2 CHECK=$3 FILE=$4 OUT=$5
TITLE="32/16-bit disassembler"

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
for tool in xdotool timeout; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB_PID="" APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -s "$WORK/app.log" ]; then
    echo "--- x86dasm output:" >&2
    cat "$WORK/app.log" >&2
  fi
  exit 1
}

# Our own server on a free display number, which it reports once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
  grep -q '^[0-9]' "$WORK/display" 2>/dev/null && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
grep -q '^[0-9]' "$WORK/display" 2>/dev/null || { cat "$WORK/xvfb.log" >&2; fail "Xvfb did not start"; }
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "Xvfb on display $DISPLAY"

"$APP" "$FILE" >"$WORK/app.log" 2>&1 &
APP_PID=$!
WID=$(timeout 60 xdotool search --sync --onlyvisible --name "$TITLE" | head -n1)
[ -n "$WID" ] || fail "no visible window titled '$TITLE' within 60 seconds"
echo "window $WID: $(xdotool getwindowname "$WID")"

# Repeats a check on fresh screenshots of the window until it passes (at most about 20 seconds):
# the window may still be painting.
check_window() {
  local mode=$1 png=$2
  for _ in $(seq 40); do
    kill -0 "$APP_PID" 2>/dev/null || fail "x86dasm ended"
    if timeout 30 "$SHOT" "$png" "$WID" && timeout 30 "$CHECK" "$mode" "$png" >"$WORK/check.out" 2>"$WORK/check.err"; then
      cat "$WORK/check.err"
      return 0
    fi
    sleep 0.5
  done
  cat "$WORK/check.err" >&2
  return 1
}

check_window start "$WORK/start.png" || fail "the program's first screen is incomplete"
read -r EP_X EP_Y <"$WORK/check.out"
[ -n "${EP_Y:-}" ] || fail "no entry point button found"

# The entry point button; then the mouse leaves the window, so that no button is hovered.
echo "clicking the entry point button at ($EP_X,$EP_Y)"
timeout 10 xdotool mousemove --window "$WID" "$EP_X" "$EP_Y" click 1 || fail "xdotool click failed"
timeout 10 xdotool mousemove 1279 1023 || fail "xdotool mousemove failed"

check_window entry "$OUT" || fail "no coloured references at the entry point (screenshot $OUT)"
timeout 30 "$SHOT" "${OUT%.png}-screen.png" || fail "cannot grab the screen"
echo "saved $OUT"

# File > Exit from the keyboard; the program must end by itself with status 0.
timeout 10 xdotool windowfocus --sync "$WID" || fail "cannot focus the window"
timeout 10 xdotool key alt+f || fail "xdotool key failed"
sleep 0.5
timeout 10 xdotool key x || fail "xdotool key failed"
for _ in $(seq 120); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$APP_PID" 2>/dev/null && fail "x86dasm did not quit after File > Exit"
wait "$APP_PID"
STATUS=$?
APP_PID=""
[ "$STATUS" -eq 0 ] || fail "x86dasm quit with status $STATUS"
echo "PASS"
