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
// Found in the frame: the ray's meetings with every ring's edges split it
// into stretches, and the piece ends where the first stretch lies outside
// (one that runs along an edge is on the boundary, so inside the closure).
// A small part has a cut for every event and each sweep is tried: clipping
// each ray through GEOS cost most of a small part's layout.
std::unique_ptr<OGRGeometry> cutFrom(const OGRPolygon& polygon, const CutStart& start, const TransectFrame& frame,
                                     double reach, double tolerance) {
  const double along = frame.along(start.at.x, start.at.y), across = frame.across(start.at.x, start.at.y);
  // Each ring in (u, v): u along the ray from the start, v across it.
  std::vector<std::vector<Point2>> rings;
  for (const OGRLinearRing* ring : polygon) {
    std::vector<Point2> points;
    points.reserve(static_cast<std::size_t>(ring->getNumPoints()));
    for (int i = 0; i < ring->getNumPoints(); ++i)
      points.push_back({start.direction * (frame.along(ring->getX(i), ring->getY(i)) - along),
                        frame.across(ring->getX(i), ring->getY(i)) - across});
    rings.push_back(std::move(points));
  }
  std::vector<double> meetings{reach};
  std::vector<std::pair<double, double>> onEdges;  // stretches along an edge
  for (const auto& ring : rings) {
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
      const Point2 &a = ring[i], &b = ring[i + 1];
      if (a.y == 0.0 && b.y == 0.0) {
        onEdges.emplace_back(std::min(a.x, b.x), std::max(a.x, b.x));
        meetings.push_back(a.x);
        meetings.push_back(b.x);
      } else if (a.y == 0.0) {
        meetings.push_back(a.x);
      } else if (b.y == 0.0) {
        meetings.push_back(b.x);
      } else if ((a.y < 0.0) != (b.y < 0.0)) {
        meetings.push_back(a.x + (b.x - a.x) * a.y / (a.y - b.y));
      }
    }
  }
  std::sort(meetings.begin(), meetings.end());
  // Inside by the crossings of a ray across the frame from (u, 0); a point
  // on an edge along the ray is inside the closure.
  const auto inside = [&](double u) {
    for (const auto& stretch : onEdges)
      if (stretch.first <= u && u <= stretch.second) return true;
    bool in = false;
    for (const auto& ring : rings) {
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Point2 &a = ring[i], &b = ring[i + 1];
        if ((a.x <= u) == (b.x <= u)) continue;
        const double v = a.y + (b.y - a.y) * (u - a.x) / (b.x - a.x);
        if (v > 0.0) in = !in;
      }
    }
    return in;
  };
  double from = 0.0, reached = -1.0;
  for (const double meeting : meetings) {
    if (!(meeting > from + tolerance)) continue;
    if (!inside((from + meeting) / 2)) break;
    reached = from = meeting;
  }
  if (!(reached > tolerance)) return nullptr;
  // The cut goes on a little past the boundary, so that the union nodes it
  // into the boundary (what lies outside is a dangle, no face).
  const Point2 beyond = frame.point(along + start.direction * (reached + 1e3 * tolerance), across);
  auto cut = std::make_unique<OGRLineString>();
  cut->addPoint(start.at.x, start.at.y);
  cut->addPoint(beyond.x, beyond.y);
  return cut;
}

// Whether a point lies inside the polygon, by the crossings of a ray from it
// with every ring. A face's inner point is never on the polygon's boundary
// (the faces are bounded by it), so no test for that is needed.
bool encloses(const OGRPolygon& polygon, double x, double y) {
  bool in = false;
  for (const OGRLinearRing* ring : polygon) {
    for (int i = 0; i + 1 < ring->getNumPoints(); ++i) {
      const double x0 = ring->getX(i), y0 = ring->getY(i), x1 = ring->getX(i + 1), y1 = ring->getY(i + 1);
      if ((y0 <= y) == (y1 <= y)) continue;
      if (x0 + (x1 - x0) * (y - y0) / (y1 - y0) > x) in = !in;
    }
  }
  return in;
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
    if (face->toPolygon()->PointOnSurface(&inner) != OGRERR_NONE || !encloses(polygon, inner.getX(), inner.getY()))
      continue;
    cells.emplace_back(face->toPolygon()->clone());
    area += cells.back()->get_Area();
  }
  trap.passOnOutOfMemory();
  const bool tiles = std::abs(area - polygon.get_Area()) <= 1e-6 * polygon.get_Area();
  if (cells.size() < 2 || cells.size() > mostCells || !tiles) cells.clear();
  return cells;
}

}  // namespace vorel::block
