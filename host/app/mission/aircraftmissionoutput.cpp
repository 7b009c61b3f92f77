#include "mission/aircraftmissionoutput.h"

#include <ctime>
#include <stdexcept>

#include "asciicase.h"
#include "heights/geoid.h"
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
  // Each format has two of the three frames; the third is refused before any work.
  if (format == MissionFormat::WpmlKmz && options.frame == MissionFrame::Terrain)
    throw UsageError("a WPML mission flies over the take-off point or absolute: --frame home or amsl, not terrain");
  if (format == MissionFormat::LitchiCsv && options.frame == MissionFrame::AboveSeaLevel)
    throw UsageError("a Litchi mission flies over the take-off point or over the ground: --frame home or terrain, "
                     "not amsl");
}

std::string aircraftFrameName(MissionFormat format, MissionFrame frame) {
  if (format == MissionFormat::LitchiCsv)
    return frame == MissionFrame::Terrain ? "above the ground under each point (Litchi altitudemode 1)"
                                          : "relative to the take-off point (Litchi altitudemode 0)";
  return frame == MissionFrame::AboveSeaLevel ? "WGS 84 ellipsoidal heights (WPML WGS84)"
                                              : "relative to the take-off point (WPML relativeToStartPoint)";
}

AircraftFlight aircraftFlight(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat, const Mission& mission,
                              const PlanOptions& options, const FlightSettings& settings) {
  AircraftFlight flight;
  flight.route.reserve(route.size());
  for (const RoutePoint& point : route) {
    double longitude = point.x;
    double latitude = point.y;
    toLonLat(longitude, latitude);
    flight.route.push_back(GeoRoutePoint{GeoPosition{longitude, latitude, point.z}, point.actionType, point.ground});
  }
  flight.takeoff = mission.home;
  flight.speed = settings.speed;
  flight.triggerDistance = settings.spacing.triggerDistance.value_or(0.0);
  flight.hoverCapture = settings.hoverCapture;
  flight.maxPoints = settings.maxPoints;
  flight.terrainTolerance = settings.terrainTolerance;
  switch (options.frame) {
    case MissionFrame::Home: flight.heightMode = AircraftHeightMode::RelativeToTakeoff; break;
    case MissionFrame::AboveSeaLevel: flight.heightMode = AircraftHeightMode::Absolute; break;
    case MissionFrame::Terrain: flight.heightMode = AircraftHeightMode::AboveGround; break;
  }
  switch (options.end) {
    case MissionEnd::ReturnToLaunch: flight.end = AircraftEndAction::ReturnHome; break;
    case MissionEnd::Land: flight.end = AircraftEndAction::Land; break;
    case MissionEnd::None: flight.end = AircraftEndAction::None; break;
  }
  flight.takeoffClimb = options.takeoff;
  // WGS 84 ellipsoidal heights through PROJ and its EGM96 grid.
  flight.toEllipsoidal = ellipsoidalFromAboveSeaLevel;
  return flight;
}

void writeWpmlMission(const std::string& path, const AircraftFlight& flight, const PlanOptions& options) {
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
