#pragma once

// Checks of a target against the request made before it is planned, so that
// what cannot work is said in the user's terms (the parameter, its unit, the
// extents) rather than in the planners'.

#include <ogr_geometry.h>

#include "frame/planningframe.h"
#include "mission/missionoutput.h"
#include "options.h"

namespace vorel::app::pipeline {

// `onGround` is the target in the frame's metres. Throws UsageError for a
// corridor without a line spacing, and for a line spacing far below a metre
// that would lay more than 100000 transects (a spacing typed in degrees);
// std::runtime_error for a DEM that does not cover the target, naming both
// extents in WGS 84 degrees.
void checkTargetAgainstRequest(const PlanOptions& options, const FlightSettings& flight, const OGRGeometry& onGround,
                               const PlanningFrame& frame);

}  // namespace vorel::app::pipeline
