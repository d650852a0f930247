#!/usr/bin/env bash
# Drives the Windows window (varnolt.exe) for real under Wine and Xvfb, as a
# person would: types the names, runs, and sees it close; runs a file with a
# bad coordinate and sees the error box, after which the window stays; types
# two names into a GeoPackage; converts an archive; drops files on both
# fields (tests/post-drop.exe posts the WM_DROPFILES); stops a long run
# with 中止, with Escape and by closing either window (tests/post-close.exe
# posts the WM_CLOSE). Takes docs/window-windows.png and docs/progress-windows.png on
# the way with --screenshot.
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

# shown, wait_for.
# shellcheck source=tools/window-driving.sh
source "$(dirname "$0")/window-driving.sh"
# Waits up to $2 tenths of a second for the window named $1 to go; fails
# if it is still shown then.
wait_gone() {
  for _ in $(seq "$2"); do
    shown "$1" >/dev/null || return 0
    sleep 0.1
  done
  ! shown "$1" >/dev/null
}
# Starts the window program and waits for its main window. Wine now and
# then fails to start a program (the new process dies before it runs): a
# program that ended before its window showed is started again, twice at
# most.
start_main() {
  local attempt
  for attempt in 1 2 3; do
    "$wine" "$exe" &
    program=$!
    for _ in $(seq 600); do
      if shown '街区レベル位置参照情報' >/dev/null; then return 0; fi
      kill -0 "$program" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$program" 2>/dev/null; then
      echo "no window named 街区レベル位置参照情報" >&2
      return 1
    fi
    echo "the window program ended before its window showed (try $attempt)" >&2
  done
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
start_main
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
start_main
type_into_main "$(winpath "$work/bad.csv")" "$(winpath "$work/bad")"
xdotool key Tab Tab Tab space
wait_for '^varnolt$'
box=$(shown '^varnolt$')
# Without a window manager keys do not reach the box: its OK button, in the
# middle of its bottom, is clicked.
eval "$(xdotool getwindowgeometry --shell "$box")"
# Wine may place the box partly off the small screen: it is moved first.
xdotool windowmove "$box" 40 40
sleep 0.3
click "$box" $((WIDTH / 2)) $((HEIGHT - 25))
wait_gone '^varnolt$' 50 || { echo "the error box did not close" >&2; exit 1; }
main=$(shown '街区レベル位置参照情報') ||
  { echo "the window closed after a failure" >&2; exit 1; }
[[ ! -e $work/bad.shp ]] || { echo "a failed run left bad.shp" >&2; exit 1; }
click "$main" $((368 + 37)) $((72 + 12))  # 終　了
status=0
wait "$program" || status=$?
program=""
echo "ok: the error box showed, the window stayed and then quit ($status)"

# Runs the window with input field $1 and output field $2, and waits for
# it to close after a successful run.
run_to_end() {
  start_main
  type_into_main "$1" "$2"
  xdotool key Tab Tab Tab space
  local status=0
  wait "$program" || status=$?
  program=""
  [[ $status -eq 0 ]] || { echo "the program ended with $status" >&2; exit 1; }
}

# 3. Two names typed, quoted, into one GeoPackage.
cp examples/fukushima-sample.csv "$work/a b.csv"
cp examples/13_sample.csv "$work/c.csv"
run_to_end "\"$(winpath "$work/a b.csv")\" \"$(winpath "$work/c.csv")\"" \
  "$(winpath "$work/tokyo.gpkg")"
[[ -f $work/tokyo.gpkg && ! -e $work/tokyo.shp ]] ||
  { echo "two names did not make tokyo.gpkg" >&2; exit 1; }
echo "ok: two typed names made one GeoPackage"

# 4. An archive as downloaded, into a shapefile.
cp examples/fukushima-sample.zip "$work/07000-12.0a.zip"
run_to_end "$(winpath "$work/07000-12.0a.zip")" "$(winpath "$work/zip")"
cmp "$work/zip.dbf" "$work/out.dbf" ||
  { echo "the archive gave another table than its CSV" >&2; exit 1; }
echo "ok: an archive converted as its CSV"

# 5. Files dropped: on the input field the quoted list, on the output field
# the output's name.
start_main
dropped=$(tools/wine-test.sh "$wine" "$build/tests/post-drop.exe" 20 30 'C:\dl\a.csv' 'C:\dl\b c.zip' | tr -d '\r')
expected=$(printf '%s\n%s' '"C:\dl\a.csv" "C:\dl\b c.zip"' '')
[[ $dropped == "$expected" ]] || { echo "drop on the input: $dropped" >&2; exit 1; }
dropped=$(tools/wine-test.sh "$wine" "$build/tests/post-drop.exe" 20 80 'C:\out\tokyo.gpkg' | tr -d '\r')
expected=$(printf '%s\n%s' '"C:\dl\a.csv" "C:\dl\b c.zip"' 'C:\out\tokyo.gpkg')
[[ $dropped == "$expected" ]] || { echo "drop on the output: $dropped" >&2; exit 1; }
click "$(shown '街区レベル位置参照情報')" $((368 + 37)) $((72 + 12))  # 終　了
wait "$program" || true
program=""
echo "ok: dropped files filled the field they landed on"

# 6, 7. A long run shows the progress window after a second; 中止, clicked
# or as Escape, stops it, leaves the earlier layer as it was and keeps the
# window. (Six million lines: a run that ended before the click would
# take the click elsewhere.)
{
  head -1 examples/13_sample.csv
  awk -v line="$(sed -n 2p examples/13_sample.csv)" \
    'BEGIN { for (i = 0; i < 6000000; i++) print line }'
} >"$work/big.csv"
cp "$work/tokyo.gpkg" "$work/before.gpkg"
stop_long_run() {
  start_main
  type_into_main "$(winpath "$work/big.csv")" "$(winpath "$work/tokyo.gpkg")"
  xdotool key Tab Tab Tab space
  wait_for '^varnolt$'
  progress=$(shown '^varnolt$')
  sleep 0.5
  if [[ $1 == click && $shot == --screenshot ]]; then
    eval "$(xdotool getwindowgeometry --shell "$progress")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" docs/progress-windows.png
    echo "wrote docs/progress-windows.png"
  fi
  if [[ $1 == click ]]; then
    click "$progress" $((233 + 37)) $((78 + 12))  # 中止
  else
    xdotool key Escape
  fi
  wait_gone '^varnolt$' 100 ||
    { echo "the progress window did not close on 中止 ($1)" >&2; exit 1; }
  main=$(shown '街区レベル位置参照情報') ||
    { echo "the window closed after 中止 ($1)" >&2; exit 1; }
  cmp "$work/tokyo.gpkg" "$work/before.gpkg" ||
    { echo "中止 ($1) changed the earlier layer" >&2; exit 1; }
  if ls "$work" | grep '~' >/dev/null; then
    echo "中止 ($1) left files: $(ls "$work")" >&2; exit 1
  fi
  click "$main" $((368 + 37)) $((72 + 12))  # 終　了
  wait "$program" || true
  program=""
}
stop_long_run click
echo "ok: 中止 stopped a long run and changed nothing"
stop_long_run Escape
echo "ok: Escape stopped a long run and changed nothing"

# 8, 9. The main window, or the progress window, asked to close during a
# long run (the taskbar, the task manager): the run stops as on 中止, the
# window goes once it has, and the process ends with the layer as it was.
close_long_run() {
  start_main
  type_into_main "$(winpath "$work/big.csv")" "$(winpath "$work/tokyo.gpkg")"
  xdotool key Tab Tab Tab space
  wait_for '^varnolt$'
  sleep 0.5
  tools/wine-test.sh "$wine" "$build/tests/post-close.exe" "$1" ||
    { echo "could not ask the $1 window to close" >&2; exit 1; }
  if [[ $1 == progress ]]; then
    # As 中止: the main window stays.
    wait_gone '^varnolt$' 100 ||
      { echo "the progress window did not close" >&2; exit 1; }
    main=$(shown '街区レベル位置参照情報') ||
      { echo "the main window closed with the progress window" >&2; exit 1; }
    click "$main" $((368 + 37)) $((72 + 12))  # 終　了
  fi
  for _ in $(seq 600); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program" 2>/dev/null; then
    echo "the process ran on after its $1 window was closed" >&2; exit 1
  fi
  wait "$program" || true
  program=""
  cmp "$work/tokyo.gpkg" "$work/before.gpkg" ||
    { echo "closing the $1 window changed the earlier layer" >&2; exit 1; }
  if ls "$work" | grep '~' >/dev/null; then
    echo "closing the $1 window left files: $(ls "$work")" >&2; exit 1
  fi
}
close_long_run main
echo "ok: closing the main window stopped a long run, changed nothing and ended"
close_long_run progress
echo "ok: closing the progress window stopped a long run and changed nothing"

if [[ $shot == --screenshot ]]; then
  # Without a window manager the X window is the client area alone.
  start_main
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
