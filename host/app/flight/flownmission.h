#pragma once

// The mission as the aircraft flies it, from home on the ground to where it
// comes to rest: the take-off climb, the legs out, every waypoint leg, the
// holds, and the end as the format's aircraft flies it (a return to launch,
// a landing, a straight flight home). It is derived from exactly what a
// mission file carries (a MAVLink `Mission`, or an `AircraftFlight` for
// WPML and Litchi), so a plan run and a file read back give the same model,
// and every safety check (zones, clearance over a DEM, the flight budget)
// runs on it rather than on the laid-out route alone.

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "heights/legclearance.h"
#include "mission/aircraftmission.h"
#include "mission/mission.h"
#include "mission/missionwriter.h"

namespace vorel::app {

enum class FlownLegKind {
  TakeoffClimb,  // straight up from the ground at home
  Approach,      // from the top of the take-off climb to the first waypoint
  Waypoint,      // from one waypoint to the next, as the file lists them
  Hold,          // at one place for `holdSeconds` (start == end)
  ReturnClimb,   // straight up before the return, to the return height
  Return,        // straight home (over home) at the return height
  Descent,       // straight down onto the ground (at home after a return)
  LandingLeg,    // a landing's flight to the place it lands, at the height it has
};

// One leg: where it starts and ends (WGS 84 degrees, metres above mean sea
// level), the ground under both ends where a DEM is known (NaN otherwise),
// the speed it is flown at over the ground (m/s; vertical legs at the climb
// and descent rates instead), and a name in the file's own numbering for
// messages ("the leg from waypoint 21 to waypoint 22", "the return to
// launch (item 40)").
struct FlownLeg {
  FlownLegKind kind = FlownLegKind::Waypoint;
  GeoPosition start;
  GeoPosition end;
  double groundAtStart = std::numeric_limits<double>::quiet_NaN();
  double groundAtEnd = std::numeric_limits<double>::quiet_NaN();
  double speed = 10.0;
  double holdSeconds = 0.0;  // Hold legs only
  bool sensing = false;      // the camera triggers by distance along it
  double triggerDistance = 0.0;  // every so many metres (MAVLink's own), 0: as the run's reader says
  std::size_t photos = 0;    // photos taken at its end (a shot after a hold)
  bool startsAtRest = false;  // the aircraft starts it from rest (after a climb, a hold, a stop)
  bool stopsAtEnd = false;    // the aircraft comes to rest at its end (a hold, a WPML waypoint, home)
  // Above the terrain (MAVLink frame 10) the autopilot holds its height over
  // its own terrain data along the leg: only the ends' clearance is ours.
  bool followsTerrain = false;
  std::string name;
};

struct FlownMission {
  MissionFormat format = MissionFormat::Plan;
  GeoPosition home;  // the take-off place, on its ground (altitude above mean sea level)
  std::vector<FlownLeg> legs;
  // True when the aircraft ends on the ground at home (a return to launch, a
  // goHome, a landing over home); false for a landing elsewhere or a mission
  // that ends hovering at its last waypoint.
  bool endsAtHome = false;
  bool endsOnGround = false;
};

// What a file does not say and the model needs.
struct FlownSettings {
  // The ground at a WGS 84 longitude, latitude (metres above mean sea
  // level); empty without a DEM. Needed for MAVLink frame 10 items.
  std::function<double(double longitude, double latitude)> groundAt;
  // MAVLink: the height above home a return to launch climbs to first when
  // it is lower (the autopilot's own RTL altitude); none: it returns at the
  // altitude it has, the lower and so the safer assumption for clearance.
  std::optional<double> returnAltitude;
};

// The model of a MAVLink mission (.plan, .waypoints), read item by item:
// NAV_TAKEOFF climbs straight up over home; NAV_WAYPOINT (and
// NAV_SPLINE_WAYPOINT, NAV_LOITER_TIME) flies straight to its position
// (latitude and longitude 0: where it is), param1 a hold there (the
// loiter's turns count as a hold too); DO_CHANGE_SPEED sets the speed
// (param2 above 0) of speed type 0 (air speed, as this program writes it)
// or 1 (ground speed), either the air speed the wind model flies, and
// leaves it for a climb or descent speed (2, 3); DO_SET_CAM_TRIGG_DIST turns distance triggering
// on (param1 above 0) or off, and with param3 = 1 is a photo whatever
// param1 (a run's first and, turning it off, its end photo);
// DO_DIGICAM_CONTROL with param5 = 1 is a photo; NAV_RETURN_TO_LAUNCH flies straight over home at the altitude it
// has (raised to `returnAltitude` when set) and descends; NAV_LAND flies to
// its position (0, 0: where it is) and descends onto its altitude (a plane
// glides there straight from where it is, a Descent leg). Items
// after a return or a landing are never flown. DO_JUMP (param1 the item
// number, param2 the repeats, -1 forever) is followed as the autopilots do,
// each jump counting its own repeats over the flight; a loop that never ends
// and a mission of more than a million items flown are refused. Altitudes by each item's
// frame (0 above sea level, 3 above home, 10 above the terrain, which needs
// `groundAt`). Waypoints are named by item number from 1, as the .plan's
// doJumpId and the .waypoints' lines count them. Throws
// std::invalid_argument for a frame it cannot place and a terrain item
// without ground.
FlownMission flownFromMission(const Mission& mission, MissionFormat format, const FlownSettings& settings = {});

// The model of an app-flown mission (WPML KMZ, Litchi CSV) as the writers
// write it: with hoverCapture and a trigger distance the waypoints are the
// photo stops (mission/photostops.h) holding hoverCapture seconds each;
// without, a photo on arriving at each run's end its last photo by distance
// falls short of (runEndPhotos()).
// WPML ("safely"): a climb over the take-off point to the take-off security
// height (takeoffClimb, else 20 m), or to the first waypoint's altitude if
// higher, a level flight to over the first waypoint, and on down (or up)
// to it; every waypoint a stop; goHome climbs to the return height
// (wpmlReturnHeight(), mission/aircraftmission.h) when lower, flies straight home and descends;
// autoLand descends where it is. Litchi: a climb over the take-off point to
// takeoffClimb (else the first row's height above it) and a straight
// flight to row 1; its finish action (set in the app) taken as `end`:
// straight home at the altitude it has and down, or down where it is.
// Waypoints are named by the file's numbers: WPML's index from 0, Litchi's
// rows from 1 (or by the flight's pointNames, one per route point).
FlownMission flownFromAircraftFlight(const AircraftFlight& flight, MissionFormat format,
                                     const FlownSettings& settings = {});

// --- what the model flies ---

// The wind the aircraft flies in: its speed (m/s) and the direction it
// blows from (degrees clockwise from true north, as weather reports give it).
struct Wind {
  double speed = 0.0;
  double from = 0.0;
  bool calm() const { return !(speed > 0.0); }
};

// "wind 8 m/s from 270°".
std::string windText(const Wind& wind);

// The wind on a track flown at an air speed: the aircraft heads into the
// crosswind enough to hold its track, so its ground speed solves the wind
// triangle, airSpeed² = (groundSpeed + headwind)² + crosswind². headwind is
// the wind's component against the track (negative: a tailwind), crosswind
// the component across it. Not flyable when the crosswind is the air speed
// or more, or the headwind leaves no ground speed.
struct TrackWind {
  double groundSpeed = 0.0;
  double headwind = 0.0;
  double crosswind = 0.0;
  bool flyable = true;
};
TrackWind windOnTrack(double airSpeed, double trackDegrees, const Wind& wind);

// The ground speed on `leg` (named as messages name it); throws
// std::runtime_error naming the leg and the wind when it cannot be flown.
double groundSpeedOn(const std::string& leg, double airSpeed, double trackDegrees, const Wind& wind);

// How the aircraft moves where the file does not say.
struct FlyingRates {
  double climbRate = 2.5;    // m/s up
  double descentRate = 1.5;  // m/s down
  // Horizontal acceleration and braking, m/s²: a stop costs
  // speed/acceleration seconds beyond flying through (braking from the speed
  // and regaining it, each taking twice as long as covering the same ground
  // at speed would). 2.5 m/s² is the lower of the two main autopilots' default waypoint
  // accelerations (ArduPilot's WPNAV_ACCEL 250 cm/s², PX4's MPC_ACC_HOR 3 m/s²).
  double acceleration = 2.5;
  // Calm by default: each leg's speed is then its ground speed; in a wind,
  // its air speed.
  Wind wind;
};

struct FlownCost {
  double time = 0.0;      // seconds
  double distance = 0.0;  // metres, climbs and descents included
};

// One leg: its horizontal length on the WGS 84 geodesic (GeographicLib),
// its 3-D length, and its time, the longer of the horizontal and the
// vertical at the rates, plus its hold. The horizontal is flown at its
// ground speed (its speed, or in a wind the ground speed its track, the
// geodesic's bearing halfway along, gives that air speed), less the speeding up from rest at its start and the braking to
// rest at its end at the acceleration (each costing speed / (2 *
// acceleration) over flying through, or on a leg too short to reach the
// speed, the time to cover it accelerating and braking). Throws
// std::runtime_error for a leg the wind does not let the aircraft fly.
FlownCost legCost(const FlownLeg& leg, const FlyingRates& rates);
FlownCost missionCost(const FlownMission& mission, const FlyingRates& rates);

// The bearing of the geodesic from `from` to `to` halfway along (degrees
// clockwise from true north): the track a leg between them flies.
double trackBetween(const GeoPosition& from, const GeoPosition& to);

// The wind on a horizontal leg's track (its bearing halfway along); a calm
// TrackWind for a vertical leg or a hold, which the wind leaves alone.
TrackWind legWind(const FlownLeg& leg, const Wind& wind);

// What the wind does to a mission: its cost in the wind and in calm air,
// and the leg flown against the strongest headwind (none when no leg has
// one). Throws as legCost does.
struct MissionWind {
  FlownCost windy;
  FlownCost calm;
  std::optional<std::size_t> strongestHeadwind;  // index into legs
  double headwind = 0.0;                         // m/s, on that leg
};
MissionWind missionWind(const FlownMission& mission, const FlyingRates& rates);

// The least clearance of the flight over a DEM, and where.
struct FlownClearance {
  std::size_t leg = 0;   // index into legs
  GeoPosition position;  // its altitude the flight's
  double ground = 0.0;   // the DEM's, above mean sea level
  double clearance = 0.0;
};

// The lowest point above the DEM of the airborne legs: every leg but the
// take-off climb, the descent and a landing's last metres, which meet the
// ground by design. A leg that follows the terrain counts at its ends only.
// Empty without a DEM. Throws what `lowestAlong` throws (a leg off the DEM).
std::optional<FlownClearance> leastClearance(const FlownMission& mission, const LowestAlongLeg& lowestAlong);

// The same, for the legs `counts` picks out.
std::optional<FlownClearance> leastClearance(const FlownMission& mission, const LowestAlongLeg& lowestAlong,
                                             const std::function<bool(const FlownLeg&)>& counts);

// Where a straight leg meets a zone: its name and the length of the leg
// inside (metres, 0 for a vertical leg in a zone). Empty when clear.
struct ZoneEntry {
  std::string zone;
  double inside = 0.0;
};
using ZoneOfLeg = std::function<std::optional<ZoneEntry>(const GeoPosition& from, const GeoPosition& to)>;

struct FlownZoneLeg {
  std::size_t leg = 0;
  ZoneEntry entry;
};

// Every leg that enters a zone, the take-off climb and the descent included.
std::vector<FlownZoneLeg> zoneLegs(const FlownMission& mission, const ZoneOfLeg& zoneOf);

// A flight budget: a time and a distance, each with the reserve kept back.
struct FlownBudget {
  std::optional<double> maxTime;      // seconds
  std::optional<double> maxDistance;  // metres
  double reservePercent = 20.0;
};

struct BudgetVerdict {
  bool fits = true;
  FlownCost cost;
  double usableTime = std::numeric_limits<double>::infinity();
  double usableDistance = std::numeric_limits<double>::infinity();
  std::string reason;  // why it does not fit, empty when it does
};
BudgetVerdict budgetVerdict(const FlownMission& mission, const FlyingRates& rates, const FlownBudget& budget);

}  // namespace vorel::app
