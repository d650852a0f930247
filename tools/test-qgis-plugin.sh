#!/usr/bin/env bash
# The QGIS plugin in real QGIS 3.22 from Debian, headless: the PyQGIS tests
# (tests/qgis/test_plugin.py), then qgis_process on a fresh profile with the
# plugin installed from dist/varnolt-qgis-VERSION.zip (its layout checked).
# Needs a build in build/ (varnolt-cli is put on PATH). Installs QGIS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --no-install-recommends qgis python3-qgis qgis-providers zip unzip >/dev/null
export QT_QPA_PLATFORM=offscreen
export PATH=$root/build/cli:$PATH
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-qgis.XXXXXX")
trap 'rm -rf "$work"' EXIT

# 1. PyQGIS: registration, conversions read back, failure, cancel, no CLI.
/usr/bin/python3 tests/qgis/test_plugin.py

# 2. The zip: its layout, then a fresh install into a profile folder.
tools/build-qgis-plugin.sh
version=$(sed -n 's/^project(varnolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip_file=dist/varnolt-qgis-$version.zip
listing=$(unzip -Z1 "$zip_file")
for member in varnolt/metadata.txt varnolt/__init__.py varnolt/icon.svg; do
  grep -qx "$member" <<<"$listing" || { echo "$zip_file lacks $member" >&2; exit 1; }
done
grep -q '^def classFactory' <(unzip -p "$zip_file" varnolt/__init__.py) ||
  { echo "no classFactory in varnolt/__init__.py" >&2; exit 1; }
grep -qx "version=$version" <(unzip -p "$zip_file" varnolt/metadata.txt | tr -d '\r') ||
  { echo "metadata.txt does not carry version $version" >&2; exit 1; }
export QGIS_CUSTOM_CONFIG_PATH=$work/profile
plugins=$QGIS_CUSTOM_CONFIG_PATH/profiles/default/python/plugins
mkdir -p "$plugins"
unzip -q "$zip_file" -d "$plugins"

# 3. qgis_process (the .bin: Debian's wrapper passes an option 3.22 rejects).
qp=/usr/bin/qgis_process.bin
[[ -x $qp ]] || qp=$(command -v qgis_process)
"$qp" plugins enable varnolt >"$work/enable.txt" 2>&1 ||
  { cat "$work/enable.txt" >&2; exit 1; }
"$qp" help varnolt:convert >"$work/help.txt" 2>&1 ||
  { cat "$work/help.txt" >&2; exit 1; }
grep -q '位置参照情報を変換 (varnolt:convert)' "$work/help.txt" ||
  { echo "qgis_process help lacks the algorithm's name" >&2; cat "$work/help.txt" >&2; exit 1; }
"$qp" run varnolt:convert -- INPUTS="$root/examples/13_sample.csv" \
  INPUTS="$root/examples/fukushima-sample.zip" OUTPUT="$work/out.gpkg" >"$work/run.txt" 2>&1 ||
  { cat "$work/run.txt" >&2; exit 1; }
count=$(ogrinfo -ro -so -al "$work/out.gpkg" | awk -F': ' '/Feature Count/ {print $2}')
[[ $count -gt 10 ]] || { echo "qgis_process wrote $count features" >&2; exit 1; }
"$qp" help varnolt:match >"$work/help-match.txt" 2>&1 ||
  { cat "$work/help-match.txt" >&2; exit 1; }
grep -q '住所から位置を求める (varnolt:match)' "$work/help-match.txt" ||
  { echo "qgis_process help lacks the matching algorithm" >&2; cat "$work/help-match.txt" >&2; exit 1; }
printf 'id,住所\r\n1,福島県福島市飯野町字東12\r\n' >"$work/list.csv"
"$qp" run varnolt:match -- INPUT="$work/list.csv" FIELD=住所 \
  REFERENCES="$work/out.gpkg" OUTPUT="$work/placed.gpkg" >"$work/match.txt" 2>&1 ||
  { cat "$work/match.txt" >&2; exit 1; }
placed=$(ogrinfo -ro -al -q "$work/placed.gpkg" | grep -c 'level (Integer) = 4' || true)
[[ $placed -eq 1 ]] || { echo "qgis_process placed $placed addresses" >&2; cat "$work/match.txt" >&2; exit 1; }
# And back: the placed point named by the same references.
"$qp" run varnolt:reverse -- INPUT="$work/placed.gpkg" REFERENCES="$work/out.gpkg" \
  OUTPUT="$work/named.gpkg" >"$work/reverse.txt" 2>&1 ||
  { cat "$work/reverse.txt" >&2; exit 1; }
named=$(ogrinfo -ro -al -q "$work/named.gpkg" | grep -c 'address (String) = 福島県福島市飯野町字東12番' || true)
[[ $named -eq 1 ]] || { echo "qgis_process named $named points" >&2; cat "$work/reverse.txt" >&2; exit 1; }
echo "ok: the QGIS plugin (PyQGIS, the zip, qgis_process: $count features, an address placed and named back)"
