#!/usr/bin/env bash
# The whole country in one GeoPackage: 47 generated inputs of realistic
# sizes (about 20 million lines, as the published files have), converted
# in one run with the spatial index; then the same from 47 archives laid out
# as the download service's, read in place. Reports time, file size and
# peak memory. Not part of CI: it needs about 10 GB of disk and a few
# minutes.
#
#   bench/national.sh [BUILD_DIR] [TOTAL_LINES]
#
# Target on two cores: under 30 seconds and 256 MB. Last, the 47 block-level
# archives with 47 town-level ones (about 190,000 lines in all) into one
# GeoPackage of two tables: at most 5 % over the block level alone.
set -euo pipefail
build=${1:-build}
total=${2:-20000000}
cli="$build/cli/varnolt-cli"
gen="$build/bench/generate_blocks"
work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-national.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Relative sizes of the prefectures' files, largest (Tokyo, Osaka, Aichi,
# Kanagawa, Saitama, Hokkaido ...) first: weights summing to 1000.
weights=(80 62 55 52 50 48 40 35 30 28 26 25 24 22 21 20 20 19 18 17 16 16 15
  15 14 14 13 13 12 12 11 11 10 10 10 9 9 9 8 8 8 7 7 6 6 5 4)
inputs=()
for i in "${!weights[@]}"; do
  lines=$(( total * weights[i] / 1000 ))
  name=$(printf '%s/%02d_2025.csv' "$work" $((i + 1)))
  "$gen" "$name" "$lines" published
  inputs+=("$name")
done
echo "inputs: ${#inputs[@]} files, $(cat "${inputs[@]}" | wc -l) lines," \
  "$(( $(cat "${inputs[@]}" | wc -c) / 1048576 )) MB"

# One run into a GeoPackage: time, size, peak memory and what GDAL reads.
national_run() {
  local what=$1 out=$2; shift 2
  local start end rss_kb
  start=$(date +%s.%N)
  /usr/bin/time -v "$cli" -q "$@" "$out" 2>"$work/time.txt"
  end=$(date +%s.%N)
  last_seconds=$(echo "$end - $start" | bc -l)
  rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  printf '%s: %.1f s, %d MB GeoPackage, peak %.1f MB (targets: 30 s, 256 MB)\n' \
    "$what" "$(echo "$end - $start" | bc -l)" $(( $(stat -c %s "$out") / 1048576 )) \
    "$(echo "$rss_kb / 1024" | bc -l)"
  ogrinfo -ro -so -al "$out" | grep -E 'Feature Count|Extent'
}

national_run "national run" "$work/japan.gpkg" "${inputs[@]}"
rm -f "$work/japan.gpkg"

# Each input deflated (level 6) into NN000-25.0a.zip, in a folder of the
# same name beside a small XML, as downloaded.
archives=()
for i in "${!inputs[@]}"; do
  folder=$(printf '%02d000-25.0a' $((i + 1)))
  mkdir -p "$work/$folder"
  mv "${inputs[i]}" "$work/$folder/"
  printf '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<metadata/>\r\n' \
    >"$work/$folder/${folder%%-*}.xml"
  archives+=("$work/$folder.zip")
done
printf '%s\n' "${archives[@]}" | sed 's|.*/||; s|\.zip$||' |
  (cd "$work" && xargs -P "$(nproc)" -I{} sh -c 'zip -q -6 -r {}.zip {} && rm -rf {}')
echo "archives: ${#archives[@]} files, $(( $(cat "${archives[@]}" | wc -c) / 1048576 )) MB"

# The town level as its service publishes it: NN000-17.0b.zip, with the
# prefecture's towns in proportion to its blocks.
towns=()
town_total=$(( total / 100 ))
for i in "${!weights[@]}"; do
  folder=$(printf '%02d000-17.0b' $((i + 1)))
  mkdir -p "$work/$folder"
  "$gen" "$work/$folder/$(printf '%02d' $((i + 1)))_2023.csv" \
    $(( town_total * weights[i] / 1000 + 2 )) town
  printf '<?xml version="1.0" encoding="Shift_JIS"?>\r\n<metadata/>\r\n' \
    >"$work/$folder/${folder%%-*}.xml"
  (cd "$work" && zip -q -6 -r "$folder.zip" "$folder" && rm -rf "$folder")
  towns+=("$work/$folder.zip")
done
echo "town-level archives: ${#towns[@]} files"

# The block level alone and both levels, in turns, best of two each: a
# shared machine's noise is larger than the difference looked for.
best_blocks=""
best_both=""
for round in 1 2; do
  national_run "national run from archives ($round)" "$work/japan-zip.gpkg" "${archives[@]}"
  rm -f "$work/japan-zip.gpkg"
  if [[ -z $best_blocks ]] || (( $(echo "$last_seconds < $best_blocks" | bc -l) )); then
    best_blocks=$last_seconds
  fi
  national_run "both levels from archives ($round)" "$work/both.gpkg" "${archives[@]}" "${towns[@]}"
  rm -f "$work/both.gpkg"
  if [[ -z $best_both ]] || (( $(echo "$last_seconds < $best_both" | bc -l) )); then
    best_both=$last_seconds
  fi
done
printf 'both levels / block level alone = %.3f (best of two each; target <= 1.05)\n' \
  "$(echo "$best_both / $best_blocks" | bc -l)"
