#!/usr/bin/env bash
# A real run under its own Xvfb that works with the listing of a PE32 program as a user does:
# selects lines with a mouse drag and copies them with Ctrl+C, and the clipboard and the primary
# selection hold what x86dasm-print prints for those lines; finds bytes with the find box and F3,
# each hit's line selected and copied; goes back and forward with Alt+Left and Alt+Right; zooms
# with Ctrl+Plus and checks from screenshots that the lines grew (OUTDIR/work-zoom.png); drops a
# DOS program on the window from another program, which opens it; quits with File > Exit.
#   work_run.sh X86DASM X86DASM_PRINT SCREENSHOT CHECK_SHOT CLIPBOARD DRAG PROGRAM.exe DOS.exe OUTDIR
# Exit status 0 pass, 1 fail, 77 skipped (no Xvfb).
set -uo pipefail

if [ $# -ne 9 ]; then
  echo "usage: work_run.sh X86DASM X86DASM_PRINT SCREENSHOT CHECK_SHOT CLIPBOARD DRAG PROGRAM.exe DOS.exe OUTDIR" >&2
  exit 2
fi
APP=$1 PRINT=$2 SHOT=$3 CHECK=$4 CLIP=$5 DRAG=$6 EXE=$7 DOS=$8 OUTDIR=$9 FAIL_SHOT=$9/work-failed.png
. "$(dirname "$0")/lib.sh"
mkdir -p "$OUTDIR" || fail "cannot create $OUTDIR"

# Lines FIRST.. of the printer's listing from offset FROM, COUNT of them.
printed() { timeout 30 "$PRINT" --from "$1" --lines "$2" "$EXE"; }

# Selects line N of the screen with a click at its left end and copies it; the clipboard must
# hold the printer's line at offset $2.
copy_line_is() {
  local y
  y=$(line_y "$1")
  timeout 10 xdotool mousemove --window "$WID" $((LEFT + 4)) "$y" click 1 || fail "xdotool click failed"
  mouse_away
  keys_to_main ctrl+c
  printed "$2" 1 >"$WORK/line.txt" || fail "x86dasm-print failed"
  retry clip_is clipboard "$WORK/line.txt"
}

start_xvfb

stage "open $(basename "$EXE") at its entry point"
start_app "$EXE"
goto_entry_point "$WORK/entry.png"
EP=$(timeout 30 "$PRINT" --info "$EXE" | awk -F'\t' '$1 == "entry" { print $2 }')
[[ "$EP" =~ ^[0-9A-F]{8}$ ]] || fail "x86dasm-print --info gives no entry point offset for $EXE"
retry geometry || fail "no listing lines in the window"
echo "listing lines from ($LEFT,$TOP), $PITCH pixels apart"

stage "select lines 2 to 6 with a mouse drag and copy them"
timeout 10 xdotool mousemove --window "$WID" $((LEFT + 4)) "$(line_y 2)" mousedown 1 \
  mousemove --window "$WID" $((LEFT + 6)) "$(line_y 4)" \
  mousemove --window "$WID" $((LEFT + 4)) "$(line_y 6)" mouseup 1 || fail "xdotool drag failed"
mouse_away
keys_to_main ctrl+c
printed "$EP" 7 | tail -n 5 >"$WORK/expected.txt" || fail "x86dasm-print failed"
[ "$(wc -l <"$WORK/expected.txt")" -eq 5 ] || fail "x86dasm-print gave fewer than 7 lines"
retry clip_is clipboard "$WORK/expected.txt" ||
  { diff "$WORK/expected.txt" "$WORK/clip.txt" >&2; fail "the clipboard does not hold the printer's lines 3 to 7"; }
retry clip_is selection "$WORK/expected.txt" || fail "the primary selection does not hold the copied lines"
echo "clipboard and primary selection: $(wc -c <"$WORK/expected.txt") bytes, as x86dasm-print prints them"

stage "find E8 ?? ?? ?? ?? (a call) with the find box, then F3"
HITS=$(timeout 30 "$PRINT" --find "E8 ?? ?? ?? ??" "$EXE") || fail "x86dasm-print --find found no call"
# Offsets of eight upper-case digits compare as strings.
read -r HIT1 HIT2 <<<"$(echo "$HITS" | awk -v ep="$EP" '($1 "") > (ep "") { print; n++ } n == 2 { exit }' | tr '\n' ' ')"
[ -n "${HIT2:-}" ] || fail "fewer than two calls after the entry point"
find_with_box "E8 ?? ?? ?? ??"
printed "$HIT1" 1 >"$WORK/hit1.txt"
retry copied_is "$WORK/hit1.txt" || fail "the find box did not select the line of the first call at $HIT1"
keys_to_main F3
printed "$HIT2" 1 >"$WORK/hit2.txt"
retry copied_is "$WORK/hit2.txt" || fail "F3 did not select the line of the next call at $HIT2"

stage "back and forward"
keys_to_main Escape alt+Left
retry geometry || fail "no listing lines after Alt+Left"
copy_line_is 0 "$HIT1" || fail "Alt+Left did not go back to the first hit $HIT1"
keys_to_main Escape alt+Left
copy_line_is 0 "$EP" || fail "Alt+Left did not go back to the entry point $EP"
keys_to_main Escape alt+Right alt+Right
copy_line_is 0 "$HIT2" || fail "Alt+Right twice did not go forward to $HIT2"

stage "zoom in twice with Ctrl+Plus"
keys_to_main Escape
retry geometry || fail "no listing lines before the zoom"
PITCH0=$PITCH
keys_to_main ctrl+plus ctrl+plus
zoomed() { geometry && [ "$PITCH" -gt "$PITCH0" ]; }
retry zoomed || fail "Ctrl+Plus did not make the lines larger (pitch $PITCH0)"
echo "line pitch $PITCH0 -> $PITCH pixels"
shot "$OUTDIR/work-zoom.png" || fail "cannot grab the window"
keys_to_main ctrl+0
normal() { geometry && [ "$PITCH" -eq "$PITCH0" ]; }
retry normal || fail "Ctrl+0 did not bring the lines back to their size"

stage "drop $(basename "$DOS") on the window"
"$DRAG" "$DOS" >"$WORK/drag.log" 2>&1 &
DRAG_PID=$!
SRC=$(timeout 30 xdotool search --sync --onlyvisible --name '^x86dasm drag source$' | head -n1)
[ -n "$SRC" ] || fail "the drag source window did not show"
eval "$(xdotool getwindowgeometry --shell "$WID")"
timeout 10 xdotool mousemove --window "$SRC" 60 60 mousedown 1 || fail "xdotool press failed"
for step in 1 2 3 4 5 6; do
  timeout 10 xdotool mousemove $((X + 100 + step * 40)) $((Y + 200 + step * 20)) || fail "xdotool move failed"
  sleep 0.2
done
timeout 10 xdotool mouseup 1 || fail "xdotool release failed"
wait "$DRAG_PID"
cat "$WORK/drag.log"
titled() { xdotool getwindowname "$WID" | grep -qF "[$DOS]"; }
retry titled || fail "the dropped file did not open (title: $(xdotool getwindowname "$WID"))"
echo "title: $(xdotool getwindowname "$WID")"

stage "quit"
quit_app
