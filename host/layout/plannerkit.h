#pragma once

// What the Block and Ribbon drivers share between the planner and their
// layouts: reading a spacing parameter, the target's OGR geometry, progress
// reports that may cancel, and writing the laid-out points into the plan.
// Header-only, so each plug-in carries its own copy.

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "layout/layoutpoint.h"
#include "msn/coordinate.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/pointarena.h"
#include "msn/progress.h"
#include "msn/route.h"

class OGRGeometry;

namespace vorel::layout {

// The planner parameter `name` read as a number, or nothing when it is absent
// or is not a positive finite number: the layout then picks its default.
inline std::optional<double> positiveParameter(const msn::Planner& planner, const char* name) {
  const msn::Planner::Parameters& parameters = planner.parameters();
  const auto found = parameters.find(CPLString(name));
  if (found == parameters.end()) return std::nullopt;
  const double value = found->second.getAsDouble();
  if (!std::isfinite(value) || !(value > 0.0)) return std::nullopt;
  return value;
}

// The planner parameter `name` read as a number (GDAL's rules for a text
// value), or nothing when it is absent. Checking its range is the caller's.
inline std::optional<double> numberParameter(const msn::Planner& planner, const char* name) {
  const msn::Planner::Parameters& parameters = planner.parameters();
  const auto found = parameters.find(CPLString(name));
  if (found == parameters.end()) return std::nullopt;
  return found->second.getAsDouble();
}

// The target's OGR geometry; the driver's name leads the error message.
inline const OGRGeometry& targetGeometry(msn::Target& target, const char* driverName) {
  const OGRGeometry* geometry = target.shape().ogr();
  if (geometry == nullptr)
    throw std::invalid_argument(std::string(driverName) + ": the target geometry has no coordinates");
  return *geometry;
}

// Hands progress to the host's callback, if there is one. A callback that
// answers 0 is the user stopping the work, as GDAL's progress functions are:
// report() then throws std::runtime_error.
class ProgressReporter {
 public:
  ProgressReporter(msn::ProgressFunction progress, const char* driverName)
      : progress_(std::move(progress)), driverName_(driverName) {}

  void report(double fraction, const char* message) const {
    if (!progress_ || progress_(fraction, message, nullptr) != 0) return;
    throw std::runtime_error(driverName_ + ": planning cancelled by the user");
  }

  // A layout's step hook that reports done / total with `message`.
  StepCallback stepsAs(const char* message) const {
    return [this, message](std::size_t done, std::size_t total) {
      report(total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total), message);
    };
  }

 private:
  msn::ProgressFunction progress_;
  std::string driverName_;
};

// The points as a route of action points, in order, made in blocks.
inline msn::Route routeOf(const std::vector<LayoutPoint>& points) {
  const msn::PointArena arena;
  msn::Route route;
  for (const LayoutPoint& point : points)
    route.append(msn::Actpoint(point.x, point.y, point.z, kMissionEpoch, 0, point.actionType));
  return route;
}

// Makes the plan's route hold exactly the points of `fresh` (the same
// handles, so no point is built again), all or nothing: if filling it fails
// the route gets its old points back before the failure passes on.
inline void replaceRoute(msn::Plan& plan, const msn::Route& fresh) {
  msn::Route route = plan.path();
  std::vector<msn::Waypoint> previous;
  previous.reserve(static_cast<std::size_t>(route.count()));
  for (int i = 0; i < route.count(); ++i) previous.push_back(route[i]);

  route.clear();
  try {
    for (int i = 0; i < fresh.count(); ++i) route.append(fresh[i]);
  } catch (...) {
    route.clear();
    for (const msn::Waypoint& point : previous) route.append(point);
    throw;
  }
}

// The same with laid-out points, built before the route is touched.
inline void replaceRoute(msn::Plan& plan, const std::vector<LayoutPoint>& points) {
  replaceRoute(plan, routeOf(points));
}

}  // namespace vorel::layout
