#!/usr/bin/env bash
# Sets everything up and runs the desktop program on FILE (without FILE it asks for one).
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"
install_packages
configure_and_build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DX86DASM_TESTS=OFF -DX86DASM_BENCH=OFF >&2
exec "$ROOT/build/gui/x86dasm" "$@"
