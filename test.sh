#!/usr/bin/env bash
# Sets everything up and runs every test: the whole suite with g++ (the benchmarks compiled, not
# run), the Debian package's checks, then what the sanitizers add to under AddressSanitizer and
# UndefinedBehaviorSanitizer with clang: the core's, the printer's and the windows' tests and short
# fuzzing runs (not the Xvfb, install and package tests again).
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"
install_packages
jobs=$(nproc)

step() { echo "== $1 ($(date +%T))"; }

step "Build with g++"
configure_and_build "$ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DX86DASM_BENCH=ON
step "Tests"
ctest --test-dir "$ROOT/build-test" --output-on-failure -j "$jobs" -LE fuzz

# The Debian package, built without its tests (the suite above runs them) from a copy of the tree
# in build-deb/, then checked: lintian, and the extracted programs, entry, metainfo, man pages and
# completion. ccache keeps its compiled files for the next run.
step "Debian package"
CCACHE_DIR="$ROOT/build-ccache" "$ROOT/tests/package/package_test.sh" "$ROOT" "$ROOT/build-deb"

step "Build with clang, AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DX86DASM_SANITIZE=ON -DX86DASM_FUZZ=ON -DX86DASM_BENCH=OFF
step "Tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$jobs" -LE 'xvfb|install|package'
step "Done"
