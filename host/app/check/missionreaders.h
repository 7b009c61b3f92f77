#pragma once

// Mission files read back, from this program or any other ground station
// or planning tool: a .plan (JSON), a .waypoints (QGC WPL 110 text), a WPML
// KMZ or a Litchi CSV, into the format-level types the writers take. The
// readers are tolerant of what other tools write (CRLF, extra blanks, items
// of commands that do not move the aircraft, version 1 plan items) and
// refuse, naming the file and the line or item, what cannot be flown as
// read: a missing line, a field that is not a number, an item without a
// position.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mission/aircraftmission.h"
#include "mission/mission.h"
#include "mission/missionwriter.h"

namespace vorel::app {

// What a file does not say and the reader needs (all optional).
struct MissionReadSettings {
  // Home, replacing the file's: WGS 84 degrees and metres above sea level
  // (the altitude may be unknown: NaN, then the file's or the ground's).
  std::optional<GeoPosition> home;
  // The ground at a WGS 84 position, metres above mean sea level (the DEM's);
  // empty without one. It places a take-off the file leaves without height
  // and Litchi's heights above the ground.
  std::function<double(double longitude, double latitude)> groundAt;
  // --ground: the take-off's ground when neither the file nor a DEM gives it.
  std::optional<double> ground;
  // A Litchi CSV keeps the finish action in the app: what it is taken to be.
  AircraftEndAction litchiEnd = AircraftEndAction::ReturnHome;
  // A Litchi CSV without an altitudemode column: heights above the ground
  // rather than above the take-off.
  bool litchiAboveGround = false;
  // Ellipsoidal (WGS 84) to above mean sea level at a position, for WPML's
  // take-off point and absolute heights; empty: EGM96 through PROJ.
  std::function<double(double longitude, double latitude, double ellipsoidal)> aboveSeaLevel;
};

// An app-flown mission as read: the flight, and per waypoint the photo
// taken and the hold flown on arriving there (a hover group's hoverTime,
// Litchi's "stay for"), which the writers make from hoverCapture but a file
// of any tool may carry at any waypoint. Each sensing run (points of action
// type 1 and the point closing it) has its own trigger distance, in flying
// order.
struct ReadAircraftFlight {
  AircraftFlight flight;
  std::vector<bool> photoAt;
  std::vector<double> holdAt;
  std::vector<double> runTriggerDistances;
  std::vector<double> waypointSpeeds;  // per waypoint, the speed of the leg leaving it
  std::vector<std::string> pointNames;  // per waypoint, as messages name it ("wayline 1 waypoint 3")
  std::optional<double> returnHeight;  // WPML globalRTHHeight, metres above the take-off
  // WPML globalTransitionalSpeed: the flight out to the first waypoint (and
  // from one wayline on to the next) is flown at it.
  std::optional<double> transitionalSpeed;
};

struct ReadMission {
  MissionFormat format = MissionFormat::Plan;
  std::optional<Mission> mavlink;             // .plan, .waypoints
  std::optional<ReadAircraftFlight> aircraft;  // .kmz, Litchi .csv
};

// The format of a mission file by its name and, for .csv, its header; throws
// std::runtime_error naming the file when it is none of the four.
MissionFormat missionFileFormat(const std::string& path);

// Reads the file. Throws std::runtime_error naming the file (and the line,
// item or waypoint) for what cannot be read or placed, and UsageError when
// the file leaves open what only an option can say (a Litchi take-off:
// --home; heights above ground: --dem).
ReadMission readMissionFile(const std::string& path, const MissionReadSettings& settings = {});

// The same, from text already read (the KMZ's two documents as texts; an
// empty template: none; empty waylines: the flight read from the template,
// its heights in the template's heightMode); `name` names the file in
// messages.
Mission readPlanText(const std::string& text, const std::string& name, const MissionReadSettings& settings = {});
Mission readWaypointsText(const std::string& text, const std::string& name,
                          const MissionReadSettings& settings = {});
ReadAircraftFlight readWpmlTexts(const std::string& waylines, const std::string& templateKml,
                                 const std::string& name, const MissionReadSettings& settings = {});
ReadAircraftFlight readLitchiText(const std::string& text, const std::string& name,
                                  const MissionReadSettings& settings = {});

}  // namespace vorel::app
