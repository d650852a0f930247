#!/usr/bin/env bash
# The Address Base Registry's files into a GeoPackage.
#
# 1. A generated prefecture of houses (mt_rsdtdsp_rsdt_pos, 1,000,000 rows)
#    with its masters (mt_rsdtdsp_rsdt, mt_town) and its towns' positions,
#    against 1,000,000 lines of the block level (published layout), both
#    into a GeoPackage, in the same run of this script.
#    Target: at most 2 times the block level's time, at most 256 MB.
# 2. A generated prefecture's parcels (mt_parcel_pos with mt_parcel, one
#    file of each per municipality) with its town master: half of the
#    municipalities, then all of them (PARCELS rows).
#    Target: at most 256 MB for either, the time growing with the rows.
#
#   bench/run-registry.sh [BUILD_DIR] [HOUSES] [PARCELS]
set -euo pipefail
build=${1:-build}
houses=${2:-1000000}
parcels=${3:-10000000}
municipalities=50
here=$(cd "$(dirname "$0")" && pwd)
cli="$build/cli/varnolt-cli"
gen="$build/bench/generate_blocks"
for tool in "$cli" "$gen"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing: apt-get install time" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-bench-registry.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/houses" "$work/parcels"
"$gen" "$work/blocks.csv" "$houses" published
python3 "$here/generate_registry.py" houses "$work/houses" "$houses"
python3 "$here/generate_registry.py" parcels "$work/parcels" "$parcels" "$municipalities"

now() { date +%s.%N; }
# The best of three runs of varnolt-cli with these inputs into out.gpkg.
best_of_three() {
  local best="" t0 t1 t
  for _ in 1 2 3; do
    rm -f "$work/out.gpkg"
    t0=$(now); "$cli" -q "$@" "$work/out.gpkg" >/dev/null; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}
# Seconds and peak resident megabytes of one run.
timed() {
  rm -f "$work/out.gpkg" "$work/out.err"
  local t0 t1 kb
  t0=$(now)
  kb=$( { /usr/bin/time -v "$cli" -q "$@" "$work/out.gpkg" >/dev/null; } 2>&1 |
        awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  t1=$(now)
  echo "$(echo "$t1 - $t0" | bc -l) $(echo "$kb / 1024" | bc -l)"
}

t_blocks=$(best_of_three "$work/blocks.csv")
t_houses=$(best_of_three "$work/houses")
read -r _ mb_houses < <(timed "$work/houses")
printf 'Houses, %d rows with their masters, into a GeoPackage\n' "$houses"
printf '  houses %.3f s   block level (%d lines) %.3f s\n' "$t_houses" "$houses" "$t_blocks"
printf '  houses / block level = %.2f (target <= 2)\n' "$(echo "$t_houses / $t_blocks" | bc -l)"
printf '  peak resident memory = %.1f MB (target <= 256)\n' "$mb_houses"

half=("$work/parcels/mt_town_pref13.csv")
for pos in $(ls "$work/parcels" | grep '^mt_parcel_pos_city' | sort | head -$((municipalities / 2))); do
  half+=("$work/parcels/$pos" "$work/parcels/${pos/_pos/}")
done
read -r t_half mb_half < <(timed "${half[@]}")
read -r t_all mb_all < <(timed "$work/parcels")
printf 'Parcels, %d rows in %d municipalities (one in ten without coordinates)\n' "$parcels" "$municipalities"
printf '  half %.2f s, %.1f MB   all %.2f s, %.1f MB (target <= 256 MB)\n' \
  "$t_half" "$mb_half" "$t_all" "$mb_all"
printf '  all / half = %.2f (in proportion: 2)\n' "$(echo "$t_all / $t_half" | bc -l)"
