// Route points and routes.
//
// Rules of this library: a Waypoint and an Actpoint share one state type, so
// a route stores every point, whichever constructor made it, as an Actpoint
// handle on the point's own state and hands it out as a Waypoint&; viewing it
// as an Actpoint is then an exact downcast. A Waypoint's action type is the
// integer 0. An Actpoint keeps no speed, heading or height of its own: they
// read 0, 0 and NaN, the Waypoint defaults.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "msn/route.h"
#include "states.h"

namespace vorel::msn {
namespace {

std::shared_ptr<EntityState> newPoint(const CPLString& type, impl::PointData data) {
  return std::make_shared<impl::PointState>(type, std::move(data));
}

impl::PointData waypointData(double x, double y, double z, double time, int kind, double speed,
                             double heading, double height, int index) {
  const EulerAngles level{{0.0, 0.0, 0.0}};
  const Coordinate noAim{kNaN, kNaN, kNaN, kMissionEpoch};
  return impl::PointData{{x, y, z, time},  kind,  speed, heading, height, index,
                         mdx::Property(0), level, noAim};
}

std::vector<Actpoint>& pointsOf(const Route& route, const char* operation) {
  return impl::routeState(route, operation).points;
}

void checkIndex(const char* operation, int index, std::size_t count) {
  if (index >= 0 && static_cast<std::size_t>(index) < count) return;
  throw std::out_of_range(std::string(operation) + ": index " + std::to_string(index) +
                          " is outside a route of " + std::to_string(count) + " points");
}

}  // namespace

Waypoint::Waypoint(double x, double y, double z, double time, int kind, double speed, double heading,
                   double height, int index)
    : Entity(newPoint("ENT_Waypoint", waypointData(x, y, z, time, kind, speed, heading, height, index))) {}
Waypoint::Waypoint(const Waypoint& other) = default;
Waypoint::Waypoint(std::shared_ptr<EntityState> state) : Entity(std::move(state)) {}

Coordinate Waypoint::position() const { return impl::pointState(*this, "Waypoint::position").data.position; }
int Waypoint::index() const { return impl::pointState(*this, "Waypoint::index").data.index; }

Actpoint::Actpoint(double x, double y, double z, double time, int kind, int actionType,
                   const EulerAngles& attitude, int index, const Coordinate& aim)
    : Waypoint(newPoint(
          "ENT_Actpoint",
          impl::PointData{
              {x, y, z, time}, kind, 0.0, 0.0, kNaN, index, mdx::Property(actionType), attitude, aim})) {}
Actpoint::Actpoint(const Actpoint& other) = default;
Actpoint::Actpoint(std::shared_ptr<EntityState> state) : Waypoint(std::move(state)) {}
Actpoint& Actpoint::operator=(const Actpoint& other) {
  Entity::operator=(other);
  return *this;
}

mdx::Property& Actpoint::actionType() {
  return impl::pointState(*this, "Actpoint::actionType").data.actionType;
}
const mdx::Property& Actpoint::actionType() const {
  return impl::pointState(*this, "Actpoint::actionType").data.actionType;
}

Route::Route() : Entity(std::make_shared<impl::RouteState>()) {}

int Route::count() const { return static_cast<int>(pointsOf(*this, "Route::count").size()); }

Waypoint& Route::operator[](int index) {
  std::vector<Actpoint>& points = pointsOf(*this, "Route::operator[]");
  checkIndex("Route::operator[]", index, points.size());
  return points[static_cast<std::size_t>(index)];
}

const Waypoint& Route::operator[](int index) const {
  const std::vector<Actpoint>& points = pointsOf(*this, "Route::operator[]");
  checkIndex("Route::operator[]", index, points.size());
  return points[static_cast<std::size_t>(index)];
}

void Route::append(const Waypoint& point) {
  pointsOf(*this, "Route::append").push_back(Actpoint(point.sharedState()));
}

void Route::clear() { pointsOf(*this, "Route::clear").clear(); }

namespace impl {

Waypoint makePoint(const CPLString& type, const PointData& data) {
  // The point is built through Waypoint's public constructor and then given
  // the data, so no handle on a foreign state is ever made here.
  Waypoint point(data.position.x);
  PointState& state = pointState(point, "makePoint");
  state.type = type;
  state.data = data;
  return point;
}

}  // namespace impl
}  // namespace vorel::msn
