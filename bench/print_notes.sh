#!/usr/bin/env bash
# x86dasm-print with 100,000 of the user's names and comments against x86dasm-print without any
# (--no-notes), on the benchmark image of real code (make_big_pe, 32 MiB of code), both writing
# to /dev/null; the notes sit at every 50th line of the listing, names and comments in turn, in a
# database in a temporary folder. Reports the medians of the wall and processor times.
# Usage: bench/print_notes.sh [NOTES (100000)] [RUNS (5)]
# With BUILD_DIR set, its programs are used as built; without, build-bench is configured and built
# as for the other benchmarks.
notes="${1:-100000}"
runs="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
printer="$dir/cli/x86dasm-print"
image="$tmp/big.exe"
"$dir/bench/make_big_pe" "$image" 32 4000 >/dev/null
export XDG_DATA_HOME="$tmp/data"

# Notes at every 50th line's offset, up to the number asked for.
"$printer" --no-notes "$image" | awk -v n="$notes" 'NR % 50 == 0 && c < n { print $1; ++c }' |
  "$dir/bench/notes_bench" --json "$image" "$tmp/notes.json"
"$printer" --import-notes "$tmp/notes.json" "$image"

# run OPTIONS...: "wall_ms cpu_ms" of one listing to /dev/null.
run() {
  local start end
  start=$(now_us)
  local cpu
  cpu=$( { /usr/bin/time -f '%U %S' "$printer" "$@" "$image" >/dev/null; } 2>&1 | awk '{ print ($1 + $2) * 1000 }')
  end=$(now_us)
  echo "$(( (end - start) / 1000 )) $cpu"
}
with=() without=() with_cpu=() without_cpu=()
for ((i = 0; i < runs; ++i)); do
  read -r w c < <(run --no-notes); without+=("$w"); without_cpu+=("$c")
  read -r w c < <(run); with+=("$w"); with_cpu+=("$c")
done
lines_without=$("$printer" --no-notes "$image" | wc -l)
lines_with=$("$printer" "$image" | wc -l)
m() { printf '%s\n' "$@" | median; }
awk -v n="$notes" -v a="$(m "${without[@]}")" -v b="$(m "${with[@]}")" -v ac="$(m "${without_cpu[@]}")" \
    -v bc="$(m "${with_cpu[@]}")" -v la="$lines_without" -v lb="$lines_with" -v runs="$runs" 'BEGIN {
  printf "listing: %d lines without notes, %d with %d names and comments (medians of %d runs)\n", la, lb, n, runs
  printf "without notes: %8.0f ms wall  %8.0f ms processor\n", a, ac
  printf "with notes:    %8.0f ms wall  %8.0f ms processor\n", b, bc
  printf "cost:          %+7.1f%% wall   %+7.1f%% processor  %s (10%%)\n", (b / a - 1) * 100, (bc / ac - 1) * 100,
    (bc / ac <= 1.10) ? "met" : "MISSED"
}'
