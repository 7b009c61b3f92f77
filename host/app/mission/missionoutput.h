#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "heights/legclearance.h"
#include "mission/camera.h"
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
  MissionFigures figures;
  std::vector<std::string> warnings;
};

// The mission flying `route` (planning-frame points, heights above mean sea
// level; `ground` the DEM under each point, NaN without one, when the
// target's ground, z - height, stands in). Home: --home's position, else the
// first route point's; its altitude --home's ALT, else the DEM under home,
// else the first point's ground. The frame, takeoff (default: the first
// waypoint's height above home), end, vehicle and firmware come from the
// options; the camera's trigger distance from the settings.
//
// Refuses, with std::runtime_error naming the worst route point and by how
// much: a point nearer the ground than "minHeight", and a point below home
// unless --allow-below-home; with UsageError: a home farther than 100 km
// from the route. Warns of a point higher than "maxHeight" above the
// ground, and of a --home altitude more than "terrainTolerance" from the
// DEM under home. With `lowestAlong` (a DEM), the straight legs between the
// waypoints too, and with --home the flight from the take-off to the first
// of them (mission/routeclearance.h): a leg nearer the ground than
// "minHeight" is refused (std::runtime_error naming the leg by the mission
// file's numbers, where, by how much and what to change), except above the
// terrain in a MAVLink mission, where the autopilot follows the ground along
// the legs.
PlannedMission planMission(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat,
                           const GroundAtLonLat& groundAt, const PlanOptions& options,
                           const FlightSettings& settings, const LowestAlongLeg& lowestAlong = {});

// planMission()'s mission without a DEM's ground under home.
Mission missionForRoute(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat, const PlanOptions& options,
                        const FlightSettings& settings);

}  // namespace vorel::app
