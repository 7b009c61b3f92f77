#include "pipeline/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <new>
#include <stdexcept>
#include <utility>

#include <cpl_error.h>
#include <gdal.h>

#include "flight/flightchecks.h"
#include "flight/flownmission.h"
#include "cancellation.h"
#include "mdx/property.h"
#include "mission/aircraftmissionoutput.h"
#include "mission/camerapresets.h"
#include "mission/litchi.h"
#include "mission/surveyitems.h"
#include "turns/fixedwingturns.h"
#include "msn/driver.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/terrain.h"
#include "output/inputfiles.h"
#include "output/routetable.h"
#include "output/stagedwrites.h"
#include "parameters.h"
#include "pipeline/flightsplan.h"
#include "pipeline/picturefigures.h"
#include "pipeline/targetchecks.h"
#include "pipeline/steps.h"
#include "pictures/profilepicture.h"
#include "pictures/routepicture.h"
#include "pluginloader.h"
#include "heights/groundunder.h"
#include "heights/legclearance.h"
#include "heights/heightmodel.h"
#include "heights/verticaldatum.h"
#include "targets/targetheights.h"
#include "targets/targetsource.h"

namespace vorel::app {
namespace pipeline {
namespace {

// The last text the request gives a parameter, or null.
const std::string* lastParameter(const PlanOptions& options, const char* name) {
  const std::string* text = nullptr;
  for (const auto& [key, value] : options.parameters)
    if (key == name) text = &value;
  return text;
}

// Every output can be written, and none is the target or another output:
// checked before the target is read, so a mistake costs no planning time.
void checkOutputs(const PlanOptions& options, const std::vector<std::string>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (sameFile(outputs[i], options.target))
      throw UsageError("'" + outputs[i] + "' is the target: choose another output name");
    for (std::size_t j = 0; j < i; ++j)
      if (sameFile(outputs[i], outputs[j])) throw UsageError("two outputs are the same file, '" + outputs[i] + "'");
    OutputStaging::checkWritable(outputs[i]);
  }
}

// A host-wide default parameter as a number, or `fallback` when it is not set.
double defaultNumber(const char* name, double fallback) {
  const msn::Planner::Parameters defaults = msn::Planner::defaultParameters();
  const auto found = defaults.find(name);
  return found == defaults.end() ? fallback : found->second.getAsDouble();
}

// The DEM's height under each planned point (points in the planning frame).
void addGround(std::vector<RoutePoint>& points, const msn::TerrainModel& terrain) {
  msn::TerrainModel::Sampler sampler(terrain);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i % 4096 == 0) checkCancelled();
    points[i].ground = sampler.groundAt(points[i].x, points[i].y);
  }
}

// The route moved from the planning frame back into the target's CRS.
std::vector<RoutePoint> inTargetCrs(const PlanningFrame& frame, std::vector<RoutePoint> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i % 16384 == 0) checkCancelled();
    RoutePoint& point = points[i];
    if (std::isfinite(point.x) && std::isfinite(point.y)) frame.toTarget(point.x, point.y);
  }
  return points;
}

// A target without a coordinate system is metres in a local plane. One only a
// few metres across whose every vertex could be a longitude and latitude is
// most likely degrees read without their CRS (a CSV's WKT column, WKT text).
std::string degreesWithoutCrsWarning(const OGRGeometry& target) {
  if (target.getSpatialReference() != nullptr) return "";
  OGREnvelope extent;
  target.getEnvelope(&extent);
  if (!extent.IsInit()) return "";
  const bool lonLat = extent.MinX >= -180.0 && extent.MaxX <= 180.0 && extent.MinY >= -90.0 && extent.MaxY <= 90.0;
  const double across = std::max(extent.MaxX - extent.MinX, extent.MaxY - extent.MinY);
  if (!lonLat || !(across < 10.0)) return "";
  char text[256];
  std::snprintf(text, sizeof text,
                "the target has no coordinate system, so it is taken as metres, and it is %.3g m across; if its "
                "coordinates are longitude, latitude, give --srs EPSG:4326",
                across);
  return text;
}

// checkTargetHeights() on a thread of its own, GDAL's messages kept quiet
// there as on the run's thread; get() rethrows its failure.
std::future<void> checkTargetHeightsMeanwhile(const std::string& target, long long feature) {
  return std::async(std::launch::async, [target, feature] {
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    checkTargetHeights(target, feature);
  });
}

// The plug-in's path, once loadPlugin() has loaded it on a thread of its
// own; get() rethrows its failure.
std::future<std::string> loadPluginMeanwhile(const std::string& option) {
  return std::async(std::launch::async, [option] {
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    const std::string plugin = pluginPath(option);
    loadPlugin(plugin);
    return plugin;
  });
}

// True once the request's deadline has passed.
bool pastDeadline(const PlanRequest& request) {
  return request.deadline && std::chrono::steady_clock::now() >= *request.deadline;
}

// Plans the geometry through the "Rerered" driver into a fresh plan. The
// progress callback asks the planner to stop once the run is interrupted or
// past its deadline.
std::vector<RoutePoint> planGeometry(Run& run, const OGRGeometry& geometry, const std::string& plugin) {
  msn::PlannerDriver& driver = rereredDriver(plugin);
  msn::Planner host;
  msn::Plan plan;
  msn::Target target(msn::Geometry::fromOgr(geometry));
  const msn::ProgressFunction progress = [&run](double fraction, const char* message, void* data) {
    if (run.request.progress) run.request.progress(fraction, message, data);
    return run.interrupted() || pastDeadline(run.request) ? 0 : 1;
  };
  const PlanOptions& options = run.options;
  try {
    callPlugin(plugin, "cannot plan the target",
               [&] { driver.replanFunction(host, plan, target, options.isLastOne, progress); });
  } catch (const std::runtime_error&) {
    if (run.interrupted()) throw Interrupted{};
    if (pastDeadline(run.request)) throw std::runtime_error("planning took longer than this request may take");
    throw;
  }
  if (run.request.progress) run.request.progress(1.0, nullptr, nullptr);
  checkCancelled();
  return routePoints(plan, options.feature);
}


// A point the mission flies on its way to or from the route, in the frame.
// `like` the route point it leads to or from: its height, target and type.
RoutePoint transitPoint(double x, double y, const RoutePoint& like, const msn::TerrainModel* terrain) {
  RoutePoint point = like;
  point.index = -1;
  point.x = x;
  point.y = y;
  point.actionType = 0;
  point.ground = std::numeric_limits<double>::quiet_NaN();
  if (terrain != nullptr) {
    msn::TerrainModel::Sampler sampler(*terrain);
    point.ground = sampler.groundAt(x, y);
  }
  return point;
}

bool returnsHome(const PlanOptions& options, const MissionLegs& legs) {
  return legs.splitFlight || options.end == MissionEnd::ReturnToLaunch;
}

// The route with the ways from home and back to it round the zones: the
// autopilot flies straight from its take-off to the first waypoint and
// straight home from the last, so a zone between gets waypoints round it
// (a split flight has them already). Home itself is refused inside a zone.
// A split flight landing lands at home: a waypoint over home before it.
std::vector<RoutePoint> legsFromHome(const std::vector<RoutePoint>& points, const PlanOptions& options,
                                     const FlightSettings& flight, const PlanningFrame& frame,
                                     const msn::TerrainModel* terrain, const MissionLegs& legs) {
  if (points.empty()) throw std::invalid_argument("the route has no point to fly");
  const FramePosition home = homeInFrame(options, flight, frame, points.front());
  if (legs.zones != nullptr) legs.zones->checkOutside(PlanePoint{home.x, home.y}, homeWords(options, home, frame));
  std::vector<RoutePoint> route;
  if (legs.zones != nullptr && !legs.splitFlight) {
    const TransitRouter router = transitRouterFor(legs.zones);
    const RoutePoint& first = points.front();
    const std::vector<PathVertex> out = router({home.x, home.y}, {first.x, first.y});
    for (std::size_t i = 1; i + 1 < out.size(); ++i) route.push_back(transitPoint(out[i].x, out[i].y, first, terrain));
    route.insert(route.end(), points.begin(), points.end());
    if (returnsHome(options, legs)) {
      const RoutePoint& last = points.back();
      const std::vector<PathVertex> back = router({last.x, last.y}, {home.x, home.y});
      for (std::size_t i = 1; i + 1 < back.size(); ++i)
        route.push_back(transitPoint(back[i].x, back[i].y, last, terrain));
    }
  } else {
    route = points;
  }
  if (legs.splitFlight && options.end == MissionEnd::Land) {
    RoutePoint over = transitPoint(home.x, home.y, route.back(), terrain);
    // Without a DEM the landing comes down onto home's own altitude.
    if (!std::isfinite(over.ground)) over.ground = home.z;
    route.push_back(over);
  }
  return route;
}

// The return home at the altitude the aircraft has at the route's last
// point, along the way back (its waypoints, then straight home): where the
// DEM's ground comes nearer it than minHeight, the return climbs first over
// that point (a waypoint above it) and flies the way back at the altitude
// that clears the highest ground by minHeight.
void raiseReturn(Run& run, std::vector<RoutePoint>& route, const PlanOptions& options, const FlightSettings& flight,
                 const PlanningFrame& frame, const LowestAlongLeg& lowestAlong) {
  if (!lowestAlong || route.empty() || options.end == MissionEnd::None) return;
  std::size_t last = route.size() - 1;
  while (last > 0 && route[last].index == -1) --last;
  const bool rtl = options.end == MissionEnd::ReturnToLaunch;
  if (!rtl && last == route.size() - 1) return;  // a landing where the route ends: no way back
  std::vector<PathVertex> path;
  for (std::size_t k = last; k < route.size(); ++k) path.push_back({route[k].x, route[k].y});
  if (rtl) {
    const FramePosition home = homeInFrame(options, flight, frame, route.front());
    path.push_back({home.x, home.y});
  }
  const double altitude = route[last].z;
  const double raised = clearingAltitude(path, altitude, flight.minHeight, lowestAlong, frame);
  if (!(raised > altitude)) return;
  RoutePoint climb = route[last];
  climb.index = -1;
  climb.actionType = 0;
  climb.z = raised;
  for (std::size_t k = last + 1; k < route.size(); ++k) route[k].z = raised;
  route.insert(route.begin() + static_cast<std::ptrdiff_t>(last) + 1, climb);
  char text[240];
  std::snprintf(text, sizeof text,
                "the way home at %.1f m above sea level would come nearer the DEM's ground than minHeight (%.1f m): "
                "the mission climbs to %.1f m above sea level over its last route point before it returns",
                altitude, flight.minHeight, raised);
  run.warn(text);
}

}  // namespace

void Run::warn(const std::string& text) {
  const std::string warning = inUsersTerms(*this, text);
  result.warnings.push_back(warning);
  if (request.onWarning) request.onWarning(warning);
}

std::string inUsersTerms(const Run& run, std::string message) {
  // The planners and the formats know only the distances; the camera derives
  // them from the overlaps and the height, which are the user's to change.
  using Words = std::pair<const char*, const char*>;
  const bool line = run.lineSpacingFromCamera;
  const bool trigger = run.triggerDistanceFromCamera;
  const bool typed = run.triggerDistanceGiven;
  const Words words[] = {
      {"widen \"lineSpacing\"", line ? "lower \"sideOverlap\" (or fly higher, \"height\")" : nullptr},
      {"widen lineSpacing", line ? "lower sideOverlap (or fly higher, height)" : nullptr},
      {"(lower \"frontOverlap\" or raise \"triggerDistance\")",
       trigger ? "(lower \"frontOverlap\" or fly higher, \"height\")" : typed ? "(raise \"triggerDistance\")" : nullptr},
      {"lengthen the trigger distance (with hoverCapture)",
       trigger ? "lower frontOverlap or fly higher (height) for a longer trigger distance (with hoverCapture)"
               : typed ? "raise triggerDistance (with hoverCapture)" : nullptr},
  };
  for (const auto& [from, to] : words) {
    if (to == nullptr) continue;
    const std::string said(from);
    const std::string told(to);
    for (std::size_t at = message.find(said); at != std::string::npos; at = message.find(said, at + told.size()))
      message.replace(at, said.size(), told);
  }
  return message;
}

bool Run::interrupted() const { return request.interrupt != nullptr && request.interrupt->load(); }

bool missionWithoutCamera(const FlightSettings& flight) {
  return flight.missionFormat && !flight.spacing.triggerDistance;
}

void warnWithoutCamera(Run& run) {
  if (run.result.flight.withoutCamera)
    run.warn("the mission takes no photos: no camera is described; give one with --camera NAME (\"vorel-host "
             "cameras\" lists them) and --param sideOverlap, frontOverlap, or --param triggerDistance=METRES");
}

RequestChecks checkRequest(Run& run) {
  for (const std::string& warning : unknownParameterWarnings(run.options.parameters)) run.warn(warning);
  for (const std::string& warning : cameraWarnings(run.options.parameters)) run.warn(warning);
  RequestChecks checks{flightSettings(run.options), std::nullopt, {}};
  run.lineSpacingFromCamera = checks.flight.lineSpacingFromCamera;
  run.triggerDistanceGiven = std::any_of(run.options.parameters.begin(), run.options.parameters.end(),
                                         [](const auto& given) { return given.first == "triggerDistance"; });
  run.triggerDistanceFromCamera = checks.flight.spacing.triggerDistance && !run.triggerDistanceGiven;
  if (!run.options.out.empty() && !checks.flight.missionFormat)
    checks.writer.emplace(run.options.out, run.options.format);
  const PlanOptions& options = run.options;
  if (checks.writer) checks.outputs = checks.writer->outputs();
  else if (!options.out.empty()) checks.outputs.push_back(options.out);  // a mission file
  if (!options.picture.empty()) checks.outputs.push_back(options.picture);
  if (!options.profile.empty()) checks.outputs.push_back(options.profile);
  checkOutputs(run.options, checks.outputs);
  return checks;
}

std::vector<InputFiles> checkInputsKept(const RequestChecks& checks, const PlanOptions& options,
                                        const std::vector<std::string>& targetFiles) {
  std::vector<InputFiles> inputs{{"the target", options.target, targetFiles}};
  if (!options.dem.empty()) inputs.push_back({"the DEM", options.dem, rasterFiles(options.dem)});
  if (!options.avoid.empty()) inputs.push_back({"the zones to avoid", options.avoid, vectorFiles(options.avoid)});
  checkOutputsSpareInputs(checks.outputs, inputs);
  return inputs;
}

void guardInputs(OutputStaging& staging, const std::vector<InputFiles>& inputs) {
  staging.checkDestinations(
      [inputs](const std::string& destination) { checkOutputsSpareInputs({destination}, inputs); });
}

std::shared_ptr<const msn::PlanningContext> planningContext(const PlanOptions& options,
                                                            const FlightSettings& flight,
                                                            const OGRSpatialReference* frameCrs) {
  auto context = std::make_shared<msn::PlanningContext>();
  context->parameters = msn::Planner::defaultParameters();
  for (const auto& [key, value] : options.parameters)
    context->parameters.insert_or_assign(key.c_str(), parameterValue(key, value));
  if (flight.lineSpacingFromCamera) {
    const double spacing = *flight.spacing.lineSpacing;
    context->parameters.insert_or_assign("lineSpacing", mdx::Property(spacing));
    // A photo reaches half a footprint, spacing / (2 (1 - side)), beside its
    // line, and Block's outermost lines may lie half the sliver allowance
    // beyond half a spacing from the edge: below about 17 % side overlap its
    // default allowance (a tenth of a spacing) would leave a strip along an
    // edge in no photo. Kept to half of what the footprint allows.
    const std::optional<double> side = lastParameterNumber(options.parameters, "sideOverlap");
    if (side && !lastParameterNumber(options.parameters, "sliverTolerance")) {
      const double allowed = spacing * (*side / 100.0) / (1.0 - *side / 100.0) / 2.0;
      if (allowed < spacing / 10.0) context->parameters.insert_or_assign("sliverTolerance", mdx::Property(allowed));
    }
  }
  // Block flies no sensing run shorter than one trigger distance, the camera's too.
  if (flight.spacing.triggerDistance)
    context->parameters.insert_or_assign("triggerDistance", mdx::Property(*flight.spacing.triggerDistance));
  // The DEM becomes the ground every planner follows, reached through the frame.
  if (!options.dem.empty()) checkDemHeights(options.dem);
  if (!options.dem.empty()) context->terrain = std::make_shared<const msn::TerrainModel>(options.dem, frameCrs);
  return context;
}

std::optional<std::vector<RoutePoint>> routeInFileDatum(const std::optional<RouteWriter>& writer,
                                                        const std::vector<RoutePoint>& points,
                                                        const OGRSpatialReference* crs) {
  if (!writer) return std::nullopt;
  switch (writer->heightsInFile(crs)) {
    case RouteWriter::Heights::TargetsOwn:
      return std::nullopt;
    case RouteWriter::Heights::AboveSeaLevel:
      return points;
    case RouteWriter::Heights::AboveEllipsoid: {
      std::vector<RoutePoint> inFile = points;
      toTargetHeights(inFile, VerticalDatum::forCrs(crs, true));
      return inFile;
    }
  }
  return std::nullopt;
}

std::string ellipsoidalHeightsNote(const std::optional<RouteWriter>& writer, const std::string& out,
                                   const std::optional<std::vector<RoutePoint>>& inFile,
                                   const std::vector<RoutePoint>& table, const OGRSpatialReference* crs) {
  if (!writer || !inFile || inFile->empty() || table.empty() ||
      writer->heightsInFile(crs) != RouteWriter::Heights::AboveEllipsoid)
    return "";
  const double offset = inFile->front().z - table.front().z;
  if (!std::isfinite(offset) || std::abs(offset) < 0.05) return "";
  char text[96];
  std::snprintf(text, sizeof text, "%.1f m %s", std::abs(offset), offset > 0 ? "above" : "below");
  return std::filesystem::path(out).filename().string() +
         ": heights are metres above the WGS 84 ellipsoid, as its format fixes (RFC 7946), " + text +
         " the table's at the first point";
}

msn::PlannerDriver& rereredDriver(const std::string& plugin) {
  msn::PlannerDriver* driver = msn::PlannerDriverManager::getInstance().getDriverByName("Rerered");
  if (driver == nullptr || driver->replanFunction == nullptr)
    throw std::runtime_error("'" + plugin + "' registered no usable \"Rerered\" driver");
  return *driver;
}

void checkFinite(const std::vector<RoutePoint>& points, const PlanOptions& options) {
  checkCancelled();
  for (const RoutePoint& point : points) {
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) continue;
    char where[160];
    std::snprintf(where, sizeof where, "route point %d is (%g, %g, %g)", point.index, point.x, point.y, point.z);
    std::string message = std::string("cannot plan the target: ") + where +
                          ", not finite: the target's coordinates or heights are too large to plan with";
    if (options.ground) {
      char ground[40];
      std::snprintf(ground, sizeof ground, " (--ground %g)", *options.ground);
      message += ground;
    }
    throw std::runtime_error(message);
  }
}

// The ground along the route for its profile: at every point and at most a
// cell (and never fewer than a 4000th of the route) apart between them.
Profile profileOf(const std::vector<RoutePoint>& points, const msn::TerrainModel& terrain) {
  Profile profile{{}, defaultNumber("height", 0.0), defaultNumber("terrainTolerance", 10.0)};
  const std::vector<double> distances = distancesFlown(points);
  if (points.empty()) return profile;
  const double spacing = std::max(terrain.cellSize(), distances.back() / 4000.0);
  msn::TerrainModel::Sampler sampler(terrain);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i % 1024 == 0) checkCancelled();
    profile.ground.push_back({distances[i], points[i].ground});
    if (i + 1 == points.size()) break;
    const double leg = distances[i + 1] - distances[i];
    for (double along = spacing; along < leg; along += spacing) {
      const double t = along / leg;
      profile.ground.push_back({distances[i] + along,
                                sampler.groundAt(points[i].x + t * (points[i + 1].x - points[i].x),
                                                 points[i].y + t * (points[i + 1].y - points[i].y))});
    }
  }
  return profile;
}

std::vector<RoutePoint> flownRoute(Run& run, const PlanOptions& options, const FlightSettings& flight,
                                   const std::vector<RoutePoint>& points, const PlanningFrame& frame,
                                   const msn::TerrainModel* terrain, const MissionLegs& legs) {
  std::vector<RoutePoint> route = legsFromHome(points, options, flight, frame, terrain, legs);
  raiseReturn(run, route, options, flight, frame, lowestAlongLeg(terrain, frame));
  // The added points are numbered with the route's, as a split's are.
  if (!legs.splitFlight)
    for (std::size_t i = 0; i < route.size(); ++i) route[i].index = static_cast<int>(i);
  return route;
}

namespace {

// A mission as it will be written, and the aircraft's flight of it.
struct BuiltMission {
  PlanOptions flown;
  std::vector<RoutePoint> route;
  PlannedMission planned;
  FlownMission model;
};

BuiltMission buildMission(Run& run, const PlanOptions& options, const FlightSettings& flight,
                          const std::vector<RoutePoint>& points, const PlanningFrame& frame,
                          const msn::TerrainModel* terrain, const MissionLegs& legs) {
  BuiltMission built;
  // A split flight ends at home whatever --end says: the next one takes off there.
  built.flown = options;
  if (legs.splitFlight && built.flown.end == MissionEnd::None) built.flown.end = MissionEnd::ReturnToLaunch;
  built.route = legs.flownRoute ? points : flownRoute(run, built.flown, flight, points, frame, terrain, legs);
  const ToLonLat toLonLat = [&frame](double& x, double& y) { frame.toLonLat(x, y); };
  const GroundAtLonLat groundAt = groundAtLonLat(terrain, frame);
  built.planned = planMission(built.route, toLonLat, groundAt, built.flown, flight);
  FlownSettings settings;
  settings.groundAt = groundAt;
  const MissionFormat format = *flight.missionFormat;
  built.model = built.planned.aircraft ? flownFromAircraftFlight(*built.planned.aircraft, format, settings)
                                       : flownFromMission(built.planned.mission, format, settings);
  return built;
}

FlownBudget flownBudget(const FlightBudget& budget) {
  FlownBudget flown;
  flown.maxTime = budget.maxTime;
  flown.maxDistance = budget.maxDistance;
  flown.reservePercent = budget.reservePercent;
  return flown;
}

}  // namespace

BudgetVerdict measureMission(const Run& run, const PlanOptions& options, const FlightSettings& flight,
                             const std::vector<RoutePoint>& points, const PlanningFrame& frame,
                             const msn::TerrainModel* terrain, const MissionLegs& legs) {
  // Measured only: its warnings come when it is written.
  PlanRequest silent = run.request;
  silent.onWarning = nullptr;
  PlanResult ignored;
  Run quiet(silent, ignored);
  const BuiltMission built = buildMission(quiet, options, flight, points, frame, terrain, legs);
  return budgetVerdict(built.model, flyingRatesFor(options), flownBudget(*legs.budget));
}

MissionFigures writeMission(Run& run, OutputStaging& staging, const PlanOptions& options,
                            const FlightSettings& flight, const std::vector<RoutePoint>& points,
                            const PlanningFrame& frame, const msn::TerrainModel* terrain, const MissionLegs& legs) {
  const ToLonLat toLonLat = [&frame](double& x, double& y) { frame.toLonLat(x, y); };
  const LowestAlongLeg lowestAlong = lowestAlongLeg(terrain, frame);
  const BuiltMission built = buildMission(run, options, flight, points, frame, terrain, legs);
  const PlanOptions& flown = built.flown;
  const std::vector<RoutePoint>& route = built.route;
  const PlannedMission& planned = built.planned;
  for (const std::string& warning : planned.warnings) run.warn(warning);
  const MissionFormat format = *flight.missionFormat;
  const FlownMission& model = built.model;
  const FlyingRates rates = flyingRatesFor(options);
  std::optional<WindFigures> wind;
  if (!rates.wind.calm()) {
    // A leg the wind does not let the aircraft fly is refused here.
    const MissionWind found = missionWind(model, rates);
    wind = WindFigures{rates.wind.speed, rates.wind.from, found.windy.time, found.calm.time,
                       found.strongestHeadwind ? model.legs[*found.strongestHeadwind].name : std::string(),
                       found.headwind, "from take-off"};
  }
  if (legs.zones != nullptr) refuseLegsInZones(model, zoneOfLegFor(*legs.zones, frame));
  const std::optional<FlownClearance> along = refuseLegsUnderMinHeight(model, lowestAlong, flight.minHeight);
  if (legs.budget != nullptr) refuseOverBudget(model, rates, flownBudget(*legs.budget), legs.name);
  MissionFigures figures = planned.figures;
  figures.wind = wind;
  if (along) figures.lowestAlongRoute = std::min(along->clearance, figures.lowestAboveGround);
  if (planned.aircraft) {
    if (format == MissionFormat::LitchiCsv) staging.writeFile(flown.out, litchiCsv(*planned.aircraft));
    else writeWpmlMission(staging.stage(flown.out), *planned.aircraft, flown);
    figures.frame = aircraftFrameName(format, flown.frame);
    return figures;
  }
  if (format == MissionFormat::Plan && options.planItems == PlanItems::Survey && legs.area != nullptr)
    staging.writeFile(flown.out, planText(planned.mission,
                                          surveyItems(route, *legs.area, legs.zones ? &legs.zones->forbidden() : nullptr,
                                                      toLonLat, planned.mission, flown, flight)));
  else
    staging.writeFile(flown.out, missionText(planned.mission, format));
  return figures;
}

FlightSummary flightSummary(const FlightSettings& flight, const std::vector<RoutePoint>& onGround,
                            double groundScale) {
  FlightSummary summary = summarizeFlight(onGround, flight.spacing.triggerDistance,
                                          flight.spacing.groundSampleDistance, flight.speed, flight.hoverCapture,
                                          groundScale);
  summary.withoutCamera = missionWithoutCamera(flight);
  return summary;
}

void planOneTarget(Run& run) {
  const PlanOptions& options = run.options;
  const RequestChecks checks = checkRequest(run);
  const FlightSettings& flight = checks.flight;

  // The heights are checked on the text itself, in a pass of its own that
  // overlaps GDAL's reading of the file; its failure counts only once the
  // target has been read.
  std::future<void> heights;
  if (!options.ground) heights = checkTargetHeightsMeanwhile(options.target, options.feature);
  // The plug-in is loaded meanwhile too; a failure to load it counts only
  // where it is first needed.
  std::future<std::string> loaded = loadPluginMeanwhile(options.plugin);
  TargetReading reading;
  OGRGeometryUniquePtr target = readTarget(options.target, options.layer, options.feature, &reading);
  checkCancelled();
  const std::vector<InputFiles> inputs = checkInputsKept(checks, options, reading.files);
  const std::string featuresWarning =
      options.featureGiven ? std::string() : unpickedFeaturesWarning(reading.featureCount, options.feature);
  applySrs(*target, options.srs);
  const std::string degreesWarning = degreesWithoutCrsWarning(*target);
  if (!options.ground) heights.get();
  const TargetGround ground = groundTarget(*target, options);
  for (const std::string& warning : ground.warnings) run.warn(warning);

  // Drivers plan in metres on the ground; the route goes back to the
  // target's CRS for the table and the files, and stays on the ground for
  // the picture.
  const PlanningFrame frame = PlanningFrame::forTarget(*target, target->getSpatialReference());
  OGRGeometryUniquePtr onGround(target->clone());
  frame.toFrame(*onGround);
  if (flight.missionFormat && !frame.hasCrs())
    throw UsageError("the target has no coordinate system, so a mission cannot place it on Earth: give it with --srs");
  checkTargetAgainstRequest(options, flight, *onGround, frame);

  const std::string plugin = loaded.get();
  const std::shared_ptr<const msn::PlanningContext> context = planningContext(options, flight, frame.frameCrs());
  const msn::PlanningContext::Scope scope(context);
  const msn::TerrainModel* terrain = context->terrain.get();

  // Zones to avoid are taken out of an area before it is laid out, and cut
  // whatever the route still crosses.
  const std::shared_ptr<const AvoidZones> zones = avoidZonesFor(options, frame);
  const OGRGeometryUniquePtr outsideZones = zones ? withoutZones(*zones, *onGround, "the target") : nullptr;
  checkCancelled();
  // The layout at the planner's parameters in scope, its turns, zones and
  // ground, and its split with a flight budget.
  const FlightBudget budget = flightBudgetFor(options, flight, frame);
  struct Layout {
    std::vector<RoutePoint> planned;
    std::string turns;
    FlightSummary wholeRoute;
    std::optional<FlightsPlan> flights;
  };
  const auto layOut = [&]() {
    Layout layout;
    std::vector<RoutePoint>& planned = layout.planned;
    planned = planGeometry(run, outsideZones ? *outsideZones : *onGround, plugin);
    checkFinite(planned, options);
    // A fixed wing turns no tighter than its radius between runs.
    if (const std::string* radiusText = lastParameter(options, "turnRadius")) {
      const std::optional<double> radius = parameterValue("turnRadius", *radiusText).getAsDouble();
      TurnReport report;
      planned = withFixedWingTurns(planned, *radius, &report);
      char text[240];
      std::snprintf(text, sizeof text,
                    "turns: no tighter than turnRadius %g m, %zu famil%s of runs flown out of order; route %.2f km "
                    "against %.2f km in the planner's order",
                    *radius, report.reordered, report.reordered == 1 ? "y" : "ies", report.routeLength / 1000.0,
                    report.naiveLength / 1000.0);
      layout.turns = text;
    }
    checkCancelled();
    if (zones) planned = avoidingZones(*zones, planned, "the target", terrain, flight.height);
    checkCancelled();
    if (terrain != nullptr) addGround(planned, *terrain);
    checkCancelled();
    layout.wholeRoute = flightSummary(
        flight, planned, planned.empty() ? 1.0 : frame.groundScaleAt(planned.front().x, planned.front().y));
    checkCancelled();
    if (budget.limited()) {
      layout.flights = splitToFit(run, planned, budget, options, flight, frame, zones.get(), terrain);
      planned = allFlights(*layout.flights);
    }
    return layout;
  };
  Layout best = layOut();
  // Given a battery's budget and no lineAngle, a few more angles where the
  // automatic one's flights exceed what any layout's length allows.
  if (best.flights && (budget.maxTime || budget.maxDistance) && !lastParameter(options, "lineAngle"))
    best = fewestFlights(std::move(best), budget, *onGround, [&](double angle) {
      auto atAngle = std::make_shared<msn::PlanningContext>(*context);
      atAngle->parameters.insert_or_assign("lineAngle", mdx::Property(angle));
      const msn::PlanningContext::Scope angleScope(atAngle);
      return layOut();
    });
  std::vector<RoutePoint> planned = std::move(best.planned);
  const std::string turns = std::move(best.turns);
  const FlightSummary wholeRoute = best.wholeRoute;
  std::optional<FlightsPlan> flights = std::move(best.flights);
  // A single flight's ways from home and back as its mission flies them, so
  // that the table, the picture and the profile show them too.
  if (flight.missionFormat && !flights)
    planned = flownRoute(run, options, flight, planned, frame, terrain, singleFlight(zones.get()));
  PlanResult& result = run.result;
  result.points = inTargetCrs(frame, planned);
  checkFinite(result.points, options);
  const std::optional<std::vector<RoutePoint>> inFile =
      routeInFileDatum(checks.writer, result.points, target->getSpatialReference());
  checkCancelled();
  toTargetHeights(result.points, ground.datum);
  checkCancelled();
  if (const std::string note =
          ellipsoidalHeightsNote(checks.writer, options.out, inFile, result.points, target->getSpatialReference());
      !note.empty())
    result.notes.push_back(note);

  checkCancelled();
  OutputStaging staging;
  guardInputs(staging, inputs);
  if (checks.writer) checks.writer->write(staging, inFile ? *inFile : result.points, target->getSpatialReference());
  checkCancelled();
  std::optional<MissionFigures> mission;
  std::vector<MissionFigures> flightMissions;
  if (flight.missionFormat && flights)
    flightMissions = writeFlightMissions(run, staging, options, flight, *flights, frame, terrain, zones.get(), budget);
  else if (flight.missionFormat) {
    mission = writeMission(run, staging, options, flight, planned, frame, terrain,
                           flownAlready(zones.get(), outsideZones ? outsideZones.get() : onGround.get()));
    warnStaleFlightMissions(run, options.out, 0);
  }
  PictureCaption caption = pictureCaption(options, frame, 1, reading.name);
  caption.figures = surveyFigures(options, flight, wholeRoute, *onGround, flights ? &*flights : nullptr);
  caption.home = flights ? std::optional<PicturePoint>(PicturePoint{flights->home.x, flights->home.y})
                         : homeInFrame(options, flight, frame, planned);
  if (!options.picture.empty())
    drawRoutePicture(staging.stage(options.picture), *onGround, planned, caption,
                     zones ? &zones->forbidden() : nullptr);
  if (terrain != nullptr && (run.request.keepProfile || !options.profile.empty()))
    result.profile = profileOf(planned, *terrain);
  if (!options.profile.empty())
    drawProfilePicture(staging.stage(options.profile), planned, *result.profile, caption);
  result.columns = coordinateColumns(frame.targetIsGeographic());
  result.flight = wholeRoute;
  result.flight.mission = mission;
  result.flight.wind = summaryWind(options, flight, wholeRoute, mission, flightMissions, flights ? &*flights : nullptr,
                                   planned, budget, frame);
  result.flight.flightMissions = std::move(flightMissions);
  if (flights) {
    result.flightsSummary = flights->summary;
    for (std::size_t k = 0; k < flights->costs.size(); ++k) result.flights.push_back({flights->costs[k], flights->photos[k]});
    result.budget = budget;
    result.home = flights->home;
  }
  if (!turns.empty())
    result.flightsSummary = turns + (result.flightsSummary.empty() ? "" : "\n" + result.flightsSummary);
  result.onGround = std::move(planned);
  result.frame = std::make_shared<const PlanningFrame>(frame);
  result.targetsOnGround = std::shared_ptr<const OGRGeometry>(onGround.release());
  checkCancelled();
  // Said once the run has succeeded: a failed run reports its one error.
  staging.commit([&run, &degreesWarning, &featuresWarning] {
    if (!featuresWarning.empty()) run.warn(featuresWarning);
    if (!degreesWarning.empty()) run.warn(degreesWarning);
    warnWithoutCamera(run);
    if (run.request.beforeCommit) run.request.beforeCommit(run.result);
  });
}

}  // namespace pipeline

void preparePlanning() {
  GDALAllRegister();
  StagedWrites::install();
}

PlanResult plan(const PlanRequest& request) {
  PlanResult result;
  pipeline::Run run(request, result);
  // Every stage reads the request's interruption and deadline as it goes.
  const CancellationScope cancellation([&request] {
    if (request.interrupt != nullptr && request.interrupt->load()) throw pipeline::Interrupted{};
    if (request.deadline && std::chrono::steady_clock::now() >= *request.deadline)
      throw std::runtime_error("planning took longer than this request may take");
  });
  // GDAL's own messages would reach the user twice; the failure they belong
  // to is reported once, with GDAL's last message as its reason.
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  try {
    if (request.options.features)
      pipeline::planSeriesOfTargets(run);
    else
      pipeline::planOneTarget(run);
    return result;
  } catch (const pipeline::Interrupted&) {
    result.interrupted = true;
    result.status = 1;
    result.error = "interrupted; nothing written";
  } catch (const UsageError& error) {
    result.status = 2;
    result.error = error.what();
  } catch (const std::bad_alloc&) {
    result.status = 1;
    result.error = "out of memory";
  } catch (const std::exception& error) {
    result.status = 1;
    result.error = pipeline::inUsersTerms(run, error.what());
  }
  // A failed run hands back nothing planned.
  PlanResult failed;
  failed.status = result.status;
  failed.error = std::move(result.error);
  failed.interrupted = result.interrupted;
  failed.warnings = std::move(result.warnings);
  return failed;
}

}  // namespace vorel::app
