#!/bin/bash
# The gui folders include one way: shell -> listing -> dialogs -> style; the core includes no Qt.
# Usage: include_layers.sh SOURCE_DIR
src=${1:?source dir}
status=0
forbid() {  # forbid FOLDER PATTERN: no file of FOLDER includes a header matching PATTERN
  local hits
  hits=$(grep -rnE "^#include [\"<]($2)" "$src/$1" --include=*.h --include=*.cpp)
  if [ -n "$hits" ]; then
    echo "$1 must not include $2:"
    echo "$hits"
    status=1
  fi
}
forbid gui/style 'gui/(listing|dialogs|shell)/'
forbid gui/dialogs 'gui/(listing|shell)/'
forbid gui/listing 'gui/shell/'
for core in decoder pe listing notes cli; do forbid "$core" 'Q[A-Za-z]+>|gui/|platform/'; done
# The notes module reads the listing's note index; the listing knows no database.
forbid listing 'notes/'
exit $status
