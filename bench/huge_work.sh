#!/usr/bin/env bash
# The desktop program's commands on huge results (huge_work_bench, one process a run, offscreen
# platform unless QT_QPA_PLATFORM is set):
# - X on the top line of a raw file of 1,677,721 calls to offset 0 (8 MiB), until the list of its
#   callers is shown and painted, against `x86dasm-print --xrefs 0` on the same file to /dev/null;
#   targets: at most twice the printer's time, peak memory of the program at most 300 MB;
# - a copy whose text is just under the copy limit (256 MiB of nop lines), then its text asked
#   for as UTF-8 bytes (what another program is given) and as a string (QClipboard::text(), two
#   bytes a character); target: peak memory of the copy at most three times the text.
# Usage: bench/huge_work.sh [RUNS (5)]; BUILD_DIR as in find_vs_grep.sh.
runs="${1:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
calls="$tmp/calls.bin"

x_ms=() x_peak=() x_before=() reopen_ms=() print_ms=() print_peak=()
for ((i = 0; i < runs; ++i)); do
  out="$("$dir/bench/huge_work_bench" xrefs "$calls" 2>"$tmp/stderr")" || { cat "$tmp/stderr" >&2; exit 1; }
  value() { sed -n "s/^$1=//p" <<<"$out"; }
  x_ms+=("$(value xrefs_ms)")
  x_peak+=("$(value peak_kib)")
  x_before+=("$(value rss_before_kib)")
  reopen_ms+=("$(value reopen_ms)")
  rows=$(value rows)
  start=$(now_us)
  /usr/bin/time -f %M -o "$tmp/time" "$dir/cli/x86dasm-print" --xrefs 0 "$calls" >/dev/null
  end=$(now_us)
  print_ms+=("$(awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e3 }')")
  print_peak+=("$(cat "$tmp/time")")
done
med() { printf '%s\n' "$@" | median; }
awk -v rows="$rows" -v x="$(med "${x_ms[@]}")" -v p="$(med "${print_ms[@]}")" \
    -v peak="$(med "${x_peak[@]}")" -v before="$(med "${x_before[@]}")" \
    -v ppeak="$(med "${print_peak[@]}")" -v runs="$runs" -v reopen="$(med "${reopen_ms[@]}")" 'BEGIN {
  printf "X on %d callers, medians of %d runs\n", rows, runs
  printf "list shown:                 %8.1f ms\n", x
  printf "x86dasm-print --xrefs 0:    %8.1f ms (peak %.1f MB)\n", p, ppeak / 1024
  printf "ratio:                      %8.2fx (target <= 2x) %s\n", x / p, x <= 2 * p ? "met" : "MISSED"
  printf "X again, the index kept:    %8.1f ms (the list alone)\n", reopen
  printf "peak memory of the program: %8.1f MB, %.1f MB before X (target <= 300 MB) %s\n",
         peak / 1024, before / 1024, peak / 1024 <= 300 ? "met" : "MISSED"
}'

out="$("$dir/bench/huge_work_bench" copy "$tmp/nops.bin" 2>"$tmp/stderr")" || { cat "$tmp/stderr" >&2; exit 1; }
value() { sed -n "s/^$1=//p" <<<"$out"; }
awk -v text="$(value text_bytes)" -v ms="$(value copy_ms)" -v before="$(value rss_before_kib)" \
    -v copy="$(value copy_peak_kib)" -v bbefore="$(value bytes_rss_before_kib)" \
    -v bytes="$(value bytes_peak_kib)" -v sbefore="$(value string_rss_before_kib)" \
    -v string="$(value string_peak_kib)" -v sms="$(value string_ms)" 'BEGIN {
  t = text / 1024
  printf "copy of %d bytes of text (the limit: 268435456): %.1f ms\n", text, ms
  c = (copy - before) / t
  printf "peak of the copy over the memory before: %.1f MB, %.2fx the text (target <= 3x) %s\n", (copy - before) / 1024, c, c <= 3 ? "met" : "MISSED"
  printf "then the text asked for as UTF-8 bytes: %.1f MB more, %.2fx\n", (bytes - bbefore) / 1024, (bytes - bbefore) / t
  printf "then as a string (%.0f ms):            %.1f MB more, %.2fx\n", sms, (string - sbefore) / 1024, (string - sbefore) / t
  all = (string > copy ? string : copy) - before
  printf "peak of the copy and a paste as a string: %.1f MB, %.2fx the text\n", all / 1024, all / t
}'
