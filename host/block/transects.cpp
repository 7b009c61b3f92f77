#include "block/transects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ogr_geometry.h>

#include "block/cells.h"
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

// The number of transects transectOffsets makes, as a double.
double transectCount(double low, double high, double spacing) {
  // A width that is a whole number of spacings, give or take rounding, needs
  // no extra transect.
  const double needed = (high - low) / spacing - 1e-9;
  return needed <= 1.0 ? 1.0 : std::ceil(needed);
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
}

// One part: its frame, its transects, its heights.
struct Part {
  const OGRPolygon* polygon;
  TransectFrame frame;
  FrameExtent extent;
  double transects;  // their number, known before they are made
  HeightPlane heights;
};

// `original` gives the heights: `polygon` may be a scaled copy of it.
Part partOf(const OGRPolygon& polygon, const OGRPolygon& original, const LayoutOptions& options) {
  const TransectFrame frame =
      options.lineAngle ? frameAtAngle(polygon, *options.lineAngle) : frameAlongLongestEdge(polygon);
  const FrameExtent extent = extentIn(frame, polygon);
  return Part{&polygon, frame, extent, transectCount(extent.acrossMin, extent.acrossMax, options.spacing),
              HeightPlane::fit(*original.getExteriorRing())};
}

// Refuses a layout whose estimated points exceed the budget, before any is made.
void checkPointBudget(const std::vector<Part>& parts, const LayoutOptions& options) {
  double points = 0.0;
  for (const Part& part : parts) {
    const double width = (part.transects - 1) * options.spacing;
    const double first = (part.extent.acrossMin + part.extent.acrossMax) / 2 - width / 2;
    const double runs = estimateCrossings(*part.polygon, part.frame, first, options.spacing, part.transects) / 2;
    points += runs * (options.turnaround > 0.0 ? 4 : 3);
  }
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

double transitOf(const std::vector<FlownRun>& runs) {
  double transit = 0.0;
  for (std::size_t i = 1; i < runs.size(); ++i)
    transit += std::hypot(runs[i].leg.start.x - runs[i - 1].leg.end.x, runs[i].leg.start.y - runs[i - 1].leg.end.y);
  return transit;
}

// Each part's transects in turn from the entry corner, back and forth.
std::vector<FlownRun> transectByTransect(const std::vector<std::vector<std::vector<Run>>>& transects, int entry) {
  std::vector<FlownRun> flown;
  for (std::size_t part = 0; part < transects.size(); ++part) {
    const std::size_t count = transects[part].size();
    bool forward = (entry & 1) == 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::vector<Run>& runs = transects[part][(entry & 2) != 0 ? count - 1 - k : k];
      if (runs.empty()) continue;
      if (forward) {
        for (const Run& run : runs) flown.push_back({{run.start, run.end}, part});
      } else {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) flown.push_back({{run->end, run->start}, part});
      }
      forward = !forward;
    }
  }
  return flown;
}

std::vector<FlownRun> cellByCell(const std::vector<std::vector<std::vector<Run>>>& transects, Point2 from) {
  std::vector<Cell> cells;
  for (std::size_t part = 0; part < transects.size(); ++part) {
    std::vector<Cell> partCells = cellsOf(part, transects[part]);
    std::move(partCells.begin(), partCells.end(), std::back_inserter(cells));
  }
  std::vector<FlownRun> flown;
  std::vector<Leg> legs;
  for (const Visit& visit : orderCells(cells, from)) {
    legs.clear();
    appendLegs(cells[visit.cell], visit.corner, legs);
    for (const Leg& leg : legs) flown.push_back({leg, cells[visit.cell].part});
  }
  return flown;
}

Point2 entryCorner(const Part& part, int entry) {
  const double along = (entry & 1) != 0 ? part.extent.alongMax : part.extent.alongMin;
  const double across = (entry & 2) != 0 ? part.extent.acrossMax : part.extent.acrossMin;
  return part.frame.point(along, across);
}

// Appends a point of the (maybe scaled) layout plane at the target's scale.
void appendPoint(std::vector<LayoutPoint>& points, const Point2& at, double scale, const HeightPlane& heights,
                 int action) {
  const double x = at.x / scale, y = at.y / scale;
  points.push_back({x, y, heights.at(x, y), action});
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

std::vector<LayoutPoint> pointsOf(const std::vector<FlownRun>& flown, const std::vector<Part>& parts,
                                  double turnaround, double scale) {
  std::vector<LayoutPoint> points;
  points.reserve(flown.size() * (turnaround > 0.0 ? 4 : 3));
  bool leadIn = true;  // whether this run is entered from a turnaround
  for (std::size_t k = 0; k < flown.size(); ++k) {
    const HeightPlane& heights = parts[flown[k].part].heights;
    const Point2& start = flown[k].leg.start;
    const Point2& end = flown[k].leg.end;
    if (!points.empty() && !(turnaround > 0.0 && leadIn)) {
      const LayoutPoint last = points.back();
      appendPoint(points, start, scale, heights, kSensing);
      const LayoutPoint first = points.back();
      points.back() = {midway(last.x, first.x), midway(last.y, first.y), midway(last.z, first.z), kTransit};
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
      appendPoint(points, {start.x - dx, start.y - dy}, scale, heights, kTransit);
      appendPoint(points, start, scale, heights, kSensing);
    }
    appendPoint(points, end, scale, heights, kSensing);
    // A gap shorter than two turnarounds on the same line is flown straight.
    leadIn = !(k + 1 < flown.size() && flown[k + 1].part == flown[k].part &&
               continuesWithin(flown[k].leg, flown[k + 1].leg, 2 * turnaround));
    if (leadIn) appendPoint(points, {end.x + dx, end.y + dy}, scale, heights, kTransit);
  }
  return points;
}

// Lays out `polygons`, the target's parts multiplied by `scale`, at the
// options' scaled distances; the points come at the target's scale.
std::vector<LayoutPoint> layoutParts(const std::vector<const OGRPolygon*>& polygons,
                                     const std::vector<const OGRPolygon*>& originals, const LayoutOptions& options,
                                     double scale, const layout::StepCallback& step) {
  std::vector<Part> parts;
  double total = 0.0;
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    parts.push_back(partOf(*polygons[k], *originals[k], options));
    total += parts.back().transects;
  }
  checkPointBudget(parts, options);
  if (total > static_cast<double>(kMaxTransects))
    refuse("the line spacing is too small for the target: it needs more than " + std::to_string(kMaxTransects) +
           " transects");

  std::vector<std::vector<std::vector<Run>>> transects;
  std::size_t done = 0;
  const auto all = static_cast<std::size_t>(total);
  for (const Part& part : parts) {
    const std::vector<double> offsets = transectOffsets(part.extent.acrossMin, part.extent.acrossMax, options.spacing);
    const std::function<void(std::size_t)> partStep = [&](std::size_t) {
      if (step) step(done, all);
      ++done;
    };
    transects.push_back(sweepTransects(*part.polygon, part.frame, offsets, toleranceOf(part.extent), partStep));
  }

  std::vector<FlownRun> flown = transectByTransect(transects, options.entry);
  if (flown.empty()) refuse("no transect crosses the target polygon");
  std::vector<FlownRun> cells = cellByCell(transects, entryCorner(parts.front(), options.entry));
  if (transitOf(cells) < transitOf(flown)) flown = std::move(cells);
  return pointsOf(flown, parts, options.turnaround, scale);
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

std::vector<double> transectOffsets(double low, double high, double spacing) {
  if (!std::isfinite(spacing) || !(spacing > 0.0)) refuse("the line spacing must be a positive number");
  const double count = transectCount(low, high, spacing);
  if (count > static_cast<double>(kMaxTransects))
    refuse("the line spacing is too small for the target: it needs more than " +
           std::to_string(kMaxTransects) + " transects");
  const auto whole = static_cast<std::size_t>(count);
  const double middle = midway(low, high);
  const double first = static_cast<double>(whole - 1) / 2;
  std::vector<double> offsets;
  offsets.reserve(whole);
  for (std::size_t k = 0; k < whole; ++k) offsets.push_back(middle + (static_cast<double>(k) - first) * spacing);
  return offsets;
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
