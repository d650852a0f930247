#!/usr/bin/env bash
# Installs the dependencies, builds, converts the bundled samples, and
# places the bundled list of addresses by them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
  -DVARNOLT_SQLITE_SOURCE="$PWD/build-deps/sqlite"
cmake --build build -j"$(nproc)"
build/cli/varnolt-cli examples/fukushima-sample.csv build/sample
ogrinfo -ro -so -al build/sample.shp
# Both levels, from their archives as downloaded, into one GeoPackage.
build/cli/varnolt-cli examples/fukushima-sample.zip \
  examples/fukushima-town-sample.zip build/sample-both.gpkg
ogrinfo -ro -so build/sample-both.gpkg
# The Address Base Registry's towns and houses (a small sample in the
# published layout), with the masters that name them.
build/cli/varnolt-cli examples/registry build/sample-registry.gpkg
ogrinfo -ro -so build/sample-registry.gpkg
# A list of addresses placed by those layers.
build/cli/varnolt-match --data build/sample-both.gpkg \
  examples/match/addresses.csv build/addresses-placed.csv
iconv -f CP932 -t UTF-8 build/addresses-placed.csv
# The same from the archives as downloaded, into an Excel workbook.
build/cli/varnolt-match --data examples/fukushima-sample.zip \
  --data examples/fukushima-town-sample.zip \
  examples/match/addresses.csv build/addresses-placed.xlsx
# And back: points named by their nearest block.
printf 'lat,lon\r\n37.712350,140.481240\r\n37.757800,140.473050\r\n' >build/points.csv
build/cli/varnolt-match --reverse --data examples/fukushima-sample.zip \
  --data examples/fukushima-town-sample.zip build/points.csv build/points-named.csv
iconv -f CP932 -t UTF-8 build/points-named.csv
echo
echo "The layers are build/sample.shp, build/sample-both.gpkg and" \
  "build/sample-registry.gpkg;" \
  "the placed addresses are build/addresses-placed.csv (and .xlsx)," \
  "the named points build/points-named.csv." \
  "Open the windows with: build/ui/varnolt and build/ui/varnolt-match-window"
