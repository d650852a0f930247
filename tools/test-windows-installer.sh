#!/usr/bin/env bash
# The Windows installer under Wine, as IT staff deploy it: a silent install
# for the user, the installed varnolt-cli.exe converting the sample, the
# registry value and the Start menu entry, then a silent uninstall that
# leaves nothing behind.
#
#   tools/test-windows-installer.sh SETUP_EXE
# Needs wine64 and a Wine prefix in WINEPREFIX.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
setup=$(realpath "$1")
: "${WINEPREFIX:?a Wine prefix is needed in WINEPREFIX}"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export LANG=ja_JP.UTF-8 WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-installer.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "installer: $*" >&2; exit 1; }

# Windows' folders of this prefix, as Linux paths.
folder() {
  "$wine" winepath -u "$("$wine" cmd /c echo "%$1%" </dev/null | tr -d '\r')" </dev/null | tr -d '\r'
}
programs=$(folder LOCALAPPDATA)/Programs/varnolt
menu=$(folder APPDATA)/Microsoft/Windows/Start\ Menu/Programs

"$wine" "$setup" /S </dev/null || fail "the silent install failed ($?)"
for file in varnolt.exe varnolt-cli.exe uninstall.exe README.txt LICENSE.txt \
  licenses/libzip.txt licenses/zlib.txt; do
  [[ -f $programs/$file ]] || fail "no $file in $programs"
done
ls "$menu"/*varnolt*.lnk >/dev/null 2>&1 || fail "no Start menu entry in $menu"
"$wine" reg query 'HKCU\Software\varnolt' /v InstallDir </dev/null |
  tr -d '\r' | grep -q 'Programs\\varnolt' || fail "no InstallDir under HKCU\\Software\\varnolt"
"$wine" "$programs/varnolt-cli.exe" -q "Z:$root/examples/fukushima-sample.zip" \
  "Z:$work/sample" </dev/null >/dev/null || fail "the installed varnolt-cli failed"
[[ -s $work/sample.shp ]] || fail "the installed varnolt-cli wrote no layer"
echo "ok: a silent install for the user, which converts the sample"

"$wine" "$programs/uninstall.exe" /S </dev/null || fail "the silent uninstall failed"
# The uninstaller runs on from a copy of itself: wait for it.
for _ in $(seq 60); do
  [[ -e $programs ]] || break
  sleep 1
done
[[ ! -e $programs ]] || fail "left behind: $(find "$programs")"
if ls "$menu"/*varnolt*.lnk >/dev/null 2>&1; then fail "the Start menu entry is left"; fi
if "$wine" reg query 'HKCU\Software\varnolt' </dev/null >/dev/null 2>&1; then
  fail "the registry key is left"
fi
if "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\varnolt' \
  </dev/null >/dev/null 2>&1; then
  fail "the uninstall entry is left"
fi
echo "ok: a silent uninstall left nothing"
