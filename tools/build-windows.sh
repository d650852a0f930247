#!/usr/bin/env bash
# Cross-builds varnolt for 64-bit Windows with mingw-w64, runs its tests
# under Wine (code page 932), checks that a 32-bit build compiles, and packs
# dist/varnolt-VERSION-windows-x64.zip and the installer
# dist/varnolt-VERSION-setup.exe, which it tests under Wine. Installs what
# it needs (as root).
#
#   tools/build-windows.sh
#
# Debian has no Windows build of shapelib or GoogleTest: shapelib's sources
# come from Debian's gdal source package, GoogleTest from its source package
# in /usr/src/googletest; both are built inside build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$root/build-windows
deps=$out/deps
mkdir -p "$deps"

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
# wine64 only: wine32 makes /usr/bin/wine start 32-bit programs, which this
# kind of machine cannot run, and then 64-bit programs fail too.
$SUDO apt-get install -y --no-install-recommends \
  cmake make mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
  wine64 googletest locales zip dpkg-dev xz-utils tcl gcc make \
  libz-mingw-w64-dev nsis \
  xvfb xdotool x11-utils imagemagick fonts-noto-cjk >/dev/null

# shapelib's sources, from the gdal source package of this Debian release.
shapelib=$deps/shapelib
if [[ ! -f $shapelib/shapefil.h ]]; then
  tools/debian-source.sh gdal "$deps"
  orig=$(ls "$deps"/gdal_*.orig.tar.* | head -1)
  mkdir -p "$shapelib"
  tar -xf "$orig" -C "$shapelib" --strip-components=4 --wildcards \
    '*/ogr/ogrsf_frmts/shape/shapefil.h' '*/ogr/ogrsf_frmts/shape/shpopen.c' \
    '*/ogr/ogrsf_frmts/shape/dbfopen.c'
fi

# SQLite's amalgamation, as the Linux build compiles it.
sqlite=$root/build-deps/sqlite
tools/sqlite-source.sh "$sqlite"

# libzip for reading the archives, from the libzip source package, built
# static for both targets with zlib from Debian's mingw-w64 build of it;
# deflate only.
if [[ ! -f $deps/libzip-x86_64/lib/libzip.a || ! -f $deps/libzip-i686/lib/libzip.a ]]; then
  (cd "$deps" && apt-get source --download-only libzip >/dev/null 2>&1)
  orig=$(ls "$deps"/libzip_*.orig.tar.* | head -1)
  rm -rf "$deps/libzip-src"
  mkdir -p "$deps/libzip-src"
  tar -xf "$orig" -C "$deps/libzip-src" --strip-components=1
  for arch in x86_64 i686; do
    cmake -S "$deps/libzip-src" -B "$deps/libzip-build-$arch" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/libzip-$arch" \
      -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
      -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
      -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
      -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
      -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DBUILD_OSSFUZZ=OFF >/dev/null
    cmake --build "$deps/libzip-build-$arch" -j"$(nproc)" >/dev/null
    cmake --install "$deps/libzip-build-$arch" >/dev/null
  done
fi

# expat for reading Excel workbooks, from the expat source package with
# Debian's patches (its security fixes) applied, built static for both
# targets. Debian's security patches test XML_DTD for 1, as its autotools
# build defines it: the CMake build's header is made to say so too.
if [[ ! -f $deps/expat-x86_64/lib/libexpat.a || ! -f $deps/expat-i686/lib/libexpat.a ]]; then
  rm -rf "$deps/expat-src" "$deps"/expat-[0-9]*
  (cd "$deps" && apt-get source expat >/dev/null 2>&1)
  mv "$(ls -d "$deps"/expat-[0-9]* | head -1)" "$deps/expat-src"
  # The library's sources are at the package's top, or in expat/.
  src=$deps/expat-src
  [[ -f $src/CMakeLists.txt ]] || src=$deps/expat-src/expat
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat_config.h.cmake"
  for arch in x86_64 i686; do
    cmake -S "$src" -B "$deps/expat-build-$arch" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/expat-$arch" \
      -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
      -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
      -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
    cmake --build "$deps/expat-build-$arch" -j"$(nproc)" >/dev/null
    cmake --install "$deps/expat-build-$arch" >/dev/null
  done
fi

# GoogleTest for mingw.
gtest=$deps/googletest
if [[ ! -f $gtest/lib/cmake/GTest/GTestConfig.cmake ]]; then
  cmake -S /usr/src/googletest -B "$deps/googletest-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" \
    -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest-build" -j"$(nproc)" >/dev/null
  cmake --install "$deps/googletest-build" >/dev/null
fi

# Wine with code page 932 as the ANSI code page.
if ! locale -a 2>/dev/null | grep -i '^ja_JP.utf8$' >/dev/null; then
  $SUDO localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
export LANG=ja_JP.UTF-8 WINEDEBUG=-all WINEPREFIX=$out/wineprefix
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompts
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix (about 20 s)
# One wine server for the whole run: left to itself it exits a few seconds
# after its last program, and a test starting just then loses its
# connection ("recvmsg: connection reset by peer") and fails.
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$wineserver" -w  # the server that made the prefix goes first
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
# Wine's own background programs start with the first program and stay
# with the server: started here, they hold no pipe of a test open.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

cmake -S . -B "$out/x64" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVARNOLT_WERROR=ON \
  -DVARNOLT_SHAPELIB_SOURCE="$shapelib" -DVARNOLT_SQLITE_SOURCE="$sqlite" \
  -DVARNOLT_LIBZIP_ROOT="$deps/libzip-x86_64" -DVARNOLT_EXPAT_ROOT="$deps/expat-x86_64" -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DVARNOLT_WINE="$wine" >/dev/null
cmake --build "$out/x64" -j"$(nproc)"
# On a display of its own: the window's tests (win32_window_tests) make
# real windows.
xvfb-run -a ctest --test-dir "$out/x64" --no-tests=error --output-on-failure -j"$(nproc)"
# The window's test brings its own display: a fresh server sees it.
"$wineserver" -k
"$wineserver" -w
# The windows, driven for real.
tools/test-windows-window.sh "$out/x64"
tools/test-windows-match-window.sh "$out/x64"
# The same bytes as the Linux build, where there is one to compare with.
if [[ -x build/cli/varnolt-cli ]]; then
  cmp_dir=$(mktemp -d "${TMPDIR:-/tmp}/varnolt-compare.XXXXXX")
  for sample in examples/*.csv; do
    for mode in "" --xy; do
      name=$(basename "$sample" .csv)$mode
      build/cli/varnolt-cli $mode "$sample" "$cmp_dir/linux-$name" >/dev/null
      tools/wine-test.sh "$wine" "$out/x64/cli/varnolt-cli.exe" $mode "Z:$root/$sample" \
        "Z:$cmp_dir/windows-$name" >/dev/null
      for ext in shp shx dbf cpg prj err; do
        [[ -e $cmp_dir/linux-$name.$ext ]] || continue
        cmp "$cmp_dir/linux-$name.$ext" "$cmp_dir/windows-$name.$ext"
      done
    done
  done
  echo "the Windows build writes the same bytes as the Linux build"
  # A GeoPackage holds its time of writing: GDAL validates the Windows
  # build's and reads the same records from it as from the Linux build's.
  mkdir -p "$cmp_dir/linux" "$cmp_dir/windows"
  build/cli/varnolt-cli -q examples/13_sample.csv examples/fukushima-sample.csv \
    "$cmp_dir/linux/japan.gpkg" >/dev/null
  tools/wine-test.sh "$wine" "$out/x64/cli/varnolt-cli.exe" -q "Z:$root/examples/13_sample.csv" \
    "Z:$root/examples/fukushima-sample.csv" "Z:$cmp_dir/windows/japan.gpkg" >/dev/null
  # The Address Base Registry's sample (UTF-8, joined to its masters).
  build/cli/varnolt-cli -q examples/registry "$cmp_dir/linux/registry.gpkg" >/dev/null
  tools/wine-test.sh "$wine" "$out/x64/cli/varnolt-cli.exe" -q "Z:$root/examples/registry" \
    "Z:$cmp_dir/windows/registry.gpkg" >/dev/null
  for gpkg in japan registry; do
    if [[ -f /usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py ]]; then
      python3 /usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py \
        "$cmp_dir/windows/$gpkg.gpkg"
    fi
    diff <(ogrinfo -ro -al -q "$cmp_dir/linux/$gpkg.gpkg") \
      <(ogrinfo -ro -al -q "$cmp_dir/windows/$gpkg.gpkg")
    # Byte for byte, but for the time of writing in gpkg_contents: both
    # SQLites are built with the options that shape a file's bytes.
    python3 - "$cmp_dir/linux/$gpkg.gpkg" "$cmp_dir/windows/$gpkg.gpkg" <<'PY'
import re, sys
stamp = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")
a, b = (stamp.sub(b"T" * 24, open(name, "rb").read()) for name in sys.argv[1:])
if a != b:
    diff = sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))
    sys.exit(f"the GeoPackages differ in {diff} bytes beyond the time stamp")
PY
  done
  rm -rf "$cmp_dir"
  echo "the Windows build's GeoPackage is valid and has the same bytes"
fi

# A 32-bit build must compile; it cannot run here.
cmake -S . -B "$out/x86" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVARNOLT_WERROR=ON -DBUILD_TESTING=OFF \
  -DVARNOLT_SHAPELIB_SOURCE="$shapelib" -DVARNOLT_SQLITE_SOURCE="$sqlite" \
  -DVARNOLT_LIBZIP_ROOT="$deps/libzip-i686" -DVARNOLT_EXPAT_ROOT="$deps/expat-i686" >/dev/null
cmake --build "$out/x86" -j"$(nproc)"

version=$(sed -n 's/^project(varnolt VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$out/zip/varnolt-$version-windows-x64
rm -rf "$out/zip"
mkdir -p "$stage" dist
cp "$out"/x64/cli/varnolt-cli.exe "$out"/x64/cli/varnolt-match.exe "$stage"/
if [[ -f $out/x64/ui/varnolt.exe ]]; then cp "$out"/x64/ui/varnolt.exe "$stage"/; fi
if [[ -f $out/x64/ui/varnolt-match-window.exe ]]; then
  cp "$out"/x64/ui/varnolt-match-window.exe "$stage"/
fi
# The readme as Windows' own editors read it: UTF-8 with a byte order mark,
# CR LF.
{
  printf '\xEF\xBB\xBF'
  sed -e "s/VERSION/$version/g" -e 's/$/\r/' packaging/windows/README-ja.txt
} >"$stage"/README.txt
[[ $(head -c 3 "$stage/README.txt" | od -An -tx1 | tr -d ' ') == efbbbf ]] &&
  ! grep -qv $'\r$' "$stage/README.txt" ||
  { echo "README.txt is not UTF-8 with a BOM and CR LF" >&2; exit 1; }
cp LICENSE "$stage"/LICENSE.txt
# The guide's picture of the matching window.
cp docs/match-window-windows.png "$stage"/match-window.png
# The QGIS plugin: its zip for 「ZIPからインストール」, and unpacked for the
# installer, which puts it into QGIS's default profile.
tools/build-qgis-plugin.sh >/dev/null
cp "dist/varnolt-qgis-$version.zip" "$stage/varnolt-qgis.zip"
plugin=$out/plugin
rm -rf "$plugin"
mkdir -p "$plugin"
(cd "$plugin" && unzip -q "$root/dist/varnolt-qgis-$version.zip")
# varnolt-match carries the names of Japan's municipalities from Geolonia
# 住所データ (CC BY 4.0), which asks for its credit.
mkdir -p "$stage/licenses"
printf '%s\r\n' \
  "varnolt-match.exe holds the names of Japan's municipalities from" \
  "Geolonia 住所データ (https://github.com/geolonia/japanese-addresses)," \
  "「Geolonia 住所データ」（株式会社 Geolonia）, licensed CC BY 4.0" \
  "(https://creativecommons.org/licenses/by/4.0/)." \
  >"$stage/licenses/geolonia-japanese-addresses.txt"
printf '%s\r\n' \
  "varnolt-match.exe holds the changes of Japan's municipalities and wards" \
  "since 1970 from e-Stat's 市区町村を探す (廃置分合等情報, 総務省統計局)," \
  "published under the Government of Japan Standard Terms of Use 2.0" \
  "(https://www.e-stat.go.jp/terms-of-use, compatible with CC BY 4.0), as" \
  "the R package jpcity (https://github.com/UchidaMizuki/jpcity, MIT)" \
  "keeps them. 「e-Stat 市区町村を探す」（総務省統計局）を加工して作成" \
  >"$stage/licenses/e-stat-municipality-changes.txt"
# The notice of every library the programs link, by the build's own list
# (linked-libraries.txt): shapelib's heads its header, SQLite's blessing
# its own, libzip's is its LICENSE, expat's its COPYING, and zlib, the GCC runtime and the
# mingw-w64 runtime have Debian's copyright files of their packages.
mkdir -p "$stage/licenses"
notice() {
  case $1 in
    shapelib)
      sed -n '/^\/\*/,/\*\//p' "$shapelib/shapefil.h" | sed 's/^ \* \{0,1\}//' ;;
    sqlite) sed -n '1,/^\*\*\*\*\*\*\*\*\*\*\*\*\*/p' "$sqlite/sqlite3.h" | head -20 ;;
    libzip) cat "$deps/libzip-src/LICENSE" ;;
    expat) cat "$deps/expat-src/COPYING" 2>/dev/null || cat "$deps/expat-src/expat/COPYING" ;;
    zlib) cat /usr/share/doc/libz-mingw-w64-dev/copyright ;;
    gcc-runtime) cat /usr/share/doc/gcc-mingw-w64-base/copyright ;;
    mingw-w64-runtime) cat /usr/share/doc/mingw-w64-x86-64-dev/copyright ;;
    *) return 1 ;;
  esac
}
while read -r library; do
  [[ -n $library ]] || continue
  if ! notice "$library" >"$stage/licenses/$library.txt" ||
    [[ ! -s $stage/licenses/$library.txt ]]; then
    echo "no notice for $library, which the programs link: add it to notice() in $0" >&2
    exit 1
  fi
done <"$out/x64/linked-libraries.txt"
rm -f "dist/varnolt-$version-windows-x64.zip"
(cd "$out/zip" && zip -qr "$root/dist/varnolt-$version-windows-x64.zip" .)
echo "wrote dist/varnolt-$version-windows-x64.zip"

# The installer: the same files, for the user (or with /ALLUSERS for the
# machine), with a Start menu entry and an uninstaller; tested under Wine.
setup=dist/varnolt-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DPLUGIN="$plugin" -DOUTFILE="$root/$setup" \
  packaging/windows/varnolt.nsi
zip_bytes=$(stat -c %s "dist/varnolt-$version-windows-x64.zip")
setup_bytes=$(stat -c %s "$setup")
if (( setup_bytes * 10 > zip_bytes * 11 )); then
  echo "the installer ($setup_bytes bytes) is over the zip ($zip_bytes) plus 10 %" >&2
  exit 1
fi
tools/test-windows-installer.sh "$setup"
echo "wrote $setup ($setup_bytes bytes; the zip has $zip_bytes)"
