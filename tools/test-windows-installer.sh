#!/usr/bin/env bash
# The Windows installer under Wine, as IT staff deploy it: a silent install
# for the user, the installed varnolt-cli.exe converting the sample, the
# registry value and the Start menu entry, the folder on the PATH and the
# QGIS plugin in the default QGIS profile (made here as QGIS makes it),
# then a silent uninstall that leaves nothing behind.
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
# Waits until no uninstaller's copy of itself runs any more.
wait_for_uninstallers() {
  for _ in $(seq 60); do
    pgrep -f 'nsu.*\.tmp' >/dev/null || pgrep -f 'Un_?[A-Z]?\.exe' >/dev/null || return 0
    sleep 1
  done
}
# One install and uninstall: the installer's flags, the folder it installs
# into, the registry root it records that in, and the Start menu's folder.
install_and_uninstall() {
  local what=$1 flags=$2 programs=$3 hive=$4 menu=$5 environment=$6
  local profile plugin
  profile="$(folder APPDATA)/QGIS/QGIS3/profiles/default"
  plugin=$profile/python/plugins/varnolt
  mkdir -p "$profile/QGIS"
  # The PATH as it was, to be found again after the uninstall (none at all
  # where the install made it).
  local path_before
  path_before=$("$wine" reg query "$environment" /v Path </dev/null 2>/dev/null | tr -d '\r' |
    grep -i ' Path ' || echo none)
  # shellcheck disable=SC2086 # the flags are words
  "$wine" "$setup" $flags </dev/null || fail "$what: the silent install failed ($?)"
  for file in varnolt.exe varnolt-match-window.exe varnolt-cli.exe varnolt-match.exe uninstall.exe README.txt LICENSE.txt \
    licenses/libzip.txt licenses/zlib.txt licenses/expat.txt; do
    [[ -f $programs/$file ]] || fail "$what: no $file in $programs"
  done
  ls "$menu"/*varnolt*.lnk >/dev/null 2>&1 || fail "$what: no Start menu entry in $menu"
  ls "$menu"/住所から位置を求める*.lnk >/dev/null 2>&1 || fail "$what: no Start menu entry of the matching window in $menu"
  [[ -f $programs/varnolt-qgis.zip ]] || fail "$what: no varnolt-qgis.zip in $programs"
  [[ -f $plugin/metadata.txt && -f $plugin/match_algorithm.py ]] ||
    fail "$what: the QGIS plugin is not in $plugin"
  grep -a '^varnolt=true' "$profile/QGIS/QGIS3.ini" >/dev/null ||
    fail "$what: the QGIS plugin is not turned on in QGIS3.ini"
  "$wine" reg query "$environment" /v Path </dev/null | tr -d '\r' |
    grep -i 'varnolt$\|varnolt;' >/dev/null || fail "$what: the folder is not on the PATH ($environment)"
  "$wine" reg query "$hive\\Software\\varnolt" /v InstallDir </dev/null |
    tr -d '\r' | grep 'varnolt$' >/dev/null || fail "$what: no InstallDir under $hive\\Software\\varnolt"
  rm -f "$work"/sample.*
  "$wine" "$programs/varnolt-cli.exe" -q "Z:$root/examples/fukushima-sample.zip" \
    "Z:$work/sample" </dev/null >/dev/null || fail "$what: the installed varnolt-cli failed"
  [[ -s $work/sample.shp ]] || fail "$what: the installed varnolt-cli wrote no layer"
  printf '住所\r\n福島県福島市飯野町字東12\r\n' >"$work/list.csv"
  "$wine" "$programs/varnolt-match.exe" -q --data "Z:$work/sample.shp" "Z:$work/list.csv" \
    "Z:$work/placed.csv" </dev/null >/dev/null || fail "$what: the installed varnolt-match failed"
  grep -a ',4,' "$work/placed.csv" >/dev/null || fail "$what: the installed varnolt-match placed no block"
  echo "ok: a silent install $what, which converts the sample"

  # The uninstaller runs on from a copy of itself in the temporary folder,
  # which a second uninstall may not replace while it still runs: one at a
  # time, as on a real machine.
  wait_for_uninstallers
  local status=0
  "$wine" "$programs/uninstall.exe" /S </dev/null || status=$?
  for _ in $(seq 60); do
    [[ -e $programs ]] || break
    sleep 1
  done
  wait_for_uninstallers
  ((status == 0)) || fail "$what: the silent uninstall failed ($status)"
  [[ ! -e $programs ]] || fail "$what: left behind: $(find "$programs")"
  if ls "$menu"/*varnolt*.lnk >/dev/null 2>&1; then
    fail "$what: the Start menu entry is left"
  fi
  for key in 'Software\varnolt' 'Software\Microsoft\Windows\CurrentVersion\Uninstall\varnolt'; do
    if "$wine" reg query "$hive\\$key" </dev/null >/dev/null 2>&1; then
      fail "$what: $hive\\$key is left"
    fi
  done
  [[ ! -e $plugin ]] || fail "$what: the QGIS plugin is left in $plugin"
  if grep -a '^varnolt=' "$profile/QGIS/QGIS3.ini" >/dev/null 2>&1; then
    fail "$what: QGIS3.ini still names the plugin"
  fi
  local path_after
  path_after=$("$wine" reg query "$environment" /v Path </dev/null 2>/dev/null | tr -d '\r' |
    grep -i ' Path ' || echo none)
  [[ $path_after == "$path_before" ]] ||
    fail "$what: the PATH is not as it was ($environment): '$path_after', was '$path_before'"
  rm -rf "$(folder APPDATA)/QGIS"
  echo "ok: a silent uninstall $what left nothing"
}

install_and_uninstall "for the user" "/S" "$(folder LOCALAPPDATA)/Programs/varnolt" \
  HKCU "$(folder APPDATA)/Microsoft/Windows/Start Menu/Programs" 'HKCU\Environment'
install_and_uninstall "for every user" "/S /ALLUSERS" "$(folder ProgramFiles)/varnolt" \
  HKLM "$(folder ProgramData)/Microsoft/Windows/Start Menu/Programs" \
  'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
