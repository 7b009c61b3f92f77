#pragma once

// The steps one target and a series share, for the pipeline's own sources.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mission/missionoutput.h"
#include "msn/planningcontext.h"
#include "options.h"
#include "output/inputfiles.h"
#include "output/outputstaging.h"
#include "output/routewriter.h"
#include "pipeline/pipeline.h"
#include "flight/flownmission.h"
#include "flights/flightsplit.h"
#include "zones/avoidzones.h"

namespace vorel::msn {
class PlannerDriver;
class TerrainModel;
}  // namespace vorel::msn

namespace vorel::app::pipeline {

// One request being planned: the request, the result it fills, and the
// warnings it hands on as they arise.
class Run {
 public:
  Run(const PlanRequest& request, PlanResult& result) : request(request), options(request.options), result(result) {}

  void warn(const std::string& warning);

  // True once PlanRequest::interrupt has been set.
  bool interrupted() const;

  const PlanRequest& request;
  const PlanOptions& options;
  PlanResult& result;
  // The camera sets the line spacing (no lineSpacing given): a refusal that
  // asks to widen it names the overlap and the height instead.
  bool lineSpacingFromCamera = false;
  bool triggerDistanceFromCamera = false;  // likewise, the front overlap
  bool triggerDistanceGiven = false;       // --param triggerDistance
};

// `message` with the fix it names for a short spacing or trigger distance
// told in what the user set: the camera's overlaps and height, or the
// distances typed.
std::string inUsersTerms(const Run& run, std::string message);

// Thrown to end a run that PlanRequest::interrupt stopped.
struct Interrupted {};

// What the options alone decide, checked before any work: a warning for
// each key no planner reads, the flight the camera and mission options
// describe, and the outputs.
struct RequestChecks {
  FlightSettings flight;
  std::optional<RouteWriter> writer;  // none for a mission or no --out
  std::vector<std::string> outputs;   // every output file the options name
};
RequestChecks checkRequest(Run& run);

// A mission without a camera or a trigger distance: it flies and takes no photo.
bool missionWithoutCamera(const FlightSettings& flight);
// Its warning, once the run has succeeded.
void warnWithoutCamera(Run& run);

// Once the target is read: no output, nor a side file it writes, is a file
// of the target (`targetFiles`, GDAL's list), of the DEM or of the zones to
// avoid (UsageError). Returns those inputs, for guardInputs().
std::vector<InputFiles> checkInputsKept(const RequestChecks& checks, const PlanOptions& options,
                                        const std::vector<std::string>& targetFiles);

// Every file the staging writes (a flight's NAME-k, a writer's side file)
// is checked against the inputs as it is staged and before it is moved.
void guardInputs(OutputStaging& staging, const std::vector<InputFiles>& inputs);

// The planner parameters and the terrain model of the run, for the
// planning context: the host-wide defaults, then the request's parameters
// (and the camera's line spacing); the DEM reached through `frameCrs`.
std::shared_ptr<const msn::PlanningContext> planningContext(const PlanOptions& options,
                                                            const FlightSettings& flight,
                                                            const OGRSpatialReference* frameCrs);

// The route as `writer`'s file carries it, when its format fixes the datum
// of heights (RouteWriter::heightsInFile): `points` hold heights above sea
// level and the target's coordinates. Empty when the file carries the
// target's own heights.
std::optional<std::vector<RoutePoint>> routeInFileDatum(const std::optional<RouteWriter>& writer,
                                                        const std::vector<RoutePoint>& points,
                                                        const OGRSpatialReference* crs);

// The note for a route file whose heights are above the WGS 84 ellipsoid
// while the table's are not: how far above the table's they lie at the
// route's first point. Empty otherwise.
std::string ellipsoidalHeightsNote(const std::optional<RouteWriter>& writer, const std::string& out,
                                   const std::optional<std::vector<RoutePoint>>& inFile,
                                   const std::vector<RoutePoint>& table, const OGRSpatialReference* crs);

// The "Rerered" driver of the loaded plug-in at `plugin`.
msn::PlannerDriver& rereredDriver(const std::string& plugin);

// Fails the run on a route point that is not finite: it comes of numbers
// too large for the planner's arithmetic, and a ground station would read
// it as garbage or as zero.
void checkFinite(const std::vector<RoutePoint>& points, const PlanOptions& options);

// The ground along the route for its profile.
Profile profileOf(const std::vector<RoutePoint>& points, const msn::TerrainModel& terrain);

// How a mission's flight joins home: what the pipeline knows of it beyond
// its points.
struct MissionLegs {
  const AvoidZones* zones = nullptr;  // the zones every flown leg keeps out of
  // A split flight: its points already hold the ways out and back, and it
  // ends at home whatever --end says; checked against `budget` as `name`.
  bool splitFlight = false;
  const FlightBudget* budget = nullptr;
  std::string name;
  // The points are flownRoute()'s already.
  bool flownRoute = false;
  // The area flown (on the ground, the zones taken out): with it a .plan
  // holds its surveys as survey items unless --plan-items simple
  // (mission/surveyitems.h).
  const OGRGeometry* area = nullptr;
};

// The legs of a single flight (one target or a series) round `zones`, over
// `area` when its surveys may be survey items.
inline MissionLegs singleFlight(const AvoidZones* zones, const OGRGeometry* area = nullptr) {
  MissionLegs legs;
  legs.zones = zones;
  legs.area = area;
  return legs;
}

// The same with the points already flownRoute()'s.
inline MissionLegs flownAlready(const AvoidZones* zones, const OGRGeometry* area = nullptr) {
  MissionLegs legs = singleFlight(zones, area);
  legs.flownRoute = true;
  return legs;
}

// The route as the mission flies it, for writeMission() and for the table
// and pictures of a single flight: the ways from home and back round the
// zones, a landing at home for a split flight, the climb that clears the
// way home over the DEM (warned of).
std::vector<RoutePoint> flownRoute(Run& run, const PlanOptions& options, const FlightSettings& flight,
                                   const std::vector<RoutePoint>& points, const PlanningFrame& frame,
                                   const msn::TerrainModel* terrain, const MissionLegs& legs);

// The mission of the route (points on the ground, heights above mean sea
// level), staged, with its warnings given; the figures for the pilot's
// summary. The mission flies from home round the zones to the route and,
// where it returns home, back round them (waypoints on the way the router
// finds, as the autopilot's own return flies straight), its return raised
// to clear the DEM's ground by minHeight (a climb over the last point before
// the return), and is written only once the mission as flown
// (flight/flownmission.h) passes every check: home and every leg outside
// the zones, every airborne leg at least minHeight above the DEM, and a
// split flight within the budget.
MissionFigures writeMission(Run& run, OutputStaging& staging, const PlanOptions& options,
                            const FlightSettings& flight, const std::vector<RoutePoint>& points,
                            const PlanningFrame& frame, const msn::TerrainModel* terrain,
                            const MissionLegs& legs = {});

// writeMission()'s mission measured against `legs.budget` on the mission
// as flown, nothing written and no warning given.
BudgetVerdict measureMission(const Run& run, const PlanOptions& options, const FlightSettings& flight,
                             const std::vector<RoutePoint>& points, const PlanningFrame& frame,
                             const msn::TerrainModel* terrain, const MissionLegs& legs);

// The flight summary of the route on the ground.
FlightSummary flightSummary(const FlightSettings& flight, const std::vector<RoutePoint>& onGround,
                            double groundScale = 1.0);

// The plan of one target, and of a series (--features).
void planOneTarget(Run& run);
void planSeriesOfTargets(Run& run);

}  // namespace vorel::app::pipeline
