#!/bin/sh
# version_test.sh CHANGELOG VERSION: the Debian package's version is the project's.
v=$(dpkg-parsechangelog -l "$1" -SVersion) || exit 1
echo "debian/changelog: $v, project: $2"
[ "$v" = "$2" ]
