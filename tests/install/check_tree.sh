#!/bin/sh
# check_tree.sh PREFIX APP_ID VERSION
# Checks an installed tree (a cmake --install prefix, or usr/ of the extracted Debian package):
# the programs and their --version, the desktop entry with its icon, the AppStream metainfo, the
# man pages and the bash completion.
set -u
prefix=$1
appid=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
for tool in desktop-file-validate appstreamcli groff man; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/common.sh installs it)"
done
[ $status -eq 0 ] || exit 1

for program in x86dasm x86dasm-print; do
  [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ] || fail "bin/$program missing or not executable"
done
# --version answers without a display: the desktop program opens no window for it.
out=$("$prefix/bin/x86dasm-print" --version) || fail "x86dasm-print --version exits with $?"
[ "$out" = "x86dasm-print $version" ] || fail "x86dasm-print --version prints '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$prefix/bin/x86dasm" --version) ||
  fail "x86dasm --version exits with $? without a display"
[ "$out" = "x86dasm $version" ] || fail "x86dasm --version prints '$out'"

entry=$prefix/share/applications/$appid.desktop
if [ ! -f "$entry" ]; then
  fail "share/applications/$appid.desktop missing"
else
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects the installed entry"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -n "$icon" ] || fail "no Icon= in the entry"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "icon '$icon' not in share/icons/hicolor/scalable/apps"
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$prefix/bin/$exec" ] || fail "Exec= names '$exec', which is not in bin"
fi

metainfo=$prefix/share/metainfo/$appid.metainfo.xml
if [ ! -f "$metainfo" ]; then
  fail "share/metainfo/$appid.metainfo.xml missing"
else
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli rejects the metainfo: $out"
  grep -q "<id>$appid</id>" "$metainfo" || fail "the metainfo's id is not $appid"
  grep -q "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $appid.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
fi

for page in x86dasm x86dasm-print; do
  file=$prefix/share/man/man1/$page.1
  [ -f "$file" ] || file=$file.gz
  if [ ! -f "$file" ]; then
    fail "share/man/man1/$page.1 missing"
    continue
  fi
  # groff's warnings and man's own, as lintian checks them.
  warnings=$( { zcat -f "$file" | groff -man -ww -z; } 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $page.1: $warnings"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns on $page.1: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^x86dasm $version " ||
    fail "$page.1 does not name version $version"
done

completions=$prefix/share/bash-completion/completions
bash "$here/../package/completion_test.sh" "$completions" || fail "bash completion in $completions"

[ $status -eq 0 ] && echo "installed tree checked: $prefix"
exit $status
