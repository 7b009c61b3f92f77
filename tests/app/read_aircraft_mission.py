#!/usr/bin/env python3
"""Reads a WPML KMZ or a Litchi CSV back with Python's own parsers and prints it plainly.

usage: read_aircraft_mission.py kmz FILE.kmz
       read_aircraft_mission.py litchi FILE.csv

kmz: the archive is read by the zipfile module (every entry's CRC checked),
both documents by xml.etree. Output lines, numbers in repr() form:
  entry NAME YEAR MONTH DAY HOUR MINUTE SECOND    (the ZIP entry's date)
  DOC config NAME VALUE                           (missionConfig's leaves, in order)
  DOC folder NAME VALUE                           (the Folder's leaves outside placemarks)
  DOC placemark INDEX LON LAT HEIGHT ELLIPSOIDHEIGHT
      HEIGHT is waylines' executeHeight or the template's height; the
      ellipsoid height is the template's ("nan" in waylines)
  DOC group ID START END TRIGGER PARAM FUNCTION... (PARAM "nan" when absent;
      a hover action's FUNCTION is hover=SECONDS, its hoverTime)
  DOC photo ID SUFFIX                             (after its group: each takePhoto's
      fileSuffix, "-" when it has none)
with DOC "waylines" or "template".
litchi: the csv module reads the file; "header" and the column names, then
"row" and each row's fields as written.
Problems go to stderr with exit status 1.
"""

import csv
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

KML = "{http://www.opengis.net/kml/2.2}"
WPML = "{http://www.dji.com/wpmz/1.0.2}"
DOCUMENTS = {"wpmz/template.kml": "template", "wpmz/waylines.wpml": "waylines"}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def number(text):
    return repr(float(text))


def wpml(element, name):
    found = element.find(WPML + name)
    return None if found is None else found.text


def read_document(name, text, lines):
    root = ElementTree.fromstring(text)
    if root.tag != KML + "kml":
        fail(name + ": the root is " + root.tag + ", not KML's kml")
    document = root.find(KML + "Document")
    config = document.find(WPML + "missionConfig")
    for child in config.iter():
        if len(child) == 0:
            lines.append(name + " config " + child.tag.replace(WPML, "") + " " + (child.text or ""))
    folders = document.findall(KML + "Folder")
    if len(folders) != 1:
        fail(name + ": " + str(len(folders)) + " folders, not one")
    folder = folders[0]
    for child in folder:
        if child.tag.startswith(WPML) and len(child) == 0:
            lines.append(name + " folder " + child.tag.replace(WPML, "") + " " + (child.text or ""))
    for placemark in folder.findall(KML + "Placemark"):
        lon, lat = placemark.find(KML + "Point").find(KML + "coordinates").text.strip().split(",")
        height = wpml(placemark, "executeHeight" if name == "waylines" else "height")
        ellipsoid = wpml(placemark, "ellipsoidHeight")
        lines.append(" ".join([name, "placemark", wpml(placemark, "index"), number(lon), number(lat), number(height),
                               "nan" if ellipsoid is None else number(ellipsoid)]))
        for group in placemark.findall(WPML + "actionGroup"):
            trigger = group.find(WPML + "actionTrigger")
            param = wpml(trigger, "actionTriggerParam")
            functions = []
            for action in group.findall(WPML + "action"):
                function = wpml(action, "actionActuatorFunc")
                if function == "hover":
                    function += "=" + number(wpml(action.find(WPML + "actionActuatorFuncParam"), "hoverTime"))
                functions.append(function)
            lines.append(" ".join([name, "group", wpml(group, "actionGroupId"), wpml(group, "actionGroupStartIndex"),
                                   wpml(group, "actionGroupEndIndex"), wpml(trigger, "actionTriggerType"),
                                   "nan" if param is None else number(param)] + functions))
            for action in group.findall(WPML + "action"):
                if wpml(action, "actionActuatorFunc") == "takePhoto":
                    suffix = wpml(action.find(WPML + "actionActuatorFuncParam"), "fileSuffix")
                    lines.append(" ".join([name, "photo", wpml(group, "actionGroupId"), suffix or "-"]))


def read_kmz(path):
    lines = []
    with zipfile.ZipFile(path) as archive:
        broken = archive.testzip()
        if broken is not None:
            fail("entry " + broken + " fails its CRC")
        for info in archive.infolist():
            lines.append("entry " + info.filename + " " + " ".join(str(v) for v in info.date_time))
        for info in archive.infolist():
            if info.filename not in DOCUMENTS:
                fail("unexpected entry " + info.filename)
            read_document(DOCUMENTS[info.filename], archive.read(info.filename), lines)
    return lines


def read_litchi(path):
    with open(path, newline="", encoding="utf-8") as csv_file:
        rows = list(csv.reader(csv_file))
    if not rows:
        fail("empty file")
    lines = ["header " + " ".join(rows[0])]
    for row in rows[1:]:
        if len(row) != len(rows[0]):
            fail("a row of " + str(len(row)) + " fields under a header of " + str(len(rows[0])))
        lines.append("row " + " ".join(row))
    return lines


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("kmz", "litchi"):
        fail(__doc__)
    lines = read_kmz(sys.argv[2]) if sys.argv[1] == "kmz" else read_litchi(sys.argv[2])
    print("\n".join(lines))


if __name__ == "__main__":
    main()
