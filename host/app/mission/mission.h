#pragma once

#include <array>
#include <optional>
#include <vector>

namespace vorel::app {

// The MAVLink numbers a mission uses, from MAVLink's common message set.
namespace mavlink {
constexpr int kNavWaypoint = 16;          // MAV_CMD_NAV_WAYPOINT
constexpr int kNavReturnToLaunch = 20;    // MAV_CMD_NAV_RETURN_TO_LAUNCH
constexpr int kNavTakeoff = 22;           // MAV_CMD_NAV_TAKEOFF
constexpr int kDoSetCamTriggDist = 206;   // MAV_CMD_DO_SET_CAM_TRIGG_DIST
constexpr int kFrameGlobal = 0;           // MAV_FRAME_GLOBAL: altitude above mean sea level
constexpr int kFrameMission = 2;          // MAV_FRAME_MISSION: a command, not a position
constexpr int kFrameGlobalRelativeAlt = 3;  // MAV_FRAME_GLOBAL_RELATIVE_ALT: above home
constexpr int kAutopilotGeneric = 0;      // MAV_AUTOPILOT_GENERIC
constexpr int kTypeGeneric = 0;           // MAV_TYPE_GENERIC
}  // namespace mavlink

// One MAVLink mission item: param1 to param4, then latitude, longitude and
// altitude (param5 to param7). NaN marks a parameter the command leaves unset.
struct MissionItem {
  int command = 0;
  int frame = 0;
  std::array<double, 7> params{};
  bool autoContinue = true;
};

// WGS 84 degrees; the altitude in metres above mean sea level.
struct GeoPosition {
  double longitude = 0.0;
  double latitude = 0.0;
  double altitude = 0.0;
};

// A route point moved to WGS 84, with its action type (1 while sensing).
struct GeoRoutePoint {
  GeoPosition position;
  int actionType = 0;
};

// What a ground station needs beside the items: where home is and how fast
// the aircraft flies (m/s).
struct Mission {
  GeoPosition home;
  double cruiseSpeed = 10.0;
  double hoverSpeed = 10.0;
  std::vector<MissionItem> items;  // home is not an item
};

struct MissionSettings {
  // The home position, when the pilot gave one; else the ground under the
  // first route point (its altitude less `height`).
  std::optional<GeoPosition> home;
  // The pilot's home altitude is known: altitudes are written relative to it
  // (frame 3). Without it they stay above mean sea level (frame 0), as the
  // route's heights come from the target or a DEM.
  bool homeAltitudeKnown = false;
  double height = 0.0;                   // metres above ground the route flies
  std::optional<double> takeoffAltitude; // metres above home; a takeoff item first
  bool returnToLaunch = false;           // the last target of a series ends with RTL
  double triggerDistance = 0.0;          // metres; 0: no camera commands
  double speed = 10.0;
};

// The mission flying `route` in order: a waypoint for every point; at the
// first point of a sensing run, right after its waypoint, a trigger-distance
// command with the distance and "trigger once now"; at the point closing the
// run, a trigger-distance command with distance 0. Throws std::invalid_argument
// for an empty route.
Mission buildMission(const std::vector<GeoRoutePoint>& route, const MissionSettings& settings);

}  // namespace vorel::app
