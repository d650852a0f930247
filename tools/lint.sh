#!/usr/bin/env bash
# Checks the formatting of every C++ file and runs clang-tidy with the
# project's settings (.clang-tidy) over the library and both front ends.
# Any finding fails. Needs a configured build (for compile_commands.json):
#
#   tools/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[[ -f $build/compile_commands.json ]] || {
  echo "no $build/compile_commands.json: configure first (cmake -S . -B $build)" >&2
  exit 1
}

mapfile -t all < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${all[@]}"
echo "clang-format: ${#all[@]} files formatted"

# The Windows sources are compiled (with the same warnings as errors) by
# tools/build-windows.sh; clang-tidy here has no Windows headers.
mapfile -t sources < <(git ls-files 'convert/*.cpp' 'match/*.cpp' 'cli/*.cpp' 'ui/*.cpp' |
  grep -v -e '_windows\.cpp$' -e '^ui/win32/')
# Two at a time: each file takes a few seconds.
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>&1 |
  sed '/^[0-9]* warnings\{0,1\} generated\.$/d'
echo "clang-tidy: ${#sources[@]} files, no findings"
