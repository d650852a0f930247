#!/usr/bin/env bash
# Drives the Windows window (varnolt.exe) for real under Wine and Xvfb, as a
# person would: types the names, runs, and sees it close; runs a file with a
# bad coordinate and sees the error box, after which the window stays.
# Takes docs/window-windows.png on the way with --screenshot.
#
#   tools/test-windows-window.sh BUILD_DIR [--screenshot]
# Needs: xvfb xdotool imagemagick, wine64, a Wine prefix in WINEPREFIX.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shot=${2:-}
exe=$build/ui/varnolt.exe
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export LANG=ja_JP.UTF-8 WINEDEBUG=-all

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 800x400x24 >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-window.XXXXXX")
program=""
cleanup() {
  [[ -n $program ]] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1

# The id of a mapped window named $1, if there is one.
shown() {
  local w
  for w in $(xdotool search --name "$1" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
# Waits until a window named $1 is shown (up to 30 s).
wait_for() {
  for _ in $(seq 300); do
    if shown "$1" >/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no window named $1" >&2
  return 1
}
# Clicks at ($2, $3) inside window $1, slowly enough for Wine to see it.
click() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3))
  sleep 0.3
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
}
type_into_main() {
  local w
  w=$(shown '街区レベル位置参照情報')
  xdotool windowfocus --sync "$w"
  xdotool type --delay 20 "$1"
  xdotool key Tab
  xdotool type --delay 20 "$2"
}
# Under Wine the folder is drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

cp examples/fukushima-sample.csv "$work/in.csv"
printf 'h\r\na,b,c,1,9,1,2,35.5,abc,0,1,0,0\r\n' >"$work/bad.csv"

# 1. A run that succeeds closes the window and ends the program.
"$wine" "$exe" &
program=$!
wait_for '街区レベル位置参照情報'
type_into_main "$(winpath "$work/in.csv")" "$(winpath "$work/out")"
xdotool key Tab Tab Tab space  # OutName → Button1 → Button2 → Button3
status=0
wait "$program" || status=$?
program=""
[[ $status -eq 0 ]] || { echo "the program ended with $status" >&2; exit 1; }
for ext in shp shx dbf cpg prj err; do
  [[ -f $work/out.$ext ]] || { echo "no out.$ext" >&2; exit 1; }
done
echo "ok: a run wrote the layer and closed the window"

# 2. A bad coordinate shows the error box; the window stays, then quits.
"$wine" "$exe" &
program=$!
wait_for '街区レベル位置参照情報'
type_into_main "$(winpath "$work/bad.csv")" "$(winpath "$work/bad")"
xdotool key Tab Tab Tab space
wait_for '^varnolt$'
box=$(shown '^varnolt$')
# Without a window manager keys do not reach the box: its OK button, in the
# middle of its bottom, is clicked.
eval "$(xdotool getwindowgeometry --shell "$box")"
click "$box" $((WIDTH / 2)) $((HEIGHT - 25))
for _ in $(seq 50); do
  shown '^varnolt$' >/dev/null || break
  sleep 0.1
done
if shown '^varnolt$' >/dev/null; then
  echo "the error box did not close" >&2; exit 1
fi
main=$(shown '街区レベル位置参照情報') ||
  { echo "the window closed after a failure" >&2; exit 1; }
[[ ! -e $work/bad.shp ]] || { echo "a failed run left bad.shp" >&2; exit 1; }
click "$main" $((368 + 37)) $((72 + 12))  # 終　了
status=0
wait "$program" || status=$?
program=""
if [[ $shot == --screenshot ]]; then
  # Without a window manager the X window is the client area alone.
  "$wine" "$exe" &
  program=$!
  wait_for '街区レベル位置参照情報'
  type_into_main 'C:\GIS\13_2025.csv' 'C:\GIS\tokyo'
  main=$(shown '街区レベル位置参照情報')
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$main")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" docs/window-windows.png
  echo "wrote docs/window-windows.png"
  click "$main" $((368 + 37)) $((72 + 12))
  wait "$program" || true
  program=""
fi
echo "ok: the error box showed, the window stayed and then quit ($status)"
