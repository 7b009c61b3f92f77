#include "mission/aircraftmissionoutput.h"

#include <ctime>
#include <stdexcept>

#include "asciicase.h"
#include "heights/geoid.h"
#include "mission/litchi.h"
#include "mission/wpml.h"

namespace vorel::app {

bool isAircraftMissionFormat(MissionFormat format) {
  return format == MissionFormat::WpmlKmz || format == MissionFormat::LitchiCsv;
}

std::optional<MissionFormat> aircraftMissionFormatFor(const std::string& out, const std::string& format) {
  if (asciiLower(format) != "litchi") return std::nullopt;
  if (!endsWithIgnoringCase(out, ".csv"))
    throw UsageError("--format litchi writes a Litchi mission CSV: name --out FILE.csv, not '" + out + "'");
  return MissionFormat::LitchiCsv;
}

void checkWpmlOptions(const PlanOptions& options, const std::optional<MissionFormat>& format) {
  if ((options.drone || options.payload) && format != MissionFormat::WpmlKmz)
    throw UsageError(std::string(options.drone ? "--drone" : "--payload") +
                     " applies to a WPML mission: name --out FILE.kmz");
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
  // WGS 84 ellipsoidal heights through PROJ and its EGM96 grid.
  flight.toEllipsoidal = ellipsoidalFromAboveSeaLevel;
  return flight;
}

void writeAircraftMission(const std::string& path, MissionFormat format, const AircraftFlight& flight,
                          const PlanOptions& options) {
  if (format == MissionFormat::LitchiCsv) {
    writeTextFile(path, litchiCsv(flight));
    return;
  }
  if (format != MissionFormat::WpmlKmz) throw std::invalid_argument("not a mission format of app-flown aircraft");
  WpmlSettings settings;
  settings.created = std::time(nullptr);
  if (options.drone) {
    settings.aircraft.droneEnumValue = options.drone->type;
    settings.aircraft.droneSubEnumValue = options.drone->subType;
  }
  if (options.payload) {
    settings.aircraft.payloadEnumValue = options.payload->type;
    settings.aircraft.payloadSubEnumValue = options.payload->subType;
    settings.aircraft.payloadPositionIndex = options.payload->position;
  }
  writeWpmlKmz(path, flight, settings);
}

}  // namespace vorel::app
