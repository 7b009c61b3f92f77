// vorel-host: the command-line host application. It loads the Rerered planner
// plug-in, lists the registered planner drivers, and plans a target through
// the "Rerered" driver, printing the route and writing it out on request.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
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
#include "flightsummary.h"
#include "missionoutput.h"
#include "missionwriter.h"
#include "options.h"
#include "outputstaging.h"
#include "parameters.h"
#include "planningframe.h"
#include "pluginloader.h"
#include "profilepicture.h"
#include "routepicture.h"
#include "routetable.h"
#include "routewriter.h"
#include "targetheights.h"
#include "targetsource.h"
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
    throw std::runtime_error(std::string(error.what()) +
                             " (the target is 2-D: give it a height with --altitude)");
  }
  bar.finish();
  return vorel::app::routePoints(plan);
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

void writeMission(vorel::app::OutputStaging& staging, const PlanOptions& options,
                  const vorel::app::FlightSettings& flight, const std::vector<vorel::app::RoutePoint>& points,
                  const vorel::app::ToLonLat& toLonLat) {
  const vorel::app::Mission mission = vorel::app::missionForRoute(points, toLonLat, options, flight);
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

int planTarget(const PlanOptions& options) {
  for (const std::string& warning : vorel::app::unknownParameterWarnings(options.parameters))
    std::fprintf(stderr, "vorel-host: warning: %s\n", warning.c_str());
  // Everything the command line alone decides is checked before any work.
  const vorel::app::FlightSettings flight = vorel::app::flightSettings(options);
  std::optional<vorel::app::RouteWriter> writer;
  if (!options.out.empty() && !flight.missionFormat) writer.emplace(options.out, options.format);
  checkOutputs(options, writer);

  OGRGeometryUniquePtr target =
      vorel::app::readTarget(options.target, options.layer, options.feature);
  vorel::app::applySrs(*target, options.srs);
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
  for (const auto& [key, value] : options.parameters)
    vorel::msn::Planner::setDefaultParameter(key.c_str(), vorel::app::parameterValue(key, value));
  if (flight.lineSpacingFromCamera)
    vorel::msn::Planner::setDefaultParameter("lineSpacing", vorel::mdx::Property(*flight.spacing.lineSpacing));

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
  staging.commit([&points, &columns, &flight, &planned] {
    vorel::app::printRouteTable(stdout, points, columns);
    printFlightSummary(flight, planned);
  });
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
      return planTarget(options.plan);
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
