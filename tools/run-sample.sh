#!/usr/bin/env bash
# Installs the dependencies, builds, and converts the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
build/cli/varnolt-cli examples/fukushima-sample.csv build/sample
ogrinfo -ro -so -al build/sample.shp
echo
echo "The layer is build/sample.shp. Open the window with: build/ui/varnolt"
