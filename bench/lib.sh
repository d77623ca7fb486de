# Shared by the benchmark scripts, sourced after their usage line: the build to use, a temporary
# directory removed at the end, and timing helpers.
# With BUILD_DIR set, its programs are used as built; without, build-bench is configured and built
# as for the other benchmarks.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
export LC_ALL=C
if [ -n "${BUILD_DIR:-}" ]; then
  dir="$BUILD_DIR"
else
  install_packages
  dir="$ROOT/build-bench"
  configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_us COMMAND...: wall-clock microseconds of one run, output to /dev/null.
time_us() {
  local start end
  start=$(now_us)
  "$@" >/dev/null
  end=$(now_us)
  echo $(( end - start ))
}
