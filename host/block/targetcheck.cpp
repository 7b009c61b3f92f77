#include "block/targetcheck.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_core.h>
#include <ogr_geometry.h>

#include "block/gdalerrortrap.h"

namespace vorel::block {

namespace {

std::vector<const OGRPolygon*> polygonsOf(const OGRGeometry& area) {
  std::vector<const OGRPolygon*> polygons;
  switch (wkbFlatten(area.getGeometryType())) {
    case wkbPolygon:
      if (!area.IsEmpty()) polygons.push_back(area.toPolygon());
      return polygons;
    case wkbMultiPolygon:
      for (const OGRPolygon* part : *area.toMultiPolygon()) {
        if (!part->IsEmpty()) polygons.push_back(part);
      }
      return polygons;
    default:
      refuse("the target is not a polygon or a multi polygon");
  }
}

bool ringIsFinite(const OGRLinearRing& ring) {
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    if (!std::isfinite(ring.getX(i)) || !std::isfinite(ring.getY(i))) return false;
    if (ring.Is3D() && !std::isfinite(ring.getZ(i))) return false;
  }
  return true;
}

std::string pointText(const OGRLinearRing& ring, int i) {
  std::ostringstream text;
  text.precision(15);
  text << ring.getX(i) << " " << ring.getY(i);
  return text.str();
}

void refuseUnclosedRings(const std::vector<const OGRPolygon*>& polygons) {
  for (std::size_t part = 0; part < polygons.size(); ++part) {
    int index = 0;
    for (const OGRLinearRing* ring : *polygons[part]) {
      ++index;
      const int last = ring->getNumPoints() - 1;
      if (last < 0 || (ring->getX(0) == ring->getX(last) && ring->getY(0) == ring->getY(last))) continue;
      std::string which = index == 1 ? "the exterior ring" : "interior ring " + std::to_string(index - 1);
      if (polygons.size() > 1) which += " of part " + std::to_string(part + 1);
      refuse("the target polygon is not valid: " + which + " is not closed (it starts at " +
             pointText(*ring, 0) + " and ends at " + pointText(*ring, last) + ")");
    }
  }
}

// Whether the ring's vertices all lie on one line, so that it encloses
// nothing, whatever its vertex order. Compared with the ring's own size.
bool ringIsFlat(const OGRLinearRing& ring) {
  const int count = ring.getNumPoints();
  if (count == 0) return true;
  // Halved, so that no difference of two finite coordinates overflows.
  const auto x = [&ring](int i) { return ring.getX(i) / 2; };
  const auto y = [&ring](int i) { return ring.getY(i) / 2; };
  int far = 0;
  double farthest = 0.0;
  for (int i = 1; i < count; ++i) {
    const double distance = std::hypot(x(i) - x(0), y(i) - y(0));
    if (distance > farthest) {
      farthest = distance;
      far = i;
    }
  }
  if (!(farthest > 0.0)) return true;
  // Unit vector to the farthest vertex; the others must lie on its line.
  const double ux = (x(far) - x(0)) / farthest, uy = (y(far) - y(0)) / farthest;
  for (int i = 1; i < count; ++i) {
    const double off = (x(i) - x(0)) * uy - (y(i) - y(0)) * ux;
    if (std::abs(off) > 1e-12 * farthest) return false;
  }
  return true;
}

}  // namespace

void refuse(const std::string& why) { throw std::invalid_argument("Block: " + why); }

std::vector<const OGRPolygon*> nonEmptyPolygonsOf(const OGRGeometry& area) {
  std::vector<const OGRPolygon*> polygons = polygonsOf(area);
  if (polygons.empty()) refuse("the target has no coordinates");
  return polygons;
}

bool polygonIsFinite(const OGRPolygon& polygon) {
  for (const OGRLinearRing* ring : polygon) {
    if (!ringIsFinite(*ring)) return false;
  }
  return true;
}

void checkArea(const OGRGeometry& area, const std::vector<const OGRPolygon*>& polygons) {
  for (const OGRPolygon* polygon : polygons) {
    if (!polygonIsFinite(*polygon)) refuse("the target has coordinates that are not finite numbers");
  }
  refuseUnclosedRings(polygons);
  const bool allFlat = std::all_of(polygons.begin(), polygons.end(), [](const OGRPolygon* polygon) {
    return ringIsFlat(*polygon->getExteriorRing());
  });
  if (allFlat) refuse("the target polygon has no area");
  if (!OGRGeometryFactory::haveGEOS())
    throw std::runtime_error("Block: clipping needs GDAL built with GEOS");
  GdalErrorTrap trap;
  const bool valid = area.IsValid();
  trap.passOnOutOfMemory();
  if (!valid) {
    const std::string reason = trap.lastMessage();
    refuse("the target polygon is not valid: " +
           (reason.empty() ? std::string("its rings or parts cross or overlap") : reason));
  }
}

}  // namespace vorel::block
