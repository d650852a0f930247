#!/usr/bin/env bash
# Runs one Windows program under Wine, for the tests: wine-test.sh WINE
# PROGRAM [ARGS...]. ctest starts every Windows test this way.
#
# Now and then Wine fails to start a program: the new process dies before
# it runs, and Wine exits with a failure and prints nothing. The programs
# run this way always print something when they fail (a test program
# names its filter or its tests first; varnolt-cli says what failed), so a
# failure with no output at all is Wine's. It is said, and the program is
# started again, at most three times in all. Every other result, a failing
# test included, is passed on as it is.
set -uo pipefail
wine=$1
shift
out=$(mktemp "${TMPDIR:-/tmp}/wine-test.XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-test.XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$wine" "$@" >"$out" 2>"$err"
  status=$?
  cat "$out"
  cat "$err" >&2
  if [[ $status -eq 0 || -s $out || -s $err || $attempt -eq 3 ]]; then
    exit "$status"
  fi
  echo "wine-test.sh: Wine exited with $status and started nothing; starting it again" >&2
done
