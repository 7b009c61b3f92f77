#include "baseline/obstacles_baseline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorel::app::baseline {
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
    Box box{kInfinity, kInfinity, -kInfinity, -kInfinity};
    for (const PlanePoint& point : rings.front()) {
      box.minX = std::min(box.minX, point.x);
      box.minY = std::min(box.minY, point.y);
      box.maxX = std::max(box.maxX, point.x);
      box.maxY = std::max(box.maxY, point.y);
    }
    polygons_.push_back(std::move(rings));
    boxes_.push_back(box);
  }
}

bool PolygonSet::insidePolygon(std::size_t index, PlanePoint point) const {
  const Box& box = boxes_[index];
  if (point.x <= box.minX || point.x >= box.maxX || point.y <= box.minY || point.y >= box.maxY) return false;
  bool in = false;
  for (const std::vector<PlanePoint>& ring : polygons_[index]) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const PlanePoint& a = ring[i];
      const PlanePoint& b = ring[j];
      if (distanceToSegment(point, a, b) <= kOnBoundary) return false;
      if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
  }
  return in;
}

bool PolygonSet::inside(PlanePoint point) const {
  for (std::size_t i = 0; i < polygons_.size(); ++i)
    if (insidePolygon(i, point)) return true;
  return false;
}

std::vector<std::pair<double, double>> PolygonSet::insideStretches(PlanePoint a, PlanePoint b) const {
  const double length = distance(a, b);
  const double minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
  const double minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
  // Every place the segment meets a boundary: between two of them it is
  // wholly inside or wholly outside, which its middle tells.
  std::vector<double> meets{0.0, 1.0};
  std::vector<std::size_t> near;
  for (std::size_t p = 0; p < polygons_.size(); ++p) {
    const Box& box = boxes_[p];
    if (maxX < box.minX || minX > box.maxX || maxY < box.minY || minY > box.maxY) continue;
    near.push_back(p);
    if (length <= 0.0) continue;
    for (const std::vector<PlanePoint>& ring : polygons_[p]) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const PlanePoint& c = ring[i];
        const PlanePoint& d = ring[(i + 1) % ring.size()];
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
    }
  }
  std::vector<std::pair<double, double>> stretches;
  if (near.empty()) return stretches;
  if (length <= 0.0) {
    for (std::size_t p : near)
      if (insidePolygon(p, a)) stretches.emplace_back(0.0, 1.0);
    if (stretches.size() > 1) stretches.resize(1);
    return stretches;
  }
  std::sort(meets.begin(), meets.end());
  const double shortest = kOnBoundary / length;
  for (std::size_t k = 0; k + 1 < meets.size(); ++k) {
    const double t0 = meets[k];
    const double t1 = meets[k + 1];
    if (t1 - t0 <= shortest) continue;
    const PlanePoint middle = along(a, b, (t0 + t1) / 2.0);
    bool in = false;
    for (std::size_t p : near)
      if ((in = insidePolygon(p, middle))) break;
    if (!in) continue;
    if (!stretches.empty() && t0 - stretches.back().second <= shortest) stretches.back().second = t1;
    else stretches.emplace_back(t0, t1);
  }
  return stretches;
}

ObstacleRouter::ObstacleRouter(PolygonSet obstacles) : obstacles_(std::move(obstacles)) {
  // With the interior on the left of every ring (exteriors counter-clockwise,
  // holes clockwise), a convex corner is a left turn.
  for (const PlanePolygon& polygon : obstacles_.polygons()) {
    for (const std::vector<PlanePoint>& ring : polygon) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const PlanePoint& before = ring[(i + ring.size() - 1) % ring.size()];
        const PlanePoint& after = ring[(i + 1) % ring.size()];
        if (cross(before, ring[i], after) > 0.0) corners_.push_back(ring[i]);
      }
    }
  }
  between_.assign(corners_.size(), std::vector<double>(corners_.size(), kInfinity));
  for (std::size_t i = 0; i < corners_.size(); ++i) {
    between_[i][i] = 0.0;
    for (std::size_t j = i + 1; j < corners_.size(); ++j)
      if (obstacles_.clear(corners_[i], corners_[j])) between_[i][j] = between_[j][i] = distance(corners_[i], corners_[j]);
  }
}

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
  // Dijkstra over the corners, `from` as node n and `to` as node n + 1.
  const std::size_t n = corners_.size();
  std::vector<double> fromStart(n), toEnd(n);
  for (std::size_t i = 0; i < n; ++i) {
    fromStart[i] = obstacles_.clear(from, corners_[i]) ? distance(from, corners_[i]) : kInfinity;
    toEnd[i] = obstacles_.clear(corners_[i], to) ? distance(corners_[i], to) : kInfinity;
  }
  std::vector<double> best(fromStart);
  std::vector<std::size_t> previous(n, n);  // n: reached straight from `from`
  std::vector<bool> done(n, false);
  for (std::size_t round = 0; round < n; ++round) {
    std::size_t next = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i] && best[i] < kInfinity && (next == n || best[i] < best[next])) next = i;
    if (next == n) break;
    done[next] = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] || between_[next][i] == kInfinity) continue;
      const double through = best[next] + between_[next][i];
      if (through < best[i]) {
        best[i] = through;
        previous[i] = next;
      }
    }
  }
  std::size_t last = n;
  double shortest = kInfinity;
  for (std::size_t i = 0; i < n; ++i)
    if (best[i] + toEnd[i] < shortest) {
      shortest = best[i] + toEnd[i];
      last = i;
    }
  if (last == n)
    throw std::runtime_error("no way around the zones to avoid from " + where(from) + " to " + where(to) +
                             ": the zones enclose one of them");
  std::vector<PlanePoint> path{to};
  for (std::size_t i = last; i != n; i = previous[i]) path.push_back(corners_[i]);
  path.push_back(from);
  std::reverse(path.begin(), path.end());
  return path;
}

double pathLength(const std::vector<PlanePoint>& path) {
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) length += distance(path[i], path[i + 1]);
  return length;
}

}  // namespace vorel::app::baseline
