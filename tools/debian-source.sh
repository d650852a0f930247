#!/usr/bin/env bash
# Downloads the source package PACKAGE of this Debian release into FOLDER
# (its .dsc, original tarball and Debian changes), from the machine's own
# package sources, which are first enabled for source packages.
#
#   tools/debian-source.sh PACKAGE FOLDER
set -euo pipefail
package=$1
folder=$2
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
sources=/etc/apt/sources.list.d/varnolt-deb-src.sources
if [[ ! -f $sources ]]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $SUDO tee "$sources" >/dev/null
  $SUDO apt-get update >/dev/null
fi
mkdir -p "$folder"
(cd "$folder" && apt-get source --download-only "$package" >/dev/null 2>&1) || {
  echo "could not download the source package $package" >&2
  exit 1
}
