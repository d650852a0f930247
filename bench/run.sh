#!/usr/bin/env bash
# Times varnolt-cli on a million generated lines against ogr2ogr (gdal-bin)
# and against an I/O floor: reading the input plus writing as many bytes as
# the layer has and flushing them to the disk, with dd. Prints the ratios,
# the cost of the flushes (the same run under eatmydata) and the peak
# resident memory.
#
#   bench/run.sh [BUILD_DIR] [LINES]
#
# Targets for a million lines on two cores: at least 20 times faster than
# ogr2ogr, at most 3 times the floor, at most 32 MB peak resident memory.
# The published lines are also converted from a deflated archive: at most
# the time of `unzip -p` plus that of converting the CSV, and 32 MB.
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
command -v eatmydata >/dev/null || { echo "eatmydata missing: apt-get install eatmydata" >&2; exit 1; }
command -v zip >/dev/null && command -v unzip >/dev/null ||
  { echo "zip or unzip missing: apt-get install zip unzip" >&2; exit 1; }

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
  dd if=/dev/zero of="$work/floor.bin" bs=1M count="$out_mb" conv=fsync status=none
}
# The same conversion with every flush made a no-op, for their cost.
convert_unflushed() { eatmydata "$cli" "$work/in.csv" "$work/out"; }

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
  t_unflushed=$(best_of_3 convert_unflushed)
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
  printf '  flushing the layer to the disk: %.3f s (%.3f s without)\n' \
    "$(echo "$t_cli - $t_unflushed" | bc -l)" "$t_unflushed"
  printf '  ogr2ogr / varnolt-cli = %.1f (target >= 20)\n' "$speedup"
  printf '  varnolt-cli / floor   = %.2f (target <= 3)\n' "$floor_ratio"
  printf '  peak resident memory  = %.1f MB (target <= 32)\n' "$rss_mb"
  if (( $(echo "$speedup < 20 || $floor_ratio > 3 || $rss_mb > 32" | bc -l) )); then
    echo "  MISSED A TARGET"; status=1
  fi
done

# The published layout again, as the download service hands it out: the CSV
# deflated (level 6) in a folder of an archive, beside a small XML. Read in
# place, it must be no slower than unpacking by hand and converting the CSV.
t_csv=$t_cli
mkdir -p "$work/zip/13101-21.0a"
mv "$work/in.csv" "$work/zip/13101-21.0a/13101_2022.csv"
printf '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<metadata/>\r\n' \
  >"$work/zip/13101-21.0a/13101_2022.xml"
(cd "$work/zip" && zip -q -6 -r ../in.zip 13101-21.0a)
rm -rf "$work/zip"
convert_zip() { "$cli" "$work/in.zip" "$work/out"; }
unpack() { unzip -p "$work/in.zip" >/dev/null; }
t_zip=$(best_of_3 convert_zip)
t_unzip=$(best_of_3 unpack)
rss_kb=$( { /usr/bin/time -v "$cli" "$work/in.zip" "$work/out" >/dev/null; } 2>&1 |
          awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
by_hand=$(echo "$t_unzip + $t_csv" | bc -l)
zip_ratio=$(echo "$t_zip / $by_hand" | bc -l)
rss_mb=$(echo "$rss_kb / 1024" | bc -l)
printf 'published layout in a ZIP archive, %d lines (archive %d MB)\n' "$lines" \
  $(( $(wc -c <"$work/in.zip") / 1048576 ))
printf '  varnolt-cli %.3f s   unzip -p %.3f s + CSV conversion %.3f s\n' \
  "$t_zip" "$t_unzip" "$t_csv"
printf '  varnolt-cli / by hand = %.2f (target <= 1)\n' "$zip_ratio"
printf '  varnolt-cli / unzip -p = %.2f\n' "$(echo "$t_zip / $t_unzip" | bc -l)"
printf '  peak resident memory  = %.1f MB (target <= 32)\n' "$rss_mb"
if (( $(echo "$zip_ratio > 1 || $rss_mb > 32" | bc -l) )); then
  echo "  MISSED A TARGET"; status=1
fi
exit $status
