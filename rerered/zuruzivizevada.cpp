#include "zuruzivizevada.h"

#include <stdexcept>
#include <utility>

#include "block/block.h"
#include "msn/driver.h"
#include "ribbon/ribbon.h"

namespace vorel::msn {
namespace {

using mdx::Property;

// The model library's life cycle for a value: an empty Property that an
// assignment then sets.
Property integerProperty(int value) {
  Property property;
  property = value;
  return property;
}

// The sibling driver that plans a geometry of this kind, or null. Only these
// eight codes, all with height, are plannable.
const char* subDriverFor(GeometryType code) {
  switch (static_cast<unsigned int>(code)) {
    case wkbLineStringZM:
    case wkbMultiLineStringZM:
    case wkbLineString25D:
    case wkbMultiLineString25D:
      return "Ribbon";
    case wkbPolygonZM:
    case wkbMultiPolygonZM:
    case wkbPolygon25D:
    case wkbMultiPolygon25D:
      return "Block";
    default:
      return nullptr;
  }
}

// A route point viewed in place as an action point. A route stores every point
// as an Actpoint, so the view is exact; the tag lives in the shared state, so
// every handle on the point sees it.
Actpoint& asActpoint(Waypoint& point) {
  point.sharedState()->type = "ENT_Actpoint";
  return static_cast<Actpoint&>(point);
}

}  // namespace

ZuruzivIzevada::ZuruzivIzevada() : Planner() {
  Register_Block();
  Register_Ribbon();
  state_->parameters.try_emplace("isLastOne", integerProperty(0));
  state_->parameters.try_emplace("needTarget", integerProperty(1));
}

ZuruzivIzevada::ZuruzivIzevada(const ZuruzivIzevada& other) = default;

ZuruzivIzevada& ZuruzivIzevada::operator=(const ZuruzivIzevada& other) {
  Planner::operator=(other);
  return *this;
}

ZuruzivIzevada::~ZuruzivIzevada() = default;

Planner& ZuruzivIzevada::replan(Target& target, bool isLastOne, ProgressFunction progress) {
  Parameters& parameters = state_->parameters;
  const auto isLastOneEntry = parameters.find("isLastOne");
  if (isLastOneEntry == parameters.end()) throw std::out_of_range("invalid map<K, T> key");
  isLastOneEntry->second = isLastOne ? 1 : 0;

  const char* driverName = subDriverFor(target.shape().type());
  PlannerDriver* driver =
      driverName != nullptr ? PlannerDriverManager::getInstance().getDriverByName(driverName) : nullptr;
  // A record without a function cannot plan anything: it counts as missing
  // rather than being called through a null pointer.
  if (driver == nullptr || driver->replanFunction == nullptr)
    throw std::runtime_error("Invalid geometry type.");

  followFunction = &Planner::doFollowTerrain;
  // Passed as a const value: a new entry is made with a copy of it, an
  // existing one is copy-assigned.
  const Property rotorWingPreEnter = integerProperty(0);
  parameters.insert_or_assign("rotorWingPreEnter", rotorWingPreEnter);

  driver->replanFunction(*this, state_->plan, target, isLastOne, progress);

  // Every decision reads the action types the driver left: a point is written
  // only in its own turn, after its successor has been read.
  Route route = state_->plan.path();
  const int count = route.count();
  for (int i = 0; i + 1 < count; ++i) {
    Actpoint current(asActpoint(route[i]));
    Actpoint next(asActpoint(route[i + 1]));
    if (current.actionType().getAsGInt32() == 1 && next.actionType().getAsGInt32() != 1)
      current.actionType() = 0;
  }
  if (count > 0) asActpoint(route[count - 1]).actionType() = 0;
  return *this;
}

void ZuruzivIzevada::StaticReplan(Planner& /*caller*/, Plan& plan, Target& target, bool isLastOne,
                                  ProgressFunction progress) {
  ZuruzivIzevada planner;
  planner.result() = plan;  // Mission's assignment: the planner now fills the caller's plan
  planner.replan(target, isLastOne, progress);
}

}  // namespace vorel::msn
