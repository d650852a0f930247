#!/usr/bin/env bash
# Packs the QGIS plugin as dist/varnolt-qgis-VERSION.zip, which QGIS
# installs through 「ZIPからインストール」. With a Windows build it ships
# varnolt-cli.exe in varnolt/bin/, where the plugin looks first on Windows.
#
#   tools/build-qgis-plugin.sh [VARNOLT_CLI_EXE]
#     (default: build-windows/x64/cli/varnolt-cli.exe, when it is there)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(sed -n 's/^project(varnolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
exe=${1:-build-windows/x64/cli/varnolt-cli.exe}
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-plugin.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -r qgis/varnolt "$work/varnolt"
find "$work" -name __pycache__ -prune -exec rm -rf {} +
# The plugin's version is the project's.
sed -i "s/^version=.*/version=$version/" "$work/varnolt/metadata.txt"
if [[ -f $exe ]]; then
  mkdir -p "$work/varnolt/bin"
  cp "$exe" "$work/varnolt/bin/varnolt-cli.exe"
else
  echo "no Windows build ($exe): the zip holds the plugin alone" >&2
fi
mkdir -p dist
zip_name=dist/varnolt-qgis-$version.zip
rm -f "$zip_name"
(cd "$work" && zip -qr -X "$root/$zip_name" varnolt)
echo "wrote $zip_name"
