#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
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
  double ground = std::numeric_limits<double>::quiet_NaN();  // the DEM under the point, NaN without one
  long long target = 0;  // the feature of the target layer this point serves
  int flight = 0;        // the flight (from 1) flying it when the route is split, else 0
};

// The points of the plan's route, in order, serving target `target`.
std::vector<RoutePoint> routePoints(const msn::Plan& plan, long long target = 0);

// True when the leg from points[i] to points[i + 1] is flown sensing: it
// starts at a point with action type 1, so a sensing run includes the point
// that closes it.
bool isSensingLeg(const std::vector<RoutePoint>& points, std::size_t i);

// How the table shows a point's position: the column names and the decimals
// that fit the coordinate system's unit.
struct CoordinateColumns {
  const char* x;
  const char* y;
  int decimals;
};

// Longitude and latitude in degrees to 8 decimals (about a millimetre), or x
// and y in metres or feet to 3.
CoordinateColumns coordinateColumns(bool geographic);

// Writes the table: a header line, then one line per point with index, the
// two coordinates, z, action type and type tag; when the points have the
// ground under them, the ground and the clearance (z - ground) follow z; the
// target each point serves comes next, and the flight last when the route is
// split into flights. Throws std::runtime_error
// when the stream reports a write error.
void printRouteTable(std::FILE* stream, const std::vector<RoutePoint>& points,
                     const CoordinateColumns& columns = coordinateColumns(false));

}  // namespace vorel::app
