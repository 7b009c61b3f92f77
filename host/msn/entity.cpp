// Entity handles and the accessors that find a handle's concrete state.
//
// Rules of this library: every entity it makes has a shape, a geometry of no
// kind (code 0) unless the entity was built from one; a Target built from a
// geometry shares that geometry's state. A handle may also be made on a state
// built elsewhere (Entity(std::shared_ptr<EntityState>)); such a handle copies,
// assigns and releases like any other, but the operations that need this
// library's state (shape(), a point's data, a document's fields) throw
// std::logic_error for it.

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "msn/entity.h"
#include "states.h"

namespace vorel::msn {
namespace {

std::shared_ptr<EntityState> newShapedState(const char* type, const Geometry& shape = Geometry()) {
  return std::make_shared<impl::ShapedState>(type, shape);
}

std::shared_ptr<EntityState> requireState(std::shared_ptr<EntityState> state) {
  if (state == nullptr) throw std::invalid_argument("Entity: the shared state must not be null");
  return state;
}

// The state as State, or null. A final state type is recognised by its type
// alone, without dynamic_cast's walk of the hierarchy: a route's points are
// looked at millions of times.
template <class State>
State* stateOfKind(EntityState* state) {
  if constexpr (std::is_final_v<State>) {
    if (state == nullptr) return nullptr;
    // The same type_info object first: the common case, without comparing names.
    const std::type_info& kind = typeid(*state);
    return &kind == &typeid(State) || kind == typeid(State) ? static_cast<State*>(state) : nullptr;
  } else {
    return dynamic_cast<State*>(state);
  }
}

template <class State>
State& stateAs(const Entity& entity, const char* operation, const char* what) {
  if (auto* state = stateOfKind<State>(entity.sharedState().get())) return *state;
  throw std::logic_error(std::string(operation) + ": the entity \"" + entity.typeTag() + "\" has no " + what);
}

}  // namespace

Entity::Entity() : state_(newShapedState("ENT_Entity")) {}
Entity::Entity(std::shared_ptr<EntityState> state) : state_(requireState(std::move(state))) {}
Entity::Entity(const Entity& other) = default;
// The whole new pair goes in place before the old state is released, so a
// dying state that looks at this handle sees the new state and its count
// (std::shared_ptr's own assignment releases the old control block first).
Entity& Entity::operator=(const Entity& other) {
  std::shared_ptr<EntityState> old = other.state_;
  state_.swap(old);
  return *this;
}
Entity::~Entity() = default;

Geometry& Entity::shape() { return impl::shapedState(*this, "Entity::shape").shape(); }

Player::Player() : Entity(newShapedState("ENT_Player")) {}
Sensor::Sensor() : Entity(newShapedState("ENT_Sensor")) {}
Vehicle::Vehicle() : Entity(newShapedState("ENT_Vehicle")) {}
Target::Target() : Entity(newShapedState("ENT_Target")) {}
Target::Target(const Geometry& geometry) : Entity(newShapedState("ENT_Target", geometry)) {}

namespace impl {

ShapedState& shapedState(const Entity& entity, const char* operation) {
  return stateAs<ShapedState>(entity, operation, "state made by the mission library");
}

PointState& pointState(const Entity& entity, const char* operation) {
  return stateAs<PointState>(entity, operation, "point state");
}

RouteState& routeState(const Entity& entity, const char* operation) {
  return stateAs<RouteState>(entity, operation, "route state");
}

DocumentState& documentState(const Entity& entity, const char* operation) {
  return stateAs<DocumentState>(entity, operation, "document state");
}

}  // namespace impl
}  // namespace vorel::msn
