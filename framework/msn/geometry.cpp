/*
 * Builds the default geometry with kind code 0, wkbUnknown, and derives both inequalities from
 * their equalities.
 */
#include "msn/geometry.h"

namespace vorel::msn {

Geometry::Geometry() : Geometry(GeometryType(0)) {}

Geometry::~Geometry() = default;

bool Geometry::operator!=(const Geometry& other) const { return !(*this == other); }

bool Feature::operator!=(const Feature& other) const { return !(*this == other); }

}  // namespace vorel::msn
