#include "block/division.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <ogr_geometry.h>

#include "block/gdalerrortrap.h"
#include "block/transects.h"

namespace vorel::block {

namespace {

// Where a cut starts: a vertex (or a stretch of the boundary along the
// transects, `low` and `high` its ends) and the way the cut leaves it.
struct CutStart {
  Point2 at;
  int direction;  // -1: against the along axis, +1: with it
};

// The ring's vertices, without the closing one and without repeats.
std::vector<Point2> verticesOf(const OGRLinearRing& ring) {
  std::vector<Point2> vertices;
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    const Point2 p{ring.getX(i), ring.getY(i)};
    if (!vertices.empty() && vertices.back().x == p.x && vertices.back().y == p.y) continue;
    vertices.push_back(p);
  }
  while (vertices.size() > 1 && vertices.front().x == vertices.back().x && vertices.front().y == vertices.back().y)
    vertices.pop_back();
  return vertices;
}

// The cut starts of one ring. The polygon's inside lies on the left of the
// ring's direction when `insideOnLeft`. A stretch of vertices at one across
// position (within `tolerance`) counts as one vertex: a transect along it
// sees one event.
void cutStartsOf(const OGRLinearRing& ring, bool insideOnLeft, const TransectFrame& frame, double tolerance,
                 std::vector<CutStart>& starts) {
  const std::vector<Point2> vertices = verticesOf(ring);
  const std::size_t count = vertices.size();
  if (count < 3) return;
  std::vector<double> along(count), across(count);
  for (std::size_t i = 0; i < count; ++i) {
    along[i] = frame.along(vertices[i].x, vertices[i].y);
    across[i] = frame.across(vertices[i].x, vertices[i].y);
  }
  const auto at = [&](std::size_t i) { return i % count; };
  const auto same = [&](std::size_t i, std::size_t j) { return std::abs(across[at(i)] - across[at(j)]) <= tolerance; };
  // Start at a vertex that begins a stretch, so that stretches never wrap.
  std::size_t first = 0;
  while (first < count && same(first + count - 1, first)) ++first;
  if (first == count) return;  // the whole ring on one transect
  for (std::size_t i = first; i < first + count;) {
    std::size_t j = i;
    while (j + 1 < first + count && same(j, j + 1)) ++j;
    const double level = across[at(i)];
    const double before = across[at(i + count - 1)], after = across[at(j + 1)];
    const bool lowest = before > level && after > level, highest = before < level && after < level;
    if (lowest || highest) {
      bool insideBeyond = false;  // whether the inside lies past the extreme (below a lowest vertex)
      if (i == j) {
        const Point2 &p = vertices[at(i + count - 1)], &v = vertices[at(i)], &n = vertices[at(i + 1)];
        const double turn = (v.x - p.x) * (n.y - v.y) - (v.y - p.y) * (n.x - v.x);
        insideBeyond = turn != 0.0 && (turn > 0.0) != insideOnLeft;  // a reflex vertex
      } else {
        const double run = along[at(j)] - along[at(i)];
        const bool insideAbove = (run > 0.0) == insideOnLeft;  // left of a run with the along axis is above
        insideBeyond = std::abs(run) > tolerance && (lowest ? !insideAbove : insideAbove);
      }
      if (insideBeyond) {
        const bool forward = along[at(j)] >= along[at(i)];
        starts.push_back({vertices[at(i)], forward ? -1 : 1});
        starts.push_back({vertices[at(j)], forward ? 1 : -1});
      }
    }
    i = j + 1;
  }
}

// The piece of the polygon's closure along the transects from `start` to the
// boundary, or null when it leaves at once (the inside is on the other side).
std::unique_ptr<OGRGeometry> cutFrom(const OGRPolygon& polygon, const CutStart& start, const TransectFrame& frame,
                                     double reach, double tolerance) {
  const double along = frame.along(start.at.x, start.at.y), across = frame.across(start.at.x, start.at.y);
  const Point2 far = frame.point(along + start.direction * reach, across);
  OGRLineString line;
  line.addPoint(start.at.x, start.at.y);
  line.addPoint(far.x, far.y);
  std::unique_ptr<OGRGeometry> inside(polygon.Intersection(&line));
  if (inside == nullptr) return nullptr;
  // The piece that starts at the vertex; farther pieces lie beyond other
  // boundary and cut nothing that this event opens.
  const auto startsHere = [&](const OGRLineString& piece) {
    for (const int end : {0, piece.getNumPoints() - 1}) {
      if (std::hypot(piece.getX(end) - start.at.x, piece.getY(end) - start.at.y) <= tolerance) return true;
    }
    return false;
  };
  std::vector<const OGRLineString*> pieces;
  const OGRwkbGeometryType type = wkbFlatten(inside->getGeometryType());
  if (type == wkbLineString) {
    pieces.push_back(inside->toLineString());
  } else if (type == wkbMultiLineString || type == wkbGeometryCollection) {
    for (const OGRGeometry* member : *inside->toGeometryCollection()) {
      if (wkbFlatten(member->getGeometryType()) == wkbLineString) pieces.push_back(member->toLineString());
    }
  }
  for (const OGRLineString* piece : pieces) {
    if (!(piece->get_Length() > tolerance) || !startsHere(*piece)) continue;
    // The far end, where GEOS computed the crossing, is rounded and may stop
    // short of the boundary: the cut goes on a little, so that the union
    // nodes it into the boundary (what lies outside is a dangle, no face).
    double farthest = 0.0;
    for (const int end : {0, piece->getNumPoints() - 1}) {
      const double reached = std::abs(frame.along(piece->getX(end), piece->getY(end)) - along);
      farthest = std::max(farthest, reached);
    }
    const Point2 beyond = frame.point(along + start.direction * (farthest + 1e3 * tolerance), across);
    auto cut = std::make_unique<OGRLineString>();
    cut->addPoint(start.at.x, start.at.y);
    cut->addPoint(beyond.x, beyond.y);
    return cut;
  }
  return nullptr;
}

}  // namespace

bool divisible(const OGRPolygon& polygon) {
  int vertices = 0;
  for (const OGRLinearRing* ring : polygon) vertices += ring->getNumPoints();
  return vertices <= kMostDividedVertices;
}

std::vector<std::unique_ptr<OGRPolygon>> sweepCells(const OGRPolygon& polygon, const TransectFrame& frame,
                                                    std::size_t mostCells) {
  std::vector<std::unique_ptr<OGRPolygon>> cells;
  if (!divisible(polygon) || polygon.getExteriorRing() == nullptr) return cells;

  const FrameExtent extent = extentIn(frame, polygon);
  const double size = std::max(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin);
  if (!(size > 0.0)) return cells;
  const double tolerance = 1e-9 * size;

  std::vector<CutStart> starts;
  bool exterior = true;
  for (const OGRLinearRing* ring : polygon) {
    // The inside lies left of a counter-clockwise exterior and of clockwise holes.
    cutStartsOf(*ring, exterior != ring->isClockwise(), frame, tolerance, starts);
    exterior = false;
  }
  // Each event (two cut starts) adds at least one cell.
  if (starts.empty() || starts.size() / 2 + 1 > mostCells) return cells;

  GdalErrorTrap trap;
  OGRMultiLineString linework;
  std::unique_ptr<OGRGeometry> boundary(polygon.Boundary());
  if (boundary == nullptr) return cells;
  for (const CutStart& start : starts) {
    std::unique_ptr<OGRGeometry> cut = cutFrom(polygon, start, frame, 2 * size, tolerance);
    if (cut != nullptr) linework.addGeometryDirectly(cut.release());
  }
  if (linework.IsEmpty()) return cells;
  // The union nodes the cuts into the boundary, so that polygonizing finds
  // the faces between them.
  std::unique_ptr<OGRGeometry> noded(boundary->Union(&linework));
  trap.passOnOutOfMemory();
  if (noded == nullptr) return cells;
  std::unique_ptr<OGRGeometry> faces(noded->Polygonize());
  trap.passOnOutOfMemory();
  if (faces == nullptr || wkbFlatten(faces->getGeometryType()) != wkbGeometryCollection) return cells;

  double area = 0.0;
  for (const OGRGeometry* face : *faces->toGeometryCollection()) {
    if (wkbFlatten(face->getGeometryType()) != wkbPolygon) continue;
    // Faces inside holes are no cells.
    OGRPoint inner(0.0, 0.0);  // GDAL fills only a point that is not empty
    if (face->toPolygon()->PointOnSurface(&inner) != OGRERR_NONE || !polygon.Contains(&inner)) continue;
    cells.emplace_back(face->toPolygon()->clone());
    area += cells.back()->get_Area();
  }
  trap.passOnOutOfMemory();
  const bool tiles = std::abs(area - polygon.get_Area()) <= 1e-6 * polygon.get_Area();
  if (cells.size() < 2 || cells.size() > mostCells || !tiles) cells.clear();
  return cells;
}

}  // namespace vorel::block
