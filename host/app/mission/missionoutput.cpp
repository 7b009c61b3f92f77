#include "mission/missionoutput.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "mission/aircraftmissionoutput.h"

namespace vorel::app {
namespace {

bool hasParameter(const PlanOptions& options, const char* key) {
  for (const auto& parameter : options.parameters)
    if (parameter.first == key) return true;
  return false;
}

// Farther than this from the route, a home is a slip (LAT,LON typed for
// LON,LAT, a point of another site), not a place to take off from or return to.
constexpr double kFarthestHome = 100e3;

// Great-circle distance on the mean Earth sphere: ample to tell a slip by
// hundreds of kilometres from a home beside the field.
double sphereDistance(double lon1, double lat1, double lon2, double lat2) {
  constexpr double kRadius = 6371008.8;
  constexpr double kRadian = 3.14159265358979323846 / 180.0;
  const double sinLat = std::sin((lat2 - lat1) * kRadian / 2.0);
  const double sinLon = std::sin((lon2 - lon1) * kRadian / 2.0);
  const double h = sinLat * sinLat + std::cos(lat1 * kRadian) * std::cos(lat2 * kRadian) * sinLon * sinLon;
  return 2.0 * kRadius * std::asin(std::sqrt(std::fmin(1.0, h)));
}

std::string degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", value);
  return text;
}

void checkHomeNearRoute(const HomeOption& home, const GeoPosition& first) {
  const double distance = sphereDistance(home.longitude, home.latitude, first.longitude, first.latitude);
  if (distance <= kFarthestHome) return;
  std::string message = "--home " + degrees(home.longitude) + "," + degrees(home.latitude) + " lies " +
                        std::to_string(static_cast<long>(std::lround(distance / 1000.0))) +
                        " km from the route's first point (" + degrees(first.longitude) + ", " +
                        degrees(first.latitude) + "), farther than a home may be (100 km)";
  const bool swapped = std::fabs(home.latitude) <= 90.0 &&
                       sphereDistance(home.latitude, home.longitude, first.longitude, first.latitude) <= kFarthestHome;
  message += swapped ? "; it takes LON,LAT: did you mean --home " + degrees(home.latitude) + "," + degrees(home.longitude) + "?"
                     : "; it takes LON,LAT in WGS 84 degrees";
  throw UsageError(message);
}

}  // namespace

FlightSettings flightSettings(const PlanOptions& options) {
  FlightSettings settings;
  // An explicit --format writes GIS features whatever the extension.
  if (options.format.empty()) settings.missionFormat = missionFormatFor(options.out);
  else settings.missionFormat = aircraftMissionFormatFor(options.out, options.format);  // --format litchi
  if (!settings.missionFormat && (options.takeoff || options.home))
    throw UsageError(std::string(options.takeoff ? "--takeoff" : "--home") +
                     " applies to a mission: name --out FILE.plan, FILE.waypoints or FILE.kmz, or FILE.csv with --format litchi");
  checkWpmlOptions(options, settings.missionFormat);
  settings.spacing = cameraSpacing(options.parameters, !options.dem.empty());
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
    if (!geoRoute.empty()) checkHomeNearRoute(home, geoRoute.front().position);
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

std::string belowHomeWarning(const std::vector<RoutePoint>& route, const Mission& mission) {
  const RoutePoint* lowest = nullptr;
  for (const RoutePoint& point : route)
    if (lowest == nullptr || point.z < lowest->z) lowest = &point;
  if (lowest == nullptr || !(lowest->z < mission.home.altitude)) return "";
  char text[320];
  std::snprintf(text, sizeof text,
                "route point %d flies %.1f m below home (%.1f m above sea level); a route's heights are above sea "
                "level: the ground (the target's heights, --altitude or --dem) plus --param height",
                lowest->index, mission.home.altitude - lowest->z, mission.home.altitude);
  return text;
}

}  // namespace vorel::app
