#!/bin/bash
# The gui folders include one way: shell -> listing -> dialogs -> style; the core includes no Qt.
# Inside gui/listing the files include without cycles (a header and its source count as one), the
# listing model includes no widget, dialog or platform header, and only the listing widget's own
# source includes the widget (its controllers see it as a ListingScreen).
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

hits=$(grep -nE '^#include [<"](QWidget|QMessageBox|QFileDialog|QScrollBar|QDialog|gui/|platform/)' \
         "$src"/gui/listing/listing_model.h "$src"/gui/listing/listing_model.cpp |
       grep -v '"gui/listing/listing_model.h"')
if [ -n "$hits" ]; then
  echo "the listing model must not include widgets, dialogs or the platform:"
  echo "$hits"
  status=1
fi
hits=$(grep -rnE '^#include "gui/listing/listing_window.h"' "$src/gui/listing" |
       grep -v '/listing_window.cpp:')
if [ -n "$hits" ]; then
  echo "only the listing widget's source includes it:"
  echo "$hits"
  status=1
fi
# Include edges between the files of gui/listing, file names without extension; tsort finds loops.
edges=$(for f in "$src"/gui/listing/*.h "$src"/gui/listing/*.cpp; do
          from=$(basename "${f%.*}")
          sed -nE 's|^#include "gui/listing/([a-z_]+)\.h".*|\1|p' "$f" |
            while read -r to; do [ "$to" != "$from" ] && echo "$from $to"; done
        done)
loops=$(echo "$edges" | tsort 2>&1 >/dev/null)
if [ -n "$loops" ]; then
  echo "include cycles in gui/listing:"
  echo "$loops"
  status=1
fi
exit $status
