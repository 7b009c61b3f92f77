#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mission/camera.h"
#include "mission/mission.h"
#include "mission/missionwriter.h"
#include "options.h"
#include "output/routetable.h"

namespace vorel::app {

// What a plan run takes from the command line for flying: the spacing from
// the camera, the speed and height, and the mission file asked for.
struct FlightSettings {
  CameraSpacing spacing;
  bool lineSpacingFromCamera = false;  // to be handed to the planners
  double speed = 10.0;                 // "speed", m/s
  double height = 0.0;                 // "height", metres above ground
  std::optional<MissionFormat> missionFormat;  // --out names a mission file
};

// Reads the flying figures of `options`. Throws UsageError for impossible
// figures, and for --takeoff or --home without a mission file to apply to.
FlightSettings flightSettings(const PlanOptions& options);

// Moves a planning-frame x, y to WGS 84 longitude, latitude in place.
using ToLonLat = std::function<void(double& x, double& y)>;

// The mission flying `route` (planning-frame points, heights above mean sea
// level): home from --home, takeoff from --takeoff, return to launch after
// the last target of a series, camera triggering at the trigger distance.
Mission missionForRoute(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat,
                        const PlanOptions& options, const FlightSettings& settings);

// A warning for the pilot when some route point flies below home (the route's
// heights taken as the ground's, or a home altitude from another datum), else
// empty: the autopilot would fly it under the height it took off from.
std::string belowHomeWarning(const std::vector<RoutePoint>& route, const Mission& mission);

}  // namespace vorel::app
