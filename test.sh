#!/usr/bin/env bash
# Sets everything up and runs every test: the whole suite with gcc, the Debian package's checks,
# then the suite again under AddressSanitizer and UndefinedBehaviorSanitizer with clang, together
# with short fuzzing runs.
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"
install_packages
jobs=$(nproc)

configure_and_build "$ROOT/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DX86DASM_BENCH=OFF
ctest --test-dir "$ROOT/build-test" --output-on-failure -j "$jobs" -LE fuzz

# The Debian package, built without its tests (the suite above runs them) from a copy of the tree
# in build-deb/, then checked: lintian, and the extracted programs, entry, metainfo, man pages and
# completion.
"$ROOT/tests/package/package_test.sh" "$ROOT" "$ROOT/build-deb"

configure_and_build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DX86DASM_SANITIZE=ON -DX86DASM_FUZZ=ON -DX86DASM_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$jobs"
