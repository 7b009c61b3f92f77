#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class OGRPolygon;

// The cells a sweep sees in a polygon, as polygons of their own, so that each
// can be flown at its own line angle. Internal to the layout.

namespace vorel::block {

struct TransectFrame;

// A polygon with more vertices than this is not divided: the division's GEOS
// overlay and the per-cell angle search would cost more than they save.
inline constexpr int kMostDividedVertices = 2000;

// Whether a polygon is small enough to divide: at most kMostDividedVertices.
bool divisible(const OGRPolygon& polygon);

// The polygon cut along the frame's along axis through every vertex at which
// the sweep across the frame splits one piece of its cross-section in two or
// joins two into one (a reflex vertex that is the lowest or highest of its
// stretch of the boundary): the boustrophedon cells of the sweep. Each cut
// runs from that vertex along the transects to the boundary on both sides.
// The cells cover the polygon without overlap and have no holes, since every
// hole starts and ends with such a vertex. Empty when the polygon has fewer
// than two cells or more than `mostCells` (checked before the overlay as far
// as the events tell), more than kMostDividedVertices vertices, or when the
// overlay fails or its cells do not add up to the polygon's area: the caller
// keeps the polygon whole.
std::vector<std::unique_ptr<OGRPolygon>> sweepCells(const OGRPolygon& polygon, const TransectFrame& frame,
                                                    std::size_t mostCells);

}  // namespace vorel::block
