#pragma once

#include <cstddef>
#include <vector>

#include "mission/mission.h"

namespace vorel::app {

// Hover and capture ("hoverCapture"): the route with a stop at every photo,
// for every mission format that holds at its photos. Along each sensing run
// (a run of points of action type 1 and the point closing it), from its
// first point on, a photo every trigger distance over the ground (WGS 84
// geodesics, GeographicLib), and one at the point closing it when the last
// of those falls more than kRunEndTolerance (runphotos.h) short of it;
// where a photo falls between two route points a point is added there, its
// position on the leg's geodesic, its altitude and ground in proportion to
// the distance along it (and its action type the leg's); a route point a photo falls on (within a micrometre) is
// that photo's stop. Points are never moved or dropped.
struct PhotoStops {
  std::vector<GeoRoutePoint> points;  // the route's points and the added ones, in flying order
  std::vector<bool> photo;            // per point: a hold and a photo there
  std::size_t photos = 0;             // the number of trues in `photo`
};

// What the stops would be, counted leg by leg without making a point (a
// county at a metre's trigger distance is counted, not built).
struct PhotoStopCount {
  double photos = 0.0;
  double waypoints = 0.0;  // the route's points and the ones added
};
// Per route point, true where a sensing run closes (the point after its
// last point of action type 1, or the route's last point) and its last photo
// every trigger distance from its first point, over the WGS 84 geodesics,
// falls more than kRunEndTolerance short: the photo distance-triggered
// missions take on arriving there. All false without a trigger distance.
std::vector<bool> runEndPhotos(const std::vector<GeoRoutePoint>& route, double triggerDistance);

PhotoStopCount countPhotoStops(const std::vector<GeoRoutePoint>& route, double triggerDistance);

// The stops. Throws std::invalid_argument for a trigger distance that is
// not above 0, and std::runtime_error, before any point is made, when the
// route's points and the photos would make more waypoints than `maxPoints`
// (the planner parameter "maxPoints"): the message gives the counts and the
// figures to change.
PhotoStops withPhotoStops(const std::vector<GeoRoutePoint>& route, double triggerDistance, double maxPoints);

}  // namespace vorel::app
