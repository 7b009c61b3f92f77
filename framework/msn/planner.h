#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "mdx/property.h"
#include "msn/coordinate.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/progress.h"
#include "msn/route.h"
#include "vorel_export.h"

namespace vorel::msn {

// The state every handle on one planner shares. The mission library may add
// fields in a derived state.
struct PlannerState {
  Plan plan;  // what result() returns and planning fills
  // Parameter names compare byte by byte, so lookups are exact and case-sensitive.
  std::map<CPLString, mdx::Property> parameters;
};

// The host's planner: a handle on a shared planner state, with the follow
// operation meant for it. Copies share the state; the last handle frees it.
class VOREL_API Planner {
 public:
  using FollowFunction = Route (Planner::*)(const Route&, double, int, int, double);
  using Parameters = std::map<CPLString, mdx::Property>;

  // Mission library: a new state with an empty plan and the host-wide default
  // parameters; followFunction names doFollowLine.
  Planner();
  Planner(const Planner& other);             // plug-in
  Planner& operator=(const Planner& other);  // plug-in
  virtual ~Planner();                        // plug-in

  // Mission library, in this virtual-table order after the destructor.
  virtual Plan result() const;
  virtual Plan& result();
  virtual Planner& replan(Target& target, bool isLastOne, ProgressFunction progress);
  virtual Route doFollowTerrain(const Route& route, double height, int from, int to, double step);
  virtual Route doRotorFollowTerrain(const Route& route, double height, int from, int to,
                                     double step);
  virtual Route doFollowLine(const Route& route, double height, int from, int to, double step);
  virtual Route doRotorFollowLine(const Route& route, double height, int from, int to, double step);
  virtual Route doMonitoringFollowTerrain(const Route& route, double height, int from, int to,
                                          double step);
  virtual void switchEnterPointByIndex(int index);
  virtual void saveRouteJSONFile(const CPLString& path);

  // Mission library, not virtual: the state's parameter map.
  Parameters& parameters();
  const Parameters& parameters() const;

  // Mission library: the host-wide defaults every new planner starts from.
  // The host sets them before it plans; they are guarded by a mutex.
  static void setDefaultParameter(const CPLString& name, const mdx::Property& value);
  static void clearDefaultParameters();
  static Parameters defaultParameters();

 protected:
  virtual std::vector<Waypoint> planNormalRoute(Target& target, ProgressFunction progress);
  // The two legs are taken by value: each pair is one leg's start and end.
  virtual std::vector<Waypoint> planFeederRoute(std::pair<Coordinate, Coordinate> from,
                                                std::pair<Coordinate, Coordinate> to);
  virtual std::vector<Waypoint> planCornerRoute(std::pair<Coordinate, Coordinate> from,
                                                std::pair<Coordinate, Coordinate> to, bool clockwise,
                                                double radius);
  virtual std::vector<Waypoint> planFollowRoute(const Geometry& path, double height, int from,
                                                int to, bool rotorWing, bool monitoring);

 public:
  FollowFunction followFunction;

 protected:
  std::shared_ptr<PlannerState> state_;
};

}  // namespace vorel::msn

// A virtual table pointer, followFunction, then the shared pointer (the order
// of the two fields is checked by a test, as offsetof does not apply here).
static_assert(sizeof(vorel::msn::Planner) == sizeof(void*) + sizeof(vorel::msn::Planner::FollowFunction) +
                                                 sizeof(std::shared_ptr<vorel::msn::PlannerState>));
