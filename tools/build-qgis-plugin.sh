#!/usr/bin/env bash
# Packs the QGIS plugin as dist/varnolt-qgis-VERSION.zip, which QGIS
# installs through 「ZIPからインストール」 and the QGIS plugin repository
# accepts: Python and the icon only, no binary, with the LICENSE. The
# program itself comes from the Windows installer or the .deb.
#
#   tools/build-qgis-plugin.sh [--with-program VARNOLT_CLI_EXE]
#
# --with-program makes a zip for private installs that also ships
# varnolt-cli.exe in varnolt/bin/ (dist/varnolt-qgis-VERSION-with-program.zip),
# and varnolt-match.exe when it lies beside that.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(sed -n 's/^project(varnolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
exe=""
if [[ ${1:-} == --with-program ]]; then
  exe=${2:?--with-program needs the path of varnolt-cli.exe}
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-plugin.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -r qgis/varnolt "$work/varnolt"
find "$work" -name __pycache__ -prune -exec rm -rf {} +
# The plugin's version, homepage and contact are the project's.
homepage=$(sed -n 's/^  HOMEPAGE_URL "\(.*\)"$/\1/p' CMakeLists.txt)
email=$(sed -n 's/^set(VARNOLT_CONTACT ".*<\(.*\)>")$/\1/p' CMakeLists.txt)
[[ -n $homepage && -n $email ]] ||
  { echo "no homepage or contact in CMakeLists.txt" >&2; exit 1; }
case "$homepage $email" in
  *example.org*)
    echo "warning: the homepage and contact are placeholders (example.org):" \
      "set the real ones in CMakeLists.txt before publishing" >&2 ;;
esac
sed -i -e "s|^version=.*|version=$version|" -e "s|^email=.*|email=$email|" \
  -e "s|^homepage=.*|homepage=$homepage|" \
  -e "s|^repository=.*|repository=$homepage/source|" \
  -e "s|^tracker=.*|tracker=$homepage/issues|" "$work/varnolt/metadata.txt"
cp LICENSE "$work/varnolt/LICENSE"
zip_name=dist/varnolt-qgis-$version.zip
if [[ -n $exe ]]; then
  mkdir -p "$work/varnolt/bin"
  cp "$exe" "$work/varnolt/bin/varnolt-cli.exe"
  # varnolt-match.exe, built beside it, goes with it.
  match_exe=$(dirname "$exe")/varnolt-match.exe
  if [[ -f $match_exe ]]; then cp "$match_exe" "$work/varnolt/bin/varnolt-match.exe"; fi
  zip_name=dist/varnolt-qgis-$version-with-program.zip
fi
mkdir -p dist
rm -f "$zip_name"
(cd "$work" && zip -qr -X "$root/$zip_name" varnolt)
# What the plugin repository asks: a LICENSE, and no binary in the default zip.
unzip -l "$zip_name" | grep ' varnolt/LICENSE$' >/dev/null ||
  { echo "$zip_name has no LICENSE" >&2; exit 1; }
if [[ -z $exe ]]; then
  binaries=$(cd "$work" && find varnolt -type f -exec file --mime-encoding {} + |
    grep ': binary$' | grep -v '\.svg:' || true)
  [[ -z $binaries ]] || { echo "binaries in $zip_name: $binaries" >&2; exit 1; }
fi
echo "wrote $zip_name"
