#!/usr/bin/env python3
"""Writes a generated prefecture of the Address Base Registry, as its files
are published (UTF-8 with a BOM, CR LF, every column of the English
headers), for bench/run-registry.sh.

  generate_registry.py houses FOLDER HOUSES
      mt_town_pref13.csv, mt_town_pos_pref13.csv, mt_rsdtdsp_rsdt_pref13.csv
      and mt_rsdtdsp_rsdt_pos_pref13.csv: HOUSES houses, 10 to a block and
      20 blocks to a town.
  generate_registry.py parcels FOLDER PARCELS MUNICIPALITIES
      mt_town_pref13.csv, and mt_parcel_cityNNNNNN.csv with
      mt_parcel_pos_cityNNNNNN.csv for each municipality: PARCELS parcels
      in all, 2,000 to a town, one in ten without coordinates.
"""
import os
import sys

TOWN = ("lg_code,machiaza_id,machiaza_type,pref,pref_kana,pref_roma,county,"
        "county_kana,county_roma,city,city_kana,city_roma,ward,ward_kana,"
        "ward_roma,oaza_cho,oaza_cho_kana,oaza_cho_roma,chome,chome_kana,"
        "chome_number,koaza,koaza_kana,koaza_roma,machiaza_dist,rsdt_addr_flg,"
        "rsdt_addr_mtd_code,oaza_cho_aka_flg,koaza_aka_code,oaza_cho_gsi_uncmn,"
        "koaza_gsi_uncmn,status_flg,wake_num_flg,efct_date,ablt_date,src_code,"
        "post_code,remarks")
TOWN_POS = ("lg_code,machiaza_id,rsdt_addr_flg,rep_lon,rep_lat,rep_srid,"
            "rep_scale,rep_src_code,plygn_fname,plygn_kcode,plygn_fmt,"
            "plygn_srid,plygn_scale,plygn_src_code,pos_oaza_cho_chome_code,"
            "pos_data_mnt_year,cns_bnd_s_area_kcode,cns_bnd_year")
HOUSE = ("lg_code,machiaza_id,blk_id,rsdt_id,rsdt2_id,city,ward,oaza_cho,chome,"
         "koaza,machiaza_dist,blk_num,rsdt_num,rsdt_num2,basic_rsdt_div,"
         "rsdt_addr_flg,rsdt_addr_mtd_code,status_flg,efct_date,ablt_date,"
         "src_code,remarks")
HOUSE_POS = ("lg_code,machiaza_id,blk_id,rsdt_id,rsdt2_id,rsdt_addr_flg,"
             "rsdt_addr_mtd_code,rep_lon,rep_lat,rep_srid,rep_scale,"
             "rep_src_code,rsdt_addr_code_rdbl,rsdt_addr_data_mnt_date,"
             "basic_rsdt_div")
PARCEL = ("lg_code,machiaza_id,prc_id,city,ward,oaza_cho,chome,koaza,prc_num1,"
          "prc_num2,prc_num3,rsdt_addr_flg,prc_rec_flg,prc_area_code,efct_date,"
          "ablt_date,src_code,remarks,real_prop_num")
PARCEL_POS = ("lg_code,machiaza_id,prc_id,rep_lon,rep_lat,rep_srid,rep_scale,"
              "rep_src_code,plygn_fname,plygn_kcode,plygn_fmt,plygn_srid,"
              "plygn_scale,plygn_src_code,moj_map_city_code,moj_map_oaza_code,"
              "moj_map_chome_code,moj_map_koaza_code,moj_map_spare_code,"
              "moj_map_brushid")
KANJI = "一二三四五六七八九十"


def open_csv(folder, name, header):
    f = open(os.path.join(folder, name), "w", encoding="utf-8", newline="")
    f.write("\ufeff" + header + "\r\n")
    return f


def city_code(n):
    return f"13{101 + n:03d}0"


def town_row(lg, town, city, oaza, chome):
    return (f"{lg},{town},2,東京都,トウキョウト,Tokyo,,,,{city},シ,Shi,,,,"
            f"{oaza},カナ,Roma,{chome},チョウメ,1,,,,,1,1,0,0,0,0,1,1,"
            f"1970-01-01,,0,,\r\n")


def houses(folder, count):
    towns = max(1, count // 200)
    tf = open_csv(folder, "mt_town_pref13.csv", TOWN)
    tp = open_csv(folder, "mt_town_pos_pref13.csv", TOWN_POS)
    hf = open_csv(folder, "mt_rsdtdsp_rsdt_pref13.csv", HOUSE)
    hp = open_csv(folder, "mt_rsdtdsp_rsdt_pos_pref13.csv", HOUSE_POS)
    written = 0
    for t in range(towns):
        lg = city_code(t // 500)
        town = f"{t % 500 + 1:04d}{t % 9 + 1:03d}"
        city, oaza = f"第{t // 500 + 1}市", f"町{t % 500 + 1}"
        chome = KANJI[t % 9] + "丁目"
        lon, lat = 139.0 + t * 0.0003, 35.5 + (t % 97) * 0.003
        tf.write(town_row(lg, town, city, oaza, chome))
        tp.write(f"{lg},{town},1,{lon:.6f},{lat:.6f},EPSG:6668,2500,1,,,,,,,,,,"
                 "\r\n")
        for h in range(200):
            if written == count:
                break
            blk, rsdt = f"{h // 10 + 1:03d}", f"{h % 10 + 1:03d}"
            hf.write(f"{lg},{town},{blk},{rsdt},,{city},,{oaza},{chome},,,"
                     f"{h // 10 + 1},{h % 10 + 1},,,1,1,1,1970-01-01,,0,\r\n")
            hp.write(f"{lg},{town},{blk},{rsdt},,1,1,{lon + h * 1e-5:.6f},"
                     f"{lat + h * 1e-5:.6f},EPSG:6668,2500,1,,,\r\n")
            written += 1
    for f in (tf, tp, hf, hp):
        f.close()


def parcels(folder, count, municipalities):
    per_city = count // municipalities
    towns_per_city = max(1, per_city // 2000)
    tf = open_csv(folder, "mt_town_pref13.csv", TOWN)
    for m in range(municipalities):
        lg = city_code(m)
        for t in range(towns_per_city):
            tf.write(town_row(lg, f"{t + 1:04d}000", f"第{m + 1}市",
                              f"大字{t + 1}", ""))
        pf = open_csv(folder, f"mt_parcel_city{lg}.csv", PARCEL)
        pp = open_csv(folder, f"mt_parcel_pos_city{lg}.csv", PARCEL_POS)
        for p in range(per_city):
            town = f"{p // 2000 % towns_per_city + 1:04d}000"
            prc = f"{p + 1:09d}000000"
            pf.write(f"{lg},{town},{prc},第{m + 1}市,,大字,,,{p + 1},,,0,0,,"
                     "1970-01-01,,0,,\r\n")
            if p % 10 == 9:
                pp.write(f"{lg},{town},{prc},,,,,,,,,,,,,,,,,\r\n")
            else:
                pp.write(f"{lg},{town},{prc},{139 + p * 1e-6:.6f},"
                         f"{35.5 + m * 0.01:.6f},6668,2500,1,,,,,,,,,,,,\r\n")
        pf.close()
        pp.close()
    tf.close()


if __name__ == "__main__":
    if sys.argv[1] == "houses":
        houses(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "parcels":
        parcels(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)
