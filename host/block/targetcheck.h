#pragma once

#include <string>
#include <vector>

class OGRGeometry;
class OGRPolygon;

// Checks the Block layouts run before any work: what the target is made of
// and whether it is a polygon that can be flown. Shared by the sweep layout
// and the clip-per-transect layout kept beside it.

namespace vorel::block {

// Throws std::invalid_argument("Block: " + why).
[[noreturn]] void refuse(const std::string& why);

// The target's non-empty polygons. Throws std::invalid_argument when the
// target is not a polygon or multi polygon, or has no coordinates.
std::vector<const OGRPolygon*> nonEmptyPolygonsOf(const OGRGeometry& area);

// Whether every coordinate of the polygon (z too, where it has heights) is a
// finite number.
bool polygonIsFinite(const OGRPolygon& polygon);

// Refuses, in this order and with the first fault found: coordinates that are
// not finite; a ring that is not closed (naming the ring, its part and both
// ends); a target whose every exterior ring lies on one line ("has no area");
// a target GEOS finds invalid, with GEOS's reason and place (a bow-tie says
// "Self-intersection at or near point 5 5"; a hole as large as its exterior
// is one too, so a valid target always has area). Throws
// std::bad_alloc when GEOS ran out of memory, std::runtime_error when GDAL has
// no GEOS.
void checkArea(const OGRGeometry& area, const std::vector<const OGRPolygon*>& polygons);

}  // namespace vorel::block
