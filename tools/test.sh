#!/usr/bin/env bash
# Installs the dependencies, builds with warnings as errors, and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# A locale whose decimal separator is a comma, for the test that numbers are
# read the same in every locale (skipped where it cannot be made).
if [[ $(id -u) -eq 0 ]] && ! locale -a 2>/dev/null | grep -i '^de_DE.utf8$' >/dev/null; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release \
  -DVARNOLT_SQLITE_SOURCE="$PWD/build-deps/sqlite" -DVARNOLT_WERROR=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --no-tests=error --output-on-failure -j"$(nproc)"
# The Qt window once more on a real X server (Xvfb), where windows are
# mapped, modality is the window system's and drops arrive as they do.
if [[ -x build/tests/ui_tests ]]; then
  xvfb-run -a env QT_QPA_PLATFORM=xcb build/tests/ui_tests
fi
