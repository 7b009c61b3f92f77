#pragma once

#include <string>
#include <vector>

namespace vorel::e2e {

// A mission item as Python's parsers read it back from a mission file.
struct MissionFileItem {
  int id = 0;  // doJumpId (.plan), or the line's index (.waypoints)
  int command = 0;
  int frame = 0;
  int autoContinue = 0;
  std::vector<double> params;  // param1-4, latitude, longitude, altitude; NaN for null
};

struct MissionFile {
  std::vector<double> home;  // latitude, longitude, altitude
  // A .plan's firmwareType, vehicleType and globalPlanAltitudeMode; -1 for a .waypoints file.
  int firmwareType = -1;
  int vehicleType = -1;
  int altitudeMode = -1;
  std::vector<MissionFileItem> items;
};

// Reads a .plan or .waypoints file through tests/app/read_mission.py: Python's
// json module and jsonschema against tests/app/plan.schema.json, or its csv
// module. Throws std::runtime_error with the reader's complaint.
MissionFile readMissionFile(const std::string& path);

// A WPML KMZ or Litchi CSV read back by tests/app/read_aircraft_mission.py
// (`kind` names what to print: Python's zipfile, xml.etree and csv), a line
// of words per line it prints. Throws std::runtime_error with the reader's
// complaint.
std::vector<std::vector<std::string>> readAircraftMission(const std::string& kind, const std::string& path);

// Runs the reader on `path`, for tests of the reader's own strictness.
struct ReaderOutcome {
  int status;
  std::string err;
};
ReaderOutcome runMissionReader(const std::string& path);

// Runs tests/app/check_mission.py on `path` with `arguments` (--dem DEM,
// --min-height M, --end rtl|land|none, --trigger yes|no,
// --allow-below-home, --return: the return to launch's flight home too):
// one frame, takeoff and speed first, the end, the
// camera's pairs, and every waypoint's height above the DEM recomputed with
// GDAL's command-line tools. Status 0 with a summary line on standard output,
// or 1 with the problem on standard error.
// Each item of the mission file named by MAVLink's own definitions (the
// mavlink-mappings package through node): "COMMAND FRAME" per item, after
// "plan AUTOPILOT VEHICLE" for a .plan. Throws std::runtime_error when node
// fails.
std::vector<std::string> mavlinkNames(const std::string& path);

// Runs tests/app/read_surveys.py on a .plan: its survey items against
// QGroundControl's loaders' required keys (tests/app/plan.schema.json) and
// MAVSDK's sample's structure, a line per survey; with `plain`, the same
// route written with --plan-items simple, whose items the surveys must hold
// one for one. The summary lines on `out`.
struct SurveyOutcome {
  int status;
  std::string out;
  std::string err;
};
SurveyOutcome readSurveys(const std::string& path, const std::string& plain = "");

ReaderOutcome checkMissionFile(const std::string& path, const std::vector<std::string>& arguments,
                               std::string* summary = nullptr);

}  // namespace vorel::e2e
