#pragma once

#include <limits>
#include <memory>

#include "mdx/property.h"
#include "msn/coordinate.h"
#include "msn/entity.h"
#include "vorel_export.h"

namespace vorel::msn {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A point of a route.
class VOREL_API Waypoint : public Entity {
 public:
  Waypoint();  // plug-in: the nine-argument constructor with its defaults
  // Mission library. Tagged "ENT_Waypoint".
  // Every argument but the first has the default Waypoint() uses.
  explicit Waypoint(double x, double y = kNaN, double z = kNaN, double time = kMissionEpoch,
                    int kind = 0, double speed = 0.0, double heading = 0.0, double height = kNaN,
                    int index = -1);
  Waypoint(const Waypoint& other);             // mission library
  Waypoint& operator=(const Waypoint& other);  // plug-in: Entity's assignment
  ~Waypoint() override;                        // plug-in

  // Mission library: what the constructors stored.
  Coordinate position() const;
  int index() const;

 protected:
  explicit Waypoint(std::shared_ptr<EntityState> state);  // mission library
};

// A route point with an action type: 1 while sensing, 0 in transit.
class VOREL_API Actpoint : public Waypoint {
 public:
  Actpoint();  // plug-in: the nine-argument constructor with its defaults
  // Mission library. Tagged "ENT_Actpoint".
  // Every argument but the first has the default Actpoint() uses.
  explicit Actpoint(double x, double y = kNaN, double z = kNaN, double time = kMissionEpoch,
                    int kind = 0, int actionType = 0,
                    const EulerAngles& attitude = {{0.0, 0.0, 0.0}}, int index = -1,
                    const Coordinate& aim = {kNaN, kNaN, kNaN, kMissionEpoch});
  Actpoint(const Actpoint& other);             // mission library
  Actpoint& operator=(const Actpoint& other);  // mission library
  ~Actpoint() override;                        // plug-in

  mdx::Property& actionType();              // mission library: writable
  const mdx::Property& actionType() const;  // mission library

 private:
  friend class Route;
  // Mission library: how a route makes the Actpoint it stores for any point.
  explicit Actpoint(std::shared_ptr<EntityState> state);
};

// The ordered points of a plan. A route stores every point as an Actpoint
// handle and hands it out as a Waypoint&, so a route point may always be
// viewed in place as an Actpoint.
class VOREL_API Route : public Entity {
 public:
  Route();            // mission library: an empty route
  ~Route() override;  // plug-in

  int count() const;  // mission library
  // Mission library: the point itself, not a copy. Throws std::out_of_range
  // outside 0 to count() - 1.
  Waypoint& operator[](int index);
  const Waypoint& operator[](int index) const;

  // Mission library: adds a handle on the point's state at the end.
  void append(const Waypoint& point);
  void clear();
};

}  // namespace vorel::msn

static_assert(sizeof(vorel::msn::Waypoint) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Actpoint) == sizeof(vorel::msn::Entity));
static_assert(sizeof(vorel::msn::Route) == sizeof(vorel::msn::Entity));
