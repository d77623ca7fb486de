#!/usr/bin/env bash
# A real run under its own Xvfb on a PE32+ program: it opens in the 64-bit view and its title
# names its code; the entry point's listing shows coloured references; lines selected with the
# mouse and copied are what x86dasm-print prints for them (the 64-bit view); Tab to the hex dump
# and back returns to the 64-bit view; a RIP-relative data address shows its dump preview under
# the mouse. Saves OUTDIR/sixty-four.png (main() with a preview) for the README; quits with
# File > Exit.
#   sixty_four_run.sh X86DASM X86DASM_PRINT SCREENSHOT CHECK_SHOT CLIPBOARD PROGRAM64.exe OUTDIR
# Exit status 0 pass, 1 fail, 77 skipped (no Xvfb).
set -uo pipefail

if [ $# -ne 7 ]; then
  echo "usage: sixty_four_run.sh X86DASM X86DASM_PRINT SCREENSHOT CHECK_SHOT CLIPBOARD PROGRAM64.exe OUTDIR" >&2
  exit 2
fi
APP=$1 PRINT=$2 SHOT=$3 CHECK=$4 CLIP=$5 EXE=$6 OUTDIR=$7 FAIL_SHOT=$7/sixty-four-failed.png
. "$(dirname "$0")/lib.sh"
mkdir -p "$OUTDIR" || fail "cannot create $OUTDIR"

printed() { timeout 30 "$PRINT" --view asm64 --from "$1" --lines "$2" "$EXE"; }

# Selects lines $1 to $2 of the screen with a mouse drag and copies them.
copy_lines() {
  timeout 10 xdotool mousemove --window "$WID" $((LEFT + 4)) "$(line_y "$1")" mousedown 1 \
    mousemove --window "$WID" $((LEFT + 6)) "$(line_y "$2")" mouseup 1 || fail "xdotool drag failed"
  mouse_away
  keys_to_main ctrl+c
}

start_xvfb

stage "open $(basename "$EXE"): the 64-bit view, named in the title"
start_app "$EXE"
NAME=$(xdotool getwindowname "$WID")
[[ "$NAME" == *"(PE32+ image: x86-64 code)" ]] || fail "the title does not name x86-64 code: $NAME"
[[ "$NAME" != *"shown as"* ]] || fail "the title says the code is shown as something else: $NAME"
goto_entry_point "$WORK/entry.png"
EP=$(timeout 30 "$PRINT" --info "$EXE" | awk -F'\t' '$1 == "entry" { print $2 }')
[[ "$EP" =~ ^[0-9A-F]{8}$ ]] || fail "x86dasm-print --info gives no entry point offset for $EXE"
retry geometry || fail "no listing lines in the window"

stage "select lines 1 to 5 and copy them: the printer's 64-bit listing"
copy_lines 1 5
printed "$EP" 6 | tail -n 5 >"$WORK/expected.txt" || fail "x86dasm-print failed"
retry clip_is clipboard "$WORK/expected.txt" ||
  { diff "$WORK/expected.txt" "$WORK/clip.txt" >&2; fail "the clipboard does not hold the printer's 64-bit lines"; }
echo "copied $(wc -c <"$WORK/expected.txt") bytes, as x86dasm-print --view asm64 prints them"

stage "Tab to the hex dump and back to the 64-bit view"
keys_to_main Escape Tab
hex_shown() { shot "$WORK/hex.png" && ! check entry "$WORK/hex.png" >/dev/null 2>&1; }
retry hex_shown || fail "Tab did not show the hex dump (the references are still drawn)"
keys_to_main Tab
retry check_window entry "$WORK/back.png" || fail "Tab did not bring the 64-bit listing back"
copy_lines 0 0
printed "$EP" 1 >"$WORK/line.txt"
retry clip_is clipboard "$WORK/line.txt" || fail "the line at the top is not the 64-bit view's line at $EP"

stage "main(): a RIP-relative data address and its dump preview"
# main() starts with the call of GetVersion's jump stub: E8 rel32, then mov ebx,eax.
MAIN=$(timeout 30 "$PRINT" --find "E8 ?? ?? ?? ?? 89 C3 89 C2" "$EXE" | head -n1)
[[ "$MAIN" =~ ^[0-9A-F]{8}$ ]] || fail "no call of GetVersion followed by mov ebx,eax in $EXE"
keys_to_main Escape
find_with_box "E8 ?? ?? ?? ?? 89 C3 89 C2"
keys_to_main ctrl+c
printed "$MAIN" 1 >"$WORK/main.txt"
retry clip_is clipboard "$WORK/main.txt" || fail "the find box did not go to the call in main() at $MAIN"
# A few lines before it: show() and its call through MessageBoxA's import slot.
keys_to_main Escape Up Up Up Up Up Up Up Up Up Up
mouse_away
focus_main
shot "$WORK/main.png" || fail "cannot grab the window"
read -r DX DY <<<"$(check find data "$WORK/main.png")" || fail "no data reference on the screen"
[ -n "${DY:-}" ] || fail "no data reference on the screen"
echo "data reference at ($DX,$DY)"
timeout 10 xdotool mousemove --window "$WID" "$DX" "$DY" || fail "xdotool mousemove failed"
preview_shown() {
  shot_screen "$WORK/screen.png" && check dump "$WORK/screen.png" >/dev/null &&
    [ "$(xdotool search --onlyvisible --name '^Dump Window$' | wc -l)" -eq 1 ]
}
retry preview_shown || fail "no dump preview under the data reference"
PREVIEW=$(xdotool search --onlyvisible --name '^Dump Window$' | head -n1)
shot_screen "$OUTDIR/sixty-four.png" --rect $(cover "$WID" "$PREVIEW") || fail "cannot grab the screen"
echo "saved $OUTDIR/sixty-four.png"

stage "quit"
mouse_away
quit_app
echo "PASS"
