#!/usr/bin/env bash
# A real run under its own Xvfb that uses the desktop program on a PE32 program, checked from
# screenshots: follows a call and a jump by a click and goes back with Alt+R and Alt+J; opens the
# goto (and jumps with it), image properties, imports (with its function list) and about dialogs
# and closes each with Escape; rests the mouse on a data address until its dump preview appears
# and pins it with a click; quits through File > Exit. Then a second run on a DLL opens its
# exports dialog and jumps with it. Saves OUTDIR/follow-dump.png and OUTDIR/follow-imports.png,
# and on a failure the screen as OUTDIR/follow-failed.png.
# x86dasm-print --info tells the entry point's file offset.
#   follow_run.sh X86DASM X86DASM_PRINT SCREENSHOT CHECK_SHOT PROGRAM.exe LIBRARY.dll OUTDIR
# Exit status 0 pass, 1 fail, 77 skipped (no Xvfb).
set -uo pipefail

if [ $# -ne 7 ]; then
  echo "usage: follow_run.sh X86DASM X86DASM_PRINT SCREENSHOT CHECK_SHOT PROGRAM.exe LIBRARY.dll OUTDIR" >&2
  exit 2
fi
APP=$1 PRINT=$2 SHOT=$3 CHECK=$4 EXE=$5 DLL=$6 OUTDIR=$7 FAIL_SHOT=$7/follow-failed.png
. "$(dirname "$0")/lib.sh"
mkdir -p "$OUTDIR" || fail "cannot create $OUTDIR"

# Text pixels of the menu bar of a screenshot, and the centre of its rightmost item.
menu_of() {
  local out
  out=$(check menu "$1") || fail "no menu bar in $1"
  read -r MENU_DARK MENU_RIGHT_X MENU_RIGHT_Y <<<"$out"
}

# The listing lines at row $2 of $1 and at the top of a fresh screenshot $3 differ in $4 ("same"
# or "differ").
line_check() {
  shot "$3" || return 1
  local n
  n=$(check line "$1" "$2" "$3" top) || return 1
  echo "listing line at $2 of $(basename "$1") vs the first line now: $n pixels differ" >&2
  if [ "$4" = same ]; then [ "$n" -eq 0 ]; else [ "$n" -gt 0 ]; fi
}

# The reference of KIND at (X, Y) is highlighted in a fresh screenshot; its box in BOX.
highlight_check() {
  shot "$WORK/hl.png" || return 1
  BOX=$(check highlight "$1" "$WORK/hl.png" "$2" "$3")
}

# The menu bar of a fresh screenshot has more (or fewer) text pixels than $2.
menu_check() {
  shot "$WORK/menu.png" || return 1
  menu_of "$WORK/menu.png"
  echo "menu bar text pixels: $MENU_DARK (before: $2)" >&2
  if [ "$1" = more ]; then [ "$MENU_DARK" -gt "$2" ]; else [ "$MENU_DARK" -lt "$2" ]; fi
}

# Follows the first reference of KIND on the screen by a click, then goes back with KEY, whose
# menu bar item NAME must come and go. The window is active before the mouse comes: a click that
# activates it repaints the listing, which clears the highlight, and so does not follow.
follow_and_return() {
  local kind=$1 key=$2 name=$3 base="$WORK/$1-base.png" x y menu0 menu1
  mouse_away
  focus_main
  shot "$base" || fail "cannot grab the window"
  read -r x y <<<"$(check find "$kind" "$base")" || fail "no $kind reference on the screen"
  [ -n "${y:-}" ] || fail "no $kind reference on the screen"
  menu_of "$base"
  menu0=$MENU_DARK
  echo "$kind reference at ($x,$y)"
  timeout 10 xdotool mousemove --window "$WID" "$x" "$y" || fail "xdotool mousemove failed"
  retry highlight_check "$kind" "$x" "$y" || fail "the $kind reference under the mouse is not highlighted (white on its colour)"
  timeout 10 xdotool click 1 || fail "xdotool click failed"
  mouse_away
  retry line_check "$base" top "$WORK/$kind-followed.png" differ ||
    fail "clicking the $kind reference did not move the listing"
  retry line_check "$base" "$y" "$WORK/$kind-followed.png" differ ||
    fail "clicking the $kind reference left its own line at the top"
  retry menu_check more "$menu0" || fail "no '$name' item appeared in the menu bar"
  menu1=$MENU_DARK
  keys_to_main "$key"
  retry line_check "$base" "$y" "$WORK/$kind-returned.png" same ||
    fail "$key ('$name') did not bring the $kind's line back to the top"
  retry menu_check fewer "$menu1" || fail "the '$name' item stayed in the menu bar after the return"
}

# Opens a dialog (the keys or mouse action in "$@") and waits for a visible window whose title
# matches CAPTION and that shows at least MIN_LINES lines of text; its window id in DLG.
dialog_check() {
  shot_window "$WORK/dialog.png" "$DLG" && check drawn "$WORK/dialog.png" "$1" >/dev/null
}
open_dialog() {
  local caption=$1 lines=$2
  shift 2
  "$@"
  DLG=$(timeout 10 xdotool search --sync --onlyvisible --name "$caption" | head -n1)
  [ -n "$DLG" ] || fail "$* opened no window titled '$caption' within 10 seconds"
  echo "dialog $DLG: $(xdotool getwindowname "$DLG")"
  retry dialog_check "$lines" || fail "the dialog '$caption' is not drawn (fewer than $lines lines of text)"
}
gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null; }
# Escape to the dialog (focused first, as a window manager would); it must close.
close_dialog() {
  timeout 10 xdotool windowfocus --sync "$DLG" || fail "cannot focus the dialog '$1'"
  timeout 10 xdotool key Escape || fail "xdotool key failed"
  retry gone "$1" || fail "Escape did not close the dialog '$1'"
}

start_xvfb

stage "open $(basename "$EXE") at its entry point"
start_app "$EXE"
goto_entry_point "$WORK/entry.png"

stage "follow a call and return"
follow_and_return call alt+r "&Return"
stage "follow a jump and return"
follow_and_return jump alt+j "&Jump return"

stage "Goto dialog (Alt+G): go to the entry point's offset"
mouse_away
open_dialog '^Goto\.\.\. \(hex addresses\)$' 3 keys_to_main alt+g
timeout 10 xdotool windowfocus --sync "$DLG" || fail "cannot focus the goto dialog"
# The offset in lower case, as x86dasm-print gives it in upper case.
EP=$(timeout 30 "$PRINT" --info "$EXE" | awk -F'\t' '$1 == "entry" { print tolower($2) }')
[[ "$EP" =~ ^[0-9a-f]{8}$ ]] || fail "x86dasm-print --info gives no entry point offset for $EXE"
timeout 10 xdotool type --delay 50 "$EP" || fail "xdotool type failed"
timeout 10 xdotool key Return || fail "xdotool key failed"
close_dialog '^Goto\.\.\. \(hex addresses\)$'
retry line_check "$WORK/entry.png" top "$WORK/goto.png" same ||
  fail "Goto $EP did not show the entry point's line at the top"

stage "image properties dialog (Alt+P)"
open_dialog '^Image properties$' 10 keys_to_main alt+p
close_dialog '^Image properties$'

stage "imports dialog (Alt+I) and its function list"
open_dialog '^Imported functions$' 2 keys_to_main alt+i
IMPORTS=$DLG
timeout 10 xdotool windowfocus --sync "$IMPORTS" || fail "cannot focus the imports dialog"
timeout 10 xdotool key Tab alt+Down || fail "xdotool key failed"
# The list is a window of its own, without a title: the program's third visible window.
other_window() {
  local id
  LIST=""
  for id in $(xdotool search --onlyvisible --class '^x86dasm$'); do
    [ "$id" != "$WID" ] && [ "$id" != "$IMPORTS" ] && LIST=$id
  done
  [ -n "$LIST" ]
}
retry other_window || fail "Alt+Down on the function names opened no list"
list_check() { shot_window "$WORK/list.png" "$LIST" && check drawn "$WORK/list.png" 10 >/dev/null; }
retry list_check || fail "the imported function list shows fewer than 10 names"
shot_screen "$OUTDIR/follow-imports.png" --rect $(cover "$WID" "$IMPORTS" "$LIST") ||
  fail "cannot grab the screen"
timeout 10 xdotool key Escape || fail "xdotool key failed"
list_gone() { ! other_window; }
retry list_gone || fail "Escape did not close the function list"
DLG=$IMPORTS
close_dialog '^Imported functions$'

stage "about dialog (the About button of the menu bar)"
shot "$WORK/menu.png" || fail "cannot grab the window"
menu_of "$WORK/menu.png"
about_click() {
  timeout 10 xdotool mousemove --window "$WID" "$MENU_RIGHT_X" "$MENU_RIGHT_Y" click 1 ||
    fail "xdotool click failed"
  mouse_away
}
open_dialog '^About the 32/16-bit disassembler\.\.\.$' 4 about_click
close_dialog '^About the 32/16-bit disassembler\.\.\.$'

stage "dump preview of a data address, pinned by a click"
mouse_away
focus_main
shot "$WORK/data-base.png" || fail "cannot grab the window"
read -r DX DY <<<"$(check find data "$WORK/data-base.png")" || fail "no data reference on the screen"
[ -n "${DY:-}" ] || fail "no data reference on the screen"
echo "data reference at ($DX,$DY)"
timeout 10 xdotool mousemove --window "$WID" "$DX" "$DY" || fail "xdotool mousemove failed"
retry highlight_check data "$DX" "$DY" || fail "the data reference under the mouse is not highlighted"
read -r BL BT _ _ <<<"$BOX"
eval "$(xdotool getwindowgeometry --shell "$WID")"
WX=$X WY=$Y
# The preview: a window 70 right of and 25 below the reference's box, light yellow inside its
# one-pixel border, room for four lines of 40 characters (at least 323x64 inside).
preview_check() {
  shot_screen "$WORK/screen.png" || return 1
  read -r PX PY PW PH <<<"$(check dump "$WORK/screen.png")" || return 1
  echo "preview at ($PX,$PY), ${PW}x$PH; reference box at ($((WX + BL)),$((WY + BT)))" >&2
  [ "$PW" -ge 323 ] && [ "$PH" -ge 64 ] && [ "$PX" -eq $((WX + BL + 70 + 1)) ] &&
    [ "$PY" -eq $((WY + BT + 25 + 1)) ]
}
retry preview_check || fail "no dump preview 70 right of and 25 below the data reference"
[ "$(xdotool search --onlyvisible --name '^Dump Window$' | wc -l)" -eq 1 ] ||
  fail "expected one visible window titled 'Dump Window' (the preview)"
timeout 10 xdotool click 1 || fail "xdotool click failed"
mouse_away
# The pinned window: wider than the preview by its scroll bar; the preview is gone.
pinned_check() {
  local ids
  ids=$(xdotool search --onlyvisible --name '^Dump Window$')
  [ "$(echo "$ids" | wc -w)" -eq 1 ] || { echo "$(echo "$ids" | wc -w) dump windows" >&2; return 1; }
  PINNED=$ids
  eval "$(xdotool getwindowgeometry --shell "$PINNED")"
  echo "dump window $PINNED: ${WIDTH}x$HEIGHT at ($X,$Y)" >&2
  [ "$WIDTH" -gt 325 ] || return 1
  shot_window "$WORK/pinned.png" "$PINNED" || return 1
  read -r _ _ PW _ <<<"$(check dump "$WORK/pinned.png")" || return 1
  [ "$PW" -ge 323 ]
}
retry pinned_check || fail "no pinned dump window (one 'Dump Window' with a scroll bar and its dump) after the click"
shot_screen "$OUTDIR/follow-dump.png" --rect $(cover "$WID" "$PINNED") || fail "cannot grab the screen"

stage "quit with the dump window open"
quit_app

stage "open $(basename "$DLL"), exports dialog (Alt+E) and its Go there!"
start_app "$DLL"
check_window start "$WORK/dll.png" || fail "the DLL's first screen is incomplete"
mouse_away
shot "$WORK/dll.png" || fail "cannot grab the window"
open_dialog '^Exported functions$' 3 keys_to_main alt+e
timeout 10 xdotool windowfocus --sync "$DLG" || fail "cannot focus the exports dialog"
timeout 10 xdotool key Return || fail "xdotool key failed"
close_dialog '^Exported functions$'
retry line_check "$WORK/dll.png" top "$WORK/exported.png" differ ||
  fail "Enter (Go there!) in the exports dialog did not move the listing"
quit_app
echo "PASS"
