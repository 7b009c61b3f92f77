#!/usr/bin/env python3
"""Writes examples/county.geojson: a made-up coastal county in UTM 17N.

Two large pieces of mainland joined by a thin strip of marsh, with straight
county lines inland and a winding coast, and three barrier islands off the
coast. Deterministic: running it again writes the same file.
"""
import json
import math
import os

KM = 1000.0
X0, Y0 = 455000.0, 3440000.0


def wind(x0, y0, x1, y1, steps, amplitude, waves):
    """Points from (x0, y0) towards (x1, y1) (the last left out), winding
    to the side by up to `amplitude` km."""
    points = []
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length
    for k in range(steps):
        t = k / steps
        off = amplitude * math.sin(math.pi * t) * (
            0.6 * math.sin(waves * math.pi * t) + 0.4 * math.sin(2.7 * waves * math.pi * t))
        points.append((x0 + dx * t + nx * off, y0 + dy * t + ny * off))
    return points


def mainland():
    ring = []
    ring += wind(0, 0, 20, 0.5, 24, 0.8, 5)        # piece A's coast, eastwards
    ring += wind(20, 0.5, 21, 11.5, 12, 0.6, 3)     # A's east shore
    ring += wind(21, 11.5, 51, 11.2, 30, 0.25, 4)   # the strip's south shore
    ring += wind(51, 11.2, 50, 0.3, 12, 0.6, 3)     # B's west shore
    ring += wind(50, 0.3, 76, 0, 30, 0.9, 6)        # B's coast
    ring += wind(76, 0, 77, 22, 22, 0.7, 4)         # B's east line
    ring += [(77, 22)]                               # B's straight county line, westwards
    ring += wind(49, 22, 51, 12.1, 10, 0.5, 2)      # B's west line
    ring += wind(51, 12.1, 21, 12.3, 30, 0.25, 4)   # the strip's north shore
    ring += wind(21, 12.3, 20, 25, 12, 0.5, 2)      # A's east line
    ring += [(20, 25)]                               # A's straight county line, westwards
    ring += wind(0, 25, 0, 0, 25, 0.7, 4)           # A's west line
    return ring


def island(x0, x1, y, width):
    """A long, thin barrier island from x0 to x1 with pointed ends."""
    north = wind(x0, y + width / 2, x1, y + width / 2, 4, 0.03, 1)
    south = wind(x1, y - width / 2, x0, y - width / 2, 4, 0.03, 1)
    return north + [(x1 + 0.3, y)] + south + [(x0 - 0.3, y)]


def closed(ring):
    coordinates = [[round(X0 + x * KM, 1), round(Y0 + y * KM, 1)] for x, y in ring]
    return coordinates + [coordinates[0]]


def main():
    parts = [mainland(), island(1, 18, -3, 0.6), island(24, 44, -2.5, 0.5), island(52, 74, -3.2, 0.7)]
    county = {
        "type": "FeatureCollection",
        "name": "county",
        "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32617"}},
        "features": [{
            "type": "Feature",
            "properties": {"name": "coastal county", "note": "made up by scripts/make-county.py"},
            "geometry": {"type": "MultiPolygon", "coordinates": [[closed(part)] for part in parts]},
        }],
    }
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "county.geojson")
    with open(path, "w") as out:
        json.dump(county, out, separators=(",", ":"))
        out.write("\n")


if __name__ == "__main__":
    main()
