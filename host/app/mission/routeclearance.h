#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "heights/legclearance.h"
#include "mission/mission.h"
#include "mission/missionwriter.h"

namespace vorel::app {

// The lowest point of a mission's flight above the DEM between its
// waypoints, and the leg it lies on.
struct RouteLowest {
  // The leg from route point `leg` to `leg` + 1; with `approach`, instead, the
  // flight from the take-off to the first route point.
  std::size_t leg = 0;
  bool approach = false;
  GeoPosition position;  // where, its altitude the flight's (above mean sea level)
  double ground = 0.0;   // the DEM's, metres above mean sea level
  double clearance = 0.0;
};

// The lowest point along the straight legs that fly `approach` (the
// positions flown through from the take-off to the first route point, empty
// when the take-off is not ours to know) and then `route`. Empty without a
// DEM (`lowestAlong` empty).
std::optional<RouteLowest> lowestAlongRoute(const std::vector<GeoPosition>& approach,
                                            const std::vector<GeoRoutePoint>& route, const LowestAlongLeg& lowestAlong);

// What the aircraft flies through before the first route point, where the
// format fixes it: a MAVLink take-off climbs straight up over home and flies
// straight on to the first waypoint; a WPML mission ("safely") climbs over the
// take-off point to its security height, or the first waypoint's altitude if
// that is higher, and flies level to it. A Litchi mission starts wherever the
// pilot starts it: empty. `home` is the take-off point, `climb` the height
// above it of the take-off (--takeoff, else the model's).
std::vector<GeoPosition> approachOf(MissionFormat format, const GeoPosition& home, double climb,
                                    const GeoRoutePoint& first);

// The names the mission file gives a leg's ends: "waypoint 7 to waypoint 8",
// "the take-off (item 1) to waypoint 3"; `mission` the MAVLink mission built
// from `route` (its item numbers are the .plan's doJumpId and the
// .waypoints' line numbers), unused for the aircraft formats (WPML's index
// from 0, Litchi's rows from 1).
std::string legName(MissionFormat format, const Mission& mission, const std::vector<GeoRoutePoint>& route,
                    const RouteLowest& lowest);

}  // namespace vorel::app
