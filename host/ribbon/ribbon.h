#pragma once

#include "vorel_export.h"

// Registers the "Ribbon" planner driver (line targets) unless a driver of that
// name is registered already, whoever registered it; so it may be called any
// number of times.
//
// The driver plans a line string or multi line string target: it replaces the
// plan's route with points along each part in order (ribbon/alongline.h), all
// on the line with action type 1, and one connecting point with action type 0
// between parts that do not meet. The planner parameter "pointSpacing" is the
// largest distance between consecutive points; when it is absent or not a
// positive number, a twentieth of the line's length is used. Heights are
// interpolated along the line's own.
//
// The driver knows no coordinate system: the target's coordinates, and with
// them "pointSpacing" and every other distance, are metres in a local plane. The
// host moves a target into its planning frame, metres on the ground, before
// it plans (host/app/planningframe.h).
//
// The progress callback, if set, hears of every part and 1.0 once the layout
// is done. Answering 0 cancels: the driver throws std::runtime_error
// ("Ribbon: planning cancelled by the user") and the route keeps its points.
// A target it cannot plan gives std::invalid_argument, the route untouched.
extern "C" VOREL_API void Register_Ribbon();
