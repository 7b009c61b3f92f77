#pragma once

#include <optional>
#include <string>

#include "mission/mission.h"
#include "mission/plansurvey.h"

namespace vorel::app {

// The two mission files ground stations and autopilots load.
enum class MissionFormat {
  // The JSON plan file: "fileType" "Plan", version 1; a mission of version 2
  // with the firmware and vehicle type (MAVLink's MAV_AUTOPILOT and MAV_TYPE:
  // generic 0 when not given), "globalPlanAltitudeMode" (1 relative to home,
  // 2 above mean sea level, 4 terrain frame), the speeds, the planned home
  // [latitude, longitude, altitude above mean sea level] and one
  // "SimpleItem" per item (seven params, NaN written as null, doJumpId
  // counted from 1), or held in a survey item (planText); an empty geofence
  // and no rally points.
  Plan,
  // The plain-text "QGC WPL 110" file: a header line, then one line of 12
  // tab-separated fields per item (index, current, frame, command, param1-4,
  // latitude, longitude, altitude, autocontinue). Line 0 is home, frame 0.
  // An unset parameter (NaN: a waypoint's yaw) is written "nan", which the
  // format's readers (pymavlink's, QGroundControl's) read back as NaN.
  Waypoints,
  // The WPML waypoint KMZ and the Litchi CSV of app-flown aircraft
  // (mission/aircraftmissionoutput.h writes them, not missionText).
  WpmlKmz,
  LitchiCsv,
};

// The mission format `path`'s extension names (.plan, .waypoints, .kmz; any case),
// if it names one.
std::optional<MissionFormat> missionFormatFor(const std::string& path);

// The file's text. Numbers are written in the shortest form that reads back
// to the same double, so coordinates keep every digit they have. A .plan
// writes the items each of `surveys` holds (in order, none overlapping) as
// that survey's complex item, its "Items" the very SimpleItems the plain
// file has there, numbered alike; every other item as a SimpleItem.
std::string planText(const Mission& mission, const std::vector<PlanSurvey>& surveys = {});
std::string waypointsText(const Mission& mission);
std::string missionText(const Mission& mission, MissionFormat format);

// Writes `text` to `path`; throws std::runtime_error naming the file when it
// cannot be written completely.
void writeTextFile(const std::string& path, const std::string& text);

}  // namespace vorel::app
