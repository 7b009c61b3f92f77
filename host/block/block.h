#pragma once

#include "vorel_export.h"

// Registers the "Block" planner driver (area targets) unless a driver of that
// name is registered already, whoever registered it; so it may be called any
// number of times.
//
// The driver plans a polygon or multi polygon target: it replaces the plan's
// route with parallel transects over the area, each flown wherever its band
// (half a spacing either side of it) holds ground, so no ground is left
// farther than half a spacing from a sensing run, flown cell by cell
// (block/transects.h), sensing points with action type 1 and transit points
// with action type 0 between runs. Points take their heights from the plane
// through each part's exterior ring vertices (their mean where that plane is
// ill-defined). The planner parameters it reads:
//
//   "lineSpacing"  the distance between transects; when it is absent or not a
//                  positive number, a twentieth of the shorter side of the
//                  area's bounding box oriented along its longest edge.
//   "lineAngle"    the transects' direction in degrees clockwise from north
//                  (the plane's +y: grid north of the planning frame);
//                  absent: each part at the angle whose route is shortest
//                  (block::automaticLineAngle); every angle covers.
//   "turnaround"   metres flown in transit beyond both ends of every run, so
//                  that the aircraft enters each line straight (default 0).
//   "entry"        the corner the route starts from, 0 to 3, looking along
//                  the first part's transects: 0 back right (the default),
//                  1 front right, 2 back left, 3 front left.
//   "maxPoints"    the most points the route may have (default 10^7, about
//                  6 GB in vorel-host); a route estimated to need more is
//                  refused before any point is laid out.
//   "margin"       metres inside each side of a part's box of the outermost
//                  transects (default half a spacing); negative: the area
//                  is flown as if grown by that much on every side.
//   "sliverTolerance"  the width beyond a whole number of spacings that gets
//                  no extra transect (default a tenth of the spacing, at
//                  most a fifth).
//   "minRun"       runs shorter than this are dropped where a neighbouring
//                  run sees all their ground within 0.6 of a spacing, else
//                  flown at this length (default the "triggerDistance"
//                  parameter when above 0, else a tenth of the spacing).
//   "overshoot"    metres each run is flown on, sensing, beyond both ends
//                  (default 0).
//   "turnaroundImages"  1: every point is sensing, the camera stays on
//                  through turnarounds and hops (default 0).
//   "crosshatch"   1: the area is flown again at right angles, in the same
//                  route, entered where the first family ends (default 0).
// A value of these but "lineSpacing" that is out of range gives
// std::invalid_argument naming the parameter.
//
// The driver knows no coordinate system: the target's coordinates, and with
// them "lineSpacing" and every other distance, are metres in a local plane. The
// host moves a target into its planning frame, metres on the ground, before
// it plans (host/app/frame/planningframe.h).
//
// The progress callback, if set, hears of every transect and 1.0 once the
// layout is done. Answering 0 cancels: the driver throws std::runtime_error
// ("Block: planning cancelled by the user") and the route keeps its points.
// A target it cannot plan gives std::invalid_argument, the route untouched.
extern "C" VOREL_API void Register_Block();
