#pragma once

// What the pictures say of the survey besides what they draw: the figures a
// surveyor checks (height, spacing, overlaps, photos, GSD, time, area,
// flights), and home.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "frame/planningframe.h"
#include "mission/flightsummary.h"
#include "mission/missionoutput.h"
#include "options.h"
#include "output/routetable.h"
#include "pictures/caption.h"
#include "pipeline/flightsplan.h"

namespace vorel::app::pipeline {

// The survey's figures, each a short phrase ("height 100 m above ground",
// "318 photos every 20.0 m", "area 12.3 ha"), in the order a surveyor reads
// them; a figure the run does not know is left out. `onGround` is the target
// in metres; `flights` null when the route is not split, else its flights'
// length and time, takeoffs and landings included, are the route's.
std::vector<std::string> surveyFigures(const PlanOptions& options, const FlightSettings& flight,
                                       const FlightSummary& summary, const OGRGeometry& onGround,
                                       const FlightsPlan* flights);

// Home in the frame: --home, else the first route point; none unless a
// mission is written or the route is split into flights (home is then where
// every flight takes off).
std::optional<PicturePoint> homeInFrame(const PlanOptions& options, const FlightSettings& flight,
                                        const PlanningFrame& frame, const std::vector<RoutePoint>& points);

}  // namespace vorel::app::pipeline
