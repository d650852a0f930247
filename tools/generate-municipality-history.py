#!/usr/bin/env python3
"""Writes match/municipality_history.inc: the names Japan's municipalities
and designated cities' wards had before a merger, a rename, a change of
status or a reorganisation of wards, each with the name that followed it
and the day it took effect, so that an address under an old name (浦和市,
保谷市, 浜松市東区) is read through the municipality that holds its town
now.

The changes are those of e-Stat's 市区町村を探す (廃置分合等情報, 総務省統計局,
under the Government of Japan Standard Terms of Use 2.0, compatible with
CC BY 4.0) from 1970 on, as the R package jpcity
(https://github.com/UchidaMizuki/jpcity, MIT) keeps them in
data-raw/absorption_separation.rds. Export that table first:

  Rscript -e 'x <- readRDS("absorption_separation.rds");
    write.csv(data.frame(date = format(x$date), type = x$type,
      from_pref = x$from$pref_name, from_desig = x$from$city_desig_name,
      from_city = x$from$city_name, to_pref = x$to$pref_name,
      to_desig = x$to$city_desig_name, to_city = x$to$city_name),
      "history.csv", row.names = FALSE, na = "")'
  tools/generate-municipality-history.py history.csv \\
    > match/municipality_history.inc

Left out: changes that name no municipality before or after (a ward or
county created, the Northern Territories, Okinawa's return), a
designated city taking up its status (its name stays), and changes that
keep the name.
"""
import csv
import sys

KEPT = {"新設合併", "編入合併", "名称変更", "市制施行", "町制施行", "区の再編",
        "分割", "分離", "郡の区域変更", "郡の廃止"}


def full_name(desig, city):
    # A ward after its designated city, a town or village after its
    # county, as the location reference files write a municipality.
    return (desig or "") + (city or "") if city else ""


rows = set()
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for r in csv.DictReader(f):
        if r["type"] not in KEPT:
            continue
        old = full_name(r["from_desig"], r["from_city"])
        new = full_name(r["to_desig"], r["to_city"])
        if not old or not new or (old, r["from_pref"]) == (new, r["to_pref"]):
            continue
        rows.add((r["from_pref"], old, r["to_pref"], new, r["date"]))

print("// Written by tools/generate-municipality-history.py from e-Stat's")
print("// 廃置分合等情報 (総務省統計局) as the R package jpcity keeps it; do not")
print("// edit. Each entry: the prefecture and the name before, the")
print("// prefecture and the name after, the day the change took effect.")
for row in sorted(rows, key=lambda r: (r[4], r[0], r[1], r[2], r[3])):
    print('{"%s", "%s", "%s", "%s", "%s"},' % row)
