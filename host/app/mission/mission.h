#pragma once

#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "options.h"

namespace vorel::app {

// The MAVLink numbers a mission uses, from MAVLink's common message set.
namespace mavlink {
constexpr int kNavWaypoint = 16;          // MAV_CMD_NAV_WAYPOINT
constexpr int kNavReturnToLaunch = 20;    // MAV_CMD_NAV_RETURN_TO_LAUNCH
constexpr int kNavLand = 21;              // MAV_CMD_NAV_LAND
constexpr int kNavTakeoff = 22;           // MAV_CMD_NAV_TAKEOFF
constexpr int kDoLandStart = 189;         // MAV_CMD_DO_LAND_START
constexpr int kDoJump = 177;              // MAV_CMD_DO_JUMP
constexpr int kDoChangeSpeed = 178;       // MAV_CMD_DO_CHANGE_SPEED
constexpr int kDoDigicamControl = 203;    // MAV_CMD_DO_DIGICAM_CONTROL
constexpr int kDoSetCamTriggDist = 206;   // MAV_CMD_DO_SET_CAM_TRIGG_DIST
constexpr int kSpeedTypeAirspeed = 0;     // SPEED_TYPE_AIRSPEED
constexpr int kSpeedTypeGroundSpeed = 1;  // SPEED_TYPE_GROUNDSPEED
constexpr int kFrameGlobal = 0;           // MAV_FRAME_GLOBAL: altitude above mean sea level
constexpr int kFrameMission = 2;          // MAV_FRAME_MISSION: a command, not a position
constexpr int kFrameGlobalRelativeAlt = 3;  // MAV_FRAME_GLOBAL_RELATIVE_ALT: above home
constexpr int kFrameGlobalTerrainAlt = 10;  // MAV_FRAME_GLOBAL_TERRAIN_ALT: above the terrain
constexpr int kAutopilotGeneric = 0;      // MAV_AUTOPILOT_GENERIC
constexpr int kAutopilotArduPilot = 3;    // MAV_AUTOPILOT_ARDUPILOTMEGA
constexpr int kAutopilotPx4 = 12;         // MAV_AUTOPILOT_PX4
constexpr int kTypeGeneric = 0;           // MAV_TYPE_GENERIC
constexpr int kTypeFixedWing = 1;         // MAV_TYPE_FIXED_WING
constexpr int kTypeQuadrotor = 2;         // MAV_TYPE_QUADROTOR
constexpr int kTypeVtolQuadrotor = 20;    // MAV_TYPE_VTOL_QUADROTOR (VTOL_TAILSITTER_QUADROTOR in later MAVLink)
// The mission protocol counts a mission's items in 16 bits (MISSION_COUNT's
// count, MISSION_ITEM_INT's seq), home (seq 0 on ArduPilot) among them.
constexpr double kMostItems = 65535;
// A waypoint's hold (MAV_CMD_NAV_WAYPOINT param1, seconds) as the firmwares
// store it: PX4 keeps a float, ArduPilot whole seconds in 16 bits (its
// mission command's p1, the fraction dropped), so 65535 s is the longest
// hold both fly as written.
constexpr double kLongestHold = 65535;
// A fixed-wing landing glides no steeper than this, degrees: PX4's default
// landing slope (FW_LND_ANG, 5 degrees, of 1 to 15), which its mission check
// holds a landing approach to; ArduPilot flies the slope the approach gives.
constexpr double kDefaultLandingSlope = 5.0;
}  // namespace mavlink

// The glide a plane's landing approach is laid out at, degrees: under the
// firmware's default slope, with room for the wind and the altitude's error.
constexpr double kPlaneGlide = 4.5;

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

// A route point moved to WGS 84, with its action type (1 while sensing) and
// the ground under it, metres above mean sea level (NaN when unknown).
struct GeoRoutePoint {
  GeoPosition position;
  int actionType = 0;
  double ground = std::numeric_limits<double>::quiet_NaN();
};

// What a ground station needs beside the items: where home is, how fast the
// aircraft flies (m/s), which vehicle and firmware fly it, and the one frame
// of its altitudes.
struct Mission {
  GeoPosition home;
  double cruiseSpeed = 10.0;
  double hoverSpeed = 10.0;
  Vehicle vehicle = Vehicle::Generic;
  Firmware firmware = Firmware::Generic;
  MissionFrame frame = MissionFrame::Home;
  std::vector<MissionItem> items;  // home is not an item
};

struct MissionSettings {
  GeoPosition home;                   // altitude above mean sea level
  double homeGround = std::numeric_limits<double>::quiet_NaN();  // the DEM under home, when known
  MissionFrame frame = MissionFrame::Home;
  double takeoffHeight = 0.0;         // metres above home
  MissionEnd end = MissionEnd::ReturnToLaunch;
  Vehicle vehicle = Vehicle::Generic;
  Firmware firmware = Firmware::Generic;
  double triggerDistance = 0.0;       // metres; 0: no camera commands
  // Seconds held at each photo; above 0 (with a trigger distance) every photo
  // gets a waypoint of its own with that hold and a shot, instead of distance
  // triggering.
  double hoverCapture = 0.0;
  // The most waypoints a mission with hoverCapture may have ("maxPoints").
  double maxPoints = 1e7;
  // The most items it may have, home included: the mission protocol's for
  // the MAVLink files; the app-flown formats take the mission's waypoints
  // but no MAVLink item, and have their own limits.
  double maxItems = mavlink::kMostItems;
  // The holds are a MAVLink file's (.plan, .waypoints), bounded as the
  // firmwares store them; the app-flown formats bound their own.
  bool mavlinkHolds = true;
  double speed = 10.0;                // ground speed, m/s
};

// A plane's takeoff climbs at this pitch (param1 of the takeoff), degrees.
constexpr double kPlaneTakeoffPitch = 15.0;

// The MAVLink frame number of a mission frame.
int mavlinkFrame(MissionFrame frame);

// The mission flying `route` in order, every altitude item in the one frame
// of `settings`: a takeoff from home to `takeoffHeight` above it; an air
// speed command (MAV_CMD_DO_CHANGE_SPEED, "speed"); a waypoint for every
// point, yaw unset (NaN: the autopilot's own heading rule); at the first
// point of a sensing run, right after its waypoint, a trigger-distance
// command with the distance and "trigger once now"; at the point closing the
// run, a trigger-distance command with distance 0, and "trigger once now"
// where the run's last photo falls short of that point (runEndPhotos(),
// mission/photostops.h), so that every run's end is in a photo at any front
// overlap (with hoverCapture, instead:
// along each run, from its first point to the one closing it, a waypoint every
// trigger distance and one at its end (mission/photostops.h) holding
// hoverCapture seconds (param1), each followed by
// MAV_CMD_DO_DIGICAM_CONTROL with "shoot" (param5 = 1), which both main
// autopilot firmwares fly in missions; the distances WGS 84 geodesics,
// positions and altitudes interpolated along the legs); then the end: return to
// launch, or a landing on the ground under the last point, or nothing. A
// plane lands at home instead, from an approach it can glide: after the last
// point MAV_CMD_DO_LAND_START (where a return or the pilot's "land" joins the
// landing), a waypoint at the last point's altitude on the geodesic from home
// through the last point, far enough out for a glide of kPlaneGlide degrees
// down to home's ground, then the landing at home. A plane is refused a
// hoverCapture (a fixed wing ignores a waypoint's hold time: its photos
// would be neither still nor where the holds are counted), a landing in the
// terrain frame (the approach's height over unknown ground could not be
// held to the glide) and a landing with the last point not above home's
// ground (std::runtime_error, saying what to change). With
// hoverCapture the photos' waypoints are mission/photostops.h's stops, and a
// route that would need more than `maxPoints` of them, or more than
// `maxItems` items (home included), or, with mavlinkHolds, a hold longer
// than the firmwares store (mavlink::kLongestHold) or, for ArduPilot, not of
// whole seconds, is refused (std::runtime_error) before any
// item is made.
// Altitudes: relative to home (route altitude - home's), above mean sea
// level, or above the terrain (altitude - the ground under the point, which
// must be known). Throws std::invalid_argument for an empty route or a
// terrain frame without the ground.
Mission buildMission(const std::vector<GeoRoutePoint>& route, const MissionSettings& settings);

}  // namespace vorel::app
