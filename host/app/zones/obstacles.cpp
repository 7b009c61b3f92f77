#include "zones/obstacles.h"

#include "cancellation.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace vorel::app {
namespace {

constexpr double kOnBoundary = 1e-6;  // metres
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double cross(PlanePoint o, PlanePoint a, PlanePoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double distance(PlanePoint a, PlanePoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

double signedArea(const std::vector<PlanePoint>& ring) {
  double area = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const PlanePoint& a = ring[i];
    const PlanePoint& b = ring[(i + 1) % ring.size()];
    area += a.x * b.y - b.x * a.y;
  }
  return area / 2.0;
}

// The ring without its closing vertex nor repeated vertices, turned the way asked.
std::vector<PlanePoint> normalized(std::vector<PlanePoint> ring, bool counterClockwise) {
  std::vector<PlanePoint> kept;
  for (const PlanePoint& point : ring)
    if (kept.empty() || distance(kept.back(), point) > kOnBoundary) kept.push_back(point);
  while (kept.size() > 1 && distance(kept.front(), kept.back()) <= kOnBoundary) kept.pop_back();
  if ((signedArea(kept) > 0.0) != counterClockwise) std::reverse(kept.begin(), kept.end());
  return kept;
}

double distanceToSegment(PlanePoint p, PlanePoint a, PlanePoint b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double squared = dx * dx + dy * dy;
  double t = squared > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / squared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return distance(p, PlanePoint{a.x + t * dx, a.y + t * dy});
}

PlanePoint along(PlanePoint a, PlanePoint b, double t) { return PlanePoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// The convex hull of the points, counter-clockwise, by Andrew's monotone chain.
std::vector<PlanePoint> convexHull(std::vector<PlanePoint> points) {
  std::sort(points.begin(), points.end(),
            [](const PlanePoint& p, const PlanePoint& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
  if (points.size() < 3) return points;
  std::vector<PlanePoint> hull(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// Inside the convex polygon (counter-clockwise) or within a micrometre of it.
bool withinConvex(const std::vector<PlanePoint>& hull, PlanePoint point) {
  if (hull.size() < 3) return false;
  bool inside = true;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const PlanePoint& a = hull[i];
    const PlanePoint& b = hull[(i + 1) % hull.size()];
    if (distanceToSegment(point, a, b) <= kOnBoundary) return true;
    if (cross(a, b, point) < 0.0) inside = false;
  }
  return inside;
}

// The distance between two segments (0 when they cross).
double segmentDistance(PlanePoint a, PlanePoint b, PlanePoint c, PlanePoint d) {
  const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
  if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0) return 0.0;
  return std::min({distanceToSegment(a, c, d), distanceToSegment(b, c, d), distanceToSegment(c, a, b),
                   distanceToSegment(d, a, b)});
}

}  // namespace

PolygonSet::PolygonSet(const std::vector<PlanePolygon>& polygons) {
  for (const PlanePolygon& polygon : polygons) {
    if (polygon.empty()) continue;
    PlanePolygon rings;
    for (std::size_t r = 0; r < polygon.size(); ++r) {
      std::vector<PlanePoint> ring = normalized(polygon[r], r == 0);
      if (ring.size() >= 3) rings.push_back(std::move(ring));
      else if (r == 0) break;
    }
    if (rings.empty()) continue;
    polygons_.push_back(std::move(rings));
  }
  double minX = kInfinity, minY = kInfinity, maxX = -kInfinity, maxY = -kInfinity;
  for (std::size_t p = 0; p < polygons_.size(); ++p) {
    for (const std::vector<PlanePoint>& ring : polygons_[p]) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        edges_.push_back(Edge{ring[i], ring[(i + 1) % ring.size()], p});
        minX = std::min(minX, ring[i].x);
        minY = std::min(minY, ring[i].y);
        maxX = std::max(maxX, ring[i].x);
        maxY = std::max(maxY, ring[i].y);
      }
    }
  }
  if (edges_.empty()) return;
  // About two cells an edge, square, at most 2^22 of them.
  const double width = maxX - minX + 4 * kOnBoundary;
  const double height = maxY - minY + 4 * kOnBoundary;
  const double cells = std::min(4194304.0, 2.0 * static_cast<double>(edges_.size()));
  cell_ = std::max({std::sqrt(width * height / cells), std::max(width, height) / 4096.0, 1e-3});
  originX_ = minX - 2 * kOnBoundary;
  originY_ = minY - 2 * kOnBoundary;
  columns_ = static_cast<std::size_t>(width / cell_) + 1;
  rows_ = static_cast<std::size_t>(height / cell_) + 1;
  std::vector<std::size_t> counts(columns_ * rows_ + 1, 0);
  for (const Edge& edge : edges_)
    forCellsAlong(edge.a, edge.b, kOnBoundary, [&counts](std::size_t c) {
      ++counts[c];
      return true;
    });
  cellStart_.assign(columns_ * rows_ + 1, 0);
  for (std::size_t c = 0; c < columns_ * rows_; ++c) cellStart_[c + 1] = cellStart_[c] + counts[c];
  cellEdges_.resize(cellStart_.back());
  std::vector<std::size_t> filled(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t e = 0; e < edges_.size(); ++e)
    forCellsAlong(edges_[e].a, edges_[e].b, kOnBoundary, [&](std::size_t c) {
      cellEdges_[filled[c]++] = e;
      return true;
    });
}

template <typename Visit>
void PolygonSet::forCellsAlong(PlanePoint a, PlanePoint b, double widen, Visit visit) const {
  if (columns_ == 0) return;
  const double lowX = std::min(a.x, b.x), highX = std::max(a.x, b.x);
  const auto column = [this](double x) {
    return static_cast<long long>(std::floor((x - originX_) / cell_));
  };
  const auto row = [this](double y) { return static_cast<long long>(std::floor((y - originY_) / cell_)); };
  const long long lastColumn = static_cast<long long>(columns_) - 1, lastRow = static_cast<long long>(rows_) - 1;
  const long long c0 = std::max(0LL, column(lowX - widen)), c1 = std::min(lastColumn, column(highX + widen));
  const auto yAt = [&](double x) {
    if (b.x == a.x) return a.y;
    return a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y);
  };
  const bool eastward = a.x <= b.x;
  const bool northward = a.y <= b.y;
  for (long long step = 0; step <= c1 - c0; ++step) {
    const long long c = eastward ? c0 + step : c1 - step;
    const double left = originX_ + static_cast<double>(c) * cell_;
    const double from = std::max(lowX, left - widen), to = std::min(highX, left + cell_ + widen);
    if (from > to) continue;
    double y0 = yAt(from), y1 = yAt(to);
    if (b.x == a.x) {
      y0 = std::min(a.y, b.y);
      y1 = std::max(a.y, b.y);
    }
    const long long r0 = std::max(0LL, row(std::min(y0, y1) - widen));
    const long long r1 = std::min(lastRow, row(std::max(y0, y1) + widen));
    for (long long k = 0; k <= r1 - r0; ++k) {
      const long long r = northward ? r0 + k : r1 - k;
      if (!visit(static_cast<std::size_t>(r) * columns_ + static_cast<std::size_t>(c))) return;
    }
  }
}

bool PolygonSet::clear(PlanePoint a, PlanePoint b) const {
  // A proper crossing of an edge (inside both, touching neither end) goes
  // from one side of the boundary to the other: the segment enters.
  bool crosses = false;
  forCellsAlong(a, b, 0.0, [&](std::size_t cell) {
    for (std::size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
      const Edge& edge = edges_[cellEdges_[k]];
      const double d1 = cross(edge.a, edge.b, a), d2 = cross(edge.a, edge.b, b);
      const double d3 = cross(a, b, edge.a), d4 = cross(a, b, edge.b);
      if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)) &&
          distanceToSegment(edge.a, a, b) > kOnBoundary && distanceToSegment(edge.b, a, b) > kOnBoundary &&
          distanceToSegment(a, edge.a, edge.b) > kOnBoundary && distanceToSegment(b, edge.a, edge.b) > kOnBoundary) {
        crosses = true;
        return false;
      }
    }
    return true;
  });
  return !crosses && insideStretches(a, b).empty();
}

bool PolygonSet::insidePolygonAlongRow(PlanePoint point, std::vector<std::size_t>& scratch) const {
  if (columns_ == 0) return false;
  const double r = std::floor((point.y - originY_) / cell_);
  const double c = std::floor((point.x - originX_) / cell_);
  if (r < 0 || r >= static_cast<double>(rows_) || c >= static_cast<double>(columns_)) return false;
  const std::size_t row = static_cast<std::size_t>(r);
  const std::size_t first = c < 0 ? 0 : static_cast<std::size_t>(c);
  // On a polygon's boundary is outside that polygon; the edges within a
  // micrometre of the point are all in its own cell.
  std::vector<std::size_t> onBoundary;
  if (c >= 0) {
    const std::size_t own = row * columns_ + first;
    for (std::size_t k = cellStart_[own]; k < cellStart_[own + 1]; ++k) {
      const Edge& edge = edges_[cellEdges_[k]];
      if (distanceToSegment(point, edge.a, edge.b) <= kOnBoundary) onBoundary.push_back(edge.polygon);
    }
  }
  // A ray to the east: each polygon's edges it crosses, counted once.
  scratch.clear();
  for (std::size_t column = first; column < columns_; ++column) {
    const std::size_t cell = row * columns_ + column;
    scratch.insert(scratch.end(), cellEdges_.begin() + static_cast<std::ptrdiff_t>(cellStart_[cell]),
                   cellEdges_.begin() + static_cast<std::ptrdiff_t>(cellStart_[cell + 1]));
  }
  std::sort(scratch.begin(), scratch.end());
  scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
  // Edges are numbered polygon by polygon, so a polygon's are together.
  bool in = false;
  std::size_t polygon = edges_.size();
  const auto settled = [&] {
    return polygon != edges_.size() && in &&
           std::find(onBoundary.begin(), onBoundary.end(), polygon) == onBoundary.end();
  };
  for (const std::size_t e : scratch) {
    const Edge& edge = edges_[e];
    if (edge.polygon != polygon) {
      if (settled()) return true;
      polygon = edge.polygon;
      in = false;
    }
    const PlanePoint& a = edge.a;
    const PlanePoint& b = edge.b;
    if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return settled();
}

bool PolygonSet::inside(PlanePoint point) const {
  std::vector<std::size_t> scratch;
  return insidePolygonAlongRow(point, scratch);
}

std::vector<std::pair<double, double>> PolygonSet::insideStretches(PlanePoint a, PlanePoint b) const {
  std::vector<std::pair<double, double>> stretches;
  if (columns_ == 0) return stretches;
  const double length = distance(a, b);
  std::vector<std::size_t> scratch;
  if (length <= 0.0) {
    if (insidePolygonAlongRow(a, scratch)) stretches.emplace_back(0.0, 1.0);
    return stretches;
  }
  std::vector<std::size_t> candidates;
  forCellsAlong(a, b, 0.0, [&](std::size_t cell) {
    candidates.insert(candidates.end(), cellEdges_.begin() + static_cast<std::ptrdiff_t>(cellStart_[cell]),
                      cellEdges_.begin() + static_cast<std::ptrdiff_t>(cellStart_[cell + 1]));
    return true;
  });
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // Every place the segment meets a boundary: between two of them it is
  // wholly inside or wholly outside, which its middle tells.
  std::vector<double> meets{0.0, 1.0};
  for (const std::size_t e : candidates) {
    const PlanePoint& c = edges_[e].a;
    const PlanePoint& d = edges_[e].b;
    const double denominator = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
    if (denominator != 0.0) {
      const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / denominator;
      const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / denominator;
      if (t > 0.0 && t < 1.0 && u >= -1e-12 && u <= 1.0 + 1e-12) meets.push_back(t);
    }
    // A vertex on the segment, which a crossing test may miss by rounding.
    if (distanceToSegment(c, a, b) <= kOnBoundary) {
      const double t = ((c.x - a.x) * (b.x - a.x) + (c.y - a.y) * (b.y - a.y)) / (length * length);
      if (t > 0.0 && t < 1.0) meets.push_back(t);
    }
  }
  std::sort(meets.begin(), meets.end());
  const double shortest = kOnBoundary / length;
  for (std::size_t k = 0; k + 1 < meets.size(); ++k) {
    const double t0 = meets[k];
    const double t1 = meets[k + 1];
    if (t1 - t0 <= shortest) continue;
    if (!insidePolygonAlongRow(along(a, b, (t0 + t1) / 2.0), scratch)) continue;
    if (!stretches.empty() && t0 - stretches.back().second <= shortest) stretches.back().second = t1;
    else stretches.emplace_back(t0, t1);
  }
  return stretches;
}

std::vector<std::size_t> PolygonSet::polygonsMet(PlanePoint a, PlanePoint b) const {
  std::vector<std::size_t> met;
  forCellsAlong(a, b, 0.0, [&](std::size_t cell) {
    for (std::size_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
      const Edge& edge = edges_[cellEdges_[k]];
      if (segmentDistance(a, b, edge.a, edge.b) <= kOnBoundary) met.push_back(edge.polygon);
    }
    return true;
  });
  std::sort(met.begin(), met.end());
  met.erase(std::unique(met.begin(), met.end()), met.end());
  return met;
}

ObstacleRouter::ObstacleRouter(PolygonSet obstacles) : obstacles_(std::move(obstacles)) {
  for (const PlanePolygon& polygon : obstacles_.polygons()) hulls_.push_back(convexHull(polygon.front()));
}

namespace {

// A corner of the polygons a query plans around, and its ring's neighbours:
// a shortest path bends at a corner only where the line it comes in on
// leaves both neighbours on one side.
struct Corner {
  PlanePoint at, before, after;
};

// The shortest path from `from` to `to` around `shapes` (A* over the
// visibility of their convex corners, each corner's neighbours found as it
// is reached); empty when there is none.
std::vector<PlanePoint> shortestAround(const std::vector<PlanePolygon>& shapes, PlanePoint from, PlanePoint to) {
  const PolygonSet local(shapes);
  std::vector<Corner> corners;
  for (const PlanePolygon& polygon : local.polygons())
    for (const std::vector<PlanePoint>& ring : polygon)
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const PlanePoint& before = ring[(i + ring.size() - 1) % ring.size()];
        const PlanePoint& after = ring[(i + 1) % ring.size()];
        if (cross(before, ring[i], after) > 0.0) corners.push_back(Corner{ring[i], before, after});
      }
  // Nodes: the corners, then `from` (n) and `to` (n + 1).
  const std::size_t n = corners.size();
  const auto node = [&](std::size_t i) { return i < n ? corners[i].at : (i == n ? from : to); };
  std::vector<double> best(n + 2, kInfinity);
  std::vector<std::size_t> previous(n + 2, n + 2);
  std::vector<bool> done(n + 2, false);
  using Entry = std::pair<double, std::size_t>;  // best + distance to `to`, node
  std::vector<Entry> open;
  const auto push = [&](std::size_t i) {
    open.emplace_back(best[i] + distance(node(i), to), i);
    std::push_heap(open.begin(), open.end(), std::greater<Entry>());
  };
  best[n] = 0.0;
  push(n);
  while (!open.empty()) {
    std::pop_heap(open.begin(), open.end(), std::greater<Entry>());
    const std::size_t u = open.back().second;
    open.pop_back();
    if (done[u]) continue;
    done[u] = true;
    if (u == n + 1) break;
    const PlanePoint p = node(u);
    const auto relax = [&](std::size_t v) {
      if (done[v]) return;
      const double through = best[u] + distance(p, node(v));
      if (through >= best[v] || !local.clear(p, node(v))) return;
      best[v] = through;
      previous[v] = u;
      push(v);
    };
    relax(n + 1);
    for (std::size_t v = 0; v < n; ++v) {
      if (done[v]) continue;
      const Corner& c = corners[v];
      const double before = cross(p, c.at, c.before), after = cross(p, c.at, c.after);
      if ((before > 0.0 && after < 0.0) || (before < 0.0 && after > 0.0)) continue;  // not a tangent
      relax(v);
    }
  }
  if (!done[n + 1]) return {};
  std::vector<PlanePoint> path;
  for (std::size_t i = n + 1; i != n + 2; i = previous[i]) path.push_back(node(i));
  std::reverse(path.begin(), path.end());
  return path;
}

bool insideRing(const std::vector<PlanePoint>& ring, PlanePoint point) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const PlanePoint& a = ring[i];
    const PlanePoint& b = ring[j];
    if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The exterior's convex hull with the pockets that hold an end carved out
// again (a pocket: the ring's stretch between two hull corners that are
// not neighbours on it, closed by the hull's edge), so that the end lies
// outside the shape as it lies outside the polygon, and the rest of the
// polygon counts only by its hull. None when an end lies inside the
// exterior ring (in a hole), or is not found in a pocket though within the
// hull.
std::optional<std::vector<PlanePoint>> hullWithPocketsOf(const std::vector<PlanePoint>& ring,
                                                         const std::vector<PlanePoint>& hull,
                                                         const std::vector<PlanePoint>& ends) {
  std::vector<PlanePoint> within;
  for (const PlanePoint& end : ends) {
    if (!withinConvex(hull, end)) continue;
    if (insideRing(ring, end)) return std::nullopt;
    within.push_back(end);
  }
  if (within.empty()) return hull;
  // Where each hull corner sits on the ring (both counter-clockwise).
  std::vector<std::size_t> at;
  std::size_t search = 0;
  for (const PlanePoint& corner : hull) {
    std::size_t found = ring.size();
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const std::size_t i = (search + k) % ring.size();
      if (ring[i].x == corner.x && ring[i].y == corner.y) {
        found = i;
        break;
      }
    }
    if (found == ring.size()) return std::nullopt;
    at.push_back(found);
    search = found;
  }
  std::vector<PlanePoint> shape;
  std::size_t carved = 0;
  for (std::size_t h = 0; h < hull.size(); ++h) {
    shape.push_back(hull[h]);
    const std::size_t first = at[h], last = at[(h + 1) % hull.size()];
    const std::size_t length = (last + ring.size() - first) % ring.size();
    if (length <= 1) continue;
    std::vector<PlanePoint> pocket{ring[first]};
    for (std::size_t k = 1; k <= length; ++k) pocket.push_back(ring[(first + k) % ring.size()]);
    const bool holds = std::any_of(within.begin(), within.end(),
                                   [&pocket](PlanePoint end) { return insideRing(pocket, end); });
    if (!holds) continue;
    ++carved;
    shape.insert(shape.end(), pocket.begin() + 1, pocket.end() - 1);
  }
  std::size_t held = 0;
  for (const PlanePoint& end : within)
    if (!insideRing(shape, end)) ++held;
  if (carved == 0 || held != within.size()) return std::nullopt;
  return shape;
}

}  // namespace

std::vector<PlanePoint> ObstacleRouter::route(PlanePoint from, PlanePoint to) const {
  if (obstacles_.clear(from, to)) return {from, to};
  const auto where = [](PlanePoint point) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.3f, %.3f)", point.x, point.y);
    return std::string(text);
  };
  if (obstacles_.inside(from) || obstacles_.inside(to))
    throw std::runtime_error("no way around the zones to avoid from " + where(from) + " to " + where(to) +
                             ": " + (obstacles_.inside(from) ? "the first" : "the second") + " is inside one");
  const std::vector<PlanePolygon>& polygons = obstacles_.polygons();
  std::vector<bool> included(polygons.size(), false);
  std::vector<std::size_t> order;
  const auto include = [&](const std::vector<std::size_t>& met) {
    bool added = false;
    for (const std::size_t p : met)
      if (!included[p]) {
        included[p] = added = true;
        order.push_back(p);
      }
    return added;
  };
  include(obstacles_.polygonsMet(from, to));
  bool hulls = true;
  for (;;) {
    checkCancelled();
    std::vector<PlanePolygon> shapes;
    for (const std::size_t p : order) {
      if (!hulls) {
        shapes.push_back(polygons[p]);
        continue;
      }
      std::optional<std::vector<PlanePoint>> shape = hullWithPocketsOf(polygons[p].front(), hulls_[p], {from, to});
      if (shape) shapes.push_back(PlanePolygon{*shape});
      else shapes.push_back(polygons[p]);
    }
    const std::vector<PlanePoint> path = shortestAround(shapes, from, to);
    if (path.empty()) {
      // Hulls may close a way between polygons that the polygons leave open.
      if (hulls) {
        hulls = false;
        continue;
      }
      throw std::runtime_error("no way around the zones to avoid from " + where(from) + " to " + where(to) +
                               ": the zones enclose one of them");
    }
    bool added = false;
    bool entering = false;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      if (obstacles_.clear(path[i], path[i + 1])) continue;
      entering = true;
      added = include(obstacles_.polygonsMet(path[i], path[i + 1])) || added;
    }
    if (!entering) return path;
    if (!added) {
      // Only rounding keeps an included polygon's hull from covering it;
      // around the polygons themselves a path that still enters one is
      // no way around.
      if (!hulls)
        throw std::runtime_error("no way around the zones to avoid from " + where(from) + " to " + where(to) +
                                 " was found that stays out of them");
      hulls = false;
    }
  }
}

double pathLength(const std::vector<PlanePoint>& path) {
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) length += distance(path[i], path[i + 1]);
  return length;
}

}  // namespace vorel::app
