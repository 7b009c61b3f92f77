#include "mission/routeclearance.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace vorel::app {
namespace {

void lowerOf(RouteLowest& best, bool& found, const GeoPosition& from, const GeoPosition& to,
             const LowestAlongLeg& lowestAlong, std::size_t leg, bool approach) {
  const LegLowest low =
      lowestAlong(from.longitude, from.latitude, from.altitude, to.longitude, to.latitude, to.altitude);
  if (found && !(low.clearance < best.clearance)) return;
  found = true;
  const double t = low.fraction;
  best.leg = leg;
  best.approach = approach;
  best.position = GeoPosition{from.longitude + t * (to.longitude - from.longitude),
                              from.latitude + t * (to.latitude - from.latitude),
                              from.altitude + t * (to.altitude - from.altitude)};
  best.ground = low.ground;
  best.clearance = low.clearance;
}

// The MAVLink item number (counted from 1, as .plan's doJumpId and the
// .waypoints' lines after home) of route point `point`: its waypoint is the
// one at its very position, after those of the points before it.
std::size_t itemNumber(const Mission& mission, const std::vector<GeoRoutePoint>& route, std::size_t point) {
  std::size_t item = 0;
  for (std::size_t i = 0; i <= point; ++i) {
    const GeoPosition& at = route[i].position;
    while (item < mission.items.size()) {
      const MissionItem& candidate = mission.items[item++];
      if (candidate.command == mavlink::kNavWaypoint && candidate.params[4] == at.latitude &&
          candidate.params[5] == at.longitude)
        break;
    }
  }
  return item;  // the index after the match: its number
}

std::string waypointName(MissionFormat format, const Mission& mission, const std::vector<GeoRoutePoint>& route,
                         std::size_t point) {
  switch (format) {
    case MissionFormat::Plan:
    case MissionFormat::Waypoints:
      return "waypoint " + std::to_string(itemNumber(mission, route, point));
    case MissionFormat::WpmlKmz:
      return "waypoint " + std::to_string(point);
    case MissionFormat::LitchiCsv:
      return "waypoint " + std::to_string(point + 1);
  }
  return "route point " + std::to_string(point);
}

}  // namespace

std::optional<RouteLowest> lowestAlongRoute(const std::vector<GeoPosition>& approach,
                                            const std::vector<GeoRoutePoint>& route, const LowestAlongLeg& lowestAlong) {
  if (!lowestAlong || route.empty()) return std::nullopt;
  RouteLowest best;
  bool found = false;
  for (std::size_t k = 0; k < approach.size(); ++k)
    lowerOf(best, found, approach[k], k + 1 < approach.size() ? approach[k + 1] : route.front().position,
            lowestAlong, 0, true);
  for (std::size_t i = 0; i + 1 < route.size(); ++i)
    lowerOf(best, found, route[i].position, route[i + 1].position, lowestAlong, i, false);
  if (!found) lowerOf(best, found, route.front().position, route.front().position, lowestAlong, 0, false);
  return best;
}

std::vector<GeoPosition> approachOf(MissionFormat format, const GeoPosition& home, double climb,
                                    const GeoRoutePoint& first) {
  GeoPosition over = home;
  over.altitude = home.altitude + climb;
  switch (format) {
    case MissionFormat::Plan:
    case MissionFormat::Waypoints:
      return {over};
    case MissionFormat::WpmlKmz: {
      over.altitude = std::max(over.altitude, first.position.altitude);
      GeoPosition level = first.position;
      level.altitude = over.altitude;
      return {over, level};
    }
    case MissionFormat::LitchiCsv:
      return {};
  }
  return {};
}

std::string legName(MissionFormat format, const Mission& mission, const std::vector<GeoRoutePoint>& route,
                    const RouteLowest& lowest) {
  if (lowest.approach) {
    const bool mavlinkFile = format == MissionFormat::Plan || format == MissionFormat::Waypoints;
    return std::string("the flight from the take-off") + (mavlinkFile ? " (item 1)" : "") + " to " +
           waypointName(format, mission, route, 0);
  }
  return "the leg from " + waypointName(format, mission, route, lowest.leg) + " to " +
         waypointName(format, mission, route, lowest.leg + 1);
}

}  // namespace vorel::app
