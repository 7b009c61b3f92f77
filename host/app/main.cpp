// vorel-host: the command-line host application. It loads the Rerered planner
// plug-in, lists the registered planner drivers, and plans a target through
// the "Rerered" driver, printing the route and writing it out on request.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_geometry.h>

#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/terrain.h"
#include "mission/flightsummary.h"
#include "mission/missionoutput.h"
#include "mission/missionwriter.h"
#include "options.h"
#include "output/outputstaging.h"
#include "parameters.h"
#include "frame/planningframe.h"
#include "pluginloader.h"
#include "pictures/profilepicture.h"
#include "pictures/routepicture.h"
#include "output/routetable.h"
#include "output/routewriter.h"
#include "targets/targetheights.h"
#include "series/series.h"
#include "targets/targetlayer.h"
#include "targets/targetsource.h"
#include "terminalprogress.h"

namespace {

using vorel::app::PlanOptions;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;

void flushStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw std::runtime_error("cannot write to standard output");
}

int listDrivers(const PlanOptions& options) {
  const std::string plugin = vorel::app::pluginPath(options.plugin);
  vorel::app::loadPlugin(plugin);
  std::printf("plug-in %s\n", plugin.c_str());
  for (PlannerDriver* driver : drivers(PlannerDriverManager::getInstance())) {
    const PlannerDriver& record = *driver;
    std::printf("%-12s %s\n", record.name().c_str(), record.description().c_str());
  }
  flushStandardOutput();
  return 0;
}

// True when both names lead to one file, whether it exists yet or not.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::absolute(a, error).lexically_normal() ==
         std::filesystem::absolute(b, error).lexically_normal();
}

PlannerDriver& rereredDriver(const std::string& plugin) {
  PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Rerered");
  if (driver == nullptr || driver->replanFunction == nullptr)
    throw std::runtime_error("'" + plugin + "' registered no usable \"Rerered\" driver");
  return *driver;
}

// Plans the geometry through the "Rerered" driver into a fresh plan.
std::vector<vorel::app::RoutePoint> planGeometry(const OGRGeometry& geometry,
                                                 const PlanOptions& options,
                                                 const std::string& plugin) {
  PlannerDriver& driver = rereredDriver(plugin);
  vorel::msn::Planner host;
  vorel::msn::Plan plan;
  vorel::msn::Target target(vorel::msn::Geometry::fromOgr(geometry));
  vorel::app::TerminalProgress bar(!options.quiet && isatty(STDERR_FILENO) == 1);
  try {
    vorel::app::callPlugin(plugin, "cannot plan the target", [&] {
      driver.replanFunction(host, plan, target, options.isLastOne, bar.callback());
    });
  } catch (const std::runtime_error& error) {
    if (geometry.Is3D()) throw;
    // Over a DEM the route's heights come from the ground, whatever the target's.
    throw std::runtime_error(std::string(error.what()) + " (the target is 2-D: give it a height with --altitude" +
                             (options.dem.empty() ? ")" : "; over --dem any value will do, the DEM gives the ground)"));
  }
  bar.finish();
  return vorel::app::routePoints(plan, options.feature);
}

void setDefaultParameters(const PlanOptions& options, const vorel::app::FlightSettings& flight) {
  for (const auto& [key, value] : options.parameters)
    vorel::msn::Planner::setDefaultParameter(key.c_str(), vorel::app::parameterValue(key, value));
  if (flight.lineSpacingFromCamera)
    vorel::msn::Planner::setDefaultParameter("lineSpacing", vorel::mdx::Property(*flight.spacing.lineSpacing));
}

// The route moved from the planning frame back into the target's CRS.
std::vector<vorel::app::RoutePoint> inTargetCrs(const vorel::app::PlanningFrame& frame,
                                                std::vector<vorel::app::RoutePoint> points) {
  for (vorel::app::RoutePoint& point : points)
    if (std::isfinite(point.x) && std::isfinite(point.y)) frame.toTarget(point.x, point.y);
  return points;
}

// A route point that is not finite is never output: it comes of numbers too
// large for the planner's arithmetic, and a ground station would read it as
// garbage or as zero.
void checkFinite(const std::vector<vorel::app::RoutePoint>& points, const PlanOptions& options) {
  for (const vorel::app::RoutePoint& point : points) {
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) continue;
    char where[160];
    std::snprintf(where, sizeof where, "route point %d is (%g, %g, %g)", point.index, point.x, point.y,
                  point.z);
    std::string message = std::string("cannot plan the target: ") + where +
                          ", not finite: the target's coordinates or heights are too large to plan with";
    if (options.altitude) {
      char altitude[40];
      std::snprintf(altitude, sizeof altitude, " (--altitude %g)", *options.altitude);
      message += altitude;
    }
    throw std::runtime_error(message);
  }
}

// Every output can be written, and none is the target or another output:
// checked before the target is read, so a mistake costs no planning time.
void checkOutputs(const PlanOptions& options, const std::optional<vorel::app::RouteWriter>& writer) {
  std::vector<std::string> outputs;
  if (writer) outputs = writer->outputs();
  else if (!options.out.empty()) outputs.push_back(options.out);  // a mission file
  if (!options.picture.empty()) outputs.push_back(options.picture);
  if (!options.profile.empty()) outputs.push_back(options.profile);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (sameFile(outputs[i], options.target))
      throw vorel::app::UsageError("'" + outputs[i] + "' is the target: choose another output name");
    for (std::size_t j = 0; j < i; ++j)
      if (sameFile(outputs[i], outputs[j]))
        throw vorel::app::UsageError("two outputs are the same file, '" + outputs[i] + "'");
    vorel::app::OutputStaging::checkWritable(outputs[i]);
  }
}

// What the command line alone decides, checked before any work: a warning
// for each key no planner reads, the flight the camera and mission options
// describe, and the outputs.
struct CommandLineChecks {
  vorel::app::FlightSettings flight;
  std::optional<vorel::app::RouteWriter> writer;  // none for a mission or no --out
};

CommandLineChecks checkCommandLine(const PlanOptions& options) {
  for (const std::string& warning : vorel::app::unknownParameterWarnings(options.parameters))
    std::fprintf(stderr, "vorel-host: warning: %s\n", warning.c_str());
  CommandLineChecks checks{vorel::app::flightSettings(options), std::nullopt};
  if (!options.out.empty() && !checks.flight.missionFormat) checks.writer.emplace(options.out, options.format);
  checkOutputs(options, checks.writer);
  return checks;
}

void writeMission(vorel::app::OutputStaging& staging, const PlanOptions& options,
                  const vorel::app::FlightSettings& flight, const std::vector<vorel::app::RoutePoint>& points,
                  const vorel::app::ToLonLat& toLonLat) {
  const vorel::app::Mission mission = vorel::app::missionForRoute(points, toLonLat, options, flight);
  const std::string warning = vorel::app::belowHomeWarning(points, mission);
  if (!warning.empty()) std::fprintf(stderr, "vorel-host: warning: %s\n", warning.c_str());
  vorel::app::writeTextFile(staging.stage(options.out), vorel::app::missionText(mission, *flight.missionFormat));
}

void printFlightSummary(const vorel::app::FlightSettings& flight,
                        const std::vector<vorel::app::RoutePoint>& points) {
  const vorel::app::FlightSummary summary = vorel::app::summarizeFlight(
      points, flight.spacing.triggerDistance, flight.spacing.groundSampleDistance, flight.speed);
  std::printf("\n%s\n", vorel::app::summaryLine(summary).c_str());
  flushStandardOutput();
}

// A host-wide default parameter as a number, or `fallback` when it is not set.
double defaultNumber(const char* name, double fallback) {
  const vorel::msn::Planner::Parameters defaults = vorel::msn::Planner::defaultParameters();
  const auto found = defaults.find(name);
  return found == defaults.end() ? fallback : found->second.getAsDouble();
}

// The DEM's height under each planned point (points in the planning frame).
void addGround(std::vector<vorel::app::RoutePoint>& points, const vorel::msn::TerrainModel& terrain) {
  vorel::msn::TerrainModel::Sampler sampler(terrain);
  for (vorel::app::RoutePoint& point : points) point.ground = sampler.groundAt(point.x, point.y);
}

// The ground along the route for its profile: at every point and at most a
// cell (and never fewer than a 4000th of the route) apart between them.
vorel::app::Profile profileOf(const std::vector<vorel::app::RoutePoint>& points,
                              const vorel::msn::TerrainModel& terrain) {
  vorel::app::Profile profile{{}, defaultNumber("height", 0.0), defaultNumber("terrainTolerance", 10.0)};
  const std::vector<double> distances = vorel::app::distancesFlown(points);
  if (points.empty()) return profile;
  const double spacing = std::max(terrain.cellSize(), distances.back() / 4000.0);
  vorel::msn::TerrainModel::Sampler sampler(terrain);
  for (std::size_t i = 0; i < points.size(); ++i) {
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

int planTarget(const PlanOptions& options) {
  const CommandLineChecks checks = checkCommandLine(options);
  const vorel::app::FlightSettings& flight = checks.flight;
  const std::optional<vorel::app::RouteWriter>& writer = checks.writer;

  OGRGeometryUniquePtr target =
      vorel::app::readTarget(options.target, options.layer, options.feature);
  vorel::app::applySrs(*target, options.srs);
  const std::string degreesWarning = degreesWithoutCrsWarning(*target);
  if (options.altitude)
    vorel::app::liftToAltitude(*target, *options.altitude);
  else
    vorel::app::checkTargetHeights(options.target, options.feature);

  // Drivers plan in metres on the ground; the route goes back to the
  // target's CRS for the table and the files, and stays on the ground for
  // the picture.
  const vorel::app::PlanningFrame frame =
      vorel::app::PlanningFrame::forTarget(*target, target->getSpatialReference());
  OGRGeometryUniquePtr onGround(target->clone());
  frame.toFrame(*onGround);
  if (flight.missionFormat && !frame.hasCrs())
    throw vorel::app::UsageError(
        "the target has no coordinate system, so a mission cannot place it on Earth: give it with --srs");

  const std::string plugin = vorel::app::pluginPath(options.plugin);
  vorel::app::loadPlugin(plugin);
  setDefaultParameters(options, flight);

  // The DEM becomes the ground every planner follows, reached through the frame.
  if (!options.dem.empty()) vorel::msn::setTerrainModel(options.dem, frame.frameCrs());
  const std::shared_ptr<const vorel::msn::TerrainModel> terrain = vorel::msn::terrainModel();

  std::vector<vorel::app::RoutePoint> planned = planGeometry(*onGround, options, plugin);
  checkFinite(planned, options);
  if (terrain != nullptr) addGround(planned, *terrain);
  const std::vector<vorel::app::RoutePoint> points = inTargetCrs(frame, planned);
  checkFinite(points, options);

  vorel::app::OutputStaging staging;
  if (writer) writer->write(staging, points, target->getSpatialReference());
  if (flight.missionFormat)
    writeMission(staging, options, flight, planned,
                 [&frame](double& x, double& y) { frame.toLonLat(x, y); });
  if (!options.picture.empty())
    vorel::app::drawRoutePicture(staging.stage(options.picture), *onGround, planned);
  if (!options.profile.empty())
    vorel::app::drawProfilePicture(staging.stage(options.profile), planned, profileOf(planned, *terrain));
  // The table goes out once every output is ready to be moved into place,
  // and before the first is, so that a standard output that cannot take it
  // fails the run with nothing written.
  const vorel::app::CoordinateColumns columns = vorel::app::coordinateColumns(frame.targetIsGeographic());
  staging.commit([&points, &columns, &flight, &planned, &degreesWarning] {
    // Said once the run has succeeded: a failed run prints its one error line.
    if (!degreesWarning.empty()) std::fprintf(stderr, "vorel-host: warning: %s\n", degreesWarning.c_str());
    vorel::app::printRouteTable(stdout, points, columns);
    printFlightSummary(flight, planned);
  });
  return 0;
}

// Series.

std::atomic<bool> interruptRequested{false};
struct sigaction actionBeforeSeries = {};  // SIGINT's, while a series is planned

extern "C" void requestInterrupt(int) { interruptRequested.store(true); }

// Once the threads have stopped: SIGINT again, as it came, through the
// handler it had before the series, which removes the staged files and ends
// the program by the signal, as on any other Ctrl-C.
void endIfInterrupted() {
  if (!interruptRequested.load()) return;
  sigaction(SIGINT, &actionBeforeSeries, nullptr);
  raise(SIGINT);
  throw std::runtime_error("interrupted; nothing written");  // if the handler returns
}

// Turns SIGINT into a request the series' threads see, for as long as it
// lives, so that Ctrl-C stops them between steps; endIfInterrupted() then
// ends the program. Reading the layer is not interrupted; planning does not
// start after it.
class InterruptWatch {
 public:
  InterruptWatch() {
    struct sigaction action = {};
    action.sa_handler = &requestInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &actionBeforeSeries);
  }
  ~InterruptWatch() { sigaction(SIGINT, &actionBeforeSeries, nullptr); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// "123/500 targets" on standard error, redrawn in place.
class TargetCounter {
 public:
  TargetCounter(bool enabled, std::size_t total) : enabled_(enabled), total_(total) {}
  ~TargetCounter() {
    if (drawn_) std::fputc('\n', stderr);
  }
  TargetCounter(const TargetCounter&) = delete;
  TargetCounter& operator=(const TargetCounter&) = delete;

  void update(std::size_t done) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r%zu/%zu targets", done, total_);
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool enabled_;
  std::size_t total_;
  bool drawn_ = false;
};

void warnSkipped(long long feature, const std::string& reason) {
  std::fprintf(stderr, "vorel-host: warning: feature %lld left out: %s\n", feature, reason.c_str());
}

std::string metres(double length) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f m", length);
  return text;
}

// The targets with a geometry, in series order, and the features left out.
struct SeriesTargets {
  std::vector<long long> features;
  std::vector<const OGRGeometry*> geometries;  // without spatial reference
  std::size_t skipped = 0;
};

// Features whose vertices have a height in part only, by index, with the
// reason; none with --altitude, which gives every vertex its height.
std::map<long long, std::string> heightFaults(const vorel::app::TargetLayer& layer, const PlanOptions& options) {
  std::map<long long, std::string> faults;
  if (options.altitude) return faults;
  for (vorel::app::HeightFault& fault : vorel::app::geoJsonHeightFaults(options.target, layer.features))
    faults.emplace(fault.feature, std::move(fault.reason));
  return faults;
}

SeriesTargets plannableTargets(const vorel::app::TargetLayer& layer, const PlanOptions& options) {
  SeriesTargets targets;
  const std::map<long long, std::string> faults = heightFaults(layer, options);
  for (std::size_t i = 0; i < layer.features.size(); ++i) {
    const long long feature = layer.features[i];
    if (layer.geometries[i] == nullptr) {
      const std::string reason = "feature " + std::to_string(feature) + " of " + layer.where + " has no geometry";
      if (!options.skipInvalid) throw std::runtime_error(reason);
      warnSkipped(feature, "it has no geometry");
      ++targets.skipped;
      continue;
    }
    if (const auto fault = faults.find(feature); fault != faults.end()) {
      if (!options.skipInvalid)
        throw std::runtime_error("feature " + std::to_string(feature) + " of " + layer.where + ": " + fault->second);
      warnSkipped(feature, fault->second);
      ++targets.skipped;
      continue;
    }
    targets.features.push_back(layer.features[i]);
    targets.geometries.push_back(layer.geometries[i].get());
  }
  return targets;
}

// GDAL 3.6 takes the reference as writable, to count the geometry's hold on
// it; only the main thread does this.
void assignCrs(OGRGeometry& geometry, const OGRSpatialReference* crs) {
  geometry.assignSpatialReference(const_cast<OGRSpatialReference*>(crs));
}

// The coordinate system of the series' targets: the layer's, or the one
// --srs names, which must agree with the layer's own.
std::optional<OGRSpatialReference> seriesCrs(const vorel::app::TargetLayer& layer, const std::string& srs) {
  OGRPoint probe;
  if (layer.spatialReference) assignCrs(probe, &*layer.spatialReference);
  vorel::app::applySrs(probe, srs);
  if (probe.getSpatialReference() == nullptr) return std::nullopt;
  return *probe.getSpatialReference();
}

// Every target in one collection, in the target CRS.
OGRGeometryCollection allTargets(const SeriesTargets& targets, const OGRSpatialReference* crs) {
  OGRGeometryCollection all;
  for (const OGRGeometry* geometry : targets.geometries) all.addGeometry(geometry);
  assignCrs(all, crs);
  return all;
}

// The series' one planning frame: every target is planned in it (each thread
// on a copy of its own), and the order chosen, the transit measured and the
// picture drawn in it.
vorel::app::PlanningFrame seriesFrame(const SeriesTargets& targets, const OGRSpatialReference* crs) {
  return vorel::app::PlanningFrame::forTarget(allTargets(targets, crs), crs);
}

// The route in the series frame.
std::vector<vorel::app::RoutePoint> inFrame(const vorel::app::PlanningFrame& frame,
                                            const OGRSpatialReference* crs,
                                            std::vector<vorel::app::RoutePoint> points) {
  if (crs == nullptr || points.empty()) return points;
  OGRLineString line;
  line.setNumPoints(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    line.setPoint(static_cast<int>(i), points[i].x, points[i].y, points[i].z);
  assignCrs(line, crs);
  frame.toFrame(line);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].x = line.getX(static_cast<int>(i));
    points[i].y = line.getY(static_cast<int>(i));
  }
  return points;
}

// Puts the targets in the order they are flown.
void orderTargets(SeriesTargets& targets, vorel::app::SeriesOrder order,
                  const vorel::app::PlanningFrame& frame, const OGRSpatialReference* crs) {
  if (order == vorel::app::SeriesOrder::File) return;
  std::vector<vorel::app::Passage> passages;
  passages.reserve(targets.geometries.size());
  for (const OGRGeometry* geometry : targets.geometries) {
    OGRGeometryUniquePtr onGround(geometry->clone());
    assignCrs(*onGround, crs);
    frame.toFrame(*onGround);
    passages.push_back(vorel::app::expectedPassage(*onGround));
  }
  const std::vector<std::size_t> chosen = vorel::app::nearestOrder(passages);
  SeriesTargets ordered;
  ordered.skipped = targets.skipped;
  for (std::size_t k : chosen) {
    ordered.features.push_back(targets.features[k]);
    ordered.geometries.push_back(targets.geometries[k]);
  }
  targets = std::move(ordered);
}

unsigned jobsFor(const PlanOptions& options) {
  if (options.jobs != 0) return options.jobs;
  return std::max(1u, std::thread::hardware_concurrency());
}

// The planned routes in series order, the failed ones left out (or the
// first failure thrown).
struct SeriesRoutes {
  std::vector<std::vector<vorel::app::RoutePoint>> routes;
  std::vector<long long> features;
  std::size_t skipped = 0;
};

SeriesRoutes planTargets(const SeriesTargets& targets, const PlanOptions& options,
                         PlannerDriver& driver, const std::string& where,
                         const vorel::app::PlanningFrame& frame) {
  vorel::app::SeriesRun run;
  run.count = targets.features.size();
  run.jobs = jobsFor(options);
  run.skipInvalid = options.skipInvalid;
  vorel::app::FramePool frames(frame, vorel::app::seriesThreads(run));
  run.interrupt = &interruptRequested;
  TargetCounter counter(!options.quiet && isatty(STDERR_FILENO) == 1, run.count);
  run.onTargetDone = [&counter](std::size_t done) { counter.update(done); };

  vorel::app::SeriesOutcome outcome = vorel::app::planSeries(
      run, [&](std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested) {
        const vorel::app::FramePool::Lease lease = frames.lend();
        return vorel::app::planTargetOnTheGround(driver, *targets.geometries[position], lease.frame(),
                                                 targets.features[position], isLastOne, stopRequested);
      });
  if (outcome.interrupted) endIfInterrupted();
  if (!options.skipInvalid && !outcome.failures.empty()) {
    const vorel::app::TargetFailure& failure = outcome.failures.front();
    throw std::runtime_error("feature " + std::to_string(targets.features[failure.position]) + " of " +
                             where + ": " + failure.reason);
  }
  SeriesRoutes planned;
  planned.skipped = targets.skipped + outcome.failures.size();
  for (const vorel::app::TargetFailure& failure : outcome.failures)
    warnSkipped(targets.features[failure.position], failure.reason);
  for (std::size_t position = 0; position < outcome.routes.size(); ++position) {
    if (!outcome.routes[position]) continue;
    planned.routes.push_back(std::move(*outcome.routes[position]));
    planned.features.push_back(targets.features[position]);
  }
  return planned;
}

// Each target's first and last point of a joined route, in order.
std::vector<vorel::app::RoutePoint> stretchEnds(const std::vector<vorel::app::RoutePoint>& points) {
  std::vector<vorel::app::RoutePoint> ends;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool first = i == 0 || points[i].target != points[i - 1].target;
    const bool last = i + 1 == points.size() || points[i + 1].target != points[i].target;
    if (first || last) ends.push_back(points[i]);
  }
  return ends;
}

// The summary line; `onGround` holds each target's first and last point in
// the series frame.
void printSeriesSummary(std::size_t planned, std::size_t skipped, std::size_t points,
                        const std::vector<vorel::app::RoutePoint>& onGround, const PlanOptions& options) {
  std::string line = "series: " + std::to_string(planned) + " target" + (planned == 1 ? "" : "s") + " planned";
  if (options.skipInvalid) line += ", " + std::to_string(skipped) + " left out";
  line += ", " + std::to_string(points) + " points; transit " +
          metres(vorel::app::joinedTransitLength(onGround));
  if (options.order == vorel::app::SeriesOrder::Nearest)
    line += " in nearest order, " + metres(vorel::app::transitInTargetOrder(onGround)) + " in file order";
  std::fprintf(stderr, "%s\n", line.c_str());
}

// The targets drawn together in one picture, on the ground.
OGRGeometryCollection targetsDrawn(const SeriesTargets& targets, const vorel::app::PlanningFrame& frame,
                                   const OGRSpatialReference* crs) {
  OGRGeometryCollection all = allTargets(targets, crs);
  if (crs != nullptr) frame.toFrame(all);
  return all;
}

int planSeriesOfTargets(const PlanOptions& options) {
  const InterruptWatch watch;
  const CommandLineChecks checks = checkCommandLine(options);
  const vorel::app::FlightSettings& flight = checks.flight;
  const std::optional<vorel::app::RouteWriter>& writer = checks.writer;

  const vorel::app::TargetLayer layer =
      vorel::app::readTargetLayer(options.target, options.layer, *options.features);
  if (options.altitude) {
    for (const OGRGeometryUniquePtr& geometry : layer.geometries)
      if (geometry != nullptr) vorel::app::liftToAltitude(*geometry, *options.altitude);
  }
  const std::optional<OGRSpatialReference> crsValue = seriesCrs(layer, options.srs);
  const OGRSpatialReference* crs = crsValue ? &*crsValue : nullptr;
  SeriesTargets targets = plannableTargets(layer, options);
  if (targets.geometries.empty()) throw std::runtime_error("no target of " + layer.where + " could be planned");
  const vorel::app::PlanningFrame frame = seriesFrame(targets, crs);
  if (flight.missionFormat && !frame.hasCrs())
    throw vorel::app::UsageError(
        "the targets have no coordinate system, so a mission cannot place them on Earth: give it with --srs");
  orderTargets(targets, options.order, frame, crs);

  // Registered and set, with the ground, before any planning thread starts.
  const std::string plugin = vorel::app::pluginPath(options.plugin);
  vorel::app::loadPlugin(plugin);
  setDefaultParameters(options, flight);
  if (!options.dem.empty()) vorel::msn::setTerrainModel(options.dem, frame.frameCrs());
  const std::shared_ptr<const vorel::msn::TerrainModel> terrain = vorel::msn::terrainModel();
  PlannerDriver& driver = rereredDriver(plugin);

  SeriesRoutes planned = planTargets(targets, options, driver, layer.where, frame);
  const std::size_t plannedCount = planned.routes.size();
  if (plannedCount == 0) throw std::runtime_error("no target of " + layer.where + " could be planned");
  const std::vector<vorel::app::RoutePoint> points =
      vorel::app::joinRoutes(std::move(planned.routes), planned.features);
  checkFinite(points, options);
  // The transit is measured on each target's first and last point alone, so
  // the route is held on the ground in full only for the outputs that need it.
  const std::vector<vorel::app::RoutePoint> groundEnds = inFrame(frame, crs, stretchEnds(points));

  vorel::app::OutputStaging staging;
  if (writer) writer->write(staging, points, crs);
  // On the ground for the mission, the pictures and the flight summary: the
  // same points when the series is planned in its own coordinate system.
  const bool plannedInPlace = crs == nullptr || frame.frameCrs()->IsSame(frame.targetCrs());
  const std::vector<vorel::app::RoutePoint> moved =
      plannedInPlace ? std::vector<vorel::app::RoutePoint>() : inFrame(frame, crs, points);
  const std::vector<vorel::app::RoutePoint>& onGround = plannedInPlace ? points : moved;
  // One mission for the whole series: the return to launch follows the last
  // target's last point only.
  if (flight.missionFormat) {
    PlanOptions lastTargetLast = options;
    lastTargetLast.isLastOne = true;
    writeMission(staging, lastTargetLast, flight, onGround,
                 [&frame](double& x, double& y) { frame.toLonLat(x, y); });
  }
  if (!options.picture.empty())
    vorel::app::drawRoutePicture(staging.stage(options.picture), targetsDrawn(targets, frame, crs), onGround);
  if (!options.profile.empty())
    vorel::app::drawProfilePicture(staging.stage(options.profile), onGround, profileOf(onGround, *terrain));
  endIfInterrupted();
  const vorel::app::CoordinateColumns columns = vorel::app::coordinateColumns(frame.targetIsGeographic());
  staging.commit([&] {
    vorel::app::printRouteTable(stdout, points, columns);
    printFlightSummary(flight, onGround);
  });
  printSeriesSummary(plannedCount, planned.skipped, points.size(), groundEnds, options);
  return 0;
}

int run(int argc, char** argv) {
  const vorel::app::Options options =
      vorel::app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.command) {
    case vorel::app::Command::Help:
      std::fputs(vorel::app::usageText(), stdout);
      flushStandardOutput();
      return 0;
    case vorel::app::Command::Drivers:
      return listDrivers(options.plan);
    case vorel::app::Command::Plan:
      return options.plan.features ? planSeriesOfTargets(options.plan) : planTarget(options.plan);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // GDAL's own messages would reach the user twice; the failure they belong
  // to is reported once, with GDAL's last message as its reason.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  vorel::app::OutputStaging::removeStagedFilesOnSignals();
  GDALAllRegister();
  try {
    return run(argc, argv);
  } catch (const vorel::app::UsageError& error) {
    std::fprintf(stderr, "vorel-host: %s (see vorel-host --help)\n", error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fputs("vorel-host: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vorel-host: %s\n", error.what());
    return 1;
  }
}
