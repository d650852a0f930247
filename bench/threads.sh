#!/usr/bin/env bash
# Compares the conversion as built in BUILD_DIR with the same conversion as
# it was at git revision REF, on the same generated inputs: the measurement
# that decided to write from one thread. REF defaults to the last revision
# that read ahead on a thread and wrote each layer file from a thread of its
# own. Run it on a quiet machine: the runs alternate, and the best of ROUNDS
# is compared.
#
#   bench/threads.sh [BUILD_DIR] [REF] [LINES] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ref=${2:-02ecaabf11e73646779e824382843b74769cde18}
lines=${3:-1000000}
rounds=${4:-7}
cli="$build/cli/varnolt-cli"
gen="$build/bench/generate_blocks"
for tool in "$cli" "$gen"; do
  [[ -x $tool ]] || { echo "missing $tool: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-threads.XXXXXX")
cleanup() {
  git worktree remove --force "$work/src" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "building $ref for comparison ..."
git worktree add --detach "$work/src" "$ref" >/dev/null 2>&1
cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DVARNOLT_BUILD_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" --target varnolt-cli -j"$(nproc)" >/dev/null
other="$work/build/cli/varnolt-cli"

now() { date +%s.%N; }
time_one() {
  rm -f "$work"/out.*
  local t0 t1
  t0=$(now); "$1" "$work/in.csv" "$work/out" >/dev/null; t1=$(now)
  echo "$t1 - $t0" | bc -l
}
min() { if [[ -z $1 ]] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }

for layout in original published; do
  "$gen" "$work/in.csv" "$lines" "$layout"
  "$cli" "$work/in.csv" "$work/out" >/dev/null  # warm the page cache
  best_now="" best_ref=""
  for _ in $(seq "$rounds"); do
    best_ref=$(min "$best_ref" "$(time_one "$other")")
    best_now=$(min "$best_now" "$(time_one "$cli")")
  done
  # Both must write the same bytes.
  "$cli" "$work/in.csv" "$work/a" >/dev/null
  "$other" "$work/in.csv" "$work/b" >/dev/null
  for ext in shp shx dbf cpg prj; do
    cmp -s "$work/a.$ext" "$work/b.$ext" || { echo "  .$ext differs" >&2; exit 1; }
  done
  gain=$(echo "($best_now - $best_ref) / $best_now * 100" | bc -l)
  printf '%s layout, %d lines: this build %.3f s, %s %.3f s; %s is %.1f %% faster\n' \
    "$layout" "$lines" "$best_now" "${ref:0:7}" "$best_ref" "${ref:0:7}" "$gain"
done
