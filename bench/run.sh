#!/usr/bin/env bash
# Times varnolt-cli on a million generated lines against ogr2ogr (gdal-bin)
# and against an I/O floor: reading the input plus writing as many bytes as
# the layer has, with dd. Prints the ratios and the peak resident memory.
#
#   bench/run.sh [BUILD_DIR] [LINES]
#
# Targets for a million lines on two cores: at least 20 times faster than
# ogr2ogr, at most 3 times the floor, at most 32 MB peak resident memory.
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

work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Best of three wall-clock times of a command, in seconds. The files of the
# previous round are removed before the clock starts: each round writes into
# new files, as a conversion to a new output name does.
best_of_3() {
  local best="" t0 t1 t
  for _ in 1 2 3; do
    rm -rf "$work"/out.* "$work/floor.bin" "$work/ogr"
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

convert() { "$cli" "$work/in.csv" "$work/out"; }
ogr() {
  ogr2ogr -f "ESRI Shapefile" "$work/ogr" "$work/in.csv" \
    -oo X_POSSIBLE_NAMES="$xname" -oo Y_POSSIBLE_NAMES="$yname" -oo KEEP_GEOM_COLUMNS=YES
}
floor() {
  dd if="$work/in.csv" of=/dev/null bs=1M status=none
  dd if=/dev/zero of="$work/floor.bin" bs=1M count="$out_mb" status=none
}

status=0
for layout in original published; do
  "$gen" "$work/in.csv" "$lines" "$layout"
  if [[ $layout == original ]]; then
    xname=keido; yname=ido
  else
    xname=$(printf '経度' | iconv -f UTF-8 -t CP932); yname=$(printf '緯度' | iconv -f UTF-8 -t CP932)
  fi
  convert >/dev/null
  out_bytes=$(cat "$work"/out.shp "$work"/out.shx "$work"/out.dbf "$work"/out.cpg "$work"/out.prj | wc -c)
  out_mb=$(( (out_bytes + 1048575) / 1048576 ))

  t_cli=$(best_of_3 convert)
  t_floor=$(best_of_3 floor)
  rm -rf "$work/ogr"
  t0=$(now); ogr >/dev/null 2>&1; t1=$(now); t_ogr=$(echo "$t1 - $t0" | bc -l)
  rss_kb=$( { /usr/bin/time -v "$cli" "$work/in.csv" "$work/out" >/dev/null; } 2>&1 |
            awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  ogr_count=$(ogrinfo -ro -so -al "$work/ogr" 2>/dev/null | awk -F': ' '/Feature Count/ {print $2}' | head -1)

  speedup=$(echo "$t_ogr / $t_cli" | bc -l)
  floor_ratio=$(echo "$t_cli / $t_floor" | bc -l)
  rss_mb=$(echo "$rss_kb / 1024" | bc -l)
  printf '%s layout, %d lines (input %d MB, layer %d MB)\n' "$layout" "$lines" \
    $(( $(wc -c <"$work/in.csv") / 1048576 )) "$out_mb"
  printf '  varnolt-cli %.3f s   ogr2ogr %.3f s (%s features)   I/O floor %.3f s\n' \
    "$t_cli" "$t_ogr" "${ogr_count:-?}" "$t_floor"
  printf '  ogr2ogr / varnolt-cli = %.1f (target >= 20)\n' "$speedup"
  printf '  varnolt-cli / floor   = %.2f (target <= 3)\n' "$floor_ratio"
  printf '  peak resident memory  = %.1f MB (target <= 32)\n' "$rss_mb"
  if (( $(echo "$speedup < 20 || $floor_ratio > 3 || $rss_mb > 32" | bc -l) )); then
    echo "  MISSED A TARGET"; status=1
  fi
done
exit $status
