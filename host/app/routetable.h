#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "msn/mission.h"

namespace vorel::app {

// One point of a planned route, copied out of the plan so that the writers
// need nothing of the mission model.
struct RoutePoint {
  int index;  // position in the route, from 0
  double x;
  double y;
  double z;
  int actionType;  // 1 while sensing, 0 in transit
  std::string typeTag;
};

// The points of the plan's route, in order.
std::vector<RoutePoint> routePoints(const msn::Plan& plan);

// True when the leg from points[i] to points[i + 1] is flown sensing: it
// starts at a point with action type 1, so a sensing run includes the point
// that closes it.
bool isSensingLeg(const std::vector<RoutePoint>& points, std::size_t i);

// Writes the table: a header line, then one line per point with index, x, y,
// z, action type and type tag. Throws std::runtime_error when the stream
// reports a write error.
void printRouteTable(std::FILE* stream, const std::vector<RoutePoint>& points);

}  // namespace vorel::app
