#pragma once

// The mission library's concrete shared states, and the accessors its sources
// share. Nothing here is exported: other binaries see only the framework's
// EntityState and GeometryState bases.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <ogr_geometry.h>

#include "mdx/property.h"
#include "msn/coordinate.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/pointarena.h"
#include "msn/route.h"

namespace vorel::msn::impl {

// The state of every entity the mission library makes: the tag and a shape.
// A route point's shape is made only when it is first asked for: a route has
// millions of points and hardly any is asked, and an empty geometry is an
// allocation of its own. Like the rest of a point's state, it is used by one
// thread at a time.
struct ShapedState : EntityState {
  ShapedState(CPLString type, Geometry shape)
      : EntityState(std::move(type)), shape_(std::make_unique<Geometry>(std::move(shape))) {}
  explicit ShapedState(CPLString type) : EntityState(std::move(type)) {}

  Geometry& shape() {
    if (shape_ == nullptr) shape_ = std::make_unique<Geometry>();
    return *shape_;
  }

 private:
  std::unique_ptr<Geometry> shape_;  // a pointer, not an optional: a point's state stays small
};

// What a route point keeps of its constructor arguments. A Waypoint has the
// action type 0 (transit), no attitude and no aim, so that a route can treat
// every point as an action point.
struct PointData {
  Coordinate position;
  double speed;
  double heading;
  double height;
  int kind;
  int index;
  mdx::Property actionType;
  EulerAngles attitude;
  Coordinate aim;
};

// One state type for Waypoint and Actpoint.
struct PointState final : ShapedState {
  PointState(CPLString type, PointData data) : ShapedState(std::move(type)), data(std::move(data)) {}
  PointData data;
};

// A route keeps every point as an Actpoint handle on the point's own state.
struct RouteState final : ShapedState {
  RouteState() : ShapedState("ENT_Route", Geometry()) {}
  std::vector<Actpoint> points;
};

// The state of Mission, Plan, Order and Project. The players and entities are
// handles on what the caller gave, never copies of their states.
struct DocumentState final : ShapedState {
  DocumentState(CPLString type, const CPLString& name, const Player& commander, const Player& performer,
                const Entity& origination, const Entity& destination, const CPLString& description);
  CPLString name;
  Player commander;
  Player performer;
  Entity origination;
  Entity destination;
  Entity roadmap;
  CPLString description;
  mdx::Property stage;
  std::vector<Mission> subsets;
  std::optional<Mission> selection;
  Route route;
};

// A geometry made by the mission library; ogr is null for a kind without
// coordinates.
struct OgrGeometryState : GeometryState {
  OgrGeometryState(GeometryType code, OGRGeometryUniquePtr ogr) : GeometryState(code), ogr(std::move(ogr)) {}
  OGRGeometryUniquePtr ogr;
};

// The state behind a handle, as the kind the operation needs. Each throws
// std::logic_error naming the operation when the state is of another kind,
// as a state made outside the mission library always is.
ShapedState& shapedState(const Entity& entity, const char* operation);
PointState& pointState(const Entity& entity, const char* operation);
RouteState& routeState(const Entity& entity, const char* operation);
DocumentState& documentState(const Entity& entity, const char* operation);

// Adds a new point tagged type, holding a copy of the given data, at the end
// of a route's points, the handle made in place (no copy of it, so no change
// of its count); returns the new point's data, for the caller to change.
PointData& appendNewPoint(std::vector<Actpoint>& points, const CPLString& type, const PointData& data);


// Every vertex of the geometry in OGR's order, rings and parts one after the
// other. A coordinate without Z has z NaN.
std::vector<Coordinate> vertices(const OGRGeometry& geometry);

// Silences GDAL's error reporting for one scope (nothing logs) and keeps the
// first failure's message for the exception the caller throws.
class GdalErrorTrap {
 public:
  GdalErrorTrap() { CPLPushErrorHandlerEx(&GdalErrorTrap::handle, this); }
  ~GdalErrorTrap() { CPLPopErrorHandler(); }
  GdalErrorTrap(const GdalErrorTrap&) = delete;
  GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

  bool failed() const noexcept { return failed_; }
  const char* message() const noexcept { return message_; }

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum number, const char* text);

  bool failed_ = false;
  char message_[256] = {};
};

}  // namespace vorel::msn::impl
