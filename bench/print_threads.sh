#!/usr/bin/env bash
# How the printer and the cross-reference scan scale with 1, 2 and 4 threads (--threads,
# X86DASM_THREADS), against objdump -d:
# - the PE32 and PE32+ images of print_vs_objdump.sh (32 MiB of code, 4000 imports), listed whole
#   to /dev/null; target: at least 25x objdump on two cores;
# - the code sections of the largest 64-bit Wine DLLs of Debian's libwine package
#   (fetched with apt-get download into the temporary directory), each listed from its first byte
#   for its lines (--from, --lines) against objdump -d -j .text; target: at least 15x;
# - the cross-reference scan of the 32-bit image (xrefs_copy_bench) with 1, 2 and 4 threads;
#   target: 2 threads at least 1.7x faster than 1.
# Medians of RUNS runs of wall-clock time; on a shared machine the figures are noisy.
# Usage: bench/print_threads.sh [CODE_MIB (32)] [RUNS (3)]; BUILD_DIR as in lib.sh; PARTS names
# the parts to run (default "images wine xrefs").
parts=" ${PARTS:-images wine xrefs} "
mib="${1:-32}"
runs="${2:-3}"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
print="$dir/cli/x86dasm-print"

# Median wall-clock milliseconds of runs runs of a command, output to /dev/null.
median_ms() {
  local i start end
  for ((i = 0; i < runs; ++i)); do
    start=$(now_us)
    "$@" >/dev/null
    end=$(now_us)
    echo $((end - start))
  done | median | awk '{ printf "%.0f", $1 / 1e3 }'
}

# A row: name, objdump ms, then the printer's ms with 1, 2 and 4 threads.
row() {
  awk -v name="$1" -v od="$2" -v t1="$3" -v t2="$4" -v t4="$5" 'BEGIN {
    printf "%-26s objdump %7d ms | 1 thread %6d ms (%5.1fx) | 2: %6d ms (%5.1fx, %4.2fx of 1) | 4: %6d ms (%5.1fx)\n",
      name, od, t1, od / t1, t2, od / t2, t1 / t2, t4, od / t4
  }'
}

for kind in 32 64; do
  [[ $parts == *" images "* ]] || break
  image="$tmp/big$kind.exe"
  flags=()
  objdump=i686-w64-mingw32-objdump
  name="PE32 image"
  if [ "$kind" = 64 ]; then
    flags=(--64)
    objdump=x86_64-w64-mingw32-objdump
    name="PE32+ image"
  fi
  "$dir/bench/make_big_pe" "${flags[@]}" "$image" "$mib" 4000 >/dev/null
  od=$(median_ms "$objdump" -d "$image")
  row "$name, $mib MiB of code" "$od" \
    "$(median_ms "$print" --threads 1 "$image")" "$(median_ms "$print" --threads 2 "$image")" \
    "$(median_ms "$print" --threads 4 "$image")"
done

if [[ $parts == *" wine "* ]]; then
  (cd "$tmp" && apt-get download libwine:amd64 >/dev/null 2>&1) || { echo "libwine not fetched"; exit 1; }
  dpkg-deb -x "$tmp"/libwine_*.deb "$tmp/wine"
  total_od=0 total=(0 0 0)
  for name in mshtml wined3d shell32 msxml3 windowscodecs; do
    dll="$(find "$tmp/wine" -path '*x86_64-windows*' -name "$name.dll" | head -n 1)"
    [ -n "$dll" ] || continue
    read -r raw pointer < <("$print" --info "$dll" | awk -F'\t' '$1 == "section" && $2 == ".text" { print $5, $6; exit }')
    end=$(printf '%08X' $((0x$pointer + 0x$raw)))
    # awk stops reading at the section's end, which ends the printer with SIGPIPE.
    lines=$("$print" --from "$pointer" "$dll" | awk -v e="$end" 'substr($0, 2, 8) >= e { exit } { n++ } END { print n }') || true
    od=$(median_ms x86_64-w64-mingw32-objdump -d -j .text "$dll")
    t=()
    for threads in 1 2 4; do t+=("$(median_ms "$print" --threads "$threads" --from "$pointer" --lines "$lines" "$dll")"); done
    row "$name.dll .text" "$od" "${t[@]}"
    total_od=$((total_od + od))
    for i in 0 1 2; do total[i]=$((total[i] + t[i])); done
  done
  row "the five .text sections" "$total_od" "${total[@]}"
fi

[[ $parts == *" xrefs "* ]] || exit 0
image="$tmp/big32.exe"
from=$(printf '%X' "$("$dir/bench/make_big_pe" "$image" "$mib" 4000 | cut -d' ' -f1)")
for threads in 1 2 4; do
  scan[threads]=$(X86DASM_THREADS=$threads "$dir/bench/xrefs_copy_bench" "$image" "$from" 1000 "$runs" |
    sed -n 's/^scan_ms=//p')
done
awk -v t1="${scan[1]}" -v t2="${scan[2]}" -v t4="${scan[4]}" 'BEGIN {
  printf "cross-reference scan, PE32 image: 1 thread %.0f ms | 2: %.0f ms (%.2fx) | 4: %.0f ms (%.2fx)\n",
    t1, t2, t1 / t2, t4, t1 / t4
}'
