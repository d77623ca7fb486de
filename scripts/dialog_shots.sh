#!/usr/bin/env bash
# dialog_shots.sh BUILD_DIR OUT_DIR [FILE]
# Screenshots of the desktop program's dialogs under a window manager (openbox on Xvfb), each cut
# around its frame, to check by eye that captions and names show whole: image properties,
# imports, exports (or its message), goto and About, for FILE (default: a PE image of the test
# corpus with a long module name). Needs a build with the tests (for x86dasm_screenshot).
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
file=${3:-$root/tests/corpus/corkami-pe/imports_apimsW7.exe}
app=$build/gui/x86dasm
shot=$build/tests/xvfb/x86dasm_screenshot
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/common.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do grep -q '^[0-9]' "$work/display" 2>/dev/null && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$app" "$file" >"$work/app.log" 2>&1 &
pids+=($!)
main=$(timeout 60 xdotool search --sync --onlyvisible --name "disassembler" | head -n1)
sleep 1

for key in alt+p alt+i alt+e alt+g alt+a; do
  xdotool windowactivate --sync "$main" key "$key"
  sleep 1.5
  dialog=$(xdotool getactivewindow)
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  name="$out/dialog-${key#alt+}.png"
  # The frame: the title bar above the client area and the border around it.
  "$shot" "$name" --rect $((X - 12)) $((Y - 40)) $((WIDTH + 24)) $((HEIGHT + 52))
  echo "$name: '$(xdotool getwindowname "$dialog")', ${WIDTH}x${HEIGHT}"
  xdotool key Escape
  sleep 0.5
done
