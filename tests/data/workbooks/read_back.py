#!/usr/bin/python3
"""Prints a workbook as openpyxl (Debian's python3-openpyxl) reads it: the
active sheet's title and frozen cell, then each row's cells as TYPE:VALUE
apart by tabs, the type s (text), i (integer), f (real), d (date and time),
b (true or false), and - for an empty cell.

    read_back.py WORKBOOK
"""
import datetime
import sys

import openpyxl


def cell(value):
    if value is None:
        return "-"
    if isinstance(value, bool):
        return f"b:{value}"
    if isinstance(value, int):
        return f"i:{value}"
    if isinstance(value, float):
        return f"f:{value!r}"
    if isinstance(value, datetime.datetime):
        return f"d:{value.isoformat()}"
    return "s:" + str(value).replace("\r", "\\r").replace("\n", "\\n")


book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
print(f"{sheet.title}\t{sheet.freeze_panes}")
for row in sheet.iter_rows(values_only=True):
    print("\t".join(cell(v) for v in row))
