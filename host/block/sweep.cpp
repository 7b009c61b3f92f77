#include "block/sweep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <ogr_geometry.h>

#include "block/transects.h"

namespace vorel::block {

namespace {

// An edge in the frame: its across range [low, high] (low < high) and the
// along positions at its two ends.
struct Edge {
  double low;
  double high;
  double alongAtLow;
  double alongAtHigh;

  double alongAt(double across) const {
    if (across == low) return alongAtLow;
    if (across == high) return alongAtHigh;
    return alongAtLow + (across - low) / (high - low) * (alongAtHigh - alongAtLow);
  }
};

// The polygon's edges that are not parallel to the transects, sorted by
// their low end.
std::vector<Edge> edgesOf(const OGRPolygon& polygon, const TransectFrame& frame) {
  std::vector<Edge> edges;
  for (const OGRLinearRing* ring : polygon) {
    const int count = ring->getNumPoints();
    if (count < 2) continue;
    double along = frame.along(ring->getX(0), ring->getY(0));
    double across = frame.across(ring->getX(0), ring->getY(0));
    for (int i = 1; i < count; ++i) {
      const double nextAlong = frame.along(ring->getX(i), ring->getY(i));
      const double nextAcross = frame.across(ring->getX(i), ring->getY(i));
      if (across < nextAcross) edges.push_back({across, nextAcross, along, nextAlong});
      if (nextAcross < across) edges.push_back({nextAcross, across, nextAlong, along});
      along = nextAlong;
      across = nextAcross;
    }
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.low < b.low; });
  return edges;
}

// Pairs the sorted crossings into pieces of the transect at `across`.
void pairCrossings(std::vector<double>& crossings, const TransectFrame& frame, double across,
                   std::vector<Run>& pieces) {
  std::sort(crossings.begin(), crossings.end());
  for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
    const double from = crossings[i], to = crossings[i + 1];
    pieces.push_back({from, to, frame.point(from, across), frame.point(to, across)});
  }
}

}  // namespace

std::vector<std::vector<Run>> sweepTransects(const OGRPolygon& polygon, const TransectFrame& frame,
                                             const std::vector<double>& offsets, double tolerance,
                                             const std::function<void(std::size_t)>& step) {
  const std::vector<Edge> edges = edgesOf(polygon, frame);
  std::vector<std::vector<Run>> transects(offsets.size());
  std::vector<std::size_t> active;
  std::vector<double> below, above;  // the crossings of the line just above and just below
  std::vector<Run> pieces;
  std::size_t next = 0;
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    if (step) step(t);
    const double across = offsets[t];
    while (next < edges.size() && edges[next].low <= across) active.push_back(next++);
    below.clear();
    above.clear();
    bool throughVertex = false;
    for (std::size_t k = 0; k < active.size();) {
      const Edge& edge = edges[active[k]];
      if (edge.high < across) {
        active[k] = active.back();
        active.pop_back();
        continue;
      }
      ++k;
      // Half-open ranges count a vertex on the transect once: [low, high)
      // for the line just above it, (low, high] for the line just below.
      const double along = edge.alongAt(across);
      if (across < edge.high) below.push_back(along);
      if (edge.low < across) above.push_back(along);
      throughVertex = throughVertex || across == edge.low || across == edge.high;
    }
    pieces.clear();
    pairCrossings(below, frame, across, pieces);
    // Through a vertex the two lines differ (an edge along the transect is on
    // one of them only); the closed area's runs are their union.
    if (throughVertex) pairCrossings(above, frame, across, pieces);
    transects[t] = mergeRuns(pieces, tolerance);
  }
  return transects;
}

double estimateCrossings(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                         double count) {
  double crossings = 0.0;
  // The transects k = 0 .. count - 1 with low <= first + k * spacing < high.
  const auto index = [&](double across) {
    return std::clamp(std::ceil((across - first) / spacing), 0.0, count);
  };
  for (const OGRLinearRing* ring : polygon) {
    for (int i = 1; i < ring->getNumPoints(); ++i) {
      const double a = frame.across(ring->getX(i - 1), ring->getY(i - 1));
      const double b = frame.across(ring->getX(i), ring->getY(i));
      crossings += std::abs(index(b) - index(a));
    }
  }
  return crossings;
}

}  // namespace vorel::block
