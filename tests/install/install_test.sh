#!/bin/sh
# install_test.sh CMAKE BUILD_DIR [DESKTOP_FILE_VALIDATE]
# Installs BUILD_DIR into a fresh prefix and checks the programs, the desktop entry and its icon.
set -u
cmake=$1
build=$2
validate=${3:-}

if [ -z "$validate" ]; then
  echo "desktop-file-validate not found" >&2
  exit 77
fi

prefix=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$prefix" "$log"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$log" 2>&1; then
  cat "$log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

for program in x86dasm x86dasm-print; do
  [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] || fail "bin/$program missing or not executable"
done

entry=$prefix/share/applications/x86dasm.desktop
if [ ! -f "$entry" ]; then
  fail "share/applications/x86dasm.desktop missing"
else
  "$validate" "$entry" || fail "desktop-file-validate rejects the installed entry"

  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -n "$icon" ] || fail "no Icon= in the entry"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "icon '$icon' not in share/icons/hicolor/scalable/apps"

  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$prefix/bin/$exec" ] || fail "Exec= names '$exec', which is not in bin"
fi

[ $status -eq 0 ] && echo "installed and checked"
exit $status
