#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mission/aircraftmission.h"
#include "mission/mission.h"
#include "mission/missionoutput.h"
#include "mission/missionwriter.h"
#include "options.h"
#include "output/routetable.h"

namespace vorel::app {

// The WPML KMZ and the Litchi CSV, written from a planned route: the plan
// run's side of the two writers (mission/wpml.h, mission/litchi.h).

// True for the mission formats of app-flown aircraft.
bool isAircraftMissionFormat(MissionFormat format);

// The mission format --format names, if it names one of ours: "litchi" (any
// case), for an --out file ending in .csv. Throws UsageError for "litchi"
// with another extension.
std::optional<MissionFormat> aircraftMissionFormatFor(const std::string& out, const std::string& format);

// Throws UsageError for --drone or --payload without a WPML mission to
// apply to, and for a --frame the format has not (terrain for WPML, amsl
// for Litchi).
void checkWpmlOptions(const PlanOptions& options, const std::optional<MissionFormat>& format);

// How the pilot's summary names the frame of a mission of `format`
// ("relative to the take-off point (WPML relativeToStartPoint)", ...).
std::string aircraftFrameName(MissionFormat format, MissionFrame frame);

// The flight of `route` (planning-frame points, heights above mean sea
// level): take-off at the mission's home, heights in --frame (home:
// relative to take-off; amsl: absolute; terrain: over the DEM's ground), the
// flight's speed and trigger distance, --takeoff as the take-off climb, and
// --end's end action.
AircraftFlight aircraftFlight(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat, const Mission& mission,
                              const PlanOptions& options, const FlightSettings& settings);

// Writes the flight as a WPML KMZ to `path` (through libzip, declaring the
// aircraft and camera of --drone and --payload, or their defaults, and read
// back whole). A plan run writes it into its output staging's folder, and the
// Litchi CSV (litchiCsv()) through the staging's checked writes, so that
// neither reaches its destination half-written. Throws std::runtime_error when
// the file cannot be written, and the writer's std::invalid_argument for a
// flight the format cannot carry.
void writeWpmlMission(const std::string& path, const AircraftFlight& flight, const PlanOptions& options);

}  // namespace vorel::app
