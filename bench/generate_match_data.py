#!/usr/bin/env python3
"""Writes a generated whole country for the matcher's benchmark: the town
level of 47 prefectures (town.csv), the block level of each prefecture
(blocks_NN.csv), both as published (Shift_JIS, quoted, CR LF), and a list
of addresses written in the forms people use (addresses.csv, UTF-8).

  bench/generate_match_data.py FOLDER [TOWNS_PER_CITY] [BLOCKS_PER_TOWN] [ADDRESSES]
"""
import os
import random
import sys

folder = sys.argv[1]
towns_per_city = int(sys.argv[2]) if len(sys.argv) > 2 else 100
blocks_per_town = int(sys.argv[3]) if len(sys.argv) > 3 else 25
addresses = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
rng = random.Random(1)

PREFS = ("北海道 青森県 岩手県 宮城県 秋田県 山形県 福島県 茨城県 栃木県 群馬県 "
         "埼玉県 千葉県 東京都 神奈川県 新潟県 富山県 石川県 福井県 山梨県 長野県 "
         "岐阜県 静岡県 愛知県 三重県 滋賀県 京都府 大阪府 兵庫県 奈良県 和歌山県 "
         "鳥取県 島根県 岡山県 広島県 山口県 徳島県 香川県 愛媛県 高知県 福岡県 "
         "佐賀県 長崎県 熊本県 大分県 宮崎県 鹿児島県 沖縄県").split()
PARTS = list("川田山野原沢島崎松竹梅桜岡浜井谷森林石木村橋宮坂尾津瀬塚")
HEADS = ["上", "下", "東", "西", "南", "北", "新", "本", "大", "小", "中", ""]
KANJI = "〇一二三四五六七八九"


def kanji_number(n):
    if n < 10:
        return KANJI[n]
    tens, ones = divmod(n, 10)
    return ("" if tens == 1 else KANJI[tens]) + "十" + (KANJI[ones] if ones else "")


def name(length):
    return rng.choice(HEADS) + "".join(rng.choice(PARTS) for _ in range(length))


os.makedirs(folder, exist_ok=True)
towns = []  # (pref, city, town, lat, lon, blocks)
town_file = open(os.path.join(folder, "town.csv"), "w", encoding="cp932",
                 newline="")
town_file.write('"都道府県コード","都道府県名","市区町村コード","市区町村名",'
                '"大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード",'
                '"大字・字・丁目区分コード"\r\n')
shared_cities = [name(2) + "市" for _ in range(5)]  # in several prefectures
for p, pref in enumerate(PREFS, 1):
    block_file = open(os.path.join(folder, "blocks_%02d.csv" % p), "w",
                      encoding="cp932", newline="")
    block_file.write('"都道府県名","市区町村名","大字・丁目名","小字・通称名",'
                     '"街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度",'
                     '"住居表示フラグ","代表フラグ","更新前履歴フラグ",'
                     '"更新後履歴フラグ"\r\n')
    cities = set(rng.sample(shared_cities, 1))
    while len(cities) < 40:
        cities.add(name(2) + "市" if rng.random() < 0.6 else
                   name(2) + "郡" + name(1) + rng.choice("町村"))
    base_lat, base_lon = 31 + p * 0.3, 130 + p * 0.2
    for c, city in enumerate(sorted(cities), 1):
        names = set()
        while len(names) < towns_per_city:
            stem = name(rng.choice((1, 2, 2, 3)))
            if rng.random() < 0.4:
                for chome in range(1, rng.randint(2, 6)):
                    names.add(stem + kanji_number(chome) + "丁目")
            else:
                names.add(stem + rng.choice(("町", "", "")))
        for t, town in enumerate(sorted(names)[:towns_per_city], 1):
            lat = base_lat + rng.random() * 0.3
            lon = base_lon + rng.random() * 0.3
            town_file.write('"%02d","%s","%02d%03d","%s","%02d%03d%04d00","%s",'
                            '"%.6f","%.6f","3","1"\r\n'
                            % (p, pref, p, c, city, p, c, t, town, lat, lon))
            for b in range(1, blocks_per_town + 1):
                block_file.write('"%s","%s","%s","","%d","9","0.0","0.0",'
                                 '"%.6f","%.6f","1","1","0","0"\r\n'
                                 % (pref, city, town, b, lat + b * 1e-5,
                                    lon + b * 1e-5))
            towns.append((pref, city, town))
    block_file.close()
town_file.close()

WIDE = str.maketrans("0123456789-", "０１２３４５６７８９－")


def written(pref, city, town):
    """One way a person writes an address of `town`."""
    text = ""
    if rng.random() < 0.1:
        text += "〒%03d-%04d " % (rng.randint(0, 999), rng.randint(0, 9999))
    if rng.random() < 0.85 or city in shared_cities:
        text += pref
    if "郡" in city and rng.random() < 0.3:
        text += city.split("郡", 1)[1]
    else:
        text += city
    if rng.random() < 0.3:
        text += " "
    block = rng.randint(1, blocks_per_town + 5)
    number = "%d-%d" % (block, rng.randint(1, 30))
    if town.endswith("丁目") and rng.random() < 0.5:
        stem = town[:-2].rstrip("一二三四五六七八九十")
        chome = KANJI.index(town[len(stem)]) if len(town) - len(stem) == 3 else 1
        text += stem + str(chome) + "-" + number
    else:
        shown = town
        for k in range(9, 0, -1):
            shown = shown.replace(KANJI[k] + "丁目", str(k) + "丁目")
        text += shown + rng.choice((number, "%d番%d号" % (block, rng.randint(1, 30)),
                                    "%d番地" % block))
    if rng.random() < 0.5:
        text = text.translate(WIDE)
    if rng.random() < 0.2:
        text += " " + name(2) + "ビル" + str(rng.randint(2, 9)) + "F"
    return text


with open(os.path.join(folder, "addresses.csv"), "w", encoding="utf-8",
          newline="") as f:
    f.write("番号,住所\r\n")
    for i in range(addresses):
        f.write("%d,%s\r\n" % (i + 1, written(*rng.choice(towns))))
print("%d towns, %d blocks, %d addresses" % (len(towns),
                                            len(towns) * blocks_per_town,
                                            addresses))
