#!/usr/bin/env python3
"""Checks a mission file as a pilot would before flying it, independently of
the program that wrote it.

usage: check_mission.py SCHEMA FILE.plan|FILE.waypoints [--dem DEM]
                        [--min-height M] [--end rtl|land|none]
                        [--trigger yes|no] [--allow-below-home] [--return]

The file is read by read_mission.py (Python's json and jsonschema, or csv).
It must have: every altitude item (takeoff 22, waypoint 16, land 21) in one
frame (0 above sea level, 3 relative to home, 10 above terrain), and for a
.plan the same frame in globalPlanAltitudeMode; a takeoff first and an air
speed command (178, param1 0) before the first waypoint; yaw (param4) of
takeoff and waypoints unset (nan); the end asked (return to launch 20, land
21, or neither); trigger-distance commands (206) in on/off pairs, or none.

With --dem, every waypoint's height above the ground is recomputed from the
DEM read by GDAL's command-line tools (gdalinfo, gdaltransform,
gdallocationinfo), bilinear between cell centres, and must be at least
--min-height (default 2); no waypoint may fly below home unless
--allow-below-home. In frames 0 and 3 the legs too, from the takeoff's
position and altitude through every waypoint, straight in the DEM's
coordinates and in height: sampled every 16th of a cell and wherever they
cross a row or column of cell centres, the least height
above the ground along each must be at least --min-height as well, and with --return so must a return to
launch's straight flight home at the last waypoint's altitude (in frame 10 the
autopilot follows its own terrain along the legs: they are not checked). One summary line goes to standard output; a problem to standard
error with exit status 1.
"""

import json
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import read_mission  # noqa: E402

TAKEOFF, WAYPOINT, LAND, RTL, SPEED, TRIGGER = 22, 16, 21, 20, 178, 206
PLAN_MODE_OF_FRAME = {3: 1, 0: 2, 10: 4}


def fail(message):
    print("check_mission: " + message, file=sys.stderr)
    sys.exit(1)


def parse_arguments(argv):
    if len(argv) < 3:
        fail(__doc__)
    options = {"schema": argv[1], "path": argv[2], "dem": None, "min_height": 2.0, "end": "rtl",
               "trigger": None, "allow_below_home": False, "return": False}
    rest = argv[3:]
    while rest:
        name = rest.pop(0)
        if name == "--allow-below-home":
            options["allow_below_home"] = True
            continue
        if name == "--return":
            options["return"] = True
            continue
        if not rest:
            fail(name + " needs a value")
        value = rest.pop(0)
        if name == "--dem":
            options["dem"] = value
        elif name == "--min-height":
            options["min_height"] = float(value)
        elif name == "--end":
            options["end"] = value
        elif name == "--trigger":
            options["trigger"] = value == "yes"
        else:
            fail("unknown option " + name)
    return options


def read(schema, path):
    lines = read_mission.read_plan(schema, path) if path.endswith(".plan") else read_mission.read_waypoints(path)
    home = [float(v) for v in lines[0].split()[1:4]]
    plan_mode = None
    items = []
    for line in lines[1:]:
        fields = line.split()
        if fields[0] == "plan":
            plan_mode = int(fields[3])
            continue
        items.append({"command": int(fields[1]), "frame": int(fields[2]),
                      "params": [float(v) for v in fields[4:11]]})
    return home, plan_mode, items


def gdal(arguments, text=None):
    result = subprocess.run(arguments, input=text, capture_output=True, text=True)
    if result.returncode != 0:
        fail(" ".join(arguments[:2]) + ": " + result.stderr.strip())
    return result.stdout


class Dem:
    """The DEM's ground at WGS 84 positions, bilinear between cell centres
    (the outer half cell takes the edge cell's), from GDAL's tools."""

    def __init__(self, path):
        info = json.loads(gdal(["gdalinfo", "-json", path]))
        self.path = path
        self.transform = info["geoTransform"]
        self.width, self.height = info["size"]
        self.wkt = info["coordinateSystem"]["wkt"]
        self.nodata = info["bands"][0].get("noDataValue")

    def pixels(self, positions):
        """positions: [(longitude, latitude)] -> [(u, v)], the DEM's cell
        coordinates (cell centres at whole numbers)."""
        moved = gdal(["gdaltransform", "-s_srs", "EPSG:4326", "-t_srs", self.wkt, "-output_xy"],
                     "".join("%r %r\n" % p for p in positions)).split()
        x0, dx, _, y0, _, dy = self.transform
        return [((float(moved[2 * k]) - x0) / dx - 0.5, (float(moved[2 * k + 1]) - y0) / dy - 0.5)
                for k in range(len(positions))]

    def ground_at_pixels(self, pixels, what):
        """pixels: [(u, v)]; what(k) names sample k in a failure."""
        corners = []
        weights = []
        for u, v in pixels:
            i0 = min(max(int(math.floor(u)), 0), self.width - 1)
            j0 = min(max(int(math.floor(v)), 0), self.height - 1)
            i1 = min(i0 + 1, self.width - 1)
            j1 = min(j0 + 1, self.height - 1)
            fu = min(max(u - i0, 0.0), 1.0)
            fv = min(max(v - j0, 0.0), 1.0)
            corners.append(((i0, j0), (i1, j0), (i0, j1), (i1, j1)))
            weights.append(((1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv))
        # Each cell asked of GDAL once: a leg's samples share their cells.
        cells = sorted({c for four in corners for c in four})
        values = gdal(["gdallocationinfo", "-valonly", self.path], "".join("%d %d\n" % c for c in cells)).split()
        if len(values) != len(cells):
            fail("gdallocationinfo gave %d values for %d cells" % (len(values), len(cells)))
        value = dict(zip(cells, (float(v) for v in values)))
        grounds = []
        for k, (four, w) in enumerate(zip(corners, weights)):
            cell = [value[c] for c in four]
            if self.nodata is not None and any(c == self.nodata for c in cell):
                fail(what(k) + " lies over the DEM's nodata")
            grounds.append(sum(a * b for a, b in zip(w, cell)))
        return grounds

    def ground(self, positions):
        """positions: [(longitude, latitude)]"""
        return self.ground_at_pixels(self.pixels(positions), lambda k: "waypoint %d" % k)


def lowest_along_legs(dem, stops, home_altitude, frame):
    """stops: the takeoff and the waypoints in flying order, as (number in the
    file, longitude, latitude, altitude in the file's frame). The least height
    above the DEM's ground along the straight legs between them, as (height,
    from number, to number, longitude, latitude)."""
    sea_level = [a + (home_altitude if frame == 3 else 0.0) for _, _, _, a in stops]
    pixels = dem.pixels([(lon, lat) for _, lon, lat, _ in stops])
    samples = []  # (leg, fraction, u, v)
    for k in range(len(stops) - 1):
        (u0, v0), (u1, v1) = pixels[k], pixels[k + 1]
        pieces = max(1, int(math.ceil(16.0 * max(abs(u1 - u0), abs(v1 - v0)))))
        fractions = {n / pieces for n in range(pieces + 1)}
        # And where the leg crosses a row or column of cell centres: the
        # blend's kinks (a ridge's crest) lie there.
        for a, b in ((u0, u1), (v0, v1)):
            if a != b:
                fractions |= {(line - a) / (b - a) for line in range(math.ceil(min(a, b)), math.floor(max(a, b)) + 1)}
        samples += [(k, t, u0 + t * (u1 - u0), v0 + t * (v1 - v0)) for t in sorted(fractions) if 0.0 <= t <= 1.0]
    grounds = dem.ground_at_pixels([(u, v) for _, _, u, v in samples],
                                   lambda n: "the leg from %d to %d" % (stops[samples[n][0]][0],
                                                                        stops[samples[n][0] + 1][0]))
    best = None
    for (k, t, _, _), ground in zip(samples, grounds):
        height = sea_level[k] + t * (sea_level[k + 1] - sea_level[k]) - ground
        if best is None or height < best[0]:
            lon = stops[k][1] + t * (stops[k + 1][1] - stops[k][1])
            lat = stops[k][2] + t * (stops[k + 1][2] - stops[k][2])
            best = (height, stops[k][0], stops[k + 1][0], lon, lat)
    return best


def main():
    options = parse_arguments(sys.argv)
    home, plan_mode, items = read(options["schema"], options["path"])
    positioned = [item for item in items if item["command"] in (TAKEOFF, WAYPOINT, LAND)]
    frames = sorted({item["frame"] for item in positioned})
    if len(frames) != 1 or frames[0] not in PLAN_MODE_OF_FRAME:
        fail("the altitude items use the frames %r, not one of 0, 3, 10" % frames)
    frame = frames[0]
    if plan_mode is not None and plan_mode != PLAN_MODE_OF_FRAME[frame]:
        fail("globalPlanAltitudeMode %d does not match frame %d" % (plan_mode, frame))
    if len(items) < 3 or items[0]["command"] != TAKEOFF:
        fail("the mission does not start with a takeoff")
    if items[1]["command"] != SPEED or items[1]["params"][0] != 0.0 or not items[1]["params"][1] > 0.0:
        fail("no air speed command before the first waypoint")
    for item in positioned:
        if item["command"] != LAND and not math.isnan(item["params"][3]):
            fail("a yaw is set: %r" % item)
    last = items[-1]["command"]
    ends = {"rtl": RTL, "land": LAND}
    if options["end"] in ends and last != ends[options["end"]]:
        fail("the mission ends with command %d, not %s" % (last, options["end"]))
    if options["end"] == "none" and last in (RTL, LAND):
        fail("the mission ends with %d where it should not end" % last)
    triggers = [item["params"][0] for item in items if item["command"] == TRIGGER]
    if options["trigger"] is not None and bool(triggers) != options["trigger"]:
        fail("trigger commands %s" % ("missing" if options["trigger"] else "where none were asked"))
    for k, distance in enumerate(triggers):
        if (distance > 0.0) != (k % 2 == 0):
            fail("trigger commands not in on/off pairs: %r" % triggers)
    if len(triggers) % 2:
        fail("the camera is left on")

    waypoints = [item for item in items if item["command"] == WAYPOINT]
    summary = "frame %d; takeoff first, speed %.1f m/s; %d waypoints; end %d" % (
        frame, items[1]["params"][1], len(waypoints), last)
    if options["dem"]:
        grounds = Dem(options["dem"]).ground([(w["params"][5], w["params"][4]) for w in waypoints])
        clearances = []
        above_home = []
        for w, ground in zip(waypoints, grounds):
            altitude = w["params"][6]
            sea_level = {0: altitude, 3: altitude + home[2], 10: altitude + ground}[frame]
            clearances.append(sea_level - ground)
            above_home.append(sea_level - home[2])
        worst = min(range(len(clearances)), key=lambda k: clearances[k])
        if clearances[worst] < options["min_height"] - 1e-6:
            fail("waypoint %d flies %.3f m above the DEM's ground, under %.3f m" %
                 (worst, clearances[worst], options["min_height"]))
        if min(above_home) < 0.0 and not options["allow_below_home"]:
            fail("a waypoint flies %.3f m below home" % -min(above_home))
        summary += "; %.3f to %.3f m above the DEM, %.3f to %.3f m above home" % (
            min(clearances), max(clearances), min(above_home), max(above_home))
        if frame == 10:
            summary += "; legs follow the terrain (frame 10), not checked"
        else:
            # Numbered as the file numbers its items: from 1, home being 0.
            stops = [(n + 1, item["params"][5], item["params"][4], item["params"][6])
                     for n, item in enumerate(items) if item["command"] in (TAKEOFF, WAYPOINT)]
            # A return to launch flies straight home at the altitude it has.
            if last == RTL and options["return"]:
                stops.append((len(items), home[1], home[0], stops[-1][3]))
            low = lowest_along_legs(Dem(options["dem"]), stops, home[2], frame)
            if low[0] < options["min_height"] - 1e-3:
                fail("the leg from item %d to item %d flies %.3f m above the DEM's ground at %.8g, %.8g, "
                     "under %.3f m" % (low[1], low[2], low[0], low[3], low[4], options["min_height"]))
            summary += "; legs at least %.3f m above the DEM (item %d to %d)" % low[:3]
    print(summary)


if __name__ == "__main__":
    main()
