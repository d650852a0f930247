#!/usr/bin/env bash
# Times varnolt-cli writing a million generated lines (published layout)
# into a GeoPackage with its spatial index, against ogr2ogr -f GPKG on the
# same file, and reports the peak resident memory. Then the index's
# quality: 500 box queries against varnolt-cli's index of 200,000 points
# in random order (as the generator writes them), against the same queries
# on GDAL's index of the same points.
#
#   bench/run-gpkg.sh [BUILD_DIR] [LINES]
#
# Targets on two cores: at least 20 times faster than ogr2ogr, at most
# 64 MB, and the queries at most 1.5 times as long as on GDAL's index.
set -euo pipefail
build=${1:-build}
lines=${2:-1000000}
cli="$build/cli/varnolt-cli"
gen="$build/bench/generate_blocks"
for tool in "$cli" "$gen"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 1; }
done
command -v ogr2ogr >/dev/null || { echo "ogr2ogr missing: apt-get install gdal-bin" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing: apt-get install time" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-bench-gpkg.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$gen" "$work/in.csv" "$lines" published

now() { date +%s.%N; }
best=""
for _ in 1 2 3; do
  rm -f "$work/out.gpkg"
  t0=$(now); "$cli" -q "$work/in.csv" "$work/out.gpkg" >/dev/null; t1=$(now)
  t=$(echo "$t1 - $t0" | bc -l)
  if [[ -z $best ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
done
rm -f "$work/out.gpkg"
rss_kb=$( { /usr/bin/time -v "$cli" -q "$work/in.csv" "$work/out.gpkg" >/dev/null; } 2>&1 |
          awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
size=$(stat -c %s "$work/out.gpkg")

# ogr2ogr needs the names of the coordinate columns, in the file's bytes.
xname=$(printf '経度' | iconv -f UTF-8 -t CP932)
yname=$(printf '緯度' | iconv -f UTF-8 -t CP932)
ogr() {
  ogr2ogr -f GPKG "$2" "$1" -oo X_POSSIBLE_NAMES="$xname" \
    -oo Y_POSSIBLE_NAMES="$yname" -oo KEEP_GEOM_COLUMNS=YES >/dev/null 2>&1
}
t0=$(now)
ogr "$work/in.csv" "$work/ogr.gpkg"
t1=$(now)
t_ogr=$(echo "$t1 - $t0" | bc -l)
ogr_count=$(ogrinfo -ro -so -al "$work/ogr.gpkg" 2>/dev/null | awk -F': ' '/Feature Count/ {print $2}' | head -1)

speedup=$(echo "$t_ogr / $best" | bc -l)
rss_mb=$(echo "$rss_kb / 1024" | bc -l)
printf 'GeoPackage, %d lines (input %d MB, output %d MB)\n' "$lines" \
  $(( $(wc -c <"$work/in.csv") / 1048576 )) $(( size / 1048576 ))
printf '  varnolt-cli %.3f s   ogr2ogr %.3f s (%s features)\n' "$best" "$t_ogr" "${ogr_count:-?}"
printf '  ogr2ogr / varnolt-cli = %.1f (target >= 20)\n' "$speedup"
printf '  peak resident memory  = %.1f MB (target <= 64)\n' "$rss_mb"

rm -f "$work"/*.gpkg
"$gen" "$work/points.csv" 200000 published
"$cli" -q "$work/points.csv" "$work/points.gpkg" >/dev/null
ogr "$work/points.csv" "$work/points-gdal.gpkg"
queries=$(python3 "$(dirname "$0")/box_queries.py" "$work/points.gpkg" "$work/points-gdal.gpkg")
ratio=$(awk '{print $NF}' <<<"$queries")
printf 'Spatial index, 200,000 points in random order\n  %s\n' "$queries"
printf '  varnolt-cli / GDAL    = %.2f (target <= 1.5)\n' "$ratio"
if (( $(echo "$speedup < 20 || $rss_mb > 64 || $ratio > 1.5" | bc -l) )); then
  echo "  MISSED A TARGET"; exit 1
fi
