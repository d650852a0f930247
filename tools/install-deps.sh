#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (as root).
set -euo pipefail
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config \
  libshp-dev gdal-bin libsqlite3-dev libzip-dev libexpat1-dev zip python3-gdal python3-openpyxl \
  qt6-base-dev fonts-noto-cjk \
  libgtest-dev \
  clang libclang-rt-14-dev clang-format clang-tidy \
  time bc locales strace eatmydata xvfb xauth \
  ca-certificates dpkg-dev tcl
# SQLite, compiled into the programs from Debian's source package.
"$(dirname "$0")"/sqlite-source.sh "$(dirname "$0")/../build-deps/sqlite"
