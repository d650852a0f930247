#!/usr/bin/env python3
"""Writes the seeds of the archive fuzz target into corpus/archive.

Each seed is one byte choosing the run (see run_target.h) followed by a
small archive laid out as the download service's are. Run it again after
changing the cases; the seeds are kept in the repository.
"""
import io
import os
import pathlib
import subprocess
import tempfile
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SAMPLE = (HERE.parent / "examples" / "13_sample.csv").read_bytes()
ORIGINAL = (HERE.parent / "examples" / "fukushima-sample.csv").read_bytes()
XML = b'<?xml version="1.0" encoding="Shift_JIS"?><metadata/>\r\n'

LONLAT, XY, GPKG = 0x00, 0x01, 0x80


def archive(members, compression=zipfile.ZIP_DEFLATED, zip64=False):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2022, 3, 31, 0, 0, 0))
            info.compress_type = (zipfile.ZIP_STORED if name.endswith("/")
                                  else compression)
            if name.endswith("/"):
                z.writestr(info, b"")
            else:
                with z.open(info, "w", force_zip64=zip64) as f:
                    f.write(data)
    return out.getvalue()


def published(csv=SAMPLE, name="13101_2022.csv", **kw):
    return archive(
        [("13101-21.0a/", b""),
         ("13101-21.0a/" + name, csv),
         ("13101-21.0a/13101_2022.xml", XML)], **kw)


def cp932_named():
    # Windows' own archiver: the name in code page 932, flag bit 11 clear.
    utf8, cp932 = "東京都".encode("utf-8"), "東京都".encode("cp932")
    data = bytearray(published(name="東京都.csv")
                     .replace(utf8, cp932.ljust(len(utf8), b"_")))
    for signature, flags in ((b"PK\3\4", 6), (b"PK\1\2", 8)):
        at = data.find(signature)
        while at >= 0:
            data[at + flags + 1] &= ~0x08 & 0xFF  # bit 11: UTF-8 names
            at = data.find(signature, at + 4)
    return bytes(data)


def encrypted():
    with tempfile.TemporaryDirectory() as tmp:
        csv = pathlib.Path(tmp, "13101_2022.csv")
        csv.write_bytes(SAMPLE)
        os.utime(csv, (1648684800, 1648684800))
        subprocess.run(["zip", "-q", "-X", "-P", "secret", "-j", "a.zip", csv.name],
                       cwd=tmp, check=True)
        return pathlib.Path(tmp, "a.zip").read_bytes()


def bad_crc():
    data = bytearray(published(compression=zipfile.ZIP_STORED))
    at = data.index(SAMPLE[-20:])
    data[at] ^= 0x20
    return bytes(data)


CASES = [
    ("stored-lonlat", LONLAT, published(compression=zipfile.ZIP_STORED)),
    ("deflated-xy", XY, published()),
    ("deflated-gpkg", GPKG, published()),
    ("deflated-xy-gpkg", XY | GPKG, published()),
    ("original-two-members", LONLAT,
     archive([("a/07_2013.CSV", ORIGINAL), ("b/07_2013.csv", ORIGINAL)])),
    ("zip64", GPKG, published(zip64=True)),
    ("cp932-name", GPKG, cp932_named()),
    ("ctrl-z", LONLAT, published(csv=SAMPLE + b"\x1a" + SAMPLE)),
    ("no-csv", LONLAT, archive([("a/readme.xml", XML)])),
    ("bzip2", LONLAT, published(compression=zipfile.ZIP_BZIP2)),
    ("encrypted", LONLAT, encrypted()),
    ("bad-crc", LONLAT, bad_crc()),
    ("truncated", GPKG, published()[:300]),
]


def main():
    folder = HERE / "corpus" / "archive"
    folder.mkdir(parents=True, exist_ok=True)
    for name, choice, data in CASES:
        (folder / name).write_bytes(bytes([choice]) + data)


if __name__ == "__main__":
    main()
