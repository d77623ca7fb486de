#!/usr/bin/env bash
# Sets everything up and runs every test: the whole suite with g++ (the benchmarks compiled, not
# run), the Debian package's checks, then what the sanitizers add to under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang: the core's, the printer's and the windows' tests and short
# fuzzing runs (not the Xvfb, install and package tests again).
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"
install_packages
jobs=$(nproc)

step() { echo "== $1 ($(date +%T))"; }

# Line tables are all the debug information a failure's trace needs, and they build quicker.
lines_only=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

step "Build with g++"
configure_and_build "$ROOT/build-test" "${lines_only[@]}" -DX86DASM_BENCH=ON
step "Tests"
ctest --test-dir "$ROOT/build-test" --output-on-failure -j "$jobs" -LE fuzz

# The Debian package, built without its tests (the suite above runs them) from a copy of the tree
# in build-deb/, then checked: lintian, and the extracted programs, entry, metainfo, man pages and
# completion. ccache keeps its compiled files for the next run. It is built beside the sanitized
# build, whose compiles fill the time that its single-threaded steps leave free.
step "Debian package and the build with clang, AddressSanitizer and UndefinedBehaviorSanitizer"
package_log=$(mktemp)
CCACHE_DIR="$ROOT/build-ccache" "$ROOT/tests/package/package_test.sh" "$ROOT" "$ROOT/build-deb" \
  >"$package_log" 2>&1 &
package=$!
trap 'kill $package 2>/dev/null || true; rm -f "$package_log"' EXIT
configure_and_build "$ROOT/build-asan" "${lines_only[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DX86DASM_SANITIZE=ON -DX86DASM_FUZZ=ON -DX86DASM_BENCH=OFF -DX86DASM_TESTS_PER_PROGRAM=ON
step "The Debian package's checks"
package_status=0
wait $package || package_status=$?
cat "$package_log"
[ $package_status -eq 0 ] || { echo "FAIL: the Debian package (exit $package_status)" >&2; exit 1; }
step "Tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$jobs" -LE 'xvfb|install|package'
step "Done"
