#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it on this machine,
# converts the bundled sample with the installed varnolt-cli, checks the
# manual page and the desktop entry, and removes the package again.
# Needs root (apt-get) and a finished build:
#
#   tools/test-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends desktop-file-utils man-db lintian >/dev/null

rm -f "$build"/varnolt_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/varnolt_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends
# Debian's own checks: no error. The warnings left are listed in the
# README's Install on Debian section, each with its reason.
lintian --fail-on error --tag-display-limit 0 --allow-root "$deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-package.XXXXXX")
cleanup() {
  apt-get remove -y varnolt >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

apt-get install -y "./$deb" >/dev/null
[[ $(command -v varnolt-cli) == /usr/bin/varnolt-cli ]]
/usr/bin/varnolt-cli examples/fukushima-sample.csv "$work/sample"
ogrinfo -ro -so -al "$work/sample.shp" | grep 'Feature Count: ' >/dev/null
/usr/bin/varnolt-cli --version
printf '住所\r\n福島県福島市飯野町字東12\r\n' >"$work/list.csv"
/usr/bin/varnolt-match -q --data "$work/sample.shp" "$work/list.csv" "$work/placed.csv"
grep ',4,' "$work/placed.csv" >/dev/null
man -w varnolt-match | grep '/usr/share/man/man1/varnolt-match.1.gz' >/dev/null
man -w varnolt-cli | grep '/usr/share/man/man1/varnolt-cli.1.gz' >/dev/null
grep -q '^License: Expat' /usr/share/doc/varnolt/copyright
if [[ -f /usr/share/applications/varnolt.desktop ]]; then
  desktop-file-validate /usr/share/applications/varnolt.desktop
  desktop-file-validate /usr/share/applications/varnolt-match-window.desktop
  [[ -x /usr/bin/varnolt && -x /usr/bin/varnolt-match-window ]]
  man -w varnolt-match-window | grep 'varnolt-match-window.1.gz' >/dev/null
fi

apt-get remove -y varnolt >/dev/null
[[ ! -e /usr/bin/varnolt-cli && ! -e /usr/bin/varnolt-match ]]
echo "package installed, ran and was removed"
