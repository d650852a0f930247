#!/usr/bin/env bash
# SQLite's amalgamation (sqlite3.c and sqlite3.h) in FOLDER, made from this
# Debian release's sqlite3 source package with Debian's patches applied:
# the Linux and the Windows builds compile the same SQLite into the
# programs, so that both write the same GeoPackage, and neither pays for
# calls into a shared library on each row. Does nothing when FOLDER already
# holds it. Needs dpkg-dev and tcl.
#
#   tools/sqlite-source.sh FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
[[ -f $folder/sqlite3.c && -f $folder/sqlite3.h ]] && exit 0
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-sqlite.XXXXXX")
trap 'rm -rf "$work"' EXIT
tools/debian-source.sh sqlite3 "$work"
# apt checked each file against the archive's signed index as it downloaded
# it; the .dsc's own signature needs a keyring this machine does not have.
dpkg-source --no-check -x "$work"/sqlite3_*.dsc "$work/src" >/dev/null
(cd "$work/src" && ./configure --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
mkdir -p "$folder"
cp "$work/src/sqlite3.c" "$work/src/sqlite3.h" "$folder/"
