#include "mission/missionoutput.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "mission/aircraftmissionoutput.h"
#include "parameters.h"

namespace vorel::app {
namespace {

bool hasParameter(const PlanOptions& options, const char* key) {
  for (const auto& parameter : options.parameters)
    if (parameter.first == key) return true;
  return false;
}

// A known real parameter's last value on the command line, or `fallback`.
double realParameter(const PlanOptions& options, const char* key, double fallback) {
  return lastParameterNumber(options.parameters, key).value_or(fallback);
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

std::string metres(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f m", value);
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

const char* frameWords(MissionFrame frame) {
  switch (frame) {
    case MissionFrame::Home:
      return "relative to home (frame 3)";
    case MissionFrame::AboveSeaLevel:
      return "above mean sea level (frame 0)";
    case MissionFrame::Terrain:
      return "above the terrain (frame 10)";
  }
  return "";
}

struct Home {
  GeoPosition position;
  double ground;  // the DEM under home, NaN without one
  std::string source;
};

Home homeOf(const std::vector<GeoRoutePoint>& route, const GroundAtLonLat& groundAt, const PlanOptions& options,
            const FlightSettings& settings, std::vector<std::string>& warnings) {
  const GeoRoutePoint& first = route.front();
  Home home{first.position, std::numeric_limits<double>::quiet_NaN(), ""};
  if (options.home) {
    checkHomeNearRoute(*options.home, first.position);
    home.position.longitude = options.home->longitude;
    home.position.latitude = options.home->latitude;
  }
  if (groundAt) home.ground = groundAt(home.position.longitude, home.position.latitude);
  const char* where = options.home ? "--home" : "the first route point";
  if (options.home && options.home->altitude) {
    home.position.altitude = *options.home->altitude;
    home.source = "--home";
    if (std::isfinite(home.ground) && std::fabs(home.position.altitude - home.ground) > settings.terrainTolerance)
      warnings.push_back("--home's altitude, " + metres(home.position.altitude) +
                         " above sea level, is " + metres(std::fabs(home.position.altitude - home.ground)) +
                         (home.position.altitude > home.ground ? " above" : " below") + " the DEM's ground under home (" +
                         metres(home.ground) + "), more than terrainTolerance (" + metres(settings.terrainTolerance) +
                         "): check the altitude and its datum (metres above mean sea level)");
  } else if (std::isfinite(home.ground)) {
    home.position.altitude = home.ground;
    home.source = std::string(where) + ", on the DEM's ground";
  } else {
    home.position.altitude = first.ground;
    home.source = options.home ? "--home, at the first route point's ground" : "the first route point's position and ground";
  }
  return home;
}

std::string routePoint(std::size_t index, const GeoPosition& position) {
  return "route point " + std::to_string(index) + " (" + degrees(position.longitude) + ", " +
         degrees(position.latitude) + ")";
}

}  // namespace

FlightSettings flightSettings(const PlanOptions& options) {
  FlightSettings settings;
  // An explicit --format writes GIS features whatever the extension.
  if (options.format.empty()) settings.missionFormat = missionFormatFor(options.out);
  else settings.missionFormat = aircraftMissionFormatFor(options.out, options.format);  // --format litchi
  if (!settings.missionFormat && (options.takeoff || options.home || options.missionOptionGiven))
    throw UsageError(std::string(options.takeoff ? "--takeoff" : options.home ? "--home" : "a mission option") +
                     " applies to a mission: name --out FILE.plan, FILE.waypoints or FILE.kmz, or FILE.csv with --format litchi");
  checkWpmlOptions(options, settings.missionFormat);
  settings.spacing = cameraSpacing(options.parameters, !options.dem.empty());
  settings.lineSpacingFromCamera = settings.spacing.lineSpacing && !hasParameter(options, "lineSpacing");
  settings.speed = flightSpeed(options.parameters);
  settings.height = flightHeight(options.parameters);
  settings.minHeight = realParameter(options, "minHeight", settings.minHeight);
  settings.maxHeight = realParameter(options, "maxHeight", settings.maxHeight);
  settings.terrainTolerance = realParameter(options, "terrainTolerance", settings.terrainTolerance);
  settings.hoverCapture = hoverSeconds(options.parameters);
  // A hold is taken at each photo: without photos there is nowhere to hold.
  if (settings.hoverCapture > 0.0 && !(settings.spacing.triggerDistance && *settings.spacing.triggerDistance > 0.0))
    throw UsageError("--param hoverCapture=" + degrees(settings.hoverCapture) +
                     " holds at each photo, but the flight takes none: give a camera with --camera NAME (or "
                     "--param sensorWidth, focalLength, imageWidth, imageHeight) and --param frontOverlap, or --param "
                     "triggerDistance=METRES");
  settings.maxPoints = realParameter(options, "maxPoints", settings.maxPoints);
  if (settings.missionFormat) {
    if (!hasParameter(options, "height"))
      throw UsageError("a mission needs its flying height: give --param height=METRES, metres above the ground (at "
                       "least minHeight, " + metres(settings.minHeight) + ")");
    if (settings.height < settings.minHeight)
      throw UsageError("--param height=" + degrees(settings.height) + " is below minHeight (" +
                       metres(settings.minHeight) + "): a mission flies at least that high above the ground");
  }
  return settings;
}

PlannedMission planMission(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat,
                           const GroundAtLonLat& groundAt, const PlanOptions& options,
                           const FlightSettings& settings) {
  if (route.empty()) throw std::invalid_argument("the route has no point to fly");
  std::vector<GeoRoutePoint> geoRoute;
  geoRoute.reserve(route.size());
  const bool demGround = std::isfinite(route.front().ground);
  for (const RoutePoint& point : route) {
    double longitude = point.x;
    double latitude = point.y;
    toLonLat(longitude, latitude);
    // Without a DEM the route flies the target's ground + height.
    const double ground = std::isfinite(point.ground) ? point.ground : point.z - settings.height;
    geoRoute.push_back(GeoRoutePoint{GeoPosition{longitude, latitude, point.z}, point.actionType, ground});
  }
  PlannedMission planned;
  const Home home = homeOf(geoRoute, groundAt, options, settings, planned.warnings);

  // The figures, and the worst points for the refusals.
  std::size_t lowest = 0;     // nearest the ground
  std::size_t highest = 0;    // farthest above it
  std::size_t belowHome = 0;  // lowest altitude
  for (std::size_t i = 1; i < geoRoute.size(); ++i) {
    const auto clearance = [&geoRoute](std::size_t k) { return geoRoute[k].position.altitude - geoRoute[k].ground; };
    if (clearance(i) < clearance(lowest)) lowest = i;
    if (clearance(i) > clearance(highest)) highest = i;
    if (geoRoute[i].position.altitude < geoRoute[belowHome].position.altitude) belowHome = i;
  }
  const auto clearance = [&geoRoute](std::size_t k) { return geoRoute[k].position.altitude - geoRoute[k].ground; };
  const GeoRoutePoint& low = geoRoute[lowest];
  if (clearance(lowest) < settings.minHeight)
    throw std::runtime_error(routePoint(lowest, low.position) + " would fly " + metres(clearance(lowest)) +
                             " above the ground (" + metres(low.ground) + " above sea level" +
                             (demGround ? ", the DEM's" : "") + "), " +
                             metres(settings.minHeight - clearance(lowest)) + " under minHeight (" +
                             metres(settings.minHeight) + "): raise --param height or lower terrainTolerance");
  const double lowestAboveHome = geoRoute[belowHome].position.altitude - home.position.altitude;
  if (lowestAboveHome < 0.0 && !options.allowBelowHome)
    throw std::runtime_error(
        routePoint(belowHome, geoRoute[belowHome].position) + " would fly " + metres(-lowestAboveHome) +
        " below home (home at " + metres(home.position.altitude) + " above sea level, from " + home.source +
        "; the point at " + metres(geoRoute[belowHome].position.altitude) +
        "): check --home's altitude (metres above mean sea level) and the target's ground (--ground, the target's "
        "heights or --dem), or give --allow-below-home for a field below the take-off place");
  for (const GeoRoutePoint& point : geoRoute)
    if (point.position.altitude - home.position.altitude > kHighestMissionHeight ||
        point.position.altitude - point.ground > kHighestMissionHeight)
      throw std::runtime_error("the route flies more than 10000 m above home or the ground, higher than any survey "
                               "flight reaches: check the target's heights and --param height");
  if (clearance(highest) > settings.maxHeight)
    planned.warnings.push_back(routePoint(highest, geoRoute[highest].position) + " flies " +
                               metres(clearance(highest)) + " above the ground, above maxHeight (" +
                               metres(settings.maxHeight) +
                               ", the common regulatory ceiling): check what the rules allow where you fly");

  MissionSettings mission;
  mission.home = home.position;
  mission.homeGround = home.ground;
  mission.frame = options.frame;
  const double firstAboveHome = geoRoute.front().position.altitude - home.position.altitude;
  mission.takeoffHeight = options.takeoff.value_or(std::max(firstAboveHome, defaultTakeoffFloor(options, settings)));
  if (!(mission.takeoffHeight > 0.0))
    throw std::runtime_error("the take-off would climb " + metres(mission.takeoffHeight) +
                             " above home, no take-off at all: give --param height (and minHeight) above 0, or "
                             "--takeoff METRES");
  mission.end = options.end;
  mission.vehicle = options.vehicle;
  mission.firmware = options.firmware;
  mission.triggerDistance = settings.spacing.triggerDistance.value_or(0.0);
  mission.hoverCapture = settings.hoverCapture;
  mission.maxPoints = settings.maxPoints;
  if (settings.missionFormat && isAircraftMissionFormat(*settings.missionFormat)) {
    mission.maxItems = std::numeric_limits<double>::infinity();
    mission.mavlinkHolds = false;
  }
  mission.speed = settings.speed;
  planned.mission = buildMission(geoRoute, mission);
  if (settings.missionFormat && isAircraftMissionFormat(*settings.missionFormat)) {
    planned.aircraft = aircraftFlight(route, toLonLat, planned.mission, options, settings);
    // The take-off climb as the summary gives it (--takeoff, else the default).
    planned.aircraft->takeoffClimb = mission.takeoffHeight;
  }

  MissionFigures& figures = planned.figures;
  figures.frame = frameWords(options.frame);
  figures.homeLongitude = home.position.longitude;
  figures.homeLatitude = home.position.latitude;
  figures.homeAltitude = home.position.altitude;
  figures.homeSource = home.source;
  figures.takeoffHeight = mission.takeoffHeight;
  figures.lowestAboveGround = clearance(lowest);
  figures.highestAboveGround = clearance(highest);
  figures.lowestAboveHome = lowestAboveHome;
  double highestAltitude = geoRoute.front().position.altitude;
  for (const GeoRoutePoint& point : geoRoute) highestAltitude = std::max(highestAltitude, point.position.altitude);
  figures.highestAboveHome = highestAltitude - home.position.altitude;
  figures.groundSource = demGround ? "the DEM" : "the target's ground";
  return planned;
}

Mission missionForRoute(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat, const PlanOptions& options,
                        const FlightSettings& settings) {
  return planMission(route, toLonLat, GroundAtLonLat(), options, settings).mission;
}

double defaultTakeoffFloor(const PlanOptions& options, const FlightSettings& settings) {
  return options.dem.empty() ? settings.height : settings.minHeight;
}

}  // namespace vorel::app
