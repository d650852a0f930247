#!/usr/bin/env bash
# Times varnolt-match on a generated whole country: the town level of 47
# prefectures (188,000 towns), the block level of each prefecture, and
# 100,000 addresses written in the forms people use
# (bench/generate_match_data.py). Prints the start-up time and memory with
# the whole country's town level and one prefecture's block level, the
# same with every prefecture's block level, and the matching rate; the
# same start-ups from the files as downloaded (ZIP archives read in place,
# no converted layer); and a list as an Excel workbook against the same
# list as CSV, read and written.
#
#   bench/run-match.sh [BUILD_DIR] [BLOCKS_PER_TOWN] [ADDRESSES]
#
# Matching uses every processor the process may run on: for the figures
# on two cores, run it under `taskset -c 0,1`.
#
# Targets on two cores: at least 300,000 addresses a second once the
# references are loaded; the town level and one prefecture's block level
# loaded in under 1 second and 256 MB, the whole country's block level in
# under 15 seconds and 2 GB. BLOCKS_PER_TOWN 110 gives about the 20 million
# blocks of the real country (and a few GB of generated files).
set -euo pipefail
build=${1:-build}
blocks=${2:-25}
addresses=${3:-100000}
cli="$build/cli/varnolt-cli"
match="$build/cli/varnolt-match"
for tool in "$cli" "$match"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing: apt-get install time" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 missing: apt-get install python3" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-match-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

python3 "$here/generate_match_data.py" "$work" 100 "$blocks" "$addresses"
"$cli" -q "$work/town.csv" "$work/town.gpkg" >/dev/null
"$cli" -q "$work/blocks_13.csv" "$work/blocks13.gpkg" >/dev/null
mapfile -t every < <(ls "$work"/blocks_*.csv)
"$cli" -q "${every[@]}" "$work/blocks.gpkg" >/dev/null
head -2 "$work/addresses.csv" >"$work/one.csv"

# Best of three: wall seconds and peak resident kilobytes.
measure() {
  local best="" mem="" t m
  for _ in 1 2 3; do
    rm -f "$work"/out.*
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r t m <"$work/time"
    if [[ -z $best ]] || (($(echo "$t < $best" | bc -l))); then best=$t; mem=$m; fi
  done
  echo "$best $mem"
}

read -r load loadMem < <(measure "$match" -q --data "$work/town.gpkg" \
  --data "$work/blocks13.gpkg" "$work/one.csv" "$work/out.csv")
read -r all allMem < <(measure "$match" -q --data "$work/town.gpkg" \
  --data "$work/blocks13.gpkg" "$work/addresses.csv" "$work/out.csv")
read -r national nationalMem < <(measure "$match" -q --data "$work/town.gpkg" \
  --data "$work/blocks.gpkg" "$work/one.csv" "$work/out.csv")
# The downloads themselves: each file in its archive, as published.
(cd "$work" && zip -q -1 town.zip town.csv && zip -q -1 blocks_13.zip blocks_13.csv)
for f in "${every[@]}"; do (cd "$work" && zip -q -1 "$(basename "$f" .csv).zip" "$(basename "$f")"); done
mapfile -t zips < <(ls "$work"/blocks_*.zip)
read -r dload dloadMem < <(measure "$match" -q --data "$work/town.zip" \
  --data "$work/blocks_13.zip" "$work/one.csv" "$work/out.csv")
zipData=()
for z in "${zips[@]}"; do zipData+=(--data "$z"); done
read -r dnational dnationalMem < <(measure "$match" -q --data "$work/town.zip" \
  "${zipData[@]}" "$work/one.csv" "$work/out.csv")
# A workbook of the list, written by varnolt-match itself (openpyxl reads
# it in the tests), then read as the input; against the CSV path.
"$match" -q --data "$work/town.gpkg" "$work/addresses.csv" "$work/list.xlsx" >/dev/null 2>&1
read -r csvOut _ < <(measure "$match" -q --data "$work/town.gpkg" "$work/addresses.csv" "$work/out.csv")
read -r xlsxOut _ < <(measure "$match" -q --data "$work/town.gpkg" "$work/addresses.csv" "$work/out.xlsx")
read -r xlsxIn _ < <(measure "$match" -q --data "$work/town.gpkg" "$work/list.xlsx" "$work/out.csv")
read -r townOnly _ < <(measure "$match" -q --data "$work/town.gpkg" "$work/one.csv" "$work/out.csv")
# From points to addresses: a million points near the country's blocks
# (each a block's point moved up to about 200 m), against the towns and
# every block; the index is built in the start-up of one point.
points=1000000
cat "$work"/blocks_*.csv | iconv -f CP932 -t UTF-8 |
  awk -F'","' -v n="$points" 'BEGIN { srand(7); print "lat,lon" }
    NR > 1 && $9 ~ /^[0-9.]+$/ && count < n && rand() < 0.3 {
      printf "%.6f,%.6f\n", $9 + (rand() - 0.5) * 0.004, $10 + (rand() - 0.5) * 0.004; count++ }' \
  >"$work/points.csv"
head -2 "$work/points.csv" >"$work/onepoint.csv"
pointRows=$(($(wc -l <"$work/points.csv") - 1))
read -r rload rloadMem < <(measure "$match" -q --reverse --data "$work/town.gpkg" \
  --data "$work/blocks.gpkg" "$work/onepoint.csv" "$work/out.csv")
read -r rall rallMem < <(measure "$match" -q --reverse --data "$work/town.gpkg" \
  --data "$work/blocks.gpkg" "$work/points.csv" "$work/out.csv")
read -r nload nloadMem < <(measure "$match" -q --data "$work/town.gpkg" \
  --data "$work/blocks.gpkg" "$work/one.csv" "$work/out.csv")
# Memory whatever the list's length: 100,000 addresses against 10,000,000
# (the generated list repeated), each run once.
tenMillion="$work/ten-million.csv"
head -1 "$work/addresses.csv" >"$tenMillion"
while (($(wc -l <"$tenMillion") <= 10000000)); do
  tail -n +2 "$work/addresses.csv" >>"$tenMillion"
done
head -10000001 "$tenMillion" >"$tenMillion.part" && mv "$tenMillion.part" "$tenMillion"
head -100001 "$tenMillion" >"$work/hundred-thousand.csv"
peak() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
  cat "$work/time"
}
read -r _ smallMem < <(peak "$match" -q --data "$work/town.gpkg" \
  --data "$work/blocks13.gpkg" "$work/hundred-thousand.csv" "$work/out.csv")
read -r bigTime bigMem < <(peak "$match" -q --data "$work/town.gpkg" \
  --data "$work/blocks13.gpkg" "$tenMillion" "$work/out.csv")
rm -f "$tenMillion" "$work/out.csv"
rate=$(echo "$addresses / ($all - $load)" | bc -l)
printf 'start-up, towns of the country and one prefecture'"'"'s blocks: %.2f s, %d MB (targets: 1 s, 256 MB)\n' \
  "$load" $((loadMem / 1024))
printf 'start-up, towns and blocks of the whole country: %.2f s, %d MB (targets: 15 s, 2048 MB)\n' \
  "$national" $((nationalMem / 1024))
printf 'matching: %d addresses in %.2f s after start-up: %.0f a second (target: 300000), %d MB\n' \
  "$addresses" "$(echo "$all - $load" | bc -l)" "$rate" $((allMem / 1024))
printf 'matching: 10000000 addresses in %.2f s, %d MB; 100000 addresses %d MB (target: within 64 MB)\n' \
  "$bigTime" $((bigMem / 1024)) $((smallMem / 1024))
printf 'start-up from the downloads, towns and one prefecture'"'"'s blocks: %.2f s, %d MB (target: 1 s)\n' \
  "$dload" $((dloadMem / 1024))
printf 'start-up from the downloads, towns and blocks of the whole country: %.2f s, %d MB (targets: 15 s, 2048 MB)\n' \
  "$dnational" $((dnationalMem / 1024))
printf 'reverse: index of the whole country built in %.2f s (start-up %.2f s less the forward %.2f s; target: 3 s), %d MB more\n' \
  "$(echo "$rload - $nload" | bc -l)" "$rload" "$nload" $(((rloadMem - nloadMem) / 1024))
printf 'reverse: %d points in %.2f s after start-up: %.0f a second (target: 2000000), %d MB\n' \
  "$pointRows" "$(echo "$rall - $rload" | bc -l)" "$(echo "$pointRows / ($rall - $rload)" | bc -l)" $((rallMem / 1024))
# The list's own share: the run less the start-up with the towns alone.
printf 'a list of %d: CSV in and out %.2f s; into .xlsx %.2f s; from .xlsx %.2f s (target: at most 3x the CSV path)\n' \
  "$addresses" "$(echo "$csvOut - $townOnly" | bc -l)" "$(echo "$xlsxOut - $townOnly" | bc -l)" \
  "$(echo "$xlsxIn - $townOnly" | bc -l)"
