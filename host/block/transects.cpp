#include "block/transects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ogr_geometry.h>

#include "block/cells.h"
#include "block/division.h"
#include "block/sweep.h"
#include "block/targetcheck.h"

namespace vorel::block {

namespace {

using layout::kSensing;
using layout::kTransit;
using layout::LayoutPoint;

// Pieces of a transect shorter than this share of the part's size are
// touching points, and gaps shorter than it are no gaps.
constexpr double kRelativeTolerance = 1e-9;

// Coordinates beyond this are scaled down by a power of two before any sum
// or difference is taken, so that none overflows; below it nothing changes.
constexpr double kLargestUnscaled = 1e150;

constexpr double kPi = 3.14159265358979323846;

double toleranceOf(const FrameExtent& extent) {
  return kRelativeTolerance * std::max(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin);
}

// Halfway between a and b, without overflow for finite a and b.
double midway(double a, double b) { return a / 2 + b / 2; }

// A power of two that brings magnitudes up to `largest` below 2, or 1 when
// they are small enough to use as they are. Multiplying by it is exact, and
// it is a normal number, so dividing by it is too.
double scaleFor(double largest) {
  if (!(largest > kLargestUnscaled) || !std::isfinite(largest)) return 1.0;
  return std::ldexp(1.0, -std::ilogb(largest));
}

double largestPlaneCoordinate(const std::vector<const OGRPolygon*>& polygons) {
  double largest = 0.0;
  for (const OGRPolygon* polygon : polygons) {
    for (const OGRLinearRing* ring : *polygon) {
      for (int i = 0; i < ring->getNumPoints(); ++i)
        largest = std::max({largest, std::abs(ring->getX(i)), std::abs(ring->getY(i))});
    }
  }
  return largest;
}

// The polygons with x and y multiplied by `scale`, heights kept.
std::vector<std::unique_ptr<OGRPolygon>> scaledCopies(const std::vector<const OGRPolygon*>& polygons,
                                                      double scale) {
  std::vector<std::unique_ptr<OGRPolygon>> copies;
  for (const OGRPolygon* polygon : polygons) {
    std::unique_ptr<OGRPolygon> copy(polygon->clone());
    for (OGRLinearRing* ring : *copy) {
      for (int i = 0; i < ring->getNumPoints(); ++i) {
        if (ring->Is3D()) ring->setPoint(i, ring->getX(i) * scale, ring->getY(i) * scale, ring->getZ(i));
        else ring->setPoint(i, ring->getX(i) * scale, ring->getY(i) * scale);
      }
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

std::string roughNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 1e15 ? "%.0f" : "%.3g", value);
  return text;
}

// The across positions of a placement.
std::vector<double> offsetsOf(const TransectPlacement& placement, double spacing) {
  if (placement.count > static_cast<double>(kMaxTransects))
    refuse("the line spacing is too small for the target: it needs more than " +
           std::to_string(kMaxTransects) + " transects");
  const auto whole = static_cast<std::size_t>(placement.count);
  std::vector<double> offsets;
  offsets.reserve(whole);
  for (std::size_t k = 0; k < whole; ++k) offsets.push_back(placement.first + static_cast<double>(k) * spacing);
  return offsets;
}

void checkOptions(const LayoutOptions& options) {
  if (!std::isfinite(options.spacing) || !(options.spacing > 0.0))
    refuse("the line spacing must be a positive number");
  if (options.lineAngle && !std::isfinite(*options.lineAngle))
    refuse("\"lineAngle\" must be a finite number of degrees");
  if (!std::isfinite(options.turnaround) || options.turnaround < 0.0)
    refuse("\"turnaround\" must be a finite number of metres, 0 or more");
  if (options.entry < 0 || options.entry > 3)
    refuse("\"entry\" must be 0, 1, 2 or 3 (the corner the route starts from)");
  if (!(options.maxPoints >= 1.0)) refuse("\"maxPoints\" must be a number of points, 1 or more");
  if (options.margin && !std::isfinite(*options.margin)) refuse("\"margin\" must be a finite number of metres");
  if (options.sliverTolerance && !(std::isfinite(*options.sliverTolerance) && *options.sliverTolerance >= 0.0))
    refuse("\"sliverTolerance\" must be a finite number of metres, 0 or more");
  if (options.minRun && !(std::isfinite(*options.minRun) && *options.minRun >= 0.0))
    refuse("\"minRun\" must be a finite number of metres, 0 or more");
  if (!std::isfinite(options.overshoot) || options.overshoot < 0.0)
    refuse("\"overshoot\" must be a finite number of metres, 0 or more");
}

// The options' distances with their defaults filled in.
struct Placement {
  double margin;
  double sliver;
  double minRun;
  // Called now and then while the angle and the cells are searched, so that
  // a cancelled layout stops there too; may throw.
  std::function<void()> poll = {};
};

// The most a sliver may widen the outermost bands: their far side then lies
// at most 0.6 of a spacing from the line.
constexpr double kMostSliver = 0.2;

Placement placementOf(const LayoutOptions& options) {
  double sliver = options.sliverTolerance.value_or(options.spacing / 10);
  if (options.spanBands) sliver = std::min(sliver, kMostSliver * options.spacing);
  return {options.margin.value_or(options.spacing / 2), sliver, options.minRun.value_or(options.spacing / 10)};
}

// One part in one family of transects: its frame and where its transects go.
struct Part {
  const OGRPolygon* polygon;
  std::size_t index;  // of the polygon among the target's parts
  TransectFrame frame;
  FrameExtent extent;
  TransectPlacement transects;
};

// `hull`, when given and not empty, is the polygon's convex hull (hullOf):
// its vertices are the exterior's extreme ones, so the extent in any frame
// is theirs, found over far fewer vertices by a search that places a
// candidate's transects at every angle.
Part partIn(const OGRPolygon& polygon, std::size_t index, const TransectFrame& frame, const LayoutOptions& options,
            const Placement& placement, const OGRLinearRing* hull = nullptr) {
  FrameExtent extent{0.0, 0.0, 0.0, 0.0};
  if (hull != nullptr && hull->getNumPoints() > 0) {
    for (int i = 0; i < hull->getNumPoints(); ++i) {
      const double along = frame.along(hull->getX(i), hull->getY(i));
      const double across = frame.across(hull->getX(i), hull->getY(i));
      if (i == 0) extent = {along, along, across, across};
      extent.alongMin = std::min(extent.alongMin, along);
      extent.alongMax = std::max(extent.alongMax, along);
      extent.acrossMin = std::min(extent.acrossMin, across);
      extent.acrossMax = std::max(extent.acrossMax, across);
    }
  } else {
    extent = extentIn(frame, polygon);
  }
  return Part{&polygon, index, frame, extent,
              placeTransects(extent.acrossMin, extent.acrossMax, options.spacing, placement.margin, placement.sliver)};
}

// The frame a quarter turn clockwise: transects at the heading + 90 degrees.
TransectFrame turned(const TransectFrame& frame) {
  return TransectFrame{frame.originX, frame.originY, frame.alongY, -frame.alongX};
}

double estimatedRuns(const Part& part, double spacing) {
  return estimateCrossings(*part.polygon, part.frame, part.transects.first, spacing, part.transects.count) / 2;
}

// A part of more transects than this polls the step hook during its
// angle search.
constexpr double kPolledTransects = 2000;
// Beyond this many transects the bands' spans are not estimated: such a
// route is chosen by its estimate alone (kMostScoredRuns), the lines' is
// enough for that.
constexpr double kMostEstimatedBands = 1e5;

// What a candidate frame is judged by, all from one pass over the part's
// edges without cutting a run (O(V + K + T) for V vertices, K pieces of
// edges in bands and T transects):
// - runs: half the transects' crossings with the edges (estimateCrossings);
// - spans: each band's ground from its first to its last along position
//   (estimateBandSpans), a split band's gap counted;
// - lines: the lines' own length inside (lineSensing) and what the bands
//   reach beyond them at oblique edges: an edge crossing the bands
//   obliquely makes every run it ends go on by half of the edge's along
//   length in its band;
// - cell: the route a single cell would fly, the spans flown back and forth,
//   each hop from one band's end to the next's on the same side (averaged
//   over the two sides the first run may start from), and two turnarounds a
//   band: exact where every band holds one run, which most fields and
//   tracts do at most angles.
struct Estimates {
  double runs;
  double spans;
  double lines;
  double cell;
};

Estimates estimatesOf(const Part& part, double spacing, double turnaround) {
  const double count = part.transects.count;
  const double first = part.transects.first;
  const bool banded = count <= kMostEstimatedBands;
  const auto bands = banded ? static_cast<std::size_t>(count) : std::size_t{0};
  std::vector<double> lowest(bands, std::numeric_limits<double>::infinity());
  std::vector<double> highest(bands, -std::numeric_limits<double>::infinity());
  const double last = static_cast<double>(bands) - 1;
  const auto bandOf = [&](double across) {
    return static_cast<std::size_t>(std::clamp(std::floor((across - first) / spacing + 0.5), 0.0, last));
  };
  const auto note = [&](std::size_t band, double along) {
    lowest[band] = std::min(lowest[band], along);
    highest[band] = std::max(highest[band], along);
  };
  const auto lineOf = [&](double across) { return std::clamp(std::ceil((across - first) / spacing), 0.0, count); };
  const TransectFrame& frame = part.frame;
  double crossings = 0.0, lines = 0.0, reach = 0.0;
  bool exterior = true;
  for (const OGRLinearRing* ring : *part.polygon) {
    const int points = ring->getNumPoints();
    if (points == 0) continue;
    double twiceArea = 0.0, inside = 0.0;
    double along1 = frame.along(ring->getX(0), ring->getY(0));
    double across1 = frame.across(ring->getX(0), ring->getY(0));
    for (int i = 1; i < points; ++i) {
      const double along0 = along1, across0 = across1;
      along1 = frame.along(ring->getX(i), ring->getY(i));
      across1 = frame.across(ring->getX(i), ring->getY(i));
      twiceArea += along0 * across1 - along1 * across0;
      const double k0 = lineOf(std::min(across0, across1)), k1 = lineOf(std::max(across0, across1));
      const double n = k1 - k0;
      crossings += n;
      const double alongLength = std::abs(along1 - along0), acrossLength = std::abs(across1 - across0);
      reach += alongLength / 2 * std::min(1.0, acrossLength / spacing);
      if (n > 0.0) {
        // The crossings at first + k * spacing, k = k0 .. k1 - 1, signed by
        // the way the edge runs (lineSensing).
        const double acrossSum = n * first + spacing * (k0 + k1 - 1) * n / 2;
        const double slope = (along1 - along0) / (across1 - across0);
        inside += (across1 > across0 ? 1.0 : -1.0) * (n * along0 + slope * (acrossSum - n * across0));
      }
      if (!banded) continue;
      double a0 = along0, c0 = across0, a1 = along1, c1 = across1;
      if (c1 < c0) {
        std::swap(a0, a1);
        std::swap(c0, c1);
      }
      const std::size_t from = bandOf(c0), to = bandOf(c1);
      note(from, a0);
      note(to, a1);
      for (std::size_t k = from; k < to; ++k) {
        const double along = a0 + (first + (static_cast<double>(k) + 0.5) * spacing - c0) / (c1 - c0) * (a1 - a0);
        note(k, along);
        note(k + 1, along);
      }
    }
    // An exterior ring counter-clockwise and a hole clockwise leave the
    // area on edges that rise.
    lines += ((twiceArea > 0.0) == exterior ? 1.0 : -1.0) * inside;
    exterior = false;
  }
  lines += reach;
  if (!banded) return {crossings / 2, lines, lines, lines};
  double spans = 0.0, hopsLow = 0.0, hopsHigh = 0.0;
  std::size_t flown = 0, previous = 0;
  bool onHigh = true;  // the side the next hop leaves from, the first run flown low to high
  for (std::size_t k = 0; k < bands; ++k) {
    if (!(highest[k] >= lowest[k])) continue;
    spans += highest[k] - lowest[k];
    if (flown > 0) {
      const double low = std::hypot(spacing, lowest[k] - lowest[previous]);
      const double high = std::hypot(spacing, highest[k] - highest[previous]);
      hopsLow += onHigh ? high : low;
      hopsHigh += onHigh ? low : high;
      onHigh = !onHigh;
    }
    previous = k;
    ++flown;
  }
  return {crossings / 2, spans, lines,
          spans + (hopsLow + hopsHigh) / 2 + 2 * turnaround * static_cast<double>(flown)};
}

// Refuses a layout whose estimated points exceed the budget, before any is made.
void checkPointBudget(const std::vector<Part>& parts, const LayoutOptions& options) {
  double points = 0.0;
  for (const Part& part : parts) points += estimatedRuns(part, options.spacing) * (options.turnaround > 0.0 ? 4 : 3);
  if (!(options.turnaround > 0.0)) points -= 1;  // no hop before the first run
  if (!(points > options.maxPoints)) return;
  refuse("the route would need about " + roughNumber(points) + " points, more than the budget of " +
         roughNumber(options.maxPoints) +
         ": raise the planner parameter \"maxPoints\" (vorel-host needs about 470 bytes a point) or widen \"lineSpacing\"");
}

// A run as flown, with the part it belongs to.
struct FlownRun {
  Leg leg;
  std::size_t part;
};

double transitOf(const std::vector<FlownRun>& runs, const std::optional<Point2>& from) {
  double transit = 0.0;
  if (from && !runs.empty()) transit += std::hypot(runs[0].leg.start.x - from->x, runs[0].leg.start.y - from->y);
  for (std::size_t i = 1; i < runs.size(); ++i)
    transit += std::hypot(runs[i].leg.start.x - runs[i - 1].leg.end.x, runs[i].leg.start.y - runs[i - 1].leg.end.y);
  return transit;
}

// Each part's transects in turn from the entry corner, back and forth.
std::vector<FlownRun> transectByTransect(const std::vector<std::vector<std::vector<Run>>>& transects,
                                         const std::vector<Part>& parts, int entry) {
  std::vector<FlownRun> flown;
  for (std::size_t part = 0; part < transects.size(); ++part) {
    const std::size_t count = transects[part].size();
    bool forward = (entry & 1) == 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::vector<Run>& runs = transects[part][(entry & 2) != 0 ? count - 1 - k : k];
      if (runs.empty()) continue;
      if (forward) {
        for (const Run& run : runs) flown.push_back({{run.start, run.end}, parts[part].index});
      } else {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
          flown.push_back({{run->end, run->start}, parts[part].index});
      }
      forward = !forward;
    }
  }
  return flown;
}

// The runs of a block when several parts' cells are ordered together.
constexpr std::size_t kRunsABlock = 4;

std::vector<FlownRun> flownInOrder(const std::vector<Cell>& cells, Point2 from) {
  std::vector<FlownRun> flown;
  std::vector<Leg> legs;
  for (const Visit& visit : orderCells(cells, from)) {
    legs.clear();
    appendLegs(cells[visit.cell], visit.corner, legs);
    for (const Leg& leg : legs) flown.push_back({leg, cells[visit.cell].part});
  }
  return flown;
}

std::vector<FlownRun> cellByCell(const std::vector<std::vector<std::vector<Run>>>& transects,
                                 const std::vector<Part>& parts, Point2 from) {
  std::vector<Cell> cells;
  for (std::size_t part = 0; part < transects.size(); ++part) {
    std::vector<Cell> partCells = cellsOf(parts[part].index, transects[part]);
    std::move(partCells.begin(), partCells.end(), std::back_inserter(cells));
  }
  std::vector<FlownRun> flown = flownInOrder(cells, from);
  // With several parts, long cells cut into blocks of a few runs may let an
  // island beside one be flown where the route passes it rather than before
  // or after the whole cell; flown in turn, the blocks are the cell. Kept
  // where that has less transit.
  const bool several = std::any_of(parts.begin(), parts.end(),
                                   [&](const Part& part) { return part.index != parts.front().index; });
  if (!several) return flown;
  std::vector<Cell> blocks;
  for (const Cell& cell : cells) {
    for (std::size_t k = 0; k < cell.runs.size(); k += kRunsABlock) {
      const auto end = std::min(cell.runs.size(), k + kRunsABlock);
      blocks.push_back({cell.part, std::vector<Run>(cell.runs.begin() + static_cast<std::ptrdiff_t>(k),
                                                    cell.runs.begin() + static_cast<std::ptrdiff_t>(end))});
    }
  }
  if (blocks.size() == cells.size() || blocks.size() > kMaxSearchedCells) return flown;
  std::vector<FlownRun> inBlocks = flownInOrder(blocks, from);
  return transitOf(inBlocks, from) < transitOf(flown, from) ? inBlocks : flown;
}

Point2 entryCorner(const Part& part, int entry) {
  const double along = (entry & 1) != 0 ? part.extent.alongMax : part.extent.alongMin;
  const double across = (entry & 2) != 0 ? part.extent.acrossMax : part.extent.acrossMin;
  return part.frame.point(along, across);
}

// The runs of each transect of a part cut where its own line is inside (the
// rule before bands, kept for the clip reference), those shorter than
// `minRun` dropped unless that would leave the part none: then its longest
// stays.
std::vector<std::vector<Run>> lineRunsOf(const Part& part, const LayoutOptions& options, const Placement& placement,
                                         const std::function<void(std::size_t)>& step) {
  std::vector<std::vector<Run>> transects =
      sweepTransects(*part.polygon, part.frame, offsetsOf(part.transects, options.spacing), toleranceOf(part.extent),
                     step);
  if (!(placement.minRun > 0.0)) return transects;
  const Run* longest = nullptr;
  std::size_t longestTransect = 0;
  bool kept = false;
  for (std::size_t t = 0; t < transects.size(); ++t) {
    for (const Run& run : transects[t]) {
      if (longest == nullptr || run.to - run.from > longest->to - longest->from) {
        longest = &run;
        longestTransect = t;
      }
      kept = kept || !(run.to - run.from < placement.minRun);
    }
  }
  if (longest == nullptr) return transects;
  const Run only = *longest;
  for (std::vector<Run>& runs : transects) {
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const Run& run) { return run.to - run.from < placement.minRun; }),
               runs.end());
  }
  if (!kept) transects[longestTransect].push_back(only);
  return transects;
}

// How far a run reaches across to count as seeing ground: the covering rule.
constexpr double kReach = 0.6;

// Runs shorter than `minRun`: dropped where a neighbouring transect's run,
// itself long enough, spans them and all their ground lies within kReach of
// a spacing of its line; else flown at `minRun`, centred, so the camera is
// never switched on and off closer than that. No ground is dropped.
void settleShortRuns(std::vector<std::vector<Run>>& transects, const std::vector<double>& offsets,
                     const TransectFrame& frame, double minRun, double spacing, double tolerance) {
  if (!(minRun > 0.0)) return;
  const double reach = kReach * spacing;
  const auto spannedBy = [&](std::size_t u, const Run& run) {
    return std::any_of(transects[u].begin(), transects[u].end(), [&](const Run& other) {
      return !(other.to - other.from < minRun) && other.from <= run.from && other.to >= run.to;
    });
  };
  std::vector<std::vector<Run>> settled(transects.size());
  for (std::size_t t = 0; t < transects.size(); ++t) {
    bool lengthened = false;
    for (const Run& run : transects[t]) {
      if (!(run.to - run.from < minRun)) {
        settled[t].push_back(run);
        continue;
      }
      const bool below = t > 0 && run.groundHigh - offsets[t - 1] <= reach && spannedBy(t - 1, run);
      const bool above = t + 1 < transects.size() && offsets[t + 1] - run.groundLow <= reach && spannedBy(t + 1, run);
      if (below || above) continue;
      Run longer = run;
      const double middle = midway(run.from, run.to);
      longer.from = middle - minRun / 2;
      longer.to = middle + minRun / 2;
      longer.start = frame.point(longer.from, offsets[t]);
      longer.end = frame.point(longer.to, offsets[t]);
      settled[t].push_back(longer);
      lengthened = true;
    }
    if (lengthened) settled[t] = mergeRuns(std::move(settled[t]), tolerance);
  }
  transects = std::move(settled);
}

// The runs of each transect of a part: each transect flown wherever its band
// (half a spacing either side, the outermost reaching the part's box) holds
// ground, short runs settled by settleShortRuns.
std::vector<std::vector<Run>> runsOf(const Part& part, const LayoutOptions& options, const Placement& placement,
                                     const std::function<void(std::size_t)>& step) {
  if (!options.spanBands) return lineRunsOf(part, options, placement, step);
  const std::vector<double> offsets = offsetsOf(part.transects, options.spacing);
  const double half = options.spacing / 2;
  std::vector<double> edges;
  edges.reserve(offsets.size() + 1);
  edges.push_back(std::min(offsets.front() - half, part.extent.acrossMin));
  for (std::size_t k = 1; k < offsets.size(); ++k) edges.push_back(midway(offsets[k - 1], offsets[k]));
  edges.push_back(std::max(offsets.back() + half, part.extent.acrossMax));
  const double tolerance = toleranceOf(part.extent);
  std::vector<std::vector<Run>> transects = sweepBands(*part.polygon, part.frame, offsets, edges, tolerance, step);
  settleShortRuns(transects, offsets, part.frame, placement.minRun, options.spacing, tolerance);
  return transects;
}

// The family's runs in flight order: cell by cell, or each part's transects
// in turn, whichever has less transit. The first family starts at the entry
// corner; a second one from `from`, where the first ends.
std::vector<FlownRun> flyFamily(const std::vector<std::vector<std::vector<Run>>>& transects,
                                const std::vector<Part>& parts, int entry, const std::optional<Point2>& from) {
  int corner = entry;
  if (from) {
    double nearest = std::numeric_limits<double>::infinity();
    for (int e = 0; e < 4; ++e) {
      const Point2 at = entryCorner(parts.front(), e);
      const double distance = std::hypot(at.x - from->x, at.y - from->y);
      if (distance < nearest) {
        nearest = distance;
        corner = e;
      }
    }
  }
  std::vector<FlownRun> flown = transectByTransect(transects, parts, corner);
  if (flown.empty()) return flown;
  std::vector<FlownRun> cells = cellByCell(transects, parts, from ? *from : entryCorner(parts.front(), entry));
  if (transitOf(cells, from) < transitOf(flown, from)) flown = std::move(cells);
  return flown;
}

// Whether `next` goes on along the line of `run`, the same way, less than
// `reach` after its end: a gap the aircraft flies straight through.
bool continuesWithin(const Leg& run, const Leg& next, double reach) {
  const double length = std::hypot(run.end.x - run.start.x, run.end.y - run.start.y);
  const double nextLength = std::hypot(next.end.x - next.start.x, next.end.y - next.start.y);
  const double ux = (run.end.x - run.start.x) / length, uy = (run.end.y - run.start.y) / length;
  const double vx = (next.end.x - next.start.x) / nextLength, vy = (next.end.y - next.start.y) / nextLength;
  const double gapX = next.start.x - run.end.x, gapY = next.start.y - run.end.y;
  const double ahead = gapX * ux + gapY * uy;
  const double aside = std::abs(gapX * uy - gapY * ux);
  return ux * vx + uy * vy > 1 - 1e-9 && ahead >= 0 && ahead < reach &&
         aside <= kRelativeTolerance * (length + nextLength + ahead);
}

// Each run lengthened by `overshoot` at both ends; runs of one line whose
// lengthened ends would meet are flown as one.
void overshootRuns(std::vector<FlownRun>& flown, double overshoot) {
  if (!(overshoot > 0.0)) return;
  std::vector<FlownRun> joined;
  for (const FlownRun& run : flown) {
    if (!joined.empty() && joined.back().part == run.part &&
        continuesWithin(joined.back().leg, run.leg, 2 * overshoot)) {
      joined.back().leg.end = run.leg.end;
      continue;
    }
    joined.push_back(run);
  }
  for (FlownRun& run : joined) {
    Leg& leg = run.leg;
    const double length = std::hypot(leg.end.x - leg.start.x, leg.end.y - leg.start.y);
    const double dx = (leg.end.x - leg.start.x) / length * overshoot;
    const double dy = (leg.end.y - leg.start.y) / length * overshoot;
    leg.start = {leg.start.x - dx, leg.start.y - dy};
    leg.end = {leg.end.x + dx, leg.end.y + dy};
  }
  flown = std::move(joined);
}

// Appends a point of the (maybe scaled) layout plane at the target's scale.
void appendPoint(std::vector<LayoutPoint>& points, const Point2& at, double scale, const HeightPlane& heights,
                 int action) {
  const double x = at.x / scale, y = at.y / scale;
  points.push_back({x, y, heights.at(x, y), action});
}

std::vector<LayoutPoint> pointsOf(const std::vector<FlownRun>& flown, const std::vector<HeightPlane>& planes,
                                  const LayoutOptions& options, double scale) {
  const double turnaround = options.turnaround;
  const int transit = options.turnaroundImages ? kSensing : kTransit;
  std::vector<LayoutPoint> points;
  points.reserve(flown.size() * (turnaround > 0.0 ? 4 : 3));
  bool leadIn = true;  // whether this run is entered from a turnaround
  for (std::size_t k = 0; k < flown.size(); ++k) {
    const HeightPlane& heights = planes[flown[k].part];
    const Point2& start = flown[k].leg.start;
    const Point2& end = flown[k].leg.end;
    if (!points.empty() && !(turnaround > 0.0 && leadIn)) {
      const LayoutPoint last = points.back();
      appendPoint(points, start, scale, heights, kSensing);
      const LayoutPoint first = points.back();
      points.back() = {midway(last.x, first.x), midway(last.y, first.y), midway(last.z, first.z), transit};
      points.push_back(first);
    } else if (!(turnaround > 0.0) || !leadIn) {
      appendPoint(points, start, scale, heights, kSensing);
    }
    if (!(turnaround > 0.0)) {
      appendPoint(points, end, scale, heights, kSensing);
      continue;
    }
    const double length = std::hypot(end.x - start.x, end.y - start.y);
    const double dx = (end.x - start.x) / length * turnaround, dy = (end.y - start.y) / length * turnaround;
    if (leadIn) {
      appendPoint(points, {start.x - dx, start.y - dy}, scale, heights, transit);
      appendPoint(points, start, scale, heights, kSensing);
    }
    appendPoint(points, end, scale, heights, kSensing);
    // A gap shorter than two turnarounds on the same line is flown straight.
    leadIn = !(k + 1 < flown.size() && flown[k + 1].part == flown[k].part &&
               continuesWithin(flown[k].leg, flown[k + 1].leg, 2 * turnaround));
    if (leadIn) appendPoint(points, {end.x + dx, end.y + dy}, scale, heights, transit);
  }
  return points;
}

double lengthOf(const std::vector<LayoutPoint>& points) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return length;
}

// The direction of a frame's along axis, degrees clockwise from north in [0, 180).
double headingOf(double east, double north) {
  double degrees = std::atan2(east, north) * 180.0 / kPi;
  degrees = std::fmod(degrees, 180.0);
  if (degrees < 0.0) degrees += 180.0;
  return degrees >= 180.0 ? 0.0 : degrees;
}

// What the automatic angle and the cells compare: every layout covers the
// area (each run spans its band's ground), so the whole route's length
// (sensing, turnarounds, hops) decides.
struct RouteScore {
  std::size_t runs;
  double length;
  bool betterThan(const RouteScore& other) const {
    return length < other.length * (1 - 1e-9);  // shorter by more than rounding
  }
};

// A polygon flown with its transects along one frame: a part of the target,
// or one of its cells.
struct Piece {
  const OGRPolygon* polygon;
  TransectFrame frame;
  // The runs of each family's transects when the search has laid them out
  // already (scorePieces), so the layout takes them as they are; else empty.
  std::vector<std::vector<std::vector<Run>>> runs = {};
  // Each family's runs in flight order, overshoot added, when the piece
  // was laid out alone (so flown as the layout would fly it alone).
  std::vector<std::vector<FlownRun>> flown = {};
};

// The route these pieces alone get, one after the other as a layout flies
// them (and at right angles to their frames too, with crosshatch). Each
// piece keeps the runs it was laid out with.
RouteScore scorePieces(std::vector<Piece>& pieces, const LayoutOptions& options, const Placement& placement) {
  const std::vector<HeightPlane> flat{HeightPlane::fit(OGRLinearRing())};
  std::vector<FlownRun> flown;
  for (Piece& piece : pieces) {
    piece.runs.clear();
    piece.flown.clear();
  }
  for (int family = 0; family < (options.crosshatch ? 2 : 1); ++family) {
    std::vector<Part> parts;
    std::vector<std::vector<std::vector<Run>>> transects;
    for (const Piece& piece : pieces) {
      parts.push_back(partIn(*piece.polygon, 0, family == 0 ? piece.frame : turned(piece.frame), options, placement));
      transects.push_back(runsOf(parts.back(), options, placement, {}));
    }
    std::vector<FlownRun> runs = flyFamily(transects, parts, options.entry,
                                           flown.empty() ? std::nullopt : std::optional<Point2>(flown.back().leg.end));
    overshootRuns(runs, options.overshoot);
    if (pieces.size() == 1) pieces.front().flown.push_back(runs);
    std::move(runs.begin(), runs.end(), std::back_inserter(flown));
    for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k].runs.push_back(std::move(transects[k]));
  }
  if (flown.empty()) return {std::numeric_limits<std::size_t>::max(), 0.0};
  return {flown.size(), lengthOf(pointsOf(flown, flat, options, 1.0))};
}

// The route one part alone gets with its transects along `frame`, and the
// part laid out so.
struct ScoredPiece {
  RouteScore score;
  Piece piece;
};

ScoredPiece scoreAlong(const OGRPolygon& polygon, const TransectFrame& frame, const LayoutOptions& options,
                       const Placement& placement) {
  std::vector<Piece> pieces{Piece{&polygon, frame}};
  const RouteScore score = scorePieces(pieces, options, placement);
  return {score, std::move(pieces.front())};
}

// The automatic angle's aim: a route within this share of the shortest.
constexpr double kCloseEnough = 0.01;

// The shortest route any layout of a part at any angle can have, less than
// or equal to each: every band flies at least its ground's area over its
// width (sweepBands: a run spans its band's ground), bands a spacing wide but
// the outermost two, which reach the part's box and so are at most `widest`
// (margin + sliver / 2 + spacing / 2). Their ground is at most that width
// times the part's diameter D (its box's diagonal bounds every span), so the
// sensing is at least A / s - 2 D (widest - s) / s for an area A and a
// spacing s. With `leastWidth`, the part's least width W at any angle: its
// transects number at least T = 1 + (W - 2 margin - sliver) / s
// (placeTransects), every band between the outermost holds ground, and the
// route goes from each transect it flies to another at least a spacing
// away, so at least (T - 3) s of hops, a band at each end granted to short
// runs dropped; and two turnarounds a transect. A second family
// (crosshatch) as much again. The bound leaves out the ground of the short
// runs minRun drops (each under a tenth of a spacing long, seen from a
// neighbouring line), which no boundary here has more than a few of.
double leastRoute(const OGRPolygon& polygon, const LayoutOptions& options, const Placement& placement,
                  double leastWidth = 0.0) {
  const double s = options.spacing;
  const double widest = std::max(s, placement.margin + placement.sliver / 2 + s / 2);
  OGREnvelope box;
  polygon.getEnvelope(&box);
  const double diameter = std::hypot(box.MaxX - box.MinX, box.MaxY - box.MinY);
  const double sensing = polygon.get_Area() / s - 2 * diameter * (widest - s) / s;
  const double transects = 1 + (leastWidth - 2 * placement.margin - placement.sliver) / s;
  const double hops = std::max(0.0, transects - 3) * s + 2 * options.turnaround * std::max(0.0, transects - 2);
  return (options.crosshatch ? 2 : 1) * (std::max(0.0, sensing) + hops);
}

// Candidates laid out in full by the automatic angle, besides the longest edge.
constexpr std::size_t kFullyScoredAngles = 6;
// Of those, the best few are followed to a degree nearby that is shorter
// still, at most this far.
constexpr std::size_t kFollowedAngles = 3;
constexpr int kMostFollowedDegrees = 6;
// A simplified copy's best angles laid out on the part itself.
constexpr std::size_t kLaidOutOnThePart = 2;
// A part with more vertices than this is searched on a copy simplified to a
// tenth of a spacing: its runs differ from the real ones by far less than a
// turn, and the search no longer grows with the surveyor's detail.
constexpr int kMostSearchedVertices = 2000;
// Beyond this many runs the candidates are compared by their runs only.
constexpr double kMostScoredRuns = 50000;
// Hull edges beyond this many, the shortest, give no candidate of their own;
// beside every whole degree, only the longest few (a short hull edge's
// direction is within a degree of a whole one, whose estimate tells as much).
constexpr std::size_t kMostHullAngles = 180;
constexpr std::size_t kMostHullAnglesBesideDegrees = 24;

// An edge of a ring: its squared length and its direction (headingOf).
struct EdgeDirection {
  double squaredLength;
  double heading;
};

void appendEdges(const OGRLinearRing& ring, std::vector<EdgeDirection>& edges) {
  for (int i = 0; i + 1 < ring.getNumPoints(); ++i) {
    const double dx = ring.getX(i + 1) - ring.getX(i), dy = ring.getY(i + 1) - ring.getY(i);
    if (dx != 0.0 || dy != 0.0) edges.push_back({dx * dx + dy * dy, headingOf(dx, dy)});
  }
}

void sortLongestFirst(std::vector<EdgeDirection>& edges) {
  std::sort(edges.begin(), edges.end(),
            [](const EdgeDirection& a, const EdgeDirection& b) { return a.squaredLength > b.squaredLength; });
}

// The convex hull's ring (of the exterior ring: holes lie inside it),
// counter-clockwise without collinear vertices; empty when it is not a
// polygon. Made here by the monotone chain rather than through GEOS: a
// small part's search and each cell's estimate take one, and converting
// the part for GEOS cost more than the estimates themselves.
OGRLinearRing hullOf(const OGRPolygon& polygon) {
  const OGRLinearRing* ring = polygon.getExteriorRing();
  if (ring == nullptr) return OGRLinearRing();
  std::vector<Point2> points;
  points.reserve(static_cast<std::size_t>(ring->getNumPoints()));
  for (int i = 0; i < ring->getNumPoints(); ++i) points.push_back({ring->getX(i), ring->getY(i)});
  std::sort(points.begin(), points.end(), [](const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end(), [](const Point2& a, const Point2& b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 3) return OGRLinearRing();
  const auto turnsLeft = [](const Point2& o, const Point2& a, const Point2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x) > 0.0;
  };
  std::vector<Point2> chain(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {  // lower chain
    while (k >= 2 && !turnsLeft(chain[k - 2], chain[k - 1], points[i])) --k;
    chain[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {  // upper chain
    while (k >= lower && !turnsLeft(chain[k - 2], chain[k - 1], points[i])) --k;
    chain[k++] = points[i];
  }
  if (k < 4) return OGRLinearRing();  // flat: no area
  OGRLinearRing hull;
  hull.setNumPoints(static_cast<int>(k), FALSE);
  for (std::size_t i = 0; i < k; ++i) hull.setPoint(static_cast<int>(i), chain[i].x, chain[i].y);
  return hull;
}

// The least width of a ring's convex hull across any direction: across one
// of its edges (rotating calipers), the farthest vertex from that edge's
// line. 0 for an empty or flat hull. Quadratic in the hull's vertices.
double leastWidthOf(const OGRLinearRing& hull) {
  const int count = hull.getNumPoints();
  double least = std::numeric_limits<double>::infinity();
  for (int i = 0; i + 1 < count; ++i) {
    const double ex = hull.getX(i + 1) - hull.getX(i), ey = hull.getY(i + 1) - hull.getY(i);
    const double length = std::hypot(ex, ey);
    if (!(length > 0.0)) continue;
    double farthest = 0.0;
    for (int j = 0; j < count; ++j)
      farthest = std::max(farthest, std::abs((hull.getX(j) - hull.getX(i)) * ey - (hull.getY(j) - hull.getY(i)) * ex));
    least = std::min(least, farthest / length);
  }
  return std::isfinite(least) ? least : 0.0;
}

// Every whole degree and the direction of every hull edge (the longest
// kMostHullAngles).
std::vector<double> candidateAngles(const OGRLinearRing& hull, bool edgesOnly) {
  std::vector<double> angles;
  for (int degrees = 0; degrees < 180 && !edgesOnly; ++degrees) angles.push_back(degrees);
  std::vector<EdgeDirection> edges;
  appendEdges(hull, edges);
  sortLongestFirst(edges);
  const std::size_t most = edgesOnly ? kMostHullAngles : kMostHullAnglesBesideDegrees;
  if (edges.size() > most) edges.resize(most);
  for (const EdgeDirection& edge : edges) angles.push_back(edge.heading);
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end(), [](double a, double b) { return b - a < 1e-9; }),
               angles.end());
  return angles;
}

// The automatic angle and, when its route was laid out to compare, that
// route's score.
struct AngleChoice {
  double angle;
  std::optional<RouteScore> score;
  // The part laid out at that angle, when the search laid out the part
  // itself rather than a simplified copy.
  std::optional<Piece> piece = std::nullopt;
};

AngleChoice chooseAngle(const OGRPolygon& polygon, const LayoutOptions& options, const Placement& placement) {
  const TransectFrame longest = frameAlongLongestEdge(polygon);
  const double longestAngle = headingOf(longest.alongX, longest.alongY);
  // The longest edge first: where its route is within kCloseEnough of the
  // least any angle can give (leastRoute), no angle can be shorter by more,
  // and that layout is the result. A round or ragged part whose turns are
  // few beside its sensing ends here, at the cost of one layout. The layout
  // is made only where its estimates (the lesser of the single cell's route
  // and its hops with the lines' sensing) come within twice that share.
  std::optional<ScoredPiece> first;
  {
    const Part part = partIn(polygon, 0, frameAtAngle(polygon, longestAngle), options, placement);
    const double runs = estimatedRuns(part, options.spacing) * (options.crosshatch ? 2 : 1);
    const auto plausible = [&] {
      if (options.crosshatch || part.transects.count > kMostEstimatedBands) return true;
      const Estimates estimates = estimatesOf(part, options.spacing, options.turnaround);
      const double extraTurns =
          std::max(0.0, estimates.runs - part.transects.count) * (options.spacing + 2 * options.turnaround);
      const double estimate = std::min(estimates.cell, estimates.lines + estimates.cell - estimates.spans) + extraTurns;
      return estimate <= (1 + 2 * kCloseEnough) * leastRoute(polygon, options, placement);
    };
    if (!(runs > kMostScoredRuns) && !(3 * runs > options.maxPoints) && plausible()) {
      if (placement.poll && part.transects.count > kPolledTransects) placement.poll();
      first = scoreAlong(polygon, part.frame, options, placement);
    }
  }
  // The sensing's bound first, which needs no hull; then with the hops.
  const auto closeEnough = [&](double least) {
    return first && first->score.runs != std::numeric_limits<std::size_t>::max() &&
           first->score.length <= (1 + kCloseEnough) * least;
  };
  if (closeEnough(leastRoute(polygon, options, placement)))
    return {longestAngle, first->score, std::move(first->piece)};
  std::unique_ptr<OGRGeometry> simplified;
  const OGRPolygon* searched = &polygon;
  double simplification = 0.0;  // how far the copy's boundary may lie from the part's
  if (polygon.getExteriorRing()->getNumPoints() > kMostSearchedVertices) {
    simplified.reset(polygon.Simplify(options.spacing / 10));
    if (simplified != nullptr && wkbFlatten(simplified->getGeometryType()) == wkbPolygon &&
        !simplified->IsEmpty()) {
      searched = simplified->toPolygon();
      simplification = options.spacing / 10;
    }
  }
  const OGRLinearRing hull = hullOf(*searched);
  // The copy's boundary lies within the tolerance of the part's, so the
  // part is at least as wide as the copy less twice it.
  if (closeEnough(leastRoute(polygon, options, placement, std::max(0.0, leastWidthOf(hull) - 2 * simplification))))
    return {longestAngle, first->score, std::move(first->piece)};
  // A convex part is flown shortest along one of its edges: its turns are
  // fewest where the lines run along an edge (the least width of a convex
  // shape is measured across one), and no concavity makes another angle
  // shorter. Only those directions are tried.
  const bool convex = searched->getNumInteriorRings() == 0 && hull.getNumPoints() > 0 &&
                      searched->get_Area() >= (1 - 1e-9) * hull.get_Area();
  const double turn = options.spacing + 2 * options.turnaround;
  // Candidates are ranked five ways, by the runs, by the route a single
  // cell would fly (estimatesOf), by its hops with the lines' sensing, and
  // by a turn a run with each estimate of the sensing; the best few of each
  // are laid out. No one estimate ranks every shape: a split band's gap or
  // hops make each misjudge some.
  struct Candidate {
    double angle;
    double runs;
    double byCell;
    double bySpans;
    double byLines;
    double byMixed;
  };
  std::vector<Candidate> candidates;
  double fewest = std::numeric_limits<double>::infinity();
  // A search of many transects may take a while: it hears of cancelling.
  const bool polled =
      placement.poll && partIn(*searched, 0, longest, options, placement).transects.count > kPolledTransects;
  for (const double angle : candidateAngles(hull, convex)) {
    if (polled) placement.poll();
    Part part = partIn(*searched, 0, frameAtAngle(*searched, angle), options, placement, &hull);
    double runs = 0.0, byCell = 0.0, bySpans = 0.0, byLines = 0.0, byMixed = 0.0;
    for (int family = 0; family < (options.crosshatch ? 2 : 1); ++family) {
      if (family == 1) part = partIn(*searched, 0, turned(part.frame), options, placement, &hull);
      const Estimates estimates = estimatesOf(part, options.spacing, options.turnaround);
      runs += estimates.runs;
      byLines += estimates.runs * turn + estimates.lines;
      bySpans += estimates.runs * turn + estimates.spans;
      // The runs beyond one a band each turn as well.
      const double extraTurns = std::max(0.0, estimates.runs - part.transects.count) * turn;
      byCell += estimates.cell + extraTurns;
      // The lines' sensing, no gap counted, with the single cell's hops.
      byMixed += estimates.lines + (estimates.cell - estimates.spans) + extraTurns;
    }
    fewest = std::min(fewest, runs);
    candidates.push_back({angle, runs, byCell, bySpans, byLines, byMixed});
  }
  std::vector<double> estimated;  // the angles to lay out
  for (double Candidate::*rank :
       {&Candidate::byCell, &Candidate::byMixed, &Candidate::bySpans, &Candidate::byLines, &Candidate::runs}) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Candidate& a, const Candidate& b) { return a.*rank < b.*rank; });
    for (std::size_t k = 0; k < candidates.size() && k < kFullyScoredAngles; ++k) {
      if (std::find(estimated.begin(), estimated.end(), candidates[k].angle) == estimated.end())
        estimated.push_back(candidates[k].angle);
    }
  }
  // A route too large to lay out several times over is chosen by its
  // estimate alone; one beyond the budget is refused by the layout, with its
  // estimate.
  if (fewest > kMostScoredRuns || 3 * fewest > options.maxPoints) return {estimated.front(), std::nullopt};
  // The part's own edges and the frame's axes are laid out whatever the
  // estimate says: the estimate misranks a jagged landscape, and a user's
  // plain angle is most often one of these.
  {
    std::vector<EdgeDirection> edges{{0.0, 0.0}, {0.0, 90.0}};
    std::vector<EdgeDirection> own;
    for (const OGRLinearRing* ring : *searched) appendEdges(*ring, own);
    sortLongestFirst(own);
    if (own.size() > kMostHullAngles) own.resize(kMostHullAngles);
    edges.insert(edges.end(), own.begin(), own.end());
    const std::size_t most = estimated.size() + kFullyScoredAngles + 2;
    for (const EdgeDirection& edge : edges) {
      if (estimated.size() >= most) break;
      if (std::none_of(estimated.begin(), estimated.end(), [&](double angle) {
            const double apart = std::abs(angle - edge.heading);
            return std::min(apart, 180.0 - apart) < 1e-9;
          }))
        estimated.push_back(edge.heading);
    }
  }
  // The part's own layouts are kept for the best, to be flown as they are;
  // a simplified copy's are not.
  const bool own = searched == &polygon;
  std::optional<Piece> bestPiece;
  bool keep = own;  // whether the layouts scored now are the part's own
  const OGRPolygon* laid = searched;
  const auto scoreAt = [&](double angle) {
    if (polled) placement.poll();
    return scoreAlong(*laid, frameAtAngle(*laid, angle), options, placement);
  };
  double best = longestAngle;
  ScoredPiece initial = own && first ? std::move(*first) : scoreAt(longestAngle);
  RouteScore bestScore = initial.score;
  if (own) bestPiece = std::move(initial.piece);
  std::vector<std::pair<RouteScore, double>> tried;  // every layout of the copy
  const auto consider = [&](ScoredPiece& scored, double angle) {
    if (!own) tried.emplace_back(scored.score, angle);
    if (!scored.score.betterThan(bestScore)) return false;
    best = angle;
    bestScore = scored.score;
    if (keep) bestPiece = std::move(scored.piece);
    return true;
  };
  std::vector<std::pair<RouteScore, double>> scored;
  for (const double candidate : estimated) {
    ScoredPiece here = scoreAt(candidate);
    scored.emplace_back(here.score, candidate);
    consider(here, candidate);
  }
  // The estimate ranks well but not exactly: the best few laid out are each
  // followed downhill a degree at a time.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first.length < b.first.length; });
  if (scored.size() > kFollowedAngles) scored.resize(kFollowedAngles);
  // Across the best few too: where bands split, the estimates count their
  // gaps or miss their hops, and a part flown in many short runs across its
  // arms may beat the few long runs along them they favour.
  if (!convex) {
    const std::size_t best3 = scored.size();
    for (std::size_t k = 0; k < best3; ++k) {
      const double across = std::fmod(scored[k].second + 90.0, 180.0);
      if (std::any_of(scored.begin(), scored.end(), [&](const auto& laid) { return std::abs(laid.second - across) < 1e-9; }))
        continue;
      ScoredPiece here = scoreAt(across);
      scored.emplace_back(here.score, across);
      consider(here, across);
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first.length < b.first.length; });
    scored.resize(best3);
  }
  if (convex) scored.clear();
  // The route's length is ragged from degree to degree (a run more or
  // fewer, a band split or not), so the best start's whole neighbourhood is
  // laid out; the others are followed while they shorten.
  for (std::size_t s = 0; s < scored.size(); ++s) {
    const auto& start = scored[s];
    for (const double step : {-1.0, 1.0}) {
      RouteScore here = start.first;
      for (int k = 1; k <= kMostFollowedDegrees; ++k) {
        // Scored as laid out: the direction, not only the line, decides
        // where the route starts and so its hops.
        const double angle = std::fmod(start.second + k * step + 180.0, 180.0);
        ScoredPiece next = scoreAt(angle);
        const bool shorter = next.score.betterThan(here);
        if (!shorter && s > 0) break;
        if (shorter) here = next.score;
        consider(next, angle);
      }
    }
  }
  if (!own) {
    // A simplified copy ranks the angles but its runs are not the part's: a
    // fraction of a degree may move the part's route by more than the copy
    // tells apart. The copy's best two angles, followed ones included, are
    // laid out on the part itself, and the shortest there is the result.
    std::stable_sort(tried.begin(), tried.end(),
                     [](const auto& a, const auto& b) { return a.first.length < b.first.length; });
    std::vector<double> chosen;
    for (const auto& laidOut : tried) {
      if (chosen.size() == kLaidOutOnThePart) break;
      if (std::none_of(chosen.begin(), chosen.end(), [&](double angle) { return std::abs(angle - laidOut.second) < 1e-9; }))
        chosen.push_back(laidOut.second);
    }
    if (chosen.empty()) chosen.push_back(best);
    laid = &polygon;
    keep = true;
    bool firstReal = true;
    for (const double angle : chosen) {
      ScoredPiece real = scoreAt(angle);
      if (firstReal || real.score.betterThan(bestScore)) {
        best = angle;
        bestScore = real.score;
        bestPiece = std::move(real.piece);
        firstReal = false;
      }
    }
    if (first) consider(*first, longestAngle);
  }
  return {best, bestScore, std::move(bestPiece)};
}

double automaticAngle(const OGRPolygon& polygon, const LayoutOptions& options, const Placement& placement) {
  return chooseAngle(polygon, options, placement).angle;
}

// Directions tried for the sweep that divides a part into cells: its best
// angle and those of its longest edges (holes' included), at most this many.
constexpr std::size_t kSweepAngles = 6;
// Divisions into more cells than this are not tried.
constexpr std::size_t kMostCells = 24;
// A part whose whole route has more runs than this is not divided.
constexpr std::size_t kMostDividedRuns = 5000;

std::vector<double> sweepAngles(const OGRPolygon& polygon, double best) {
  std::vector<EdgeDirection> edges;
  for (const OGRLinearRing* ring : polygon) appendEdges(*ring, edges);
  sortLongestFirst(edges);
  std::vector<double> angles{best};
  const auto near = [](double a, double b) {
    const double apart = std::abs(a - b);
    return std::min(apart, 180.0 - apart) < 0.5;
  };
  for (const EdgeDirection& edge : edges) {
    if (angles.size() == kSweepAngles) break;
    if (std::none_of(angles.begin(), angles.end(), [&](double angle) { return near(angle, edge.heading); }))
      angles.push_back(edge.heading);
  }
  return angles;
}

// The shortest a cell's route is estimated to be (estimatesOf, the turns of
// split bands' extra runs added) over its sweep's direction, every tenth
// degree and its hull's longest edges: what the division is judged by
// before each cell's angle is searched. Crosshatch flies each angle and the
// one across.
constexpr std::size_t kMostCellHullAngles = 8;

double bestCellEstimate(const OGRPolygon& cell, double sweep, const LayoutOptions& options,
                        const Placement& placement) {
  std::vector<double> angles{sweep};
  for (int degrees = 0; degrees < 180; degrees += 10) angles.push_back(degrees);
  const OGRLinearRing hull = hullOf(cell);
  std::vector<EdgeDirection> edges;
  appendEdges(hull, edges);
  sortLongestFirst(edges);
  if (edges.size() > kMostCellHullAngles) edges.resize(kMostCellHullAngles);
  for (const EdgeDirection& edge : edges) angles.push_back(edge.heading);
  const double turn = options.spacing + 2 * options.turnaround;
  double best = std::numeric_limits<double>::infinity();
  for (const double angle : angles) {
    double route = 0.0;
    TransectFrame frame = frameAtAngle(cell, angle);
    for (int family = 0; family < (options.crosshatch ? 2 : 1); ++family) {
      if (family == 1) frame = turned(frame);
      const Part part = partIn(cell, 0, frame, options, placement, &hull);
      if (part.transects.count > kMostEstimatedBands) return 0.0;  // too many to estimate: searched
      const Estimates estimates = estimatesOf(part, options.spacing, options.turnaround);
      route += estimates.cell + std::max(0.0, estimates.runs - part.transects.count) * turn;
    }
    best = std::min(best, route);
  }
  return best;
}

// Joins neighbouring cells that are flown at the same angle: their runs go on
// across the cut between them.
void joinAlike(std::vector<std::unique_ptr<OGRPolygon>>& cells, std::vector<double>& angles) {
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < cells.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < cells.size() && !joined; ++j) {
        if (angles[i] != angles[j]) continue;
        OGREnvelope a, b;
        cells[i]->getEnvelope(&a);
        cells[j]->getEnvelope(&b);
        if (!a.Intersects(b)) continue;
        std::unique_ptr<OGRGeometry> both(cells[i]->Union(cells[j].get()));
        if (both == nullptr || wkbFlatten(both->getGeometryType()) != wkbPolygon) continue;
        cells[i].reset(both.release()->toPolygon());
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(j));
        angles.erase(angles.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
    }
  }
}

// Whether dividing a part into cells may give a shorter route than `whole`,
// its best at one angle. No covering route senses less than the area over
// the spacing (a run sees a band a spacing wide), so a whole route within
// 1 % of that leaves the cells nothing worth winning; and a convex part
// without holes is one cell whatever the sweep. A part whose transects each
// have one run may still win: a U's base crossed by many short runs is
// flown shorter along itself.
bool cellsMayWin(const OGRPolygon& polygon, const RouteScore& whole, const LayoutOptions& options) {
  const double families = options.crosshatch ? 2.0 : 1.0;
  if (!(whole.length > 1.01 * families * polygon.get_Area() / options.spacing)) return false;
  if (polygon.getNumInteriorRings() > 0) return true;
  const OGRLinearRing hull = hullOf(polygon);
  return hull.getNumPoints() == 0 || polygon.get_Area() < (1 - 1e-9) * hull.get_Area();
}

// The pieces a part is flown as. At an explicit lineAngle, or along its
// longest edge, the whole part. Else the whole part at its automatic angle,
// unless dividing it into the cells of a sweep (sweepCells), each flown at
// its own automatic angle and neighbours at the same angle joined again,
// gives a shorter route (cellsMayWin says where it can): the hops between
// cells may cost more than the turns they save. The sweeps tried go along the part's best angle and its
// longest edges. The cell nearest the part's entry corner comes first. `owned` keeps
// the cells' polygons.
std::vector<Piece> piecesFor(const OGRPolygon& polygon, const LayoutOptions& options, const Placement& placement,
                             std::vector<std::unique_ptr<OGRPolygon>>& owned) {
  if (options.lineAngle) return {Piece{&polygon, frameAtAngle(polygon, *options.lineAngle)}};
  if (options.alongLongestEdge) return {Piece{&polygon, frameAlongLongestEdge(polygon)}};
  AngleChoice choice = chooseAngle(polygon, options, placement);
  const double angle = choice.angle;
  std::vector<Piece> best;
  best.push_back(choice.piece ? std::move(*choice.piece) : Piece{&polygon, frameAtAngle(polygon, angle)});
  if (!options.cellAngles || !choice.score || choice.score->runs > kMostDividedRuns) return best;
  if (!divisible(polygon) || !cellsMayWin(polygon, *choice.score, options))
    return best;
  RouteScore bestScore = *choice.score;
  // A layout starts from its first piece's entry corner: the cell nearest the
  // whole part's comes first.
  const Point2 corner = entryCorner(partIn(polygon, 0, best.front().frame, options, placement), options.entry);
  const auto distanceTo = [&](const Piece& piece) {
    const Point2 at = entryCorner(partIn(*piece.polygon, 0, piece.frame, options, placement), options.entry);
    return std::hypot(at.x - corner.x, at.y - corner.y);
  };
  std::vector<std::unique_ptr<OGRPolygon>> bestCells;
  for (const double sweep : sweepAngles(polygon, angle)) {
    std::vector<std::unique_ptr<OGRPolygon>> cells = sweepCells(polygon, frameAtAngle(polygon, sweep), kMostCells);
    if (cells.size() < 2 || cells.size() > kMostCells) continue;
    // Each cell's best estimate (bestCellEstimate), hops between cells left
    // out, against the whole's best layout: a division that comes out no
    // shorter is not searched. The estimate is exact for a cell flown along
    // its sweep, where every band holds one run; a cell's true best may lie
    // a little below it elsewhere, and cells later joined at one angle save
    // turns it does not see: the rule prunes, it does not prove.
    // The largest cells first: they hold most of the route, so a division
    // that cannot win is known after fewer estimates.
    std::vector<std::pair<double, const OGRPolygon*>> bySize;
    for (const auto& cell : cells) bySize.emplace_back(cell->get_Area(), cell.get());
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    double least = 0.0;
    for (const auto& cell : bySize) {
      least += bestCellEstimate(*cell.second, sweep, options, placement);
      if (!(least < bestScore.length)) break;
    }
    if (!(least < bestScore.length)) continue;
    std::vector<double> angles;
    for (const auto& cell : cells) angles.push_back(automaticAngle(*cell, options, placement));
    joinAlike(cells, angles);
    if (cells.size() < 2) continue;
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < cells.size(); ++k)
      pieces.push_back({cells[k].get(), frameAtAngle(*cells[k], angles[k])});
    std::stable_sort(pieces.begin(), pieces.end(),
                     [&](const Piece& a, const Piece& b) { return distanceTo(a) < distanceTo(b); });
    const RouteScore score = scorePieces(pieces, options, placement);
    if (!score.betterThan(bestScore)) continue;
    bestScore = score;
    best = std::move(pieces);
    bestCells = std::move(cells);
  }
  if (bestCells.empty()) return best;
  std::move(bestCells.begin(), bestCells.end(), std::back_inserter(owned));
  return best;
}

// The parts grown by `distance` on every side (GEOS buffers, round
// corners), when a negative margin asks for it; else none.
std::vector<std::unique_ptr<OGRPolygon>> grownBy(const std::vector<const OGRPolygon*>& polygons, double distance,
                                                 const LayoutOptions& options) {
  std::vector<std::unique_ptr<OGRPolygon>> grown;
  if (!(distance > 0.0) || !options.spanBands) return grown;
  for (const OGRPolygon* polygon : polygons) {
    std::unique_ptr<OGRGeometry> buffer(polygon->Buffer(distance, 8));
    if (buffer == nullptr || wkbFlatten(buffer->getGeometryType()) != wkbPolygon || buffer->IsEmpty())
      refuse("the target cannot be grown by the negative \"margin\"");
    grown.emplace_back(buffer.release()->toPolygon());
  }
  return grown;
}

// Lays out `polygons`, the target's parts multiplied by `scale`, at the
// options' scaled distances; the points come at the target's scale.
std::vector<LayoutPoint> layoutParts(const std::vector<const OGRPolygon*>& polygons,
                                     const std::vector<const OGRPolygon*>& originals, const LayoutOptions& options,
                                     double scale, const layout::StepCallback& step) {
  Placement placement = placementOf(options);
  placement.poll = [&step] {
    if (step) step(0, 1);
  };
  std::vector<HeightPlane> heights;
  std::vector<std::vector<Part>> families(options.crosshatch ? 2 : 1);
  // The runs of each family's parts that the search laid out already; empty
  // where it did not.
  std::vector<std::vector<std::vector<std::vector<Run>>>> known(families.size());
  // And each family's flight order, where one piece is all the target.
  std::vector<std::vector<FlownRun>> knownFlown(families.size());
  std::vector<std::unique_ptr<OGRPolygon>> cells;
  std::vector<std::unique_ptr<OGRPolygon>> grown = grownBy(polygons, -placement.margin, options);
  if (!grown.empty()) placement.margin = options.spacing / 2;
  double total = 0.0;
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    heights.push_back(HeightPlane::fit(*originals[k]->getExteriorRing()));
    const OGRPolygon& flown = grown.empty() ? *polygons[k] : *grown[k];
    for (Piece& piece : piecesFor(flown, options, placement, cells)) {
      families[0].push_back(partIn(*piece.polygon, k, piece.frame, options, placement));
      if (options.crosshatch) families[1].push_back(partIn(*piece.polygon, k, turned(piece.frame), options, placement));
      for (std::size_t f = 0; f < families.size(); ++f) {
        known[f].push_back(piece.runs.size() == families.size() ? std::move(piece.runs[f])
                                                                 : std::vector<std::vector<Run>>());
        if (piece.flown.size() == families.size()) knownFlown[f] = std::move(piece.flown[f]);
      }
    }
  }
  std::vector<Part> all;
  for (const std::vector<Part>& family : families) {
    for (const Part& part : family) {
      all.push_back(part);
      total += part.transects.count;
    }
  }
  checkPointBudget(all, options);
  if (total > static_cast<double>(kMaxTransects))
    refuse("the line spacing is too small for the target: it needs more than " + std::to_string(kMaxTransects) +
           " transects");

  std::size_t done = 0;
  const auto steps = static_cast<std::size_t>(total);
  const std::function<void(std::size_t)> partStep = [&](std::size_t) {
    if (step) step(done, steps);
    ++done;
  };
  std::vector<FlownRun> flown;
  for (std::size_t f = 0; f < families.size(); ++f) {
    const std::vector<Part>& family = families[f];
    std::vector<std::vector<std::vector<Run>>> transects;
    for (std::size_t j = 0; j < family.size(); ++j) {
      if (known[f][j].empty()) {
        transects.push_back(runsOf(family[j], options, placement, partStep));
        continue;
      }
      // Laid out by the search: each transect still reported.
      for (std::size_t t = 0; t < known[f][j].size(); ++t) partStep(t);
      transects.push_back(std::move(known[f][j]));
    }
    // A target of one piece is flown as the search flew it.
    const bool ordered = family.size() == 1 && !knownFlown[f].empty();
    std::vector<FlownRun> runs =
        ordered ? std::move(knownFlown[f])
                : flyFamily(transects, family, options.entry,
                            flown.empty() ? std::nullopt : std::optional<Point2>(flown.back().leg.end));
    if (runs.empty()) refuse("no transect crosses the target polygon");
    if (!ordered) overshootRuns(runs, options.overshoot);
    std::move(runs.begin(), runs.end(), std::back_inserter(flown));
  }
  return pointsOf(flown, heights, options, scale);
}

}  // namespace

TransectFrame frameAlongLongestEdge(const OGRPolygon& polygon) {
  const OGRLinearRing* ring = polygon.getExteriorRing();
  double longest = 0.0;
  TransectFrame frame{0.0, 0.0, 1.0, 0.0};
  // Squared lengths compared, one square root at the end.
  double dxLongest = 0.0, dyLongest = 0.0;
  for (int i = 0; ring != nullptr && i + 1 < ring->getNumPoints(); ++i) {
    const double dx = ring->getX(i + 1) - ring->getX(i);
    const double dy = ring->getY(i + 1) - ring->getY(i);
    const double squared = dx * dx + dy * dy;
    if (!(squared > longest)) continue;
    longest = squared;
    dxLongest = dx;
    dyLongest = dy;
  }
  if (!(longest > 0.0)) refuse("the target polygon has no area");
  // The edge's direction, not the way the ring runs along it: a ring drawn
  // clockwise gives the same frame, and so the same entry corners, as one
  // drawn counter-clockwise (shapefiles and GeoJSON disagree on which is right).
  const bool backwards = dxLongest < 0.0 || (dxLongest == 0.0 && dyLongest < 0.0);
  const double length = std::hypot(dxLongest, dyLongest);
  frame.alongX = (backwards ? -dxLongest : dxLongest) / length;
  frame.alongY = (backwards ? -dyLongest : dyLongest) / length;
  frame.originX = ring->getX(0);
  frame.originY = ring->getY(0);
  return frame;
}

TransectFrame frameAtAngle(const OGRPolygon& polygon, double degrees) {
  if (!std::isfinite(degrees)) refuse("\"lineAngle\" must be a finite number of degrees");
  const OGRLinearRing* ring = polygon.getExteriorRing();
  if (ring == nullptr || ring->getNumPoints() == 0) refuse("the target has no coordinates");
  // Reduced first, so that 90 gives exactly east and 180 exactly south.
  const double reduced = std::fmod(degrees, 360.0);
  const double quarter = std::fmod(reduced, 90.0);
  const int quadrant = static_cast<int>(std::lround((reduced - quarter) / 90.0)) & 3;
  const double radians = quarter * kPi / 180.0;
  double east = std::sin(radians), north = std::cos(radians);
  for (int q = 0; q < quadrant; ++q) {  // a quarter turn clockwise: (e, n) -> (n, -e)
    const double turned = east;
    east = north;
    north = -turned;
  }
  return TransectFrame{ring->getX(0), ring->getY(0), east, north};
}

FrameExtent extentIn(const TransectFrame& frame, const OGRPolygon& polygon) {
  const OGRLinearRing& ring = *polygon.getExteriorRing();
  FrameExtent extent{0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    const double along = frame.along(ring.getX(i), ring.getY(i));
    const double across = frame.across(ring.getX(i), ring.getY(i));
    if (i == 0) {
      extent = {along, along, across, across};
      continue;
    }
    extent.alongMin = std::min(extent.alongMin, along);
    extent.alongMax = std::max(extent.alongMax, along);
    extent.acrossMin = std::min(extent.acrossMin, across);
    extent.acrossMax = std::max(extent.acrossMax, across);
  }
  return extent;
}

TransectPlacement placeTransects(double low, double high, double spacing, double margin, double sliver) {
  if (!std::isfinite(spacing) || !(spacing > 0.0)) refuse("the line spacing must be a positive number");
  const double inner = (high - low) - 2 * margin;
  // A width that is a whole number of spacings, give or take rounding, needs
  // no extra transect.
  const double needed = (inner - sliver) / spacing - 1e-9;
  const double count = needed <= 0.0 ? 1.0 : 1.0 + std::ceil(needed);
  const double width = (count - 1) * spacing;
  return {midway(low, high) - width / 2, count};
}

std::vector<double> transectOffsets(double low, double high, double spacing, double margin, double sliver) {
  return offsetsOf(placeTransects(low, high, spacing, margin, sliver), spacing);
}

std::vector<double> transectOffsets(double low, double high, double spacing) {
  return transectOffsets(low, high, spacing, spacing / 2, 0.0);
}

double automaticLineAngle(const OGRPolygon& polygon, const LayoutOptions& options) {
  checkOptions(options);
  return automaticAngle(polygon, options, placementOf(options));
}

double defaultLineSpacing(const OGRGeometry& area) {
  const std::vector<const OGRPolygon*> polygons = nonEmptyPolygonsOf(area);
  for (const OGRPolygon* polygon : polygons) {
    if (!polygonIsFinite(*polygon)) refuse("the target has coordinates that are not finite numbers");
  }
  const double scale = scaleFor(largestPlaneCoordinate(polygons));
  const std::vector<std::unique_ptr<OGRPolygon>> copies = scale != 1.0 ? scaledCopies(polygons, scale)
                                                                       : std::vector<std::unique_ptr<OGRPolygon>>();
  double side = 0.0;
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    const OGRPolygon& polygon = copies.empty() ? *polygons[k] : *copies[k];
    const FrameExtent extent = extentIn(frameAlongLongestEdge(polygon), polygon);
    side = std::max(side, std::min(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin));
  }
  if (!(side > 0.0)) refuse("the target polygon has no area");
  return side / 20 / scale;
}

HeightPlane HeightPlane::fit(const OGRLinearRing& ring) {
  const double noHeight = std::nan("");
  int count = ring.getNumPoints();
  if (count > 1 && ring.get_IsClosed()) --count;
  if (!ring.Is3D() || count == 0) return HeightPlane(0.0, 0.0, noHeight, 0.0, 0.0);

  double largestPlane = 0.0, largestHeight = 0.0;
  for (int i = 0; i < count; ++i) {
    largestPlane = std::max({largestPlane, std::abs(ring.getX(i)), std::abs(ring.getY(i))});
    largestHeight = std::max(largestHeight, std::abs(ring.getZ(i)));
  }
  // Sums of scaled values below 1 cannot overflow; the fit is undone after.
  const double planeScale = scaleFor(largestPlane), heightScale = scaleFor(largestHeight);
  const auto x = [&](int i) { return ring.getX(i) * planeScale; };
  const auto y = [&](int i) { return ring.getY(i) * planeScale; };
  const auto z = [&](int i) { return ring.getZ(i) * heightScale; };

  double sumX = 0.0, sumY = 0.0, sumZ = 0.0;
  for (int i = 0; i < count; ++i) {
    sumX += x(i);
    sumY += y(i);
    sumZ += z(i);
  }
  const double centreX = sumX / count, centreY = sumY / count, meanZ = sumZ / count;
  double xx = 0.0, xy = 0.0, yy = 0.0, xz = 0.0, yz = 0.0;
  for (int i = 0; i < count; ++i) {
    const double dx = x(i) - centreX, dy = y(i) - centreY, dz = z(i) - meanZ;
    xx += dx * dx;
    xy += dx * dy;
    yy += dy * dy;
    xz += dx * dz;
    yz += dy * dz;
  }
  const double determinant = xx * yy - xy * xy;
  const double scale = (xx + yy) * (xx + yy);
  const double unscaledX = centreX / planeScale, unscaledY = centreY / planeScale;
  const double unscaledZ = meanZ / heightScale;
  if (!(determinant > 1e-12 * scale)) return HeightPlane(unscaledX, unscaledY, unscaledZ, 0.0, 0.0);
  // Per unscaled unit; the plane's scale first, since the ratio of the two
  // scales may itself overflow.
  const auto unscaled = [&](double slope) { return slope * planeScale / heightScale; };
  return HeightPlane(unscaledX, unscaledY, unscaledZ, unscaled((yy * xz - xy * yz) / determinant),
                     unscaled((xx * yz - xy * xz) / determinant));
}

std::vector<LayoutPoint> layoutTransects(const OGRGeometry& area, const LayoutOptions& options,
                                         const layout::StepCallback& step) {
  const std::vector<const OGRPolygon*> polygons = nonEmptyPolygonsOf(area);
  checkOptions(options);
  checkArea(area, polygons);
  const double scale = scaleFor(largestPlaneCoordinate(polygons));
  if (scale == 1.0) return layoutParts(polygons, polygons, options, 1.0, step);

  // Laid out on a copy scaled down, then scaled back.
  const std::vector<std::unique_ptr<OGRPolygon>> copies = scaledCopies(polygons, scale);
  std::vector<const OGRPolygon*> scaled;
  for (const auto& copy : copies) scaled.push_back(copy.get());
  LayoutOptions scaledOptions = options;
  scaledOptions.spacing *= scale;
  scaledOptions.turnaround *= scale;
  std::vector<LayoutPoint> points = layoutParts(scaled, polygons, scaledOptions, scale, step);
  for (const LayoutPoint& point : points) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || std::isinf(point.z))
      refuse("the route reaches beyond the largest finite coordinates; the target lies too near them");
  }
  return points;
}

std::vector<LayoutPoint> layoutTransects(const OGRGeometry& area, double spacing, const layout::StepCallback& step) {
  LayoutOptions options;
  options.spacing = spacing;
  return layoutTransects(area, options, step);
}

}  // namespace vorel::block
