#include "mission/mission.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace vorel::app {
namespace {

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

MissionItem positionItem(int command, int frame, const GeoPosition& position, double altitude) {
  // param1..3 zero: no hold time, the autopilot's own acceptance radius, fly
  // through; param4 (yaw) unset: the autopilot keeps its own heading rule.
  return MissionItem{command, frame, {0.0, 0.0, 0.0, kUnset, position.latitude, position.longitude, altitude}};
}

MissionItem triggerDistanceItem(double distance, bool triggerNow) {
  return MissionItem{mavlink::kDoSetCamTriggDist, mavlink::kFrameMission,
                     {distance, 0.0, triggerNow ? 1.0 : 0.0, 0.0, 0.0, 0.0, 0.0}};
}

bool opensRun(const std::vector<GeoRoutePoint>& route, std::size_t i) {
  return route[i].actionType == 1 && (i == 0 || route[i - 1].actionType != 1);
}

// The point after a run of sensing points closes it; a run reaching the end
// of the route is closed by its last point.
bool closesRun(const std::vector<GeoRoutePoint>& route, std::size_t i) {
  if (route[i].actionType != 1) return i > 0 && route[i - 1].actionType == 1;
  return i + 1 == route.size();
}

GeoPosition defaultHome(const std::vector<GeoRoutePoint>& route, double height) {
  GeoPosition home = route.front().position;
  home.altitude -= height;
  return home;
}

}  // namespace

Mission buildMission(const std::vector<GeoRoutePoint>& route, const MissionSettings& settings) {
  if (route.empty()) throw std::invalid_argument("the route has no point to fly");
  Mission mission;
  mission.home = settings.home ? *settings.home : defaultHome(route, settings.height);
  mission.cruiseSpeed = settings.speed;
  mission.hoverSpeed = settings.speed;

  const bool relative = settings.homeAltitudeKnown;
  const int frame = relative ? mavlink::kFrameGlobalRelativeAlt : mavlink::kFrameGlobal;
  const double altitudeOffset = relative ? mission.home.altitude : 0.0;
  const bool camera = settings.triggerDistance > 0.0;

  if (settings.takeoffAltitude)
    mission.items.push_back(positionItem(mavlink::kNavTakeoff, mavlink::kFrameGlobalRelativeAlt,
                                         mission.home, *settings.takeoffAltitude));
  for (std::size_t i = 0; i < route.size(); ++i) {
    const GeoPosition& position = route[i].position;
    mission.items.push_back(
        positionItem(mavlink::kNavWaypoint, frame, position, position.altitude - altitudeOffset));
    if (!camera) continue;
    if (opensRun(route, i)) mission.items.push_back(triggerDistanceItem(settings.triggerDistance, true));
    if (closesRun(route, i)) mission.items.push_back(triggerDistanceItem(0.0, false));
  }
  if (settings.returnToLaunch)
    mission.items.push_back(MissionItem{mavlink::kNavReturnToLaunch, mavlink::kFrameMission, {}});
  return mission;
}

}  // namespace vorel::app
