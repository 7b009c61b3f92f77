#pragma once

// How Block and Ribbon hand a laid-out route to the calling planner's follow
// operation, so that the planner's choice decides the heights. Header-only,
// like the rest of the kit.

#include <optional>
#include <vector>

#include <cpl_string.h>

#include "layout/layoutpoint.h"
#include "layout/plannerkit.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "msn/terrain.h"

namespace vorel::layout {

// The planner parameter "height" (metres above the ground, default 0); a
// value that is not a finite number is passed on for the follow operation to
// refuse.
inline double heightAboveGround(const msn::Planner& planner) {
  const msn::Planner::Parameters& parameters = planner.parameters();
  const auto found = parameters.find(CPLString("height"));
  return found == parameters.end() ? 0.0 : found->second.getAsDouble();
}

// The points as the planner's followFunction flies them, with "height" and
// "terrainStep" (metres; by default the terrain model's cell size, else 10),
// as the route the follow operation returns, ready for replaceRoute(). A
// planner without a follow operation, or an empty route, keeps the points.
inline msn::Route followGround(msn::Planner& planner, const std::vector<LayoutPoint>& points) {
  msn::Route route = routeOf(points);
  if (planner.followFunction == nullptr || points.empty()) return route;
  const std::optional<double> step = positiveParameter(planner, "terrainStep");
  return (planner.*planner.followFunction)(route, heightAboveGround(planner), 0, route.count() - 1,
                                           step ? *step : msn::defaultTerrainStep());
}

}  // namespace vorel::layout
