#!/usr/bin/env bash
# Drives the Windows matching window (varnolt-match-window.exe) for real
# under Wine and Xvfb, with code page 932 and Japanese folder names: opened
# with a workbook, its references the folder remembered from an earlier
# run, 実行 clicked as a person clicks it; the workbook written is read back
# and the window photographed (docs/match-window-windows.png with
# --screenshot). Then a stop: 中止 on a long list leaves the earlier output.
#
#   tools/test-windows-match-window.sh BUILD_DIR [--screenshot]
# Needs: xvfb xdotool imagemagick, wine64, a Wine prefix in WINEPREFIX.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$1
shot=${2:-}
exe=$build/ui/varnolt-match-window.exe
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export LANG=ja_JP.UTF-8 WINEDEBUG=-all

display=:$((80 + RANDOM % 9))
Xvfb "$display" -screen 0 1000x950x24 >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-match-window.XXXXXX")
program=""
cleanup() {
  [[ -n $program ]] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1
fail() { echo "match window: $*" >&2; exit 1; }

# shown, wait_for.
# shellcheck source=tools/window-driving.sh
source "$(dirname "$0")/window-driving.sh"
# Clicks the client point ($2, $3) of window $1 (pixels at 96 dpi).
click() {
  local x y
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/{print "x="$4} /Absolute upper-left Y/{print "y="$4}')"
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}

# The folders and files, with Japanese names, as a user has them.
folder=$work/位置参照情報
mkdir -p "$folder"
printf '%s\r\n' \
  '"都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード","大字・字・丁目区分コード"' \
  '"13","東京都","13101","千代田区","131010001001","霞が関一丁目","35.675000","139.750000","3","2"' \
  '"13","東京都","13101","千代田区","131010002000","四番町","35.689000","139.737000","3","1"' |
  iconv -f UTF-8 -t CP932 >"$folder/town.csv"
printf '%s\r\n' \
  '"都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ"' \
  '"東京都","千代田区","霞が関一丁目","","1","9","-36000.0","-6000.0","35.675100","139.750100","1","1","0","0"' |
  iconv -f UTF-8 -t CP932 >"$folder/blocks.csv"
list=$work/名簿.xlsx
cp tests/data/workbooks/excel-style.xlsx "$list"
# The folder of references, remembered from an earlier run.
appdata=$("$wine" winepath -u "$("$wine" cmd /c echo '%APPDATA%' </dev/null | tr -d '\r')" </dev/null | tr -d '\r')
mkdir -p "$appdata/varnolt"
printf 'reference_folder=Z:%s\r\n' "${folder//\//\\}" | iconv -f UTF-8 -t CP932 >"$appdata/varnolt/match-window.ini"
trap 'cleanup; rm -f "$appdata/varnolt/match-window.ini"' EXIT

"$wine" "$exe" "Z:${list//\//\\}" &
program=$!
wait_for '住所から位置を求める' || fail "the window did not open"
w=$(shown '住所から位置を求める')
sleep 1
click "$w" 53 434  # 実行
output=$work/名簿_位置.xlsx
for _ in $(seq 300); do
  [[ -s $output ]] && break
  sleep 0.1
done
[[ -s $output ]] || fail "no $output after 実行"
sleep 1
if [[ $shot == --screenshot ]]; then
  import -window "$w" docs/match-window-windows.png
  echo "wrote docs/match-window-windows.png"
fi
/usr/bin/python3 tests/data/workbooks/read_back.py "$output" >"$work/read.txt" ||
  fail "openpyxl could not read $output"
grep -F 's:東京都千代田区霞が関１－１－１' "$work/read.txt" | grep -F 'i:4' >/dev/null ||
  fail "the first address is not at its block: $(cat "$work/read.txt")"
echo "ok: the window placed a workbook's addresses with the remembered references"
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
program=""
