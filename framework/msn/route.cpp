/*
 * Defines the members of the route types that are built here rather than in the mission library:
 * default constructors that pass on full argument lists, Waypoint's assignment and the
 * destructors.
 */
#include "msn/route.h"

namespace vorel::msn {

Waypoint::Waypoint() : Waypoint(kNaN, kNaN, kNaN, kMissionEpoch, 0, 0.0, 0.0, kNaN, -1) {}

Actpoint::Actpoint() : Actpoint(kNaN, kNaN, kNaN, kMissionEpoch, 0, 0, EulerAngles{{0.0, 0.0, 0.0}}, -1,
                                Coordinate{kNaN, kNaN, kNaN, kMissionEpoch}) {}

Waypoint& Waypoint::operator=(const Waypoint& other) {
  Entity::operator=(other);
  return *this;
}

Waypoint::~Waypoint() = default;
Actpoint::~Actpoint() = default;
Route::~Route() = default;

}  // namespace vorel::msn
