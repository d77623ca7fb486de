#!/bin/sh
# install_test.sh CMAKE BUILD_DIR APP_ID VERSION
# Installs BUILD_DIR into a fresh prefix and checks what a desktop session needs there.
set -u
cmake=$1
build=$2
appid=$3
version=$4

prefix=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$prefix" "$log"' EXIT

if ! "$cmake" --install "$build" --prefix "$prefix" >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
exec sh "$(dirname "$0")/check_tree.sh" "$prefix" "$appid" "$version"
