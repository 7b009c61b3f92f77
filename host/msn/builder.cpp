// The host's target builder.
//
// Rules of this library: Builder() makes a handle on a state of its own.
// preProgress() returns a handle on the same target. rebuild() replaces the
// caller's target by rebuildImpl()'s result when checkTarget() accepts it, and
// leaves it alone otherwise. checkTarget() accepts a target whose shape is of
// some kind (a nonzero code). rebuildImpl() returns a new target whose shape
// is a copy of the old one's, so later changes to either do not reach the
// other. The progress callback is not called.

#include <memory>
#include <stdexcept>
#include <utility>

#include "msn/builder.h"
#include "msn/geometry.h"
#include "states.h"

namespace vorel::msn {
namespace {

std::shared_ptr<BuilderState> requireState(std::shared_ptr<BuilderState> state) {
  if (state == nullptr) throw std::invalid_argument("Builder: the shared state must not be null");
  return state;
}

const Geometry& shapeOf(const Target& target, const char* operation) {
  return impl::shapedState(target, operation).shape();
}

Geometry copyOf(const Geometry& geometry) {
  if (const OGRGeometry* ogr = geometry.ogr()) return Geometry::fromOgr(*ogr);
  return Geometry(geometry.type());
}

}  // namespace

Builder::Builder() : state_(std::make_shared<BuilderState>()) {}
Builder::Builder(std::shared_ptr<BuilderState> state) : state_(requireState(std::move(state))) {}

Target Builder::preProgress(Target& target, ProgressFunction /*progress*/) { return target; }

Builder& Builder::rebuild(Target& target, ProgressFunction progress) {
  if (checkTarget(target, progress)) target = rebuildImpl(target, progress);
  return *this;
}

bool Builder::checkTarget(const Target& target, ProgressFunction /*progress*/) {
  return shapeOf(target, "Builder::checkTarget").type() != GeometryType(0);
}

Target Builder::rebuildImpl(Target& target, ProgressFunction /*progress*/) {
  return Target(copyOf(shapeOf(target, "Builder::rebuildImpl")));
}

}  // namespace vorel::msn
