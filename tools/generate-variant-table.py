#!/usr/bin/env python3
"""Writes match/variant_table.inc: for each character that addresses write
in more than one form, the form the matcher reads it as.

Sources, all read from Debian's unicode-data package (Unicode 15.0) and
from data/match/variants.txt:
  - UnicodeData.txt: the CJK compatibility ideographs' canonical
    decompositions (U+F900.., U+2F800..), which NFC applies;
  - Unihan_OtherMappings.txt, kJinmeiyoKanji: the traditional forms that
    Japan's table of kanji for personal names (人名用漢字, 2010) allows
    beside a Jōyō kanji ("2010:U+XXXX");
  - Unihan_Variants.txt, kZVariant and kSemanticVariant: a character of
    the Japanese standards (kJis0, kJis1, kJIS0213, kIBMJapan) that is no
    Jōyō or Jinmeiyō kanji and not of JIS X 0208's first level (those are
    kanji in their own right: 歴 is no 暦), read as the one Jōyō kanji it
    varies;
  - data/match/variants.txt: pairs that those do not give (kana, the
    Jōyō table's bracketed forms, variants seen in addresses).

Each form is read as the form its pair names, followed on where that one
is read as another in turn.

  tools/generate-variant-table.py [UNICODE_DIR] > match/variant_table.inc
"""
import bz2
import os
import re
import sys

unicode_dir = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_unihan(name):
    path = os.path.join(unicode_dir, name)
    opener = bz2.open if path.endswith(".bz2") else open
    with opener(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            yield chr(int(code[2:], 16)), field, value


def codes(value):
    return [chr(int(m, 16)) for m in re.findall(r"U\+([0-9A-F]+)", value)]


pairs = []  # (seen, read as, source)
joyo, jinmei, japanese, level1 = set(), set(), set(), set()
for ch, field, value in read_unihan("Unihan_OtherMappings.txt.bz2"):
    if field == "kJoyoKanji":
        if "U+" in value:
            continue
        joyo.add(ch)
    elif field == "kJinmeiyoKanji":
        if "U+" in value:
            for target in codes(value):
                pairs.append((ch, target, "kJinmeiyoKanji"))
        else:
            jinmei.add(ch)
    if field in ("kJis0", "kJis1", "kJIS0213", "kIBMJapan"):
        japanese.add(ch)
    if field == "kJis0" and int(value[:2]) < 48:
        level1.add(ch)  # JIS X 0208 level 1: a kanji in its own right

with open(os.path.join(unicode_dir, "UnicodeData.txt"), encoding="utf-8") as f:
    for line in f:
        parts = line.split(";")
        code = int(parts[0], 16)
        if not (0xF900 <= code <= 0xFAFF or 0x2F800 <= code <= 0x2FA1F):
            continue
        decomposition = parts[5].split()
        if len(decomposition) == 1 and not decomposition[0].startswith("<"):
            pairs.append((chr(code), chr(int(decomposition[0], 16)),
                          "compatibility ideograph"))

for ch, field, value in read_unihan("Unihan_Variants.txt.bz2"):
    if field not in ("kZVariant", "kSemanticVariant"):
        continue
    if ch in joyo or ch in jinmei or ch in level1 or ch not in japanese:
        continue
    targets = [t for t in codes(value) if t in joyo]
    if len(targets) == 1:
        pairs.append((ch, targets[0], field))

with open(os.path.join(root, "data", "match", "variants.txt"),
          encoding="utf-8") as f:
    for line in f:
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        seen, read_as = line.split()
        pairs.append((seen, read_as, "data/match/variants.txt"))

# Each form is read as one other; the first pair that names a form counts,
# in the order: data/match/variants.txt, kJinmeiyoKanji, compatibility
# ideographs, Unihan's variants. A pair is never used to join two forms
# that are both read as themselves through others (孃 is 嬢, and 娘 stays
# 娘), and a pair that would lead back to its own form is passed over.
order = {"data/match/variants.txt": 0, "kJinmeiyoKanji": 1,
         "compatibility ideograph": 2}
pairs.sort(key=lambda p: order.get(p[2], 3))
reads = {}


def resolve(c):
    seen = set()
    while c in reads and c not in seen:
        seen.add(c)
        c = reads[c]
    return c


for seen, read_as, _ in pairs:
    if seen == read_as or seen in reads or resolve(read_as) == seen:
        continue
    reads[seen] = read_as
table = {c: resolve(c) for c in reads}
table = {c: t for c, t in table.items() if c != t}

print("// Written by tools/generate-variant-table.py from Unicode 15.0's")
print("// UnicodeData.txt and Unihan (kJinmeiyoKanji, kZVariant,")
print("// kSemanticVariant) and data/match/variants.txt; do not edit.")
print("// Each entry: a form seen, the form it is read as.")
for c in sorted(table, key=ord):
    print("{0x%04X, 0x%04X},  // %s %s" % (ord(c), ord(table[c]), c, table[c]))
