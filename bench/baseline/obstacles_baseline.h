#pragma once

// The zones router as it was before its index: every corner pair tested
// against every edge at construction, O(k^2 e). Kept as the baseline of the
// zone-scaling benchmark and the oracle of the new router's tests.
//
// Polygons in the plane that a path must not enter, and the shortest path
// around them.

#include <cstddef>
#include <utility>
#include <vector>

namespace vorel::app::baseline {

struct PlanePoint {
  double x;
  double y;
};

// One polygon: its exterior ring, then its holes; rings unclosed or closed.
using PlanePolygon = std::vector<std::vector<PlanePoint>>;

// A set of polygons, answering what a path needs of them: whether a point is
// inside one (on a boundary is outside) and which stretches of a segment run
// through their interiors. Touching or running along a boundary is not
// entering. Lengths are the coordinates' own (metres of the planning frame);
// "on the boundary" is within a micrometre.
class PolygonSet {
 public:
  PolygonSet() = default;
  explicit PolygonSet(const std::vector<PlanePolygon>& polygons);

  bool empty() const { return polygons_.empty(); }
  const std::vector<PlanePolygon>& polygons() const { return polygons_; }

  // Strictly inside some polygon (inside its exterior, outside its holes, and
  // not on a boundary).
  bool inside(PlanePoint point) const;

  // The stretches of the segment from `a` to `b` inside the polygons, as
  // parameters 0 <= t0 < t1 <= 1 along it, in order and apart.
  std::vector<std::pair<double, double>> insideStretches(PlanePoint a, PlanePoint b) const;

  // True when the segment enters no polygon.
  bool clear(PlanePoint a, PlanePoint b) const { return insideStretches(a, b).empty(); }

 private:
  struct Box {
    double minX, minY, maxX, maxY;
  };
  bool insidePolygon(std::size_t polygon, PlanePoint point) const;

  std::vector<PlanePolygon> polygons_;  // exterior counter-clockwise, holes clockwise
  std::vector<Box> boxes_;
};

// Shortest paths that stay outside a set of polygons: Dijkstra over the
// visibility graph of the polygons' convex corners (the only vertices a
// shortest path around polygons bends at), with the two ends added per
// query. Exact for the polygons given. The corners' mutual visibility is
// worked out once, in O(k^2 e) for k corners and e edges.
class ObstacleRouter {
 public:
  ObstacleRouter() = default;
  explicit ObstacleRouter(PolygonSet obstacles);

  const PolygonSet& obstacles() const { return obstacles_; }

  // The path from `from` to `to`, both included: the straight segment when it
  // enters no polygon. Throws std::runtime_error when an end is inside a
  // polygon or no path exists (an end enclosed by the polygons).
  std::vector<PlanePoint> route(PlanePoint from, PlanePoint to) const;

 private:
  PolygonSet obstacles_;
  std::vector<PlanePoint> corners_;
  std::vector<std::vector<double>> between_;  // corner to corner: length when visible, else infinity
};

// The length of a path.
double pathLength(const std::vector<PlanePoint>& path);

}  // namespace vorel::app::baseline
