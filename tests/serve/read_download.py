#!/usr/bin/env python3
"""Reads a file the plan view downloaded with the reader its format has.

usage: read_download.py SOURCE_DIR FILE

.plan and .waypoints: tests/app/read_mission.py (json + jsonschema, csv);
.kmz and a Litchi CSV: tests/app/read_aircraft_mission.py (zipfile, xml, csv);
any other file: GDAL's ogrinfo, which must find features in it. A .zip is
opened by the zipfile module (every entry's CRC checked, every entry dated
from 1990 on) and each entry read as above; a Shapefile's parts together.
Prints one line per file read, "NAME: N items"; problems go to stderr with
exit status 1.
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def lines_of(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        fail(" ".join(command) + " failed: " + done.stderr.strip())
    return done.stdout.strip().splitlines()


def read(source, path):
    name = os.path.basename(path)
    extension = name.rsplit(".", 1)[-1].lower()
    if extension in ("plan", "waypoints"):
        lines = lines_of([sys.executable, os.path.join(source, "tests/app/read_mission.py"),
                          os.path.join(source, "tests/app/plan.schema.json"), path])
        items = [line for line in lines if not line.startswith(("home ", "plan "))]
        return len(items)
    if extension == "kmz":
        lines = lines_of([sys.executable, os.path.join(source, "tests/app/read_aircraft_mission.py"), "kmz", path])
        return sum(1 for line in lines if line.startswith("waylines placemark"))
    if extension == "csv":
        with open(path, encoding="utf-8") as stream:
            header = stream.readline()
        if "altitude(m)" in header:
            lines = lines_of([sys.executable, os.path.join(source, "tests/app/read_aircraft_mission.py"), "litchi", path])
            return sum(1 for line in lines if line.startswith("row "))
    if extension in ("shx", "dbf", "prj", "cpg", "xsd", "dat", "id", "map", "ind", "mid"):
        return None  # a part of a Shapefile, GML, MapInfo file: read with it
    text = "\n".join(lines_of(["ogrinfo", "-ro", "-al", "-so", path]))
    counts = [int(n) for n in re.findall(r"Feature Count: (\d+)", text)]
    if not counts or sum(counts) == 0:
        fail(name + ": ogrinfo finds no features")
    return sum(counts)


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    source, path = sys.argv[1], sys.argv[2]
    if not path.lower().endswith(".zip"):
        print(os.path.basename(path) + ": " + str(read(source, path)) + " items")
        return
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        if bad is not None:
            fail(path + ": the entry " + bad + " fails its CRC")
        folder = tempfile.mkdtemp()
        for entry in archive.infolist():
            if entry.date_time[0] < 1990 or not 1 <= entry.date_time[1] <= 12 or not 1 <= entry.date_time[2] <= 31:
                fail(entry.filename + " is dated " + repr(entry.date_time))
            archive.extract(entry, folder)
        for entry in archive.infolist():
            items = read(source, os.path.join(folder, entry.filename))
            if items is not None:
                print(entry.filename + ": " + str(items) + " items")


main()
