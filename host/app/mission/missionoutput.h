#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "heights/legclearance.h"
#include "mission/camera.h"
#include "mission/aircraftmission.h"
#include "mission/flightsummary.h"
#include "mission/mission.h"
#include "mission/missionwriter.h"
#include "options.h"
#include "output/routetable.h"

namespace vorel::app {

// What a plan run takes from the command line for flying: the spacing from
// the camera, the speed and height, the limits a mission keeps to, and the
// mission file asked for.
struct FlightSettings {
  CameraSpacing spacing;
  bool lineSpacingFromCamera = false;  // to be handed to the planners
  double speed = 10.0;                 // "speed", m/s
  double height = 0.0;                 // "height", metres above ground
  double minHeight = 2.0;              // "minHeight", metres above ground
  double maxHeight = 120.0;            // "maxHeight", metres above ground
  double terrainTolerance = 10.0;      // "terrainTolerance", metres
  double hoverCapture = 0.0;           // "hoverCapture", seconds held at each photo
  double maxPoints = 1e7;              // "maxPoints": with hoverCapture, the most waypoints of a mission
  std::optional<MissionFormat> missionFormat;  // --out names a mission file
};

// Reads the flying figures of `options`. Throws UsageError for impossible
// figures; for the mission options (--takeoff, --home, --frame, --end,
// --vehicle, --firmware, --allow-below-home) without a mission file to
// apply to; and, for a mission, naming "height" when it is not given or is
// below "minHeight".
FlightSettings flightSettings(const PlanOptions& options);

// Moves a planning-frame x, y to WGS 84 longitude, latitude in place.
using ToLonLat = std::function<void(double& x, double& y)>;
// The DEM's ground at a WGS 84 longitude, latitude, metres above mean sea
// level; empty without a DEM.
using GroundAtLonLat = std::function<double(double longitude, double latitude)>;

// A mission ready to write, with the figures the pilot's summary shows and
// the warnings to give.
struct PlannedMission {
  Mission mission;
  std::optional<AircraftFlight> aircraft;  // for the WPML and Litchi writers
  MissionFigures figures;
  std::vector<std::string> warnings;
};

// The least a take-off climbs above home when --takeoff does not say:
// "height" where no DEM shows the way out, "minHeight" over a DEM (whose
// check of the legs out tells whether that clears the ground).
double defaultTakeoffFloor(const PlanOptions& options, const FlightSettings& settings);

// The mission flying `route` (planning-frame points, heights above mean sea
// level; `ground` the DEM under each point, NaN without one, when the
// target's ground, z - height, stands in). Home: --home's position, else the
// first route point's; its altitude --home's ALT, else the DEM under home,
// else the first point's ground. The frame, takeoff (default: the first
// waypoint's height above home, at least defaultTakeoffFloor()), end,
// vehicle and firmware come from the options; the camera's trigger distance
// from the settings. For the app-flown formats, the flight the WPML and
// Litchi writers take too, its take-off climb the mission's.
//
// Refuses, with std::runtime_error naming the worst route point and by how
// much: a point nearer the ground than "minHeight", a point below home
// unless --allow-below-home, and a take-off to no height above home; with
// UsageError: a home farther than 100 km from the route. Warns of a point
// higher than "maxHeight" above the ground, and of a --home altitude more
// than "terrainTolerance" from the DEM under home. The legs between the
// points are checked on the mission as flown (flight/flightchecks.h).
PlannedMission planMission(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat,
                           const GroundAtLonLat& groundAt, const PlanOptions& options,
                           const FlightSettings& settings);

// planMission()'s mission without a DEM's ground under home.
Mission missionForRoute(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat, const PlanOptions& options,
                        const FlightSettings& settings);

}  // namespace vorel::app
