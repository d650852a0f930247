#!/usr/bin/env python3
"""Writes match/municipality_table.inc: every municipality of Japan (with
its 郡 or its designated city before a ward, as the location reference
files write it) and its prefecture. The matcher takes a prefecture from a
city's name only when no other prefecture has a city of that name, and it
must know that of cities no reference loaded holds.

The list is the prefectures' and municipalities' index (api/ja.json) of
Geolonia 住所データ (https://github.com/geolonia/japanese-addresses,
CC BY 4.0), which is made from the town level of the location reference
information (位置参照情報, 国土交通省).

  tools/generate-municipality-table.py ja.json > match/municipality_table.inc
"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    index = json.load(f)
print("// Written by tools/generate-municipality-table.py from Geolonia")
print("// 住所データ's api/ja.json (CC BY 4.0); do not edit.")
for pref, cities in index.items():
    for city in cities:
        print('{"%s", "%s"},' % (pref, city))
