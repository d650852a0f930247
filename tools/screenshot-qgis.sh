#!/usr/bin/env bash
# Takes docs/qgis-algorithm.png: the algorithm's dialog in the real QGIS
# desktop under Xvfb, with the plugin installed from its zip into a fresh
# profile. Needs: qgis, xvfb, a build in build/ and tools/build-qgis-plugin.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(sed -n 's/^project(varnolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-qgis-shot.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QGIS_CUSTOM_CONFIG_PATH=$work/profile
mkdir -p "$work/profile/profiles/default/python/plugins"
unzip -q "dist/varnolt-qgis-$version.zip" -d "$work/profile/profiles/default/python/plugins"
QT_QPA_PLATFORM=offscreen qgis_process.bin plugins enable varnolt >/dev/null 2>&1
cat >"$work/shot.py" <<PY
import os
from qgis.PyQt.QtCore import QTimer
from qgis.PyQt.QtWidgets import QApplication
import processing

def shoot():
    for w in QApplication.topLevelWidgets():
        if w.isVisible() and '位置参照情報を変換' in w.windowTitle():
            w.grab().save('$root/docs/qgis-algorithm.png')
    os._exit(0)

QTimer.singleShot(6000, shoot)
QTimer.singleShot(500, lambda: processing.execAlgorithmDialog('varnolt:convert', {}))
PY
LANG=ja_JP.UTF-8 PATH=$root/build/cli:$PATH timeout 120 \
  xvfb-run -a -s "-screen 0 1280x900x24" qgis.bin --nologo --noversioncheck --code "$work/shot.py" >/dev/null 2>&1
echo "wrote docs/qgis-algorithm.png"
