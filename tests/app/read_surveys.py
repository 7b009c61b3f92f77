#!/usr/bin/env python3
"""Checks the survey items of a .plan and prints what they hold.

usage: read_surveys.py SCHEMA FILE.plan [PLAIN.plan]

FILE.plan is validated against SCHEMA (tests/app/plan.schema.json, whose
survey rules are QGroundControl's loaders' required keys) with jsonschema,
and each survey item's keys are held against the structure of MAVSDK's
public test plan src/mavsdk/plugins/mission_raw/test_plans/
qgroundcontrol_sample_with_survey.plan, whose importer flies a survey
item's "Items" and reads survey items of version 5 only. With PLAIN.plan,
the same route written with --plan-items simple, the items every survey
holds, in place, must be PLAIN.plan's items one for one.

Output, one line per survey item:
  survey FIRST COUNT angle=ANGLE entry=E split=0|1 refly=0|1 camera=NAME side=S front=F shots=N mode=M terrain=0|1
with FIRST the doJumpId of its first held item and COUNT how many it holds;
then "keys TOP | TRANSECT | CAMERA" for the first survey (the sorted key
names written); then "plain N" (the simple items outside surveys) and, with
PLAIN.plan, "same items". Problems go to stderr with exit status 1.
"""

import json
import sys

import jsonschema

# The sample's survey item, level by level. Its transect block and camera
# calculator are version 1; version 2 (TransectStyleComplexItem.cc,
# CameraCalc.cc) replaced FollowTerrain and DistanceToSurfaceRelative by the
# camera calculator's DistanceMode, so those two are not asked for.
SAMPLE_TOP = {"TransectStyleComplexItem", "angle", "complexItemType", "entryLocation", "flyAlternateTransects",
              "polygon", "splitConcavePolygons", "type", "version"}
SAMPLE_TRANSECT = {"CameraCalc", "CameraShots", "CameraTriggerInTurnAround", "HoverAndCapture", "Items",
                   "Refly90Degrees", "TurnAroundDistance", "VisualTransectPoints", "version"}
SAMPLE_CAMERA = {"AdjustedFootprintFrontal", "AdjustedFootprintSide", "CameraName", "DistanceToSurface", "version"}
REPLACED_IN_VERSION_2 = {"FollowTerrain", "DistanceToSurfaceRelative"}


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def load(path):
    with open(path, encoding="utf-8") as plan_file:
        return json.load(plan_file, parse_constant=lambda name: fail("not JSON: " + name))


def main():
    if len(sys.argv) not in (3, 4):
        fail(__doc__)
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    plan = load(sys.argv[2])
    # A complex item is held against the survey rules alone first, so that a
    # refusal names the rule broken rather than every branch of the items.
    survey_schema = {"$ref": "#/definitions/surveyItem", "definitions": schema["definitions"]}
    for number, item in enumerate(plan.get("mission", {}).get("items", [])):
        if isinstance(item, dict) and item.get("type") == "ComplexItem":
            error = jsonschema.exceptions.best_match(jsonschema.Draft7Validator(survey_schema).iter_errors(item))
            if error is not None:
                fail("schema: item %d: %s at %s" % (number + 1, error.message,
                                                    "/".join(str(p) for p in error.absolute_path)))
    try:
        jsonschema.Draft7Validator(schema).validate(plan)
    except jsonschema.ValidationError as error:
        fail("schema: " + error.message + " at " + "/".join(str(p) for p in error.absolute_path))
    lines = []
    flown = []
    plain = 0
    for item in plan["mission"]["items"]:
        if item["type"] != "ComplexItem":
            plain += 1
            flown.append(item)
            continue
        if item["complexItemType"] != "survey" or item["version"] != 5:
            fail("a complex item MAVSDK's importer refuses: %s version %s" % (item["complexItemType"], item["version"]))
        transect = item["TransectStyleComplexItem"]
        camera = transect["CameraCalc"]
        for level, sample, written in (("survey", SAMPLE_TOP, item), ("transect block", SAMPLE_TRANSECT, transect),
                                       ("camera", SAMPLE_CAMERA, camera)):
            missing = sample - set(written)
            if missing:
                fail("the %s lacks the sample's %s" % (level, ", ".join(sorted(missing))))
            stale = REPLACED_IN_VERSION_2 & set(written)
            if stale:
                fail("the %s has keys of version 1: %s" % (level, ", ".join(sorted(stale))))
        held = transect["Items"]
        flown.extend(held)
        lines.append("survey %d %d angle=%r entry=%d split=%d refly=%d camera=%s side=%r front=%r shots=%d mode=%d "
                     "terrain=%d" % (held[0]["doJumpId"], len(held), item["angle"], item["entryLocation"],
                                     item["splitConcavePolygons"], transect["Refly90Degrees"],
                                     camera["CameraName"].replace(" ", "_"), camera["AdjustedFootprintSide"],
                                     camera["AdjustedFootprintFrontal"], transect["CameraShots"],
                                     camera["DistanceMode"], "TerrainAdjustTolerance" in transect))
        if len(lines) == 1:
            lines.append("keys " + " ".join(sorted(item)) + " | " + " ".join(sorted(transect)) + " | " +
                         " ".join(sorted(camera)))
    lines.append("plain %d" % plain)
    if len(sys.argv) == 4:
        expected = load(sys.argv[3])["mission"]["items"]
        if any(item["type"] != "SimpleItem" for item in expected):
            fail("the plain plan holds complex items")
        if flown != expected:
            first = next((n for n, (a, b) in enumerate(zip(flown, expected)) if a != b), min(len(flown), len(expected)))
            fail("the items flown differ from the plain plan's at item %d (%d against %d items)" %
                 (first + 1, len(flown), len(expected)))
        lines.append("same items")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
