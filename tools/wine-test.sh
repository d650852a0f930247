#!/usr/bin/env bash
# Runs one Windows test program under Wine for ctest: wine-test.sh WINE
# PROGRAM [ARGS...].
#
# Once in some thousands of starts, Wine exits at once with a failure,
# having started nothing and printed nothing. A test program always prints
# (Google Test names its filter or its tests first), so a failure with no
# output at all is Wine's: it is said, and the program is started again,
# at most three times in all. Every other result, a failing test included,
# is passed on as it is.
set -uo pipefail
wine=$1
shift
output=$(mktemp "${TMPDIR:-/tmp}/wine-test.XXXXXX")
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$output" 2>&1
  status=$?
  cat "$output"
  if [[ $status -eq 0 || -s $output || $attempt -eq 3 ]]; then
    exit "$status"
  fi
  echo "wine-test.sh: Wine exited with $status and started nothing; starting it again" >&2
done
