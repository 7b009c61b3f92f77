// Route points and routes.
//
// Rules of this library: a Waypoint and an Actpoint share one state type, so
// a route stores every point, whichever constructor made it, as an Actpoint
// handle on the point's own state and hands it out as a Waypoint&; viewing it
// as an Actpoint is then an exact downcast. A Waypoint's action type is the
// integer 0. An Actpoint keeps no speed, heading or height of its own: they
// read 0, 0 and NaN, the Waypoint defaults.

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "msn/route.h"
#include "states.h"

namespace vorel::msn {
namespace {

std::shared_ptr<EntityState> newPoint(const CPLString& type, impl::PointData data) {
  if (PointArena* arena = PointArena::current()) return arena->make(type, std::move(data));
  return std::make_shared<impl::PointState>(type, std::move(data));
}

// Initial-exec: read without a call on every point made. The library is
// loaded with the program (the host links it), and eight bytes fit the static
// TLS that a later dlopen may take them from.
thread_local PointArena* currentArena __attribute__((tls_model("initial-exec"))) = nullptr;

impl::PointData waypointData(double x, double y, double z, double time, int kind, double speed,
                             double heading, double height, int index) {
  const EulerAngles level{{0.0, 0.0, 0.0}};
  const Coordinate noAim{kNaN, kNaN, kNaN, kMissionEpoch};
  return impl::PointData{{x, y, z, time}, speed, heading, height, kind, index, mdx::Property(0), level, noAim};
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
              {x, y, z, time}, 0.0, 0.0, kNaN, kind, index, mdx::Property(actionType), attitude, aim})) {}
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

PointData& appendNewPoint(std::vector<Actpoint>& points, const CPLString& type, const PointData& data) {
  // Made through Actpoint's public constructor right in the route's storage
  // (so its state comes from the thread's arena, if there is one), then given
  // what that constructor does not take.
  const Coordinate& at = data.position;
  const bool integral = data.actionType.kind() == mdx::Property::Kind::Integer;
  Actpoint& point = points.emplace_back(at.x, at.y, at.z, at.time, data.kind,
                                        integral ? data.actionType.getAsGInt32() : 0, data.attitude, data.index,
                                        data.aim);
  PointData& made = static_cast<PointState&>(*point.sharedState()).data;  // Actpoint's constructor made it
  if (!integral) made.actionType = data.actionType;
  if (point.typeTag() != type) static_cast<PointState&>(*point.sharedState()).type = type;
  made.speed = data.speed;
  made.heading = data.heading;
  made.height = data.height;
  return made;
}

}  // namespace impl

// A block of states, constructed one by one as points are made.
struct PointArena::Block {
  Block() noexcept {}  // leaves the storage as it is
  ~Block() {
    for (std::size_t i = 0; i < made; ++i) std::destroy_at(state(i));
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  void* slot(std::size_t i) noexcept { return storage + i * sizeof(impl::PointState); }
  impl::PointState* state(std::size_t i) noexcept {
    return std::launder(static_cast<impl::PointState*>(slot(i)));
  }

  alignas(impl::PointState) unsigned char storage[kPointsPerBlock * sizeof(impl::PointState)];
  std::size_t made = 0;
};

PointArena::PointArena() noexcept : outer_(currentArena) { currentArena = this; }
PointArena::~PointArena() { currentArena = outer_; }

PointArena* PointArena::current() noexcept { return currentArena; }

std::shared_ptr<EntityState> PointArena::make(const CPLString& type, impl::PointData data) {
  if (block_ == nullptr || block_->made == kPointsPerBlock) block_ = std::make_shared<Block>();
  impl::PointState* state = ::new (block_->slot(block_->made)) impl::PointState(type, std::move(data));
  ++block_->made;
  return std::shared_ptr<EntityState>(block_, state);  // shares the block's count
}

}  // namespace vorel::msn
