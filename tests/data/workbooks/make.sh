#!/usr/bin/env bash
# Makes the workbooks the tests read: libreoffice.xlsx by LibreOffice from
# list.fods (soffice --headless, from Debian's libreoffice-calc-nogui),
# excel-style.xlsx as Excel lays one out (make-excel-style.py), and the
# files that are no workbook a user may still give: an old .xls and one
# protected by a password (their first bytes), an OpenDocument file.
set -euo pipefail
cd "$(dirname "$0")"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
soffice --headless -env:UserInstallation="file://$out/profile" \
  --convert-to xlsx --outdir "$out" list.fods >/dev/null
cp "$out/list.xlsx" libreoffice.xlsx
soffice --headless -env:UserInstallation="file://$out/profile" \
  --convert-to ods --outdir "$out" list.fods >/dev/null
cp "$out/list.ods" opendocument.ods
soffice --headless -env:UserInstallation="file://$out/profile" \
  --convert-to xls --outdir "$out" list.fods >/dev/null
cp "$out/list.xls" old-format.xls
python3 make-excel-style.py
