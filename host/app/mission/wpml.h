#pragma once

#include <ctime>
#include <string>

#include "mission/aircraftmission.h"

namespace vorel::app {

// The aircraft and camera a WPML mission declares (the reference's
// droneInfo and payloadInfo enumerations). The defaults are the enterprise
// Mavic 3 (drone 77, sub type 0: M3E) and its wide camera (payload 66),
// mounted at position 0.
struct WpmlAircraft {
  int droneEnumValue = 77;
  int droneSubEnumValue = 0;
  int payloadEnumValue = 66;
  int payloadSubEnumValue = 0;
  int payloadPositionIndex = 0;
};

// What a WPML mission needs beside the flight.
struct WpmlSettings {
  WpmlAircraft aircraft;
  std::time_t created = 0;  // the template's createTime and updateTime, and the ZIP entries' dates
};

// The reference's limits, checked before anything is written.
namespace wpml {
constexpr double kMinTakeoffSecurityHeight = 1.2;  // m, takeOffSecurityHeight
constexpr double kMaxTakeoffSecurityHeight = 1500.0;
constexpr double kDefaultTakeoffSecurityHeight = 20.0;
// m/s, autoFlightSpeed and waypointSpeed: the reference's range, 1 to 15.
constexpr double kMinSpeed = 1.0;
constexpr double kMaxSpeed = 15.0;
// The reference numbers waypoints (index) and action groups (actionGroupId)
// 0 to 65535.
constexpr double kMaxIndex = 65535.0;
// Seconds of one hover (hoverTime). The reference bounds it only below (above
// 0); no aircraft that flies WPML stays up longer than 55 minutes (its maker's
// published flight time for the longest-flying of them, without payload), so a
// longer hold cannot end in the air: beyond it the figure is a slip.
constexpr double kMaxHover = 55.0 * 60.0;
constexpr const char* kNamespace = "http://www.dji.com/wpmz/1.0.2";
constexpr const char* kKmlNamespace = "http://www.opengis.net/kml/2.2";
}  // namespace wpml

// A waypoint mission in the WPML format the enterprise pilot app and the
// cloud API load: the two documents of its KMZ. `wpmz/waylines.wpml` is what
// the aircraft executes: missionConfig (fly to the wayline safely, the finish
// action from the end action, on RC signal lost go home, the take-off
// security height, transitional speed, RTH height, aircraft and camera), one
// Folder for the flight with its execute height mode and speed, a Placemark
// per waypoint (index from 0, executeHeight, speed, heading along the
// wayline, stop at each point), the camera pointed straight down at the
// first waypoint, and per sensing leg an action group from its first to its
// last waypoint that takes a photo every trigger distance (with hoverCapture,
// instead, a waypoint per photo, mission/photostops.h, each with a group that
// hovers hoverCapture seconds and then takes the photo; the duration counts
// the holds). `wpmz/template.kml`
// carries the same waypoints as an editable waypoint template, with both
// heights of each point (height in its height mode, ellipsoidHeight).
//
// Heights: relative to take-off, executeHeightMode "relativeToStartPoint"
// and altitude − take-off altitude; absolute, executeHeightMode "WGS84" with
// ellipsoidal heights (the template's heightMode is then "EGM96", its heights
// above sea level). Every photo action names its file by a suffix
// (fileSuffix): "wp" and the waypoint's index where the photo is taken at
// a waypoint (hoverCapture), "leg" and the group's number over a sensing leg.
// Throws std::invalid_argument, naming the figure and what to change, for an
// empty route, a speed outside [1, 15] m/s, a take-off climb outside
// [1.2, 1500] m, a hold (hoverCapture) above 3300 s, or more waypoints or
// action groups than the indices 0 to 65535 number (counted before any is
// made); std::runtime_error when hoverCapture's waypoints would exceed the
// flight's maxPoints.
std::string wpmlWaylines(const AircraftFlight& flight, const WpmlSettings& settings);
std::string wpmlTemplate(const AircraftFlight& flight, const WpmlSettings& settings);

// Writes the KMZ (a ZIP of wpmz/template.kml and wpmz/waylines.wpml, deflated,
// each dated `settings.created`) to `path`, replacing what is there, and reads
// it back through GDAL's /vsizip/ to see that both entries are whole. Throws
// std::runtime_error naming the file when it cannot.
void writeWpmlKmz(const std::string& path, const AircraftFlight& flight, const WpmlSettings& settings);

}  // namespace vorel::app
