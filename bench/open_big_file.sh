#!/usr/bin/env bash
# Opening a big file in the desktop program until the listing's first paint (open_bench, the
# program's start-up steps on Qt's offscreen platform) against `cat FILE >/dev/null`, in the same
# run and both with the file in the page cache; and the peak resident memory while viewing it
# (at the first paint and after a drag across the whole file) against the file size + 100 MB.
# The file is a PE image of real code followed by copies of its code, in a temporary directory
# that is removed at the end.
# Usage: bench/open_big_file.sh [SIZE_MIB (1024)] [RUNS (5)]
# With BUILD_DIR set, its make_big_file and open_bench are used as built; without, build-bench is
# configured and built as for the other benchmarks.
mib="${1:-1024}"
runs="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
file="$tmp/big.exe"
"$dir/bench/make_big_file" "$file" "$mib" >/dev/null
size=$(stat -c %s "$file")

cat "$file" >/dev/null  # into the page cache for both
cat_ms=() open_ms=() hwm_first=() hwm_drag=()
for ((i = 0; i < runs; ++i)); do
  start=$(now_us)
  cat "$file" >/dev/null
  end=$(now_us)
  cat_ms+=("$(awk -v d=$((end - start)) 'BEGIN { printf "%.1f", d / 1e3 }')")

  out="$(QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$dir/bench/open_bench" "$file" "$(now_us)" \
    2>"$tmp/stderr")" || { cat "$tmp/stderr" >&2; exit 1; }
  value() { sed -n "s/^$1=//p" <<<"$out"; }
  open_ms+=("$(value first_paint_ms)")
  hwm_first+=("$(value vmhwm_first_paint_kib)")
  hwm_drag+=("$(value vmhwm_after_drag_kib)")
  echo "run $((i + 1)): cat ${cat_ms[i]} ms; open until first paint ${open_ms[i]} ms" \
    "(launch to main $(value launch_to_main_ms) ms, QApplication $(value qapplication_ms) ms," \
    "frame $(value init_ms) ms, load $(value load_ms) ms, show to paint $(value show_to_paint_ms) ms," \
    "paint $(value first_paint_itself_ms) ms," \
    "$(value platform), listing $(value client_height) px high)"
done

cat_med=$(printf '%s\n' "${cat_ms[@]}" | median)
open_med=$(printf '%s\n' "${open_ms[@]}" | median)
hwm1=$(printf '%s\n' "${hwm_first[@]}" | sort -n | tail -1)
hwm2=$(printf '%s\n' "${hwm_drag[@]}" | sort -n | tail -1)
awk -v size="$size" -v cat="$cat_med" -v open="$open_med" -v h1="$hwm1" -v h2="$hwm2" -v runs="$runs" 'BEGIN {
  limit = size + 100e6
  printf "file: %d bytes (%.0f MiB); medians of %d runs\n", size, size / 1048576, runs
  printf "cat FILE >/dev/null:         %8.1f ms\n", cat
  printf "open until first paint:      %8.1f ms\n", open
  printf "ratio:                       %8.2fx (target <= 1.3x) %s\n", open / cat, open / cat <= 1.3 ? "met" : "MISSED"
  printf "peak RSS at first paint:     %8.1f MB (file + %.1f MB)\n", h1 * 1024 / 1e6, (h1 * 1024 - size) / 1e6
  printf "peak RSS after a drag:       %8.1f MB (file + %.1f MB; target file + 100 MB) %s\n", h2 * 1024 / 1e6, (h2 * 1024 - size) / 1e6, h2 * 1024 <= limit ? "met" : "MISSED"
}'
