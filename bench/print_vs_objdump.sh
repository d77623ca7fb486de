#!/usr/bin/env bash
# x86dasm-print against i686-w64-mingw32-objdump -d on one large PE32 image of real code (32 MiB
# of code, 4000 imports), both writing to /dev/null; reports bytes of code per second and the
# ratio. Usage: bench/print_vs_objdump.sh [CODE_MIB]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
install_packages
dir="$ROOT/build-bench"
configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
mib="${1:-32}"
image="$dir/big.exe"
read -r code_offset code_size < <("$dir/bench/make_big_pe" "$image" "$mib" 4000)

seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( end - start ))
}
ours=$(seconds "$dir/cli/x86dasm-print" "$image")
theirs=$(seconds i686-w64-mingw32-objdump -d "$image")
awk -v size="$(stat -c %s "$image")" -v code="$code_size" -v at="$code_offset" -v ours="$ours" -v theirs="$theirs" 'BEGIN {
  printf "image: %d bytes, code: %d bytes at file offset %d\n", size, code, at
  printf "x86dasm-print:  %7.2f s  %8.1f MB/s of code\n", ours / 1e9, code / (ours / 1e9) / 1e6
  printf "objdump -d:     %7.2f s  %8.1f MB/s of code\n", theirs / 1e9, code / (theirs / 1e9) / 1e6
  printf "ratio:          %7.1fx\n", theirs / ours
}'
