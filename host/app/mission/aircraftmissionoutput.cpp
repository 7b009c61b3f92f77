#include "mission/aircraftmissionoutput.h"

#include <ctime>
#include <memory>
#include <stdexcept>

#include <ogr_spatialref.h>

#include "asciicase.h"
#include "mission/litchi.h"
#include "mission/wpml.h"

namespace vorel::app {
namespace {

// Heights above mean sea level (EGM96) as WGS 84 ellipsoidal heights through
// PROJ and its EGM96 grid; one transformation per thread.
double ellipsoidalHeight(double longitude, double latitude, double aboveSeaLevel) {
  struct Transformation {
    Transformation() {
      OGRSpatialReference aboveSeaLevel;
      OGRSpatialReference ellipsoidal;
      if (aboveSeaLevel.SetFromUserInput("EPSG:4326+5773") != OGRERR_NONE || ellipsoidal.importFromEPSG(4979) != OGRERR_NONE)
        throw std::runtime_error("PROJ knows no EGM96 heights (EPSG:4326+5773) or WGS 84 3-D (EPSG:4979)");
      aboveSeaLevel.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      ellipsoidal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      OGRCoordinateTransformationOptions options;
      options.SetBallparkAllowed(false);
      transform.reset(OGRCreateCoordinateTransformation(&aboveSeaLevel, &ellipsoidal, options));
      if (!transform)
        throw std::runtime_error("no transformation from EGM96 heights to WGS 84 ellipsoidal heights: is PROJ's "
                                 "egm96_15.gtx grid (Debian's proj-data) installed?");
    }
    std::unique_ptr<OGRCoordinateTransformation> transform;
  };
  thread_local Transformation transformation;
  double x = longitude, y = latitude, z = aboveSeaLevel;
  if (!transformation.transform->Transform(1, &x, &y, &z))
    throw std::runtime_error("the EGM96 geoid does not transform at " + std::to_string(longitude) + ", " +
                             std::to_string(latitude));
  return z;
}

}  // namespace

bool isAircraftMissionFormat(MissionFormat format) {
  return format == MissionFormat::WpmlKmz || format == MissionFormat::LitchiCsv;
}

std::optional<MissionFormat> aircraftMissionFormatFor(const std::string& out, const std::string& format) {
  if (asciiLower(format) != "litchi") return std::nullopt;
  if (!endsWithIgnoringCase(out, ".csv"))
    throw UsageError("--format litchi writes a Litchi mission CSV: name --out FILE.csv, not '" + out + "'");
  return MissionFormat::LitchiCsv;
}

AircraftFlight aircraftFlight(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat, const Mission& mission,
                              const PlanOptions& options, const FlightSettings& settings) {
  AircraftFlight flight;
  flight.route.reserve(route.size());
  for (const RoutePoint& point : route) {
    double longitude = point.x;
    double latitude = point.y;
    toLonLat(longitude, latitude);
    flight.route.push_back(GeoRoutePoint{GeoPosition{longitude, latitude, point.z}, point.actionType});
  }
  flight.takeoff = mission.home;
  flight.speed = settings.speed;
  flight.triggerDistance = settings.spacing.triggerDistance.value_or(0.0);
  flight.end = options.isLastOne ? AircraftEndAction::ReturnHome : AircraftEndAction::None;
  flight.takeoffClimb = options.takeoff;
  flight.toEllipsoidal = ellipsoidalHeight;
  return flight;
}

void writeAircraftMission(const std::string& path, MissionFormat format, const AircraftFlight& flight) {
  if (format == MissionFormat::LitchiCsv) {
    writeTextFile(path, litchiCsv(flight));
    return;
  }
  if (format != MissionFormat::WpmlKmz) throw std::invalid_argument("not a mission format of app-flown aircraft");
  WpmlSettings settings;
  settings.created = std::time(nullptr);
  writeWpmlKmz(path, flight, settings);
}

}  // namespace vorel::app
