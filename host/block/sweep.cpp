#include "block/sweep.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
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

// Which lines a sweep cuts: the closed area's runs on each line, or the
// runs of the line a hair above it or below it (what a strip whose side it
// is holds there, an edge along the line left out).
enum class Side { kClosed, kJustAbove, kJustBelow };

std::vector<std::vector<Run>> sweepLines(const OGRPolygon& polygon, const TransectFrame& frame,
                                         const std::vector<double>& offsets, double tolerance,
                                         const std::function<void(std::size_t)>& step, Side side) {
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
    // `below` holds the crossings of the line a hair above (edges [low,
    // high)), `above` those of the line a hair below.
    if (side != Side::kJustBelow) pairCrossings(below, frame, across, pieces);
    // Through a vertex the two lines differ (an edge along the transect is on
    // one of them only); the closed area's runs are their union.
    if (side == Side::kJustBelow || (side == Side::kClosed && throughVertex))
      pairCrossings(above, frame, across, pieces);
    transects[t] = mergeRuns(pieces, tolerance);
  }
  return transects;
}

}  // namespace

std::vector<std::vector<Run>> sweepTransects(const OGRPolygon& polygon, const TransectFrame& frame,
                                             const std::vector<double>& offsets, double tolerance,
                                             const std::function<void(std::size_t)>& step) {
  return sweepLines(polygon, frame, offsets, tolerance, step, Side::kClosed);
}

std::vector<std::vector<Run>> sweepBands(const OGRPolygon& polygon, const TransectFrame& frame,
                                         const std::vector<double>& offsets, const std::vector<double>& bandEdges,
                                         double tolerance, const std::function<void(std::size_t)>& step) {
  const std::size_t count = offsets.size();
  std::vector<std::vector<Run>> transects(count);
  if (count == 0 || bandEdges.size() != count + 1) return transects;
  // Every piece of ground's along range, with its strip, in one list.
  struct Piece {
    std::size_t strip;
    double from;
    double to;
    double low;
    double high;
  };
  std::vector<Piece> pieces;
  const auto addPiece = [&](std::size_t t, double a, double b, double low, double high) {
    pieces.push_back({t, std::min(a, b), std::max(a, b), low, high});
  };
  // The cross-sections at the strips' sides, each as seen from inside its
  // strip: ground that only touches a strip's side (an edge along it, a
  // vertex on it) is none of its ground.
  // The steps are told as the first sweep reaches each strip: the rest is
  // a pass over the edges and a sort.
  const std::vector<std::vector<Run>> lowSides =
      sweepLines(polygon, frame, bandEdges, tolerance,
                 [&](std::size_t t) {
                   if (step && t < count) step(t);
                 },
                 Side::kJustAbove);
  const std::vector<std::vector<Run>> highSides =
      sweepLines(polygon, frame, bandEdges, tolerance, {}, Side::kJustBelow);
  for (std::size_t t = 0; t < count; ++t) {
    for (const Run& run : lowSides[t]) addPiece(t, run.from, run.to, bandEdges[t], bandEdges[t]);
    for (const Run& run : highSides[t + 1]) addPiece(t, run.from, run.to, bandEdges[t + 1], bandEdges[t + 1]);
  }
  // Every edge, clipped to each strip it reaches.
  for (const OGRLinearRing* ring : polygon) {
    const int points = ring->getNumPoints();
    for (int i = 1; i < points; ++i) {
      const double along0 = frame.along(ring->getX(i - 1), ring->getY(i - 1));
      const double across0 = frame.across(ring->getX(i - 1), ring->getY(i - 1));
      const double along1 = frame.along(ring->getX(i), ring->getY(i));
      const double across1 = frame.across(ring->getX(i), ring->getY(i));
      const bool rising = across0 <= across1;
      const double low = rising ? across0 : across1, high = rising ? across1 : across0;
      const double alongLow = rising ? along0 : along1, alongHigh = rising ? along1 : along0;
      if (high < bandEdges.front() || low > bandEdges.back()) continue;
      // The first strip whose top reaches the edge's low end.
      std::size_t t = static_cast<std::size_t>(std::lower_bound(bandEdges.begin() + 1, bandEdges.end(), low) -
                                               (bandEdges.begin() + 1));
      const auto alongAt = [&](double across) {
        if (across <= low) return alongLow;
        if (across >= high) return alongHigh;
        return alongLow + (across - low) / (high - low) * (alongHigh - alongLow);
      };
      for (; t < count && bandEdges[t] <= high; ++t) {
        // Only where the edge enters the strip's inside.
        if (!(high > low)) {
          if (low > bandEdges[t] && low < bandEdges[t + 1]) addPiece(t, alongLow, alongHigh, low, high);
          continue;
        }
        if (!(high > bandEdges[t] && low < bandEdges[t + 1])) continue;
        const double from = std::max(low, bandEdges[t]), to = std::min(high, bandEdges[t + 1]);
        addPiece(t, alongAt(from), alongAt(to), from, to);
      }
    }
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.strip != b.strip ? a.strip < b.strip : a.from < b.from;
  });
  // Per strip, the pieces that touch or overlap joined (as mergeRuns does),
  // runs no longer than the tolerance dropped.
  std::size_t next = 0;
  for (std::size_t t = 0; t < count; ++t) {
    std::vector<Run>& runs = transects[t];
    for (; next < pieces.size() && pieces[next].strip == t; ++next) {
      const Piece& piece = pieces[next];
      if (!runs.empty() && piece.from <= runs.back().to + tolerance) {
        Run& last = runs.back();
        last.to = std::max(last.to, piece.to);
        last.groundLow = std::min(last.groundLow, piece.low);
        last.groundHigh = std::max(last.groundHigh, piece.high);
        continue;
      }
      if (!runs.empty() && !(runs.back().to - runs.back().from > tolerance)) runs.pop_back();
      runs.push_back({piece.from, piece.to, {}, {}, piece.low, piece.high});
    }
    if (!runs.empty() && !(runs.back().to - runs.back().from > tolerance)) runs.pop_back();
    for (Run& run : runs) {
      run.start = frame.point(run.from, offsets[t]);
      run.end = frame.point(run.to, offsets[t]);
    }
  }
  return transects;
}

double lineSensing(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                   double count) {
  const auto index = [&](double across) { return std::clamp(std::ceil((across - first) / spacing), 0.0, count); };
  double total = 0.0;
  bool exterior = true;
  for (const OGRLinearRing* ring : polygon) {
    const int points = ring->getNumPoints();
    // Twice the ring's signed area in the frame: an exterior ring counter-
    // clockwise and a hole clockwise exit the area on edges that rise.
    double twiceArea = 0.0;
    for (int i = 1; i < points; ++i) {
      twiceArea += frame.along(ring->getX(i - 1), ring->getY(i - 1)) * frame.across(ring->getX(i), ring->getY(i)) -
                   frame.along(ring->getX(i), ring->getY(i)) * frame.across(ring->getX(i - 1), ring->getY(i - 1));
    }
    const double orientation = (twiceArea > 0.0) == exterior ? 1.0 : -1.0;
    exterior = false;
    for (int i = 1; i < points; ++i) {
      const double along0 = frame.along(ring->getX(i - 1), ring->getY(i - 1));
      const double across0 = frame.across(ring->getX(i - 1), ring->getY(i - 1));
      const double along1 = frame.along(ring->getX(i), ring->getY(i));
      const double across1 = frame.across(ring->getX(i), ring->getY(i));
      if (across0 == across1) continue;
      const double rising = across1 > across0 ? 1.0 : -1.0;
      const double k0 = index(std::min(across0, across1)), k1 = index(std::max(across0, across1));
      const double n = k1 - k0;
      if (!(n > 0.0)) continue;
      // The crossings at first + k * spacing, k = k0 .. k1 - 1.
      const double acrossSum = n * first + spacing * (k0 + k1 - 1) * n / 2;
      const double slope = (along1 - along0) / (across1 - across0);
      total += orientation * rising * (n * along0 + slope * (acrossSum - n * across0));
    }
  }
  return total;
}

double estimateBandSpans(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                         std::size_t count, double low, double high) {
  if (count == 0) return 0.0;
  std::vector<double> lowest(count, std::numeric_limits<double>::infinity());
  std::vector<double> highest(count, -std::numeric_limits<double>::infinity());
  const double last = static_cast<double>(count - 1);
  // The band of an across position: band k between the transects' midpoints.
  const auto bandOf = [&](double across) {
    return static_cast<std::size_t>(std::clamp(std::floor((across - first) / spacing + 0.5), 0.0, last));
  };
  const auto note = [&](std::size_t band, double along) {
    lowest[band] = std::min(lowest[band], along);
    highest[band] = std::max(highest[band], along);
  };
  for (const OGRLinearRing* ring : polygon) {
    for (int i = 1; i < ring->getNumPoints(); ++i) {
      double along0 = frame.along(ring->getX(i - 1), ring->getY(i - 1));
      double across0 = frame.across(ring->getX(i - 1), ring->getY(i - 1));
      double along1 = frame.along(ring->getX(i), ring->getY(i));
      double across1 = frame.across(ring->getX(i), ring->getY(i));
      if (across1 < across0) {
        std::swap(along0, along1);
        std::swap(across0, across1);
      }
      if (across1 < low || across0 > high) continue;
      const std::size_t from = bandOf(across0), to = bandOf(across1);
      note(from, along0);
      note(to, along1);
      // Where the edge crosses each side between its bands.
      for (std::size_t k = from; k < to; ++k) {
        const double side = first + (static_cast<double>(k) + 0.5) * spacing;
        const double along = along0 + (side - across0) / (across1 - across0) * (along1 - along0);
        note(k, along);
        note(k + 1, along);
      }
    }
  }
  double spans = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    if (highest[k] >= lowest[k]) spans += highest[k] - lowest[k];
  }
  return spans;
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
