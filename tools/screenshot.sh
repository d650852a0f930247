#!/usr/bin/env bash
# Takes docs/window.png from the real program under Xvfb.
# Needs: apt-get install xvfb imagemagick (and a build in build/).
set -euo pipefail
cd "$(dirname "$0")/.."
display=:97
Xvfb "$display" -screen 0 800x400x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$varnolt" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display build/ui/varnolt &
varnolt=$!
sleep 2
# Without a window manager the window sits at its design position, frameless.
DISPLAY=$display import -window root -crop 451x131+197+117 docs/window.png
echo "wrote docs/window.png"
