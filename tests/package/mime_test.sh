#!/bin/sh
# mime_test.sh DESKTOP_ENTRY PE_FILE... -- DOS_FILE...
# Every file's type, as the desktop's shared-mime-info gives it (xdg-mime as under GNOME, which
# asks gio) and, for PE files, as file(1) gives it (xdg-mime on other desktops), by name and by
# content alone (a copy without its extension), is one of the desktop entry's MimeType list.
set -u
entry=$1
shift
command -v xdg-mime >/dev/null && command -v gio >/dev/null || {
  echo "FAIL: xdg-mime or gio is not installed (scripts/common.sh installs them)" >&2
  exit 1
}
types=";$(sed -n 's/^MimeType=//p' "$entry")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {  # check FILE DESKTOP
  type=$(XDG_CURRENT_DESKTOP=$2 xdg-mime query filetype "$1" 2>/dev/null)
  case "$types" in
    *";$type;"*) echo "$1 (${2:-generic}): $type" ;;
    *) echo "FAIL: $1 is '$type' (${2:-generic}), not in the entry's MimeType" >&2; status=1 ;;
  esac
}
pe=1
for file in "$@"; do
  if [ "$file" = -- ]; then
    pe=0
    continue
  fi
  copy=$work/$(basename "$file" | sed 's/\.[^.]*$//')
  cp "$file" "$copy"
  for f in "$file" "$copy"; do
    check "$f" GNOME
    [ $pe -eq 1 ] && check "$f" ""
  done
done
exit $status
