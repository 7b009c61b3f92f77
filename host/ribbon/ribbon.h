#pragma once

#include "vorel_export.h"

// Registers the "Ribbon" planner driver (line targets) unless a driver of that
// name is registered already, whoever registered it; so it may be called any
// number of times.
//
// The driver plans a line string or multi line string target: it replaces the
// plan's route with points along each part in order (ribbon/alongline.h), on
// the line or on the passes of a corridor beside it, sensing points with
// action type 1, and transit points with action type 0 between runs. Planner
// parameters, lengths in metres:
//   "pointSpacing"   the largest distance between consecutive points; when it
//                    is absent or not a positive number, a twentieth of the
//                    line's length
//   "corridorWidth"  the width of the corridor to cover, 0 or more (default 0:
//                    one pass on the line)
//   "lineSpacing"    the distance between passes; needed when corridorWidth
//                    is positive: ceil(corridorWidth / lineSpacing) passes
//   "turnaround"     transit beyond both ends of every sensing run (default 0)
//   "waypointRadius" the autopilot's waypoint acceptance radius: no leg of
//                    the route is shorter (default 2, ArduPilot's
//                    WPNAV_RADIUS; PX4's NAV_ACC_RAD is 10; 0 keeps every
//                    point)
//   "entry"          where the route starts: 0 first vertex, left-hand pass;
//                    1 first vertex, right; 2 last vertex, left; 3 last, right
//                    (default 0; left and right looking along the line)
//   "maxPoints"      the most points a route may have (default 10^7)
// Heights are interpolated along the line's own. A corridor parameter that is
// not a number, or is out of its range, is refused.
//
// The driver knows no coordinate system: the target's coordinates, and with
// them "pointSpacing" and every other distance, are metres in a local plane. The
// host moves a target into its planning frame, metres on the ground, before
// it plans (host/app/frame/planningframe.h).
//
// The progress callback, if set, hears of every pass of every part and 1.0
// once the layout is done. Answering 0 cancels: the driver throws
// std::runtime_error ("Ribbon: planning cancelled by the user") and the route
// keeps its points. A target it cannot plan gives std::invalid_argument, the
// route untouched.
extern "C" VOREL_API void Register_Ribbon();
