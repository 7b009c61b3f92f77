#include "missionoutput.h"

#include <string>
#include <utility>

namespace vorel::app {
namespace {

bool hasParameter(const PlanOptions& options, const char* key) {
  for (const auto& parameter : options.parameters)
    if (parameter.first == key) return true;
  return false;
}

}  // namespace

FlightSettings flightSettings(const PlanOptions& options) {
  FlightSettings settings;
  // An explicit --format writes GIS features whatever the extension.
  if (options.format.empty()) settings.missionFormat = missionFormatFor(options.out);
  if (!settings.missionFormat && (options.takeoff || options.home))
    throw UsageError(std::string(options.takeoff ? "--takeoff" : "--home") +
                     " applies to a mission: name --out FILE.plan or FILE.waypoints");
  settings.spacing = cameraSpacing(options.parameters);
  settings.lineSpacingFromCamera = settings.spacing.lineSpacing && !hasParameter(options, "lineSpacing");
  settings.speed = flightSpeed(options.parameters);
  settings.height = flightHeight(options.parameters);
  return settings;
}

Mission missionForRoute(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat,
                        const PlanOptions& options, const FlightSettings& settings) {
  std::vector<GeoRoutePoint> geoRoute;
  geoRoute.reserve(route.size());
  for (const RoutePoint& point : route) {
    double longitude = point.x;
    double latitude = point.y;
    toLonLat(longitude, latitude);
    geoRoute.push_back(GeoRoutePoint{GeoPosition{longitude, latitude, point.z}, point.actionType});
  }
  MissionSettings mission;
  if (options.home) {
    const HomeOption& home = *options.home;
    // Without ALT the pilot's home stands on the ground under it, which the
    // route does not know: the first point's ground is the best estimate.
    const double groundAltitude = geoRoute.empty() ? 0.0 : geoRoute.front().position.altitude - settings.height;
    mission.home = GeoPosition{home.longitude, home.latitude, home.altitude.value_or(groundAltitude)};
    mission.homeAltitudeKnown = home.altitude.has_value();
  }
  mission.height = settings.height;
  mission.takeoffAltitude = options.takeoff;
  mission.returnToLaunch = options.isLastOne;
  mission.triggerDistance = settings.spacing.triggerDistance.value_or(0.0);
  mission.speed = settings.speed;
  return buildMission(geoRoute, mission);
}

}  // namespace vorel::app
