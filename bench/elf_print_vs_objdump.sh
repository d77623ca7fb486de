#!/usr/bin/env bash
# x86dasm-print against objdump -d on a big x86-64 ELF file of the machine (the largest of the
# candidates that exists: libLLVM, libclang, libQt6Widgets, libc), both writing to /dev/null, with
# their symbol names and PLT names; reports the bytes of code per second, the medians of RUNS runs
# and their ratio (target 15x).
# Usage: bench/elf_print_vs_objdump.sh [FILE] [RUNS (1)]   (BUILD_DIR=dir uses that build as it is)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
file="${1:-}"
runs="${2:-1}"
if [ -z "$file" ]; then
  for f in /usr/lib/x86_64-linux-gnu/libLLVM-15.so.1 /usr/lib/x86_64-linux-gnu/libLLVM-14.so.1 \
           /usr/lib/x86_64-linux-gnu/libclang-14.so.14.0.6 /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6 \
           /usr/lib/x86_64-linux-gnu/libc.so.6; do
    [ -f "$f" ] && { file="$f"; break; }
  done
fi
print="$dir/cli/x86dasm-print"
code=$(readelf -SW "$file" | awk '$0 ~ /\] / { sub(/^.*\] /, ""); if ($6 ~ /X/) sum += strtonum("0x" $5) } END { print sum }')
for _ in $(seq "$runs"); do
  time_us "$print" "$file" >>"$tmp/ours"
  time_us objdump -d "$file" >>"$tmp/theirs"
done
ours=$(median <"$tmp/ours")
theirs=$(median <"$tmp/theirs")
awk -v file="$file" -v size="$(stat -c %s "$file")" -v code="$code" -v ours="$ours" \
    -v theirs="$theirs" -v runs="$runs" 'BEGIN {
  printf "%s: %d bytes, %d bytes of code; medians of %d runs\n", file, size, code, runs
  printf "x86dasm-print: %7.2f s  %8.1f MB/s of code\n", ours / 1e6, code / ours
  printf "objdump -d:    %7.2f s  %8.1f MB/s of code\n", theirs / 1e6, code / theirs
  printf "ratio:         %7.1fx (target 15x)\n", theirs / ours
}'
