#!/usr/bin/env bash
# Converts the bundled samples and a few generated inputs in every mode and
# compares the layers' bytes with the checksums in outputs.sha256: a change
# in how the tool is built must not move a byte of what it writes. A
# GeoPackage's time stamp (gpkg_contents.last_change) is blanked first.
#
#   tests/golden/outputs.sh CLI GENERATOR [--update]
set -euo pipefail
cli=$(realpath "$1")
gen=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-golden.XXXXXX")
trap 'rm -rf "$work"' EXIT

cd "$work"
mkdir in out
cp "$root/examples/13_sample.csv" "$root/examples/fukushima-sample.csv" \
  "$root/examples/fukushima-sample.zip" \
  "$root/examples/fukushima-town-sample.zip" in/
"$gen" in/original.csv 3000 original >/dev/null
"$gen" in/published.csv 3000 published >/dev/null
# The same file in UTF-8 with a byte order mark, and with CR LF line ends.
{ printf '\xEF\xBB\xBF'; iconv -f CP932 -t UTF-8 in/13_sample.csv; } >in/utf8.csv
sed 's/$/\r/' in/fukushima-sample.csv >in/crlf.csv

run() {
  local name=$1
  shift
  "$cli" -q "$@" >/dev/null 2>&1 || true
}
for mode in ll xy; do
  flag=()
  [[ $mode == xy ]] && flag=(--xy)
  for input in 13_sample.csv fukushima-sample.csv fukushima-sample.zip \
    original.csv published.csv utf8.csv crlf.csv; do
    base=${input%.*}-${input##*.}-$mode
    run "$base" "${flag[@]}" "in/$input" "out/$base"
    run "$base" "${flag[@]}" "in/$input" "out/$base.gpkg"
  done
  # Several inputs into one layer: the 13-column and 14-column layouts mixed.
  run all "${flag[@]}" in/fukushima-sample.csv in/13_sample.csv in/published.csv \
    "out/all-$mode"
  run all "${flag[@]}" in/fukushima-sample.zip in/13_sample.csv in/published.csv \
    "out/all-$mode.gpkg"
  run datum "${flag[@]}" --datum jgd2011 in/published.csv "out/jgd2011-$mode.gpkg"
  # The town level, alone and beside the block level (refused with --xy).
  run town "${flag[@]}" in/fukushima-town-sample.zip "out/town-$mode"
  run town "${flag[@]}" in/fukushima-town-sample.zip "out/town-$mode.gpkg"
  run both "${flag[@]}" in/fukushima-sample.zip in/fukushima-town-sample.zip \
    "out/both-$mode.gpkg"
  run datum "${flag[@]}" --datum none in/published.csv "out/none-$mode"
done

# Blanks the time stamp of every GeoPackage, in place, at the same length.
python3 - out/*.gpkg <<'PY'
import re, sys
for name in sys.argv[1:]:
    data = open(name, 'rb').read()
    data = re.sub(rb'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z', b'0000-00-00T00:00:00.000Z', data)
    open(name, 'wb').write(data)
PY

(cd out && sha256sum -- * | LC_ALL=C sort -k2) >sums
if [[ ${3:-} == --update ]]; then
  cp sums "$here/outputs.sha256"
  echo "updated $here/outputs.sha256"
  exit 0
fi
if ! diff -u "$here/outputs.sha256" sums; then
  echo "the layers' bytes changed (above: - expected, + now)" >&2
  exit 1
fi
echo "$(wc -l <sums) files, every byte as before"
