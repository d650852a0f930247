#!/usr/bin/env python3
"""Times box queries against the spatial index of two GeoPackages, as a GIS
program asks them: the features whose index box meets the query box, read
with their geometry. The boxes are centred on points of the first file
(seeded, so both files get the same ones) and are from 1/150,000 to 1/3,000 of
the layer's extent wide: a town block to a district. Prints the best of
three times of each file and their ratio, and fails when the two find
different points in a box (the index only narrows the search; each point
is then tested, as a GIS program does).

    box_queries.py A.gpkg B.gpkg [QUERIES]
"""
import random
import sqlite3
import struct
import sys
import time


def layer(db):
    table, column = db.execute(
        "SELECT table_name, column_name FROM gpkg_geometry_columns").fetchone()
    return table, f"rtree_{table}_{column}"


def boxes(db, count):
    table, _ = layer(db)
    min_x, min_y, max_x, max_y = db.execute(
        "SELECT min_x, min_y, max_x, max_y FROM gpkg_contents "
        "WHERE table_name = ?", (table,)).fetchone()
    scale = max(max_x - min_x, max_y - min_y) / 15
    rows = db.execute(f'SELECT count(*) FROM "{table}"').fetchone()[0]
    rng = random.Random(26)
    result = []
    for _ in range(count):
        fid = rng.randint(1, rows)
        x0, x1, y0, y1 = db.execute(
            f'SELECT minx, maxx, miny, maxy FROM "{layer(db)[1]}" WHERE id = ?',
            (fid,)).fetchone()
        half = scale * rng.uniform(0.00005, 0.0025)
        result.append((x0 - half, x1 + half, y0 - half, y1 + half))
    return result


def run(db, queries):
    table, rtree = layer(db)
    sql = (f'SELECT fid, geom FROM "{table}" WHERE fid IN '
           f'(SELECT id FROM "{rtree}" WHERE minx <= ? AND maxx >= ? '
           f'AND miny <= ? AND maxy >= ?)')
    answers = []
    start = time.perf_counter()
    for x0, x1, y0, y1 in queries:
        answers.append(db.execute(sql, (x1, x0, y1, y0)).fetchall())
    seconds = time.perf_counter() - start
    found = []
    for (x0, x1, y0, y1), rows in zip(queries, answers):
        inside = set()
        for fid, geom in rows:
            x, y = point(geom)
            if x0 <= x <= x1 and y0 <= y <= y1:
                inside.add(fid)
        found.append(inside)
    return seconds, found


def point(geom):
    """The point of a GeoPackage geometry: the header, its envelope, WKB."""
    flags = geom[3]
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    wkb = geom[8 + envelope:]
    order = "<" if wkb[0] == 1 else ">"
    return struct.unpack(order + "dd", wkb[5:21])


def main():
    a = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
    b = sqlite3.connect(f"file:{sys.argv[2]}?mode=ro", uri=True)
    queries = boxes(a, int(sys.argv[3]) if len(sys.argv) > 3 else 500)
    times = {}
    for name, db in (("a", a), ("b", b)):
        best = None
        for _ in range(3):
            seconds, found = run(db, queries)
            best = seconds if best is None else min(best, seconds)
        times[name] = (best, found)
    (ta, fa), (tb, fb) = times["a"], times["b"]
    print(f"{len(queries)} box queries, {sum(map(len, fa))} points found: "
          f"{ta:.3f} s against {tb:.3f} s, ratio {ta / tb:.2f}")
    if fa != fb:
        print("the two indexes found different features", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
