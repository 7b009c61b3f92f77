// vorel-host: the command-line host application. It loads the Rerered planner
// plug-in, lists the registered planner drivers, and plans a target through
// the "Rerered" driver, printing the route and writing it out on request.

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <cpl_error.h>
#include <cpl_port.h>
#include <gdal.h>
#include <ogr_geometry.h>

#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "options.h"
#include "outputstaging.h"
#include "planningframe.h"
#include "pluginloader.h"
#include "routepicture.h"
#include "routetable.h"
#include "routewriter.h"
#include "targetsource.h"
#include "terminalprogress.h"

namespace {

using vorel::app::PlanOptions;
using vorel::mdx::Property;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;

// A parameter value as the planners read it: an integer when the text is one
// (64 bits when it does not fit in an int), else a real number, else the text.
Property parameterValue(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  long long integer = 0;
  const auto [integerEnd, integerError] = std::from_chars(begin, end, integer);
  if (integerError == std::errc() && integerEnd == end && !text.empty()) {
    if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
      return Property(static_cast<int>(integer));
    return Property(static_cast<GIntBig>(integer));
  }
  double real = 0.0;
  const auto [realEnd, realError] = std::from_chars(begin, end, real);
  if (realError == std::errc() && realEnd == end && std::isfinite(real)) return Property(real);
  return Property(text.c_str());
}

void flushStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw std::runtime_error("cannot write to standard output");
}

int listDrivers(const PlanOptions& options) {
  const std::string plugin = vorel::app::pluginPath(options.plugin);
  vorel::app::loadPlugin(plugin);
  std::printf("plug-in %s\n", plugin.c_str());
  for (PlannerDriver* driver : PlannerDriverManager::getInstance().drivers()) {
    const PlannerDriver& record = *driver;
    std::printf("%-12s %s\n", record.name().c_str(), record.description().c_str());
  }
  flushStandardOutput();
  return 0;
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
    driver.replanFunction(host, plan, target, options.isLastOne, bar.callback());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    std::string message = std::string("cannot plan the target: ") + error.what();
    if (!geometry.Is3D()) message += " (the target is 2-D: give it a height with --altitude)";
    throw std::runtime_error(message);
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

int planTarget(const PlanOptions& options) {
  // Everything the command line alone decides is checked before any work.
  std::optional<vorel::app::RouteWriter> writer;
  if (!options.out.empty()) writer.emplace(options.out);

  OGRGeometryUniquePtr target =
      vorel::app::readTarget(options.target, options.layer, options.feature);
  vorel::app::applySrs(*target, options.srs);
  if (options.altitude) vorel::app::liftToAltitude(*target, *options.altitude);

  // Drivers plan in metres on the ground; the route goes back to the
  // target's CRS for the table and the files, and stays on the ground for
  // the picture.
  const vorel::app::PlanningFrame frame =
      vorel::app::PlanningFrame::forTarget(*target, target->getSpatialReference());
  OGRGeometryUniquePtr onGround(target->clone());
  frame.toFrame(*onGround);

  const std::string plugin = vorel::app::pluginPath(options.plugin);
  vorel::app::loadPlugin(plugin);
  for (const auto& [key, value] : options.parameters)
    vorel::msn::Planner::setDefaultParameter(key.c_str(), parameterValue(value));

  const std::vector<vorel::app::RoutePoint> planned = planGeometry(*onGround, options, plugin);
  const std::vector<vorel::app::RoutePoint> points = inTargetCrs(frame, planned);

  vorel::app::OutputStaging staging;
  if (writer) writer->write(staging, points, target->getSpatialReference());
  if (!options.picture.empty())
    vorel::app::drawRoutePicture(staging.stage(options.picture), *onGround, planned);
  staging.commit();

  vorel::app::printRouteTable(stdout, points,
                              vorel::app::coordinateColumns(frame.targetIsGeographic()));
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
