#!/usr/bin/env bash
# Opening an ELF file of a million symbols in the desktop program until the listing's first
# paint (open_bench on Qt's offscreen platform; target 0.5 s), and the peak resident memory then
# against the same opening of a file of the same code without symbols: the symbol index's bytes a
# symbol beyond the file, and the index's own bytes; then a repaint at each step of a thumb drag
# across the file (screens of label lines over the code). The files are written by make_big_elf
# to a temporary directory.
# Usage: bench/open_elf_symbols.sh [COUNT (1000000)] [RUNS (5)]
# With BUILD_DIR set, its make_big_elf and open_bench are used as built.
count="${1:-1000000}"
runs="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
file="$tmp/symbols.so"
read -r size _ < <("$dir/bench/make_big_elf" "$file" "$count")
bare="$tmp/bare.so"
read -r bare_size _ < <("$dir/bench/make_big_elf" "$bare" "$count" bare)
cat "$file" "$bare" >/dev/null  # into the page cache
open_ms=() hwm=() bare_hwm=() drag=()
run() {  # run FILE: prints "first_paint_ms vmhwm_first_paint_kib elf_index_bytes drag_step_ms"
  local out
  out="$(QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$dir/bench/open_bench" "$1" "$(now_us)" \
    2>"$tmp/stderr")" ||
    { cat "$tmp/stderr" >&2; exit 1; }
  value() { sed -n "s/^$1=//p" <<<"$out"; }
  echo "$(value first_paint_ms) $(value vmhwm_first_paint_kib) $(value elf_index_bytes)" \
    "$(value drag_step_ms)"
}
for ((i = 0; i < runs; ++i)); do
  read -r ms kib index step < <(run "$file")
  drag+=("$step")
  open_ms+=("$ms")
  hwm+=("$kib")
  read -r _ kib < <(run "$bare")
  bare_hwm+=("$kib")
done
ms=$(printf '%s\n' "${open_ms[@]}" | median)
kib=$(printf '%s\n' "${hwm[@]}" | median)
bare_kib=$(printf '%s\n' "${bare_hwm[@]}" | median)
step=$(printf '%s\n' "${drag[@]}" | median)
awk -v size="$size" -v bare_size="$bare_size" -v count="$count" -v ms="$ms" -v kib="$kib" \
    -v bare="$bare_kib" -v index_bytes="$index" -v step="$step" -v runs="$runs" 'BEGIN {
  printf "file: %d bytes, %d symbols; medians of %d runs\n", size, count, runs
  printf "first paint:        %8.1f ms (target 500 ms)\n", ms
  printf "peak memory:        %8.1f MiB (the file without symbols: %.1f MiB)\n", kib / 1024, bare / 1024
  printf "drag step:          %8.2f ms (a repaint)\n", step
  printf "symbol index:       %8.1f bytes a symbol (target: a few)\n", index_bytes / count
  printf "beyond the file:    %8.1f bytes a symbol (peak memory less the bare file'"'"'s, less the\n", (kib - bare) * 1024 / count - (size - bare_size) / count
  printf "                    symbols'"'"' part of the file; the bare file is read, a big one mapped)\n"
}'
