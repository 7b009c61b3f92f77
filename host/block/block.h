#pragma once

#include "vorel_export.h"

// Registers the "Block" planner driver (area targets) unless a driver of that
// name is registered already, whoever registered it; so it may be called any
// number of times.
//
// The driver plans a polygon or multi polygon target: it replaces the plan's
// route with parallel transects over the area (block/transects.h), sensing
// points with action type 1 and one connecting point with action type 0
// between runs. The planner parameter "lineSpacing" sets the distance between
// transects; when it is absent or not a positive number, a twentieth of the
// shorter side of the area's bounding box oriented along its longest edge is
// used. Points take their heights from the plane through the exterior ring's
// vertices (their mean where that plane is ill-defined).
//
// The driver knows no coordinate system: the target's coordinates, and with
// them "lineSpacing" and every other distance, are metres in a local plane. The
// host moves a target into its planning frame, metres on the ground, before
// it plans (host/app/planningframe.h).
//
// The progress callback, if set, hears of every transect and 1.0 once the
// layout is done. Answering 0 cancels: the driver throws std::runtime_error
// ("Block: planning cancelled by the user") and the route keeps its points.
// A target it cannot plan gives std::invalid_argument, the route untouched.
extern "C" VOREL_API void Register_Block();
