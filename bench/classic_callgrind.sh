#!/usr/bin/env bash
# Instruction counts of the classic 32-bit decode under callgrind, this working tree against a
# revision (default 4094b97, the last one before the full instruction set): decode_bench's 32-bit
# corpus decoded without text and with text by classic_count, built with the Release flags against
# each tree's decoder. Prints the instructions executed per decoded instruction and the change,
# which should stay within 3 %. Usage: bench/classic_callgrind.sh [REV]
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
install_packages
export LC_ALL=C
rev="${1:-4094b97}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

libs=""
for lib in libmingwex.a libgcc.a; do
  path="$(i686-w64-mingw32-gcc -print-file-name="$lib")"
  [ -f "$path" ] && libs="${libs:+$libs|}$path"
done
[ -n "$libs" ] || { echo "classic_callgrind: no i686 mingw-w64 runtime archives" >&2; exit 1; }

# build NAME TREE: classic_count against TREE's decoder sources.
build() {
  local name="$1" tree="$2"
  mapfile -t sources < <(find "$tree/decoder" -name '*.cpp' | sort)
  g++ -std=c++20 -O2 -DNDEBUG -DX86DASM_DECODER_INTERNAL -I"$tree" -I"$ROOT" \
    -o "$tmp/$name" "$ROOT/bench/classic_count.cpp" "${sources[@]}"
}
mkdir -p "$tmp/tree"
git -C "$ROOT" archive "$rev" decoder | tar -x -C "$tmp/tree"
build now "$ROOT"
build rev "$tmp/tree"

# count NAME FUNCTION: instructions executed inside FUNCTION.
count() {
  valgrind --tool=callgrind --toggle-collect="$2" --callgrind-out-file="$tmp/$1.$2.out" \
    "$tmp/$1" "$libs" >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$tmp/$1.$2.out"
}
decoded="$("$tmp/now" "$libs" | awk '/^length:/ { print $2 }')"
echo "corpus: $("$tmp/now" "$libs" | awk '/^corpus:/ { print $2 }') bytes, $decoded instructions"
printf '%-8s %16s %16s %10s %10s %8s\n' pass "$rev" "working tree" "per insn" "(before)" change
for pass in length text; do
  before="$(count rev "x86dasm_count_$pass")"
  after="$(count now "x86dasm_count_$pass")"
  awk -v pass="$pass" -v b="$before" -v a="$after" -v n="$decoded" 'BEGIN {
    change = (a - b) * 100 / b
    printf "%-8s %16d %16d %10.2f %10.2f %+7.2f%%%s\n", pass, b, a, a / n, b / n, change,
           (change > 3 ? "  (over 3 %)" : "")
  }'
done
