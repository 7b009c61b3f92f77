#pragma once

// Polygons in the plane that a path must not enter, and the shortest path
// around them.

#include <cstddef>
#include <utility>
#include <vector>

namespace vorel::app {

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
// "on the boundary" is within a micrometre. The edges sit in a uniform grid,
// so a question costs what the edges near the point or segment cost, not
// every edge of every polygon.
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

  // True when the segment enters no polygon. A segment that crosses an
  // edge outright is answered from the first such edge met, walking the
  // grid from `a`.
  bool clear(PlanePoint a, PlanePoint b) const;

  // The polygons whose boundary the segment meets or comes within a
  // micrometre of, each once, in increasing order.
  std::vector<std::size_t> polygonsMet(PlanePoint a, PlanePoint b) const;

 private:
  struct Edge {
    PlanePoint a, b;
    std::size_t polygon;
  };
  // The grid's cells a segment passes within `widen` of, each once.
  // Visit returns false to stop the walk, which goes from `a`'s end.
  template <typename Visit>
  void forCellsAlong(PlanePoint a, PlanePoint b, double widen, Visit visit) const;
  bool insidePolygonAlongRow(PlanePoint point, std::vector<std::size_t>& scratch) const;

  std::vector<PlanePolygon> polygons_;  // exterior counter-clockwise, holes clockwise
  std::vector<Edge> edges_;
  double originX_ = 0.0, originY_ = 0.0, cell_ = 1.0;
  std::size_t columns_ = 0, rows_ = 0;
  std::vector<std::size_t> cellStart_;  // columns_ * rows_ + 1 offsets into cellEdges_
  std::vector<std::size_t> cellEdges_;
};

// Shortest paths that stay outside a set of polygons, over the visibility
// graph of their convex corners (the only vertices a shortest path around
// polygons bends at), with the two ends added per query. The graph is never
// built whole: a query first plans around only the polygons its straight
// segment meets (each as its convex hull when neither end lies within that
// hull, where a shortest path bends at hull corners alone), then adds every
// polygon the path so found still enters, until the path enters none. So a
// query costs what the polygons in its way cost, however many lie elsewhere.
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
  std::vector<std::vector<PlanePoint>> hulls_;  // each polygon's exterior's convex hull, counter-clockwise
};

// The length of a path.
double pathLength(const std::vector<PlanePoint>& path);

}  // namespace vorel::app
