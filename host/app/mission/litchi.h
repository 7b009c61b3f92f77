#pragma once

#include <string>

#include "mission/aircraftmission.h"

namespace vorel::app {

// The limits of a Litchi mission, from the app's CSV description and the
// waypoint engine of the aircraft it flies.
namespace litchi {
constexpr double kMinAltitude = -200.0;  // m above take-off, altitude(m)
constexpr double kMaxAltitude = 500.0;
constexpr std::size_t kMinWaypoints = 2;
constexpr std::size_t kMaxWaypoints = 99;  // one mission of the aircraft's waypoint engine
constexpr double kMaxSpeed = 15.0;         // m/s, speed(m/s)
constexpr int kActions = 15;               // actiontype1..15 / actionparam1..15
// Waypoint actions by their number in the CSV's actiontypeN (the app's
// documented list, as litchiutilities.com/docs/litchiCsv.php describes the
// file: -1 none, 0 stay for, 1 take photo, 2 start and 3 stop recording,
// 4 rotate aircraft, 5 tilt camera).
constexpr int kActionStayFor = 0;     // actionparam: milliseconds
constexpr int kActionTakePhoto = 1;   // actionparam unused (0)
// The longest stay one action holds, ms: the aircraft's waypoint engine
// takes a stay of 0 to 32767 ms (its mobile SDK's waypoint action "stay",
// a 16-bit parameter).
constexpr long long kMaxStay = 32767;
}  // namespace litchi

// A waypoint mission as the CSV Litchi's mission hub imports (metric
// variant): the header row latitude, longitude, altitude(m), heading(deg),
// curvesize(m), rotationdir, gimbalmode, gimbalpitchangle, 15 pairs
// actiontypeN/actionparamN, altitudemode, speed(m/s), poi_latitude,
// poi_longitude, poi_altitude(m), poi_altitudemode, photo_timeinterval,
// photo_distinterval; then a row per waypoint:
// - altitude above the take-off point (altitudemode 0), or above the ground
//   under the point (altitudemode 1, "above ground": the DEM's ground), to
//   the millimetre;
// - heading along the leg to the next waypoint (the last keeps the one
//   before), 0 to 360 degrees, used when the mission's heading mode is custom;
// - no curve (0), the gimbal interpolated (gimbalmode 2) and pointing
//   straight down (-90), no actions (-1, 0), no point of interest;
// - speed the flight's, photo_distinterval the trigger distance on every
//   waypoint that starts a sensing leg, -1 elsewhere (and no time interval);
// - with hoverCapture (and a trigger distance), instead: a waypoint per photo
//   (mission/photostops.h), whose first two actions are "stay for" the hold
//   in milliseconds and "take photo", and no photo_distinterval anywhere.
// Litchi keeps the global settings (finish action, path mode) out of the
// file; the pilot sets them in the app.
//
// Throws std::invalid_argument with the limit when the route has fewer than
// 2 or more than 99 waypoints (with hoverCapture, its photos counted among
// them before any is made), a hold longer than one stay (32.767 s), a waypoint flies outside -200..500 m above
// take-off (or the ground), a point above the ground has no ground, heights
// are absolute (the app has no such mode), or the speed is outside (0, 15] m/s: Litchi would refuse or clip
// it, and a clipped height is not the planned one. Above the ground, also
// when the take-off's altitude and the first waypoint's ground differ by
// more than the flight's terrainTolerance: the app takes them for one, and
// every waypoint would fly off its height by the difference.
std::string litchiCsv(const AircraftFlight& flight);

}  // namespace vorel::app
