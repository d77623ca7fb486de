#!/usr/bin/env bash
# The printer over the machine's own ELF files (/usr/bin and /usr/lib, or the folders given):
# --info, --info --json and the default listing of each, each run within a time limit and ending
# with exit code 0 or 1. Lists every file that fails and the slowest runs; exit code 1 when any
# failed.
# Usage: bench/elf_smoke.sh [DIR...]   (LIMIT=seconds a run, 120; MAX=files at most, all)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
print="$dir/cli/x86dasm-print"
limit="${LIMIT:-120}"
dirs=("$@")
[ ${#dirs[@]} -eq 0 ] && dirs=(/usr/bin /usr/lib)
files=0 failed=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" 2>/dev/null)" = $'\x7fELF' ] || continue
  files=$((files + 1))
  for args in "--info" "--info --json" ""; do
    start=$(now_us)
    # shellcheck disable=SC2086
    rc=0
    timeout -s KILL "$limit" "$print" $args "$f" >/dev/null 2>"$tmp/err" || rc=$?
    end=$(now_us)
    echo "$(( (end - start) / 1000 )) ms  ${args:-listing}  $f" >>"$tmp/times"
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
      failed=$((failed + 1))
      echo "FAILED (exit $rc): $print $args $f" >&2
      head -c 500 "$tmp/err" >&2
    fi
  done
  [ -n "${MAX:-}" ] && [ "$files" -ge "$MAX" ] && break
done < <(find "${dirs[@]}" -type f -size +0 -print0 2>/dev/null)
echo "ELF files: $files, failed runs: $failed"
echo "slowest runs:"
sort -rn "$tmp/times" | head -5 || true
[ "$failed" -eq 0 ]
