#pragma once

// Fixtures shared by the plug-in's tests: access to a planner's state, and
// sub-drivers that the tests register in place of the sibling plug-ins'.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/planner.h"
#include "msn/route.h"

namespace vorel::test {

using msn::Actpoint;
using msn::Plan;
using msn::Planner;
using msn::PlannerDriver;
using msn::PlannerDriverManager;
using msn::PlannerState;
using msn::Route;
using msn::Waypoint;

// Reads and replaces a planner's shared state, which the class keeps
// protected.
struct PlannerProbe : Planner {
  static const std::shared_ptr<PlannerState>& stateOf(const Planner& planner) {
    return planner.*(&PlannerProbe::state_);
  }
  static void adopt(Planner& planner, std::shared_ptr<PlannerState> state) {
    planner.*(&PlannerProbe::state_) = std::move(state);
  }
};

// Registers a record under `name` in place of whatever the registry held,
// and puts the original back when it goes.
class DriverSwap {
 public:
  DriverSwap(const char* name, PlannerDriver::ReplanFunction function) {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    if (PlannerDriver* existing = registry.getDriverByName(name))
      original_ = deregisterDriver(registry, existing);
    auto record = std::make_unique<PlannerDriver>(name, "test driver");
    record->replanFunction = function;
    registry.registerDriver(record.get());
    installed_ = record.release();
  }
  ~DriverSwap() {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    if (PlannerDriver* current = registry.getDriverByName(installed_->name()))
      deregisterDriver(registry, current);
    if (original_) {
      registry.registerDriver(original_.get());
      original_.release();
    }
  }
  DriverSwap(const DriverSwap&) = delete;
  DriverSwap& operator=(const DriverSwap&) = delete;

 private:
  std::unique_ptr<PlannerDriver> original_;
  PlannerDriver* installed_ = nullptr;
};

// Removes a driver for the lifetime of the object.
class DriverRemoval {
 public:
  explicit DriverRemoval(const char* name) {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    if (PlannerDriver* existing = registry.getDriverByName(name))
      original_ = deregisterDriver(registry, existing);
  }
  ~DriverRemoval() {
    if (!original_) return;
    PlannerDriverManager::getInstance().registerDriver(original_.get());
    original_.release();
  }
  DriverRemoval(const DriverRemoval&) = delete;
  DriverRemoval& operator=(const DriverRemoval&) = delete;

 private:
  std::unique_ptr<PlannerDriver> original_;
};

// A target whose geometry has the given kind code and no coordinates.
inline msn::Target targetOfKind(unsigned int code) {
  return msn::Target(msn::Geometry(GeometryType(code)));
}

// A point tagged as a plain waypoint, with the given action type, as a driver
// would leave it.
inline Waypoint scriptedPoint(int index, int actionType) {
  Actpoint point(index, 2.0 * index, 100.0, kMissionEpoch, 0, actionType);
  point.sharedState()->type = "ENT_Waypoint";
  return Waypoint(point);
}

inline void fillRoute(Plan& plan, const std::vector<int>& actionTypes) {
  Route route = plan.path();
  route.clear();
  for (std::size_t i = 0; i < actionTypes.size(); ++i)
    route.append(scriptedPoint(static_cast<int>(i), actionTypes[i]));
}

inline std::vector<int> actionTypesOf(const Plan& plan) {
  Route route = plan.path();
  std::vector<int> types;
  for (int i = 0; i < route.count(); ++i)
    types.push_back(static_cast<Actpoint&>(route[i]).actionType().getAsGInt32());
  return types;
}

inline std::vector<std::string> tagsOf(const Plan& plan) {
  Route route = plan.path();
  std::vector<std::string> tags;
  for (int i = 0; i < route.count(); ++i) tags.push_back(route[i].typeTag());
  return tags;
}

inline int integerParameter(const Planner& planner, const char* name) {
  return planner.parameters().at(name).getAsGInt32();
}

}  // namespace vorel::test
