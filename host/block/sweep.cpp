#include "block/sweep.h"

#include <algorithm>
#include <cmath>
#include <functional>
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

// The polygon's edges that reach a transect, in the order of the first
// transect each reaches: a bucket per transect, so no sort. Edges parallel to
// the transects, and edges between two transects (most of a finely surveyed
// boundary's), are left out.
std::vector<Edge> edgesOf(const OGRPolygon& polygon, const TransectFrame& frame, const std::vector<double>& offsets,
                          std::vector<std::size_t>& firstOfTransect) {
  std::vector<Edge> edges;
  std::vector<std::size_t> firstTransect;
  for (const OGRLinearRing* ring : polygon) {
    const int count = ring->getNumPoints();
    if (count < 2) continue;
    double along = frame.along(ring->getX(0), ring->getY(0));
    double across = frame.across(ring->getX(0), ring->getY(0));
    for (int i = 1; i < count; ++i) {
      const double nextAlong = frame.along(ring->getX(i), ring->getY(i));
      const double nextAcross = frame.across(ring->getX(i), ring->getY(i));
      if (across != nextAcross) {
        const Edge edge = across < nextAcross ? Edge{across, nextAcross, along, nextAlong}
                                              : Edge{nextAcross, across, nextAlong, along};
        const auto first = std::lower_bound(offsets.begin(), offsets.end(), edge.low);
        if (first != offsets.end() && *first <= edge.high) {
          edges.push_back(edge);
          firstTransect.push_back(static_cast<std::size_t>(first - offsets.begin()));
        }
      }
      along = nextAlong;
      across = nextAcross;
    }
  }
  // Counting sort by first transect; firstOfTransect[t] is where t's begin.
  firstOfTransect.assign(offsets.size() + 1, 0);
  for (const std::size_t t : firstTransect) ++firstOfTransect[t + 1];
  for (std::size_t t = 0; t < offsets.size(); ++t) firstOfTransect[t + 1] += firstOfTransect[t];
  std::vector<Edge> sorted(edges.size());
  std::vector<std::size_t> next(firstOfTransect.begin(), firstOfTransect.end() - 1);
  for (std::size_t k = 0; k < edges.size(); ++k) sorted[next[firstTransect[k]]++] = edges[k];
  return sorted;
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
  std::vector<std::size_t> firstOfTransect;
  const std::vector<Edge> edges = edgesOf(polygon, frame, offsets, firstOfTransect);
  std::vector<std::vector<Run>> transects(offsets.size());
  std::vector<std::size_t> active;
  std::vector<double> below, above;  // the crossings of the line just above and just below
  std::vector<Run> pieces;
  for (std::size_t t = 0; t < offsets.size(); ++t) {
    if (step) step(t);
    const double across = offsets[t];
    for (std::size_t k = firstOfTransect[t]; k < firstOfTransect[t + 1]; ++k) active.push_back(k);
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
