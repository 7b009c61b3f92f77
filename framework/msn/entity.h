#pragma once

#include <memory>
#include <utility>

#include <cpl_string.h>

#include "msn/geometry.h"
#include "vorel_export.h"

namespace vorel::msn {

// The part of every entity's shared state that all binaries agree on: the
// type tag, "ENT_" followed by the entity's class name. The mission library
// derives its concrete states from it.
struct EntityState {
  explicit EntityState(CPLString type) : type(std::move(type)) {}
  virtual ~EntityState() = default;
  CPLString type;
};

// Base of every mission object: a handle on a shared, reference-counted state.
// Copies share the state, writes through one handle are seen through all, and
// the last handle frees it. The class of the handle, not its state, chooses
// the virtual operations.
class VOREL_API Entity {
 public:
  Entity();  // mission library: a new state tagged "ENT_Entity"
  // Mission library: a handle on the given state; throws std::invalid_argument
  // for null.
  explicit Entity(std::shared_ptr<EntityState> state);
  Entity(const Entity& other);             // mission library
  Entity& operator=(const Entity& other);  // mission library
  virtual ~Entity();                       // mission library

  // Mission library: the entity's geometry, writable. Throws std::logic_error
  // for a state the mission library did not make.
  Geometry& shape();

  const CPLString& typeTag() const noexcept { return state_->type; }
  const std::shared_ptr<EntityState>& sharedState() const noexcept { return state_; }

 protected:
  std::shared_ptr<EntityState> state_;
};

// The mission's people: its commander and performer.
class VOREL_API Player : public Entity {
 public:
  Player();            // mission library
  ~Player() override;  // plug-in
};

class VOREL_API Sensor : public Entity {
 public:
  Sensor();            // mission library
  ~Sensor() override;  // plug-in
};

class VOREL_API Vehicle : public Entity {
 public:
  Vehicle();            // mission library
  ~Vehicle() override;  // plug-in
};

// What builders and planners work on: an entity whose shape is the area or
// line to cover.
class VOREL_API Target : public Entity {
 public:
  Target();                                  // mission library
  explicit Target(const Geometry& geometry);  // mission library
  ~Target() override;                        // plug-in
};

}  // namespace vorel::msn

// Other binaries are compiled against this layout: a virtual table pointer,
// then one shared pointer, and nothing else.
static_assert(sizeof(vorel::msn::Entity) == sizeof(void*) + sizeof(std::shared_ptr<vorel::msn::EntityState>));
static_assert(sizeof(vorel::msn::Player) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Sensor) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Vehicle) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Target) == sizeof(vorel::msn::Entity));
