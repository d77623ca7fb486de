#!/usr/bin/env bash
# The window's cross-reference scan and copy against the printer, in the same run, on the PE32
# image with 32 MiB of real code and 4000 imports of print_vs_objdump.sh:
# - the scan of all the code into the index the window caches (xrefs_copy_bench) against
#   x86dasm-print listing the same code (--from the code's start, --lines its line count) to
#   /dev/null; target: at most twice the printer's time;
# - the copy of 100,000 lines as text (AppendAsmText into memory) against x86dasm-print writing
#   the same 100,000 lines to /dev/null; target: no longer than the printer;
# - for information, a listing-text search that runs through the whole listing.
# With --64 the image is the PE32+ one of x86-64 code (make_big_pe --64), listed in the 64-bit view.
# Usage: bench/xrefs_copy_vs_print.sh [--64] [CODE_MIB (32)] [RUNS (5)]; BUILD_DIR as in
# find_vs_grep.sh.
kind=()
if [ "${1:-}" = --64 ]; then
  kind=(--64)
  shift
fi
mib="${1:-32}"
runs="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
image="$tmp/big.exe"
read -r code_offset code_size < <("$dir/bench/make_big_pe" "${kind[@]}" "$image" "$mib" 4000)
from=$(printf '%X' "$code_offset")

ms() {
  local start end
  start=$(now_us)
  "$@" >/dev/null
  end=$(now_us)
  awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e3 }'
}

out="$("$dir/bench/xrefs_copy_bench" "$image" "$from" 100000 "$runs")"
value() { sed -n "s/^$1=//p" <<<"$out"; }
lines=$(value code_lines)
print_all=() print_copy=()
for ((i = 0; i < runs; ++i)); do
  print_all+=("$(ms "$dir/cli/x86dasm-print" --from "$from" --lines "$lines" "$image")")
  print_copy+=("$(ms "$dir/cli/x86dasm-print" --from "$from" --lines 100000 "$image")")
done
awk -v code="$code_size" -v lines="$lines" -v refs="$(value references)" -v scan="$(value scan_ms)" \
    -v copy="$(value copy_ms)" -v pall="$(printf '%s\n' "${print_all[@]}" | median)" \
    -v pcopy="$(printf '%s\n' "${print_copy[@]}" | median)" -v runs="$runs" \
    -v textfind="$(value listing_text_find_ms)" 'BEGIN {
  printf "code: %d bytes, %d lines; medians of %d runs\n", code, lines, runs
  printf "cross-reference scan:   %8.1f ms (%d references)\n", scan, refs
  printf "printer, the same code: %8.1f ms\n", pall
  printf "ratio:                  %8.2fx (target <= 2x) %s\n", scan / pall, scan <= 2 * pall ? "met" : "MISSED"
  printf "copy of 100,000 lines:  %8.1f ms\n", copy
  printf "printer, the same:      %8.1f ms\n", pcopy
  printf "ratio:                  %8.2fx (target <= 1x) %s\n", copy / pcopy, copy <= pcopy ? "met" : "MISSED"
  printf "listing-text search of the whole listing, no hit: %.1f ms\n", textfind
}'
