#!/usr/bin/env python3
"""Reads a mission file back with Python's own parsers and prints it plainly.

usage: read_mission.py SCHEMA FILE.plan|FILE.waypoints

A .plan file is parsed by the json module and validated against SCHEMA with
jsonschema; a .waypoints file is read by the csv module as tab-separated
fields, 12 to a line, each number read by float() as pymavlink's reader does
("nan" for an unset parameter). Either way the output is one line "home LAT
LON ALT", for a .plan one line "plan FIRMWARETYPE VEHICLETYPE
GLOBALPLANALTITUDEMODE", then one line per mission item:
  ID COMMAND FRAME AUTOCONTINUE P1 P2 P3 P4 LAT LON ALT
with ID the doJumpId (.plan) or the line's index (.waypoints), every number
in repr() form and an unset parameter as "nan". A .plan's survey items give
the items they hold ("Items"), in place, as importers that fly a plan
without laying its surveys out again (MAVSDK's) read them. Problems go to
stderr with exit status 1.
"""

import csv
import json
import math
import sys

import jsonschema


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def text(value):
    return "nan" if value is None or (isinstance(value, float) and math.isnan(value)) else repr(float(value))


def item_line(identifier, command, frame, auto_continue, params):
    return " ".join([str(identifier), str(command), str(frame), "1" if auto_continue else "0"] +
                    [text(p) for p in params])


def flown_items(items):
    """The simple items, each survey item's held ones in its place."""
    flown = []
    for item in items:
        if item["type"] == "ComplexItem":
            flown.extend(item["TransectStyleComplexItem"]["Items"])
        else:
            flown.append(item)
    return flown


def read_plan(schema_path, path):
    with open(schema_path, encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    with open(path, encoding="utf-8") as plan_file:
        # NaN is not JSON: refuse the extensions Python would accept.
        plan = json.load(plan_file, parse_constant=lambda name: fail("not JSON: " + name))
    try:
        jsonschema.Draft7Validator(schema).validate(plan)
    except jsonschema.ValidationError as error:
        fail("schema: " + error.message + " at " + "/".join(str(p) for p in error.absolute_path))
    mission = plan["mission"]
    lines = ["home " + " ".join(text(v) for v in mission["plannedHomePosition"]),
             "plan %d %d %d" % (mission["firmwareType"], mission["vehicleType"], mission["globalPlanAltitudeMode"])]
    for item in flown_items(mission["items"]):
        lines.append(item_line(item["doJumpId"], item["command"], item["frame"], item["autoContinue"],
                               item["params"]))
    return lines


def read_waypoints(path):
    with open(path, encoding="utf-8", newline="") as waypoints_file:
        header = waypoints_file.readline().rstrip("\r\n")
        if header != "QGC WPL 110":
            fail("header: " + repr(header))
        rows = list(csv.reader(waypoints_file, delimiter="\t", quoting=csv.QUOTE_NONE))
    lines = []
    for number, row in enumerate(rows):
        if len(row) != 12:
            fail("line %d has %d fields, not 12: %r" % (number + 2, len(row), row))
        index, current, frame, command = (int(v) for v in row[:4])
        params = [float(v) for v in row[4:11]]
        auto_continue = int(row[11])
        if index != number or current != (1 if number == 0 else 0) or auto_continue not in (0, 1):
            fail("line %d: index, current or autocontinue wrong: %r" % (number + 2, row))
        if number == 0:
            if command != 16 or frame != 0:
                fail("line 0 is not a home position: %r" % row)
            lines.append("home " + " ".join(text(v) for v in params[4:7]))
        else:
            lines.append(item_line(index, command, frame, auto_continue == 1, params))
    return lines


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    schema_path, path = sys.argv[1], sys.argv[2]
    lines = read_plan(schema_path, path) if path.endswith(".plan") else read_waypoints(path)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
