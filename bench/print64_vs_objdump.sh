#!/usr/bin/env bash
# x86dasm-print --view asm64 against x86_64-w64-mingw32-objdump -d on one large PE32+ image of real
# x86-64 code (the code of the x86-64 mingw-w64 runtime repeated to 32 MiB, 4000 imports; written
# by make_big_pe --64 to a temporary directory), both writing to /dev/null; reports bytes of code
# per second, the medians of RUNS runs and their ratio (target 15x).
# Usage: bench/print64_vs_objdump.sh [CODE_MIB] [RUNS]   (BUILD_DIR=dir uses that build as it is)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
mib="${1:-32}"
runs="${2:-1}"
image="$tmp/big64.exe"
read -r code_offset code_size < <("$dir/bench/make_big_pe" --64 "$image" "$mib" 4000)
print="$dir/cli/x86dasm-print"

if ! "$print" --view asm64 "$image" 2>"$tmp/err" | head -n 3 >"$tmp/head"; then :; fi
if [ -s "$tmp/err" ] || [ ! -s "$tmp/head" ]; then
  echo "print64_vs_objdump: $print --view asm64 failed:" >&2
  cat "$tmp/err" >&2
  exit 1
fi

for _ in $(seq "$runs"); do
  time_us "$print" --view asm64 "$image" >>"$tmp/ours"
  time_us x86_64-w64-mingw32-objdump -d "$image" >>"$tmp/theirs"
done
ours=$(median <"$tmp/ours")
theirs=$(median <"$tmp/theirs")
awk -v size="$(stat -c %s "$image")" -v code="$code_size" -v at="$code_offset" -v ours="$ours" \
    -v theirs="$theirs" -v runs="$runs" 'BEGIN {
  printf "image: %d bytes (PE32+), code: %d bytes at file offset %d; medians of %d runs\n", size, code, at, runs
  printf "x86dasm-print --view asm64: %7.2f s  %8.1f MB/s of code\n", ours / 1e6, code / ours
  printf "objdump -d:                 %7.2f s  %8.1f MB/s of code\n", theirs / 1e6, code / theirs
  printf "ratio:                      %7.1fx (target 15x)\n", theirs / ours
}'
