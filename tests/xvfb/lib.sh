# Shared parts of the real runs under Xvfb, sourced by their scripts. Needs APP, SHOT and CHECK
# (the program, x86dasm_screenshot and x86dasm_check_shot), and FAIL_SHOT, where a failure saves
# the screen; CLIP (x86dasm_clipboard) for clip_is. Sets WORK, DISPLAY, APP_PID and WID.

TITLE="32/16-bit disassembler"

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
for tool in xdotool timeout; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB_PID="" APP_PID="" WID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
rm -f "$FAIL_SHOT"
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && timeout 30 "$SHOT" "$FAIL_SHOT" 2>/dev/null; then
    echo "the screen at the failure: $FAIL_SHOT" >&2
  fi
  if [ -s "$WORK/app.log" ]; then
    echo "--- x86dasm output:" >&2
    cat "$WORK/app.log" >&2
  fi
  exit 1
}
stage() { echo "== $*"; }

# Our own server on a free display number, which it reports once it accepts connections.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do
    grep -q '^[0-9]' "$WORK/display" 2>/dev/null && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^[0-9]' "$WORK/display" 2>/dev/null || { cat "$WORK/xvfb.log" >&2; fail "Xvfb did not start"; }
  DISPLAY=":$(head -n1 "$WORK/display")"
  export DISPLAY QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  echo "Xvfb on display $DISPLAY"
}

# Starts the program on FILE and waits for its main window (the window title names the file).
start_app() {
  local file=$1
  "$APP" "$file" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  WID=$(timeout 60 xdotool search --sync --onlyvisible --name "$TITLE.*$(basename "$file")" | head -n1)
  [ -n "$WID" ] || fail "no visible window titled '$TITLE ... $(basename "$file")' within 60 seconds"
  echo "window $WID: $(xdotool getwindowname "$WID")"
}

# Screenshots: of the main window, of another window, of the screen or a rectangle of it.
shot() { timeout 30 "$SHOT" "$1" "$WID"; }
shot_window() { timeout 30 "$SHOT" "$1" "$2"; }
shot_screen() { timeout 30 "$SHOT" "$@"; }

# x86dasm_check_shot's printed values, or a failure.
check() { timeout 30 "$CHECK" "$@" 2>"$WORK/check.err" || { cat "$WORK/check.err" >&2; return 1; }; }

# A screen rectangle covering the windows given by id, from the screen's top-left corner.
cover() {
  local w=0 h=0 id X Y WIDTH HEIGHT
  for id in "$@"; do
    eval "$(xdotool getwindowgeometry --shell "$id")" || fail "no geometry of window $id"
    w=$((X + WIDTH > w ? X + WIDTH : w))
    h=$((Y + HEIGHT > h ? Y + HEIGHT : h))
  done
  echo "0 0 $w $h"
}

# The listing's geometry in a fresh screenshot: LEFT, TOP and PITCH of its lines.
geometry() {
  shot "$WORK/geometry.png" || return 1
  read -r LEFT TOP PITCH <<<"$(check geometry "$WORK/geometry.png")" && [ -n "${PITCH:-}" ]
}
line_y() { echo $((TOP + $1 * PITCH + PITCH / 2)); }

# The clipboard (or the primary selection) equals the file $2.
clip_is() {
  timeout 10 "$CLIP" "$1" >"$WORK/clip.txt" 2>/dev/null && cmp -s "$WORK/clip.txt" "$2"
}
# Ctrl+C, then the clipboard holds FILE: retried, this copies again once a search running on the
# worker has selected its line.
copied_is() {
  keys_to_main ctrl+c
  clip_is clipboard "$1"
}

# Repeats a command until it succeeds, at most about 20 seconds: the program may still be painting.
# The command's stderr of the last try is shown when it never succeeds.
retry() {
  for _ in $(seq 40); do
    kill -0 "$APP_PID" 2>/dev/null || fail "x86dasm ended"
    if "$@" 2>"$WORK/retry.err"; then
      cat "$WORK/retry.err"
      return 0
    fi
    sleep 0.5
  done
  cat "$WORK/retry.err" >&2
  return 1
}

# Checks a fresh screenshot of the window with x86dasm_check_shot MODE; its output in check.out.
check_window_once() { shot "$2" && timeout 30 "$CHECK" "$1" "$2" >"$WORK/check.out"; }
check_window() { retry check_window_once "$@"; }

# The entry point button of the first screen, then the mouse leaves the window, so that no button
# or reference is hovered; the screenshot of the entry point's listing goes to $1.
goto_entry_point() {
  check_window start "$WORK/start.png" || fail "the program's first screen is incomplete"
  local x y
  read -r x y <"$WORK/check.out"
  [ -n "${y:-}" ] || fail "no entry point button found"
  echo "clicking the entry point button at ($x,$y)"
  timeout 10 xdotool mousemove --window "$WID" "$x" "$y" click 1 || fail "xdotool click failed"
  mouse_away
  check_window entry "$1" || fail "no coloured references at the entry point (screenshot $1)"
}

mouse_away() { timeout 10 xdotool mousemove 1279 1023 || fail "xdotool mousemove failed"; }

# Keys to the main window, which gets the keyboard focus first (without a window manager the focus
# goes back to the root window when a dialog closes).
focus_main() { timeout 10 xdotool windowfocus --sync "$WID" || fail "cannot focus the main window"; }
keys_to_main() {
  focus_main
  timeout 10 xdotool key "$@" || fail "xdotool key $* failed"
}

# File > Exit from the keyboard; the program must end by itself with status 0.
quit_app() {
  keys_to_main alt+f
  sleep 0.5
  timeout 10 xdotool key x || fail "xdotool key failed"
  for _ in $(seq 120); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "x86dasm did not quit after File > Exit"
  wait "$APP_PID"
  local status=$?
  APP_PID=""
  [ "$status" -eq 0 ] || fail "x86dasm quit with status $status"
  echo "x86dasm quit with status 0"
}

# Ctrl+F, the pattern typed into the find box, Return, and Escape to close it.
find_with_box() {
  keys_to_main ctrl+f
  local box
  box=$(timeout 10 xdotool search --sync --onlyvisible --name '^Find$' | head -n1)
  [ -n "$box" ] || fail "Ctrl+F opened no find box"
  timeout 10 xdotool windowfocus --sync "$box" || fail "cannot focus the find box"
  timeout 10 xdotool type --delay 30 "$1" || fail "xdotool type failed"
  timeout 10 xdotool key Return Escape || fail "xdotool key failed"
  retry find_box_gone || fail "Escape did not close the find box"
}
find_box_gone() { ! xdotool search --onlyvisible --name '^Find$' >/dev/null; }
