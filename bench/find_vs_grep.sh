#!/usr/bin/env bash
# Find in a big file: x86dasm-print --find (the window's search, every match) with byte patterns
# that have wildcards, against `grep -c -F` with a plain string on the same file in the same run,
# both with the file in the page cache. The file is a PE image of real code followed by copies of
# its code (make_big_file), in a temporary directory that is removed at the end.
# Usage: bench/find_vs_grep.sh [SIZE_MIB (1024)] [RUNS (5)]
# With BUILD_DIR set, its x86dasm-print and make_big_file are used as built; without, build-bench
# is configured and built as for the other benchmarks.
mib="${1:-1024}"
runs="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
file="$tmp/big.exe"
"$dir/bench/make_big_file" "$file" "$mib" >/dev/null
cat "$file" >/dev/null  # into the page cache

# ms COMMAND...: the wall time of one run in milliseconds; the output goes to $tmp/out.
ms() {
  local start end
  start=$(now_us)
  "$@" >"$tmp/out" || true
  end=$(now_us)
  awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e3 }'
}

echo "file: $(stat -c %s "$file") bytes; medians of $runs runs"
# pattern for --find | string for grep -F
while IFS='|' read -r pattern text; do
  find_ms=() grep_ms=()
  for ((i = 0; i < runs; ++i)); do
    find_ms+=("$(ms "$dir/cli/x86dasm-print" --find "$pattern" "$file")")
    found=$(wc -l <"$tmp/out")
    grep_ms+=("$(ms grep -c -F "$text" "$file")")
    counted=$(cat "$tmp/out")
  done
  f=$(printf '%s\n' "${find_ms[@]}" | median)
  g=$(printf '%s\n' "${grep_ms[@]}" | median)
  awk -v p="$pattern" -v t="$text" -v f="$f" -v g="$g" -v n="$found" -v c="$counted" 'BEGIN {
    printf "--find %-26s %8.1f ms (%d matches)  grep -c -F %-10s %8.1f ms (%d lines)  speed %5.2fx grep %s\n",
      "\"" p "\"", f, n, "\"" t "\"", g, c, g / f, f <= g ? "met" : "MISSED"
  }'
done <<'CASES'
DE AD ?? BE EF|DEADBEEF
E8 ?? ?? ?? ?? 85 C0 0F 84|x86dasm
55 8B EC ?? EC|GetVersion
4D 5A ?? 00|MZ
CASES
