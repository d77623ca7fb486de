#!/usr/bin/env bash
# package_test.sh SOURCE_DIR OUT_DIR
# Builds the Debian package (without its tests, which the test command runs beside it) from a
# copy of SOURCE_DIR's files in OUT_DIR, so that dpkg-buildpackage writes nothing outside
# OUT_DIR, then checks it: lintian on the .changes and the .deb, and the .deb's tree extracted
# with dpkg-deb: the programs' --version and a listing, the desktop entry, the metainfo, the man
# pages and the completion.
set -euo pipefail
src=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The tree's files and the build tools' versions: a package built and checked from the same ones
# by an earlier run is not built again.
tree_hash=$( { (cd "$src" && git ls-files -co --exclude-standard -z | xargs -0 sha256sum) 2>&1;
               dpkg-query -W cmake debhelper dpkg-dev g++ lintian qt6-base-dev 2>&1; } |
             sha256sum | cut -d' ' -f1)
if [ -f "$out/checked-tree" ] && [ "$(cat "$out/checked-tree")" = "$tree_hash" ]; then
  echo "package checked by an earlier run of the same tree: $(cd "$out" && pwd)/$(cat "$out/checked-deb")"
  exit 0
fi

rm -rf "$out"
mkdir -p "$out/x86dasm"
out=$(cd "$out" && pwd)
# The files that a clone has, with the working tree's changes (no build folders).
(cd "$src" && git ls-files -co --exclude-standard -z) | (cd "$src" && tar --null -T - -cf -) |
  tar -xf - -C "$out/x86dasm"

echo "Building the Debian package in $out"
# With CCACHE_DIR set, the compiler runs through ccache: a second build of the same tree reuses
# what the first compiled (the copy lies at the same path every time).
if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$out/x86dasm" CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
if ! (cd "$out/x86dasm" &&
      DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -b -us -uc --build-profiles=nocheck) >"$out/build.log" 2>&1; then
  tail -40 "$out/build.log" >&2
  echo "FAIL: dpkg-buildpackage (log: $out/build.log)" >&2
  exit 1
fi
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$out/x86dasm_${version}_${arch}.deb
changes=$out/x86dasm_${version}_${arch}.changes
[ -f "$deb" ] && [ -f "$changes" ] || { echo "FAIL: no $deb or $changes" >&2; exit 1; }

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# lintian: no error and no warning (what is left is overridden in debian/, with its reason).
lintian_status=0
report=$(lintian --fail-on error,warning --info --display-info "$changes" 2>&1) || lintian_status=$?
grep -v '^running with root' <<<"$report" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors or warnings"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in
  *libqt6widgets6*) ;;
  *) fail "the package's Depends, from shlibs, name no Qt library" ;;
esac

root=$out/root
dpkg-deb -x "$deb" "$root"
other=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$other" ] || fail "the package installs outside /usr: $other"
sh "$here/../install/check_tree.sh" "$root/usr" "$(sed -n 's/^set(X86DASM_APP_ID "\(.*\)")$/\1/p' "$src/CMakeLists.txt")" \
  "$version" || status=1
appstreamcli validate-tree --no-net "$root" >&2 || fail "appstreamcli validate-tree"

# A listing and the information of a PE image from the extracted printer.
pe=$src/tests/corpus/corkami-pe/imports.exe
listing=$("$root/usr/bin/x86dasm-print" --lines 2 "$pe") || fail "x86dasm-print listing exits with $?"
[[ $listing == " 00000000 4D"* ]] || fail "x86dasm-print's listing starts '${listing:0:40}'"
"$root/usr/bin/x86dasm-print" --info "$pe" | grep -q $'^kind\tPE image$' || fail "x86dasm-print --info"

if [ $status -eq 0 ]; then
  echo "package checked: $deb"
  basename "$deb" >"$out/checked-deb"
  echo "$tree_hash" >"$out/checked-tree"
fi
exit $status
