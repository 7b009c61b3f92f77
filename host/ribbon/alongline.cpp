#include "ribbon/alongline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <ogr_core.h>
#include <ogr_geometry.h>

#include "ribbon/offsetcurve.h"

namespace vorel::ribbon {

namespace {

using layout::kSensing;
using layout::kTransit;
using layout::LayoutPoint;

constexpr double kNoHeight = std::numeric_limits<double>::quiet_NaN();
constexpr double kArcStep = 3.14159265358979323846 / 16;  // as offsetcurve.cpp's round joins

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("Ribbon: " + why); }

std::vector<const OGRLineString*> partsOf(const OGRGeometry& line) {
  std::vector<const OGRLineString*> parts;
  switch (wkbFlatten(line.getGeometryType())) {
    case wkbLineString:
      if (!line.IsEmpty()) parts.push_back(line.toLineString());
      break;
    case wkbMultiLineString:
      for (const OGRLineString* part : *line.toMultiLineString()) {
        if (!part->IsEmpty()) parts.push_back(part);
      }
      break;
    default:
      refuse("the target is not a line string or a multi line string");
  }
  if (parts.empty()) refuse("the target has no coordinates");
  return parts;
}

// a + t (b - a), also where b - a overflows although a and b are finite.
double lerp(double a, double b, double t) {
  const double difference = b - a;
  if (std::isfinite(difference) || !std::isfinite(a) || !std::isfinite(b)) return a + t * difference;
  const double half = b / 2 - a / 2;
  return a + t * half + t * half;
}

// (a + b) / 2 without overflow; the same bits wherever a + b does not overflow.
double midpoint(double a, double b) { return a / 2 + b / 2; }

// A segment's length in plan divided by `unit`, also where the length itself
// is too large to be a number.
double lengthIn(const LinePoint& a, const LinePoint& b, double unit) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double squared = dx * dx + dy * dy;
  // hypot only where the squares leave the range of doubles: it is slow.
  if (squared > 1e-290 && squared < 1e290) return std::sqrt(squared) / unit;
  const double length = std::hypot(dx, dy);
  if (std::isfinite(length)) return length / unit;
  return 4 * (std::hypot(b.x / 4 - a.x / 4, b.y / 4 - a.y / 4) / unit);
}

Polyline pointsOf(const OGRLineString& part) {
  Polyline points;
  points.reserve(static_cast<std::size_t>(part.getNumPoints()));
  const bool heights = part.Is3D() == TRUE;
  for (int i = 0; i < part.getNumPoints(); ++i)
    points.push_back({part.getX(i), part.getY(i), heights ? part.getZ(i) : kNoHeight});
  return points;
}

struct Part {
  Polyline points;  // as in the target, repeated vertices too
  bool hasHeights;
};

// The checked parts of a line target and their length in plan.
struct CheckedLine {
  std::vector<Part> parts;
  double length;
};

CheckedLine checkLine(const OGRGeometry& line) {
  CheckedLine checked{{}, 0.0};
  for (const OGRLineString* part : partsOf(line)) {
    checked.parts.push_back({pointsOf(*part), part->Is3D() == TRUE});
    const Polyline& points = checked.parts.back().points;
    for (const LinePoint& p : points) {
      const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && (!part->Is3D() || std::isfinite(p.z));
      if (!finite) refuse("the target has coordinates that are not finite numbers");
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) checked.length += lengthIn(points[i], points[i + 1], 1.0);
  }
  if (!(checked.length > 0.0)) refuse("the target line has no length");
  return checked;
}

// The pieces a segment is cut into; 0 for a repeated vertex.
std::size_t piecesOf(const LinePoint& a, const LinePoint& b, double spacing) {
  const double spacings = lengthIn(a, b, spacing);
  if (!(spacings > 0.0)) return 0;
  const double needed = spacings - 1e-9;  // a whole number of spacings needs no extra piece
  return needed <= 1.0 ? 1 : static_cast<std::size_t>(std::ceil(needed));
}

// The points a pass along `points` needs, counted in double so that a tiny
// spacing cannot overflow the count: its first point, the pieces of its
// segments and a connecting point.
double pointsAlong(const Polyline& points, double spacing) {
  double count = 2.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) count += std::ceil(lengthIn(points[i], points[i + 1], spacing));
  return count;
}

// Points of the round joins that the offsets of a line can have, on both sides.
double joinPoints(const Polyline& points) {
  double count = 0;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const double ax = points[i].x - points[i - 1].x, ay = points[i].y - points[i - 1].y;
    const double bx = points[i + 1].x - points[i].x, by = points[i + 1].y - points[i].y;
    count += std::ceil(std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)) / kArcStep) + 1;
  }
  return count;
}

void checkOptions(const CorridorOptions& options) {
  if (!std::isfinite(options.pointSpacing) || !(options.pointSpacing > 0.0))
    refuse("the point spacing must be a positive number");
  if (!std::isfinite(options.width) || options.width < 0)
    refuse("the corridor width must be a number of 0 or more");
  if (options.width > 0 && (!std::isfinite(options.lineSpacing) || !(options.lineSpacing > 0.0)))
    refuse("a corridor needs a line spacing, the distance between its passes, that is a positive number");
  if (!std::isfinite(options.turnaround) || options.turnaround < 0)
    refuse("the turnaround must be a number of 0 or more");
  if (!std::isfinite(options.waypointRadius) || options.waypointRadius < 0)
    refuse("the waypoint radius must be a number of 0 or more");
  if (options.entry < 0 || options.entry > 3) refuse("the entry must be 0, 1, 2 or 3");
}

Polyline withoutRepeats(const Polyline& points) {
  Polyline kept;
  kept.reserve(points.size());
  for (const LinePoint& p : points)
    if (kept.empty() || kept.back().x != p.x || kept.back().y != p.y) kept.push_back(p);
  return kept;
}

bool isRing(const Polyline& points) {
  return points.size() >= 4 && points.front().x == points.back().x && points.front().y == points.back().y;
}

// One pass of a part: its pieces in the line's direction.
using Pass = std::vector<Polyline>;

double planDistance(const LinePoint& a, const LinePoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

bool samePoint(const LinePoint& a, const LinePoint& b) { return a.x == b.x && a.y == b.y; }

// Whether p's height is what the straight from a to b gives it there.
bool heightOnStraight(const LinePoint& a, const LinePoint& p, const LinePoint& b) {
  if (std::isnan(a.z) && std::isnan(p.z) && std::isnan(b.z)) return true;
  const double whole = planDistance(a, b);
  const double t = whole > 0 ? planDistance(a, p) / whole : 0.0;
  return std::fabs(lerp(a.z, b.z, t) - p.z) <= 1e-9 * (1 + std::fabs(p.z));
}

// A corridor's piece as an autopilot flies it: a waypoint nearer the one
// before than its acceptance radius is accepted early and its corner cut, so
// such points are left out. First the points on a straight between their
// neighbours, which change nothing in plan (those that carry a height
// change only where they would make a leg shorter than the radius), then
// the points of corners drawn with legs too short. Its ends are kept.
Polyline flyable(const Polyline& piece, double radius) {
  if (piece.size() < 3) return piece;
  Polyline straight{piece.front()};
  for (std::size_t i = 1; i + 1 < piece.size(); ++i) {
    const LinePoint& a = straight.back();
    const LinePoint& p = piece[i];
    const LinePoint& b = piece[i + 1];
    const double ax = p.x - a.x, ay = p.y - a.y, bx = b.x - p.x, by = b.y - p.y;
    if (ax == 0 && ay == 0) continue;
    const double cross = ax * by - ay * bx, dot = ax * bx + ay * by;
    const bool onStraight = dot > 0 && std::fabs(cross) <= 1e-9 * std::hypot(ax, ay) * std::hypot(bx, by);
    const bool short_ = planDistance(a, p) < radius || planDistance(p, b) < radius;
    if (!onStraight || (!short_ && !heightOnStraight(a, p, b))) straight.push_back(p);
  }
  straight.push_back(piece.back());
  if (!(radius > 0)) return straight;
  Polyline kept{straight.front()};
  for (std::size_t i = 1; i + 1 < straight.size(); ++i) {
    const LinePoint& q = straight[i];
    if (planDistance(kept.back(), q) >= radius) {
      kept.push_back(q);
      continue;
    }
    // A short leg between two longer ones: where the two longer ones meet,
    // so both stay where they were (a mitre of the two); failing that (they
    // are near parallel, or meet far off), the later point is left out.
    if (kept.size() < 2 || i + 2 >= straight.size()) continue;
    const LinePoint& p = kept[kept.size() - 2];
    const LinePoint& k = kept.back();
    const LinePoint& next = straight[i + 1];
    const double rx = k.x - p.x, ry = k.y - p.y, sx = next.x - q.x, sy = next.y - q.y;
    const double denominator = rx * sy - ry * sx;
    const double scale = std::hypot(rx, ry) * std::hypot(sx, sy);
    if (!(std::fabs(denominator) > 1e-3 * scale)) continue;
    const double t = ((q.x - p.x) * sy - (q.y - p.y) * sx) / denominator;
    const LinePoint meet{p.x + t * rx, p.y + t * ry, (k.z + q.z) / 2};
    if (t > 0 && planDistance(meet, k) <= 2 * radius && planDistance(meet, q) <= 2 * radius &&
        planDistance(p, meet) >= radius && planDistance(meet, next) >= radius)
      kept.back() = meet;
  }
  // A last leg too short: an open piece ends at the point before (it is
  // shorter by less than the radius, and what that leaves is covered by the
  // bends' runs); a ring must end where it starts.
  const bool ring = samePoint(straight.front(), straight.back());
  if (kept.size() > 1 && planDistance(kept.back(), straight.back()) < radius) {
    if (!ring) return kept;
    kept.pop_back();
  }
  kept.push_back(straight.back());
  return kept;
}

// The passes of one part, from its left-most to its right-most.
std::vector<Pass> passesOf(Part& part, const std::vector<double>& offsets, double radius) {
  if (offsets.size() == 1 && offsets[0] == 0.0) return {Pass{std::move(part.points)}};
  const Polyline line = withoutRepeats(part.points);
  std::vector<Pass> passes;
  if (line.size() < 2) return passes;
  const bool ring = isRing(line);
  std::map<double, OffsetSides> sides;
  for (const double offset : offsets) {
    if (offset == 0.0) {
      passes.push_back(Pass{line});
      continue;
    }
    const double distance = std::fabs(offset);
    auto found = sides.find(distance);
    if (found == sides.end()) found = sides.emplace(distance, offsetCurves(line, ring, distance, 0.0, radius)).first;
    passes.push_back(offset > 0 ? found->second.left : found->second.right);
  }
  for (Pass& pass : passes)
    for (Polyline& piece : pass) piece = flyable(piece, radius);
  return passes;
}


// The unit direction in plan of the first segment of positive length from
// `from` in steps of `by`, or none.
bool directionAt(const Polyline& points, bool atEnd, double& ux, double& uy) {
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const LinePoint& a = atEnd ? points[points.size() - 2 - k] : points[k];
    const LinePoint& b = atEnd ? points[points.size() - 1 - k] : points[k + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length > 0 && std::isfinite(length)) {
      ux = (b.x - a.x) / length;
      uy = (b.y - a.y) / length;
      return true;
    }
  }
  return false;
}

// Appends sensing runs and the transit between them.
class RouteBuilder {
 public:
  // `chains`: runs that start where the route stands continue it (parts of
  // a line drawn end to end); not so for the pieces of offset passes.
  RouteBuilder(std::vector<LayoutPoint>& points, const CorridorOptions& options, bool chains)
      : points_(points), spacing_(options.pointSpacing), turnaround_(options.turnaround), chains_(chains) {}

  void fly(const Polyline& run) {
    const LinePoint& first = run.front();
    const bool joined = chains_ && turnaround_ == 0 && !points_.empty() && points_.back().x == first.x &&
                        points_.back().y == first.y;
    if (!joined) {
      arrive(run);
      points_.push_back({first.x, first.y, first.z, kSensing});
    }
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
      const std::size_t pieces = piecesOf(run[i], run[i + 1], spacing_);
      const LinePoint& a = run[i];
      const LinePoint& b = run[i + 1];
      for (std::size_t k = 1; k < pieces; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(pieces);
        points_.push_back({lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), kSensing});
      }
      // The vertex itself, not an interpolation, so the line's corners stay exact.
      if (pieces > 0) points_.push_back({b.x, b.y, b.z, kSensing});
    }
    leave(run);
  }

 private:
  void arrive(const Polyline& run) {
    const LinePoint& first = run.front();
    double ux = 0, uy = 0;
    if (turnaround_ > 0 && directionAt(run, false, ux, uy)) {
      points_.push_back({first.x - turnaround_ * ux, first.y - turnaround_ * uy, first.z, kTransit});
      return;
    }
    if (points_.empty()) return;
    const LayoutPoint& last = points_.back();
    points_.push_back({midpoint(last.x, first.x), midpoint(last.y, first.y), midpoint(last.z, first.z), kTransit});
  }

  void leave(const Polyline& run) {
    const LinePoint& last = run.back();
    double ux = 0, uy = 0;
    if (turnaround_ > 0 && directionAt(run, true, ux, uy))
      points_.push_back({last.x + turnaround_ * ux, last.y + turnaround_ * uy, last.z, kTransit});
  }

  std::vector<LayoutPoint>& points_;
  double spacing_;
  double turnaround_;
  bool chains_;
};

// The height of the line nearest (x, y) in plan, interpolated along its
// nearest segment; NaN for a line without heights.
double heightNear(const Polyline& line, double x, double y) {
  double best = std::numeric_limits<double>::infinity(), z = kNoHeight;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const LinePoint& a = line[i];
    const LinePoint& b = line[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, squared = dx * dx + dy * dy;
    const double t = squared > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / squared, 0.0, 1.0) : 0.0;
    const double distance = std::hypot(a.x + t * dx - x, a.y + t * dy - y);
    if (distance < best) {
      best = distance;
      z = lerp(a.z, b.z, t);
    }
  }
  return z;
}

double areaOf(const OGRGeometry& geometry) {
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPolygon:
      return geometry.toPolygon()->get_Area();
    case wkbMultiPolygon:
      return geometry.toMultiPolygon()->get_Area();
    case wkbGeometryCollection:
      return geometry.toGeometryCollection()->get_Area();
    default:
      return 0.0;
  }
}

// The strip a corridor covers: the line buffered by half its width, without
// the round caps beyond its two ends (a ring has none).
std::unique_ptr<OGRGeometry> corridorStrip(const Polyline& line, double halfWidth) {
  OGRLineString centre;
  for (const LinePoint& p : line) centre.addPoint(p.x, p.y);
  // Its arcs' chords outside the true arcs, so that no ground is missed.
  std::unique_ptr<OGRGeometry> strip(centre.Buffer(halfWidth / std::cos(kArcStep / 8), 16));
  if (strip == nullptr || isRing(line)) return strip;
  for (const bool atEnd : {false, true}) {
    double ux = 0, uy = 0;
    if (!directionAt(line, atEnd, ux, uy)) continue;
    if (!atEnd) {
      ux = -ux;
      uy = -uy;
    }
    const LinePoint& end = atEnd ? line.back() : line.front();
    const double reach = 2 * halfWidth;
    OGRLinearRing ring;
    ring.addPoint(end.x - uy * reach, end.y + ux * reach);
    ring.addPoint(end.x - uy * reach + ux * reach, end.y + ux * reach + uy * reach);
    ring.addPoint(end.x + uy * reach + ux * reach, end.y - ux * reach + uy * reach);
    ring.addPoint(end.x + uy * reach, end.y - ux * reach);
    ring.closeRings();
    OGRPolygon cap;
    cap.addRing(&ring);
    std::unique_ptr<OGRGeometry> cut(strip->Difference(&cap));
    if (cut != nullptr) strip = std::move(cut);
  }
  return strip;
}

// Each piece of ground left gets runs along the long side of its narrowest
// box, a spacing apart and centred, so every point of it lies within half a
// spacing of one.
// The runs for the pieces of `strip` farther than half a spacing from every
// line of `flown`.
std::vector<Polyline> runsOverGaps(const OGRGeometry& strip, const OGRMultiLineString& flown, const Polyline& centre,
                                   const CorridorOptions& options) {
  std::vector<Polyline> runs;
  // A hair more than half a spacing: passes exactly a spacing apart touch.
  const std::unique_ptr<OGRGeometry> covered(flown.Buffer(options.lineSpacing / 2 * (1 + 1e-3), 16));
  if (covered == nullptr) return runs;
  const std::unique_ptr<OGRGeometry> uncovered(strip.Difference(covered.get()));
  if (uncovered == nullptr) return runs;
  // Slivers are left: where two passes' round joins, polygons 0.5 % of
  // their offset outside their circles, are a few centimetres more than a
  // spacing apart.
  const std::unique_ptr<OGRGeometry> gaps(uncovered->Buffer(-0.01 * options.lineSpacing, 4));
  if (gaps == nullptr) return runs;
  std::vector<const OGRPolygon*> pieces;
  if (wkbFlatten(gaps->getGeometryType()) == wkbPolygon) pieces.push_back(gaps->toPolygon());
  if (OGR_GT_IsSubClassOf(wkbFlatten(gaps->getGeometryType()), wkbGeometryCollection)) {
    for (const OGRGeometry* part : *gaps->toGeometryCollection())
      if (wkbFlatten(part->getGeometryType()) == wkbPolygon) pieces.push_back(part->toPolygon());
  }
  const double spacing = options.lineSpacing;
  for (const OGRPolygon* piece : pieces) {
    if (!(areaOf(*piece) > 0.0)) continue;
    const std::unique_ptr<OGRGeometry> hull(piece->ConvexHull());
    if (hull == nullptr || wkbFlatten(hull->getGeometryType()) != wkbPolygon) continue;
    const OGRLinearRing& ring = *hull->toPolygon()->getExteriorRing();
    // The narrowest box lies along one of the hull's edges.
    double bestWidth = std::numeric_limits<double>::infinity();
    double ux = 1, uy = 0, along0 = 0, along1 = 0, across0 = 0, across1 = 0;
    for (int e = 0; e + 1 < ring.getNumPoints(); ++e) {
      const double dx = ring.getX(e + 1) - ring.getX(e), dy = ring.getY(e + 1) - ring.getY(e);
      const double length = std::hypot(dx, dy);
      if (!(length > 0)) continue;
      const double ex = dx / length, ey = dy / length;
      double a0 = INFINITY, a1 = -INFINITY, c0 = INFINITY, c1 = -INFINITY;
      for (int i = 0; i < ring.getNumPoints(); ++i) {
        const double a = ring.getX(i) * ex + ring.getY(i) * ey, c = ring.getY(i) * ex - ring.getX(i) * ey;
        a0 = std::min(a0, a);
        a1 = std::max(a1, a);
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
      }
      if (c1 - c0 < bestWidth) {
        bestWidth = c1 - c0;
        ux = ex;
        uy = ey;
        along0 = a0;
        along1 = a1;
        across0 = c0;
        across1 = c1;
      }
    }
    if (!std::isfinite(bestWidth)) continue;
    const double needed = bestWidth / spacing - 1e-9;
    const std::size_t count = needed <= 1.0 ? 1 : static_cast<std::size_t>(std::ceil(needed));
    // A run shorter than the waypoint radius could not be flown as drawn.
    const double shortBy = options.waypointRadius - (along1 - along0);
    if (shortBy > 0) {
      along0 -= shortBy / 2;
      along1 += shortBy / 2;
    }
    const double middle = (across0 + across1) / 2;
    for (std::size_t k = 0; k < count; ++k) {
      const double across = middle + (static_cast<double>(k) - static_cast<double>(count - 1) / 2) * spacing;
      Polyline run;
      for (const double along : {along0, along1}) {
        const double x = along * ux - across * uy, y = along * uy + across * ux;
        run.push_back({x, y, heightNear(centre, x, y)});
      }
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

// Runs that cover what a part's passes leave of its corridor: where a bend
// tighter than an offset cut a pass, the ground farther than half a spacing
// from every pass (alongline.h). Runs are added in up to three rounds, each
// over what the runs before it left.
std::vector<Polyline> gapRuns(const Polyline& line, const std::vector<Pass>& passes, const CorridorOptions& options) {
  std::vector<Polyline> runs;
  if (!options.coverBends || passes.empty() || !(options.width > options.lineSpacing)) return runs;
  const Polyline centre = withoutRepeats(line);
  if (centre.size() < 2) return runs;
  const std::unique_ptr<OGRGeometry> strip = corridorStrip(centre, options.width / 2);
  if (strip == nullptr) return runs;
  OGRMultiLineString flown;
  const auto add = [&flown](const Polyline& piece) {
    OGRLineString run;
    for (const LinePoint& p : piece) run.addPoint(p.x, p.y);
    flown.addGeometry(&run);
  };
  for (const Pass& pass : passes)
    for (const Polyline& piece : pass) add(piece);
  for (int round = 0; round < 3; ++round) {
    const std::vector<Polyline> more = runsOverGaps(*strip, flown, centre, options);
    if (more.empty()) break;
    for (const Polyline& run : more) {
      add(run);
      runs.push_back(run);
    }
  }
  return runs;
}

// Flies the gap runs nearest first from where the route stands, each from
// its nearer end.
void flyGapRuns(std::vector<Polyline> runs, std::vector<LayoutPoint>& points, RouteBuilder& route) {
  while (!runs.empty()) {
    std::size_t nearest = 0;
    bool reversed = false;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < runs.size(); ++k) {
      for (const bool fromEnd : {false, true}) {
        const LinePoint& start = fromEnd ? runs[k].back() : runs[k].front();
        const double distance =
            points.empty() ? 0.0 : std::hypot(start.x - points.back().x, start.y - points.back().y);
        if (distance < best) {
          best = distance;
          nearest = k;
          reversed = fromEnd;
        }
      }
    }
    Polyline run = std::move(runs[nearest]);
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(nearest));
    if (reversed) std::reverse(run.begin(), run.end());
    route.fly(run);
  }
}

std::vector<double> passOffsets(const CorridorOptions& options) {
  if (!(options.width > 0)) return {0.0};
  const std::size_t count = static_cast<std::size_t>(passCount(options.width, options.lineSpacing));
  std::vector<double> offsets;
  for (std::size_t k = 0; k < count; ++k)
    offsets.push_back((static_cast<double>(count - 1) / 2 - static_cast<double>(k)) * options.lineSpacing);
  return offsets;  // left-most first
}

double squaredDistance(const LayoutPoint& a, const LinePoint& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// How a part's passes are flown: which end, which side first.
struct Entry {
  bool fromLast;
  bool fromRight;
};

Entry entryOf(int entry) { return {entry >= 2, entry % 2 == 1}; }

const LinePoint* startOf(const std::vector<Pass>& passes, Entry entry) {
  if (passes.empty()) return nullptr;
  const Pass& pass = entry.fromRight ? passes.back() : passes.front();
  if (pass.empty()) return nullptr;
  return entry.fromLast ? &pass.back().back() : &pass.front().front();
}

// The entry of a later part: the start nearest the route's last point.
Entry nearestEntry(const std::vector<Pass>& passes, const LayoutPoint& at, Entry preferred) {
  Entry best = preferred;
  const LinePoint* start = startOf(passes, preferred);
  double bestDistance = start ? squaredDistance(at, *start) : HUGE_VAL;
  for (int e = 0; e < 4; ++e) {
    const LinePoint* candidate = startOf(passes, entryOf(e));
    if (candidate && squaredDistance(at, *candidate) < bestDistance) {
      bestDistance = squaredDistance(at, *candidate);
      best = entryOf(e);
    }
  }
  return best;
}

double exactCount(const std::vector<std::vector<Pass>>& parts, double spacing) {
  double count = 0;
  for (const std::vector<Pass>& passes : parts)
    for (const Pass& pass : passes)
      for (const Polyline& piece : pass) count += pointsAlong(piece, spacing) + 2;
  return count;
}

void refuseTooMany(double passes, std::size_t maxPoints) {
  const std::string limit = std::to_string(maxPoints);
  if (passes > 1)
    refuse("the corridor of " + std::to_string(static_cast<long long>(std::min(passes, 9e18))) +
           " passes needs more than " + limit +
           " points: widen the line spacing or the point spacing, or raise \"maxPoints\"");
  refuse("the point spacing is too small for the target: it needs more than " + limit +
         " points (raise \"maxPoints\" to allow more)");
}

void checkFinite(const std::vector<LayoutPoint>& points, bool heights) {
  for (const LayoutPoint& p : points) {
    if (std::isfinite(p.x) && std::isfinite(p.y) && (!heights || std::isfinite(p.z))) continue;
    refuse("the target's coordinates are too large: a planned point is not a finite number");
  }
}

}  // namespace

double passCount(double width, double lineSpacing) {
  if (!(width > 0)) return 1;
  return std::max(1.0, std::ceil(width / lineSpacing - 1e-9));
}

double defaultPointSpacing(const OGRGeometry& line) {
  const double length = checkLine(line).length;
  if (!std::isfinite(length)) refuse("the target line is too long for its length to be a number");
  const double spacing = length / 20;
  if (!(spacing > 0)) refuse("the target line is too short to be divided into points");
  return spacing;
}

std::vector<LayoutPoint> layoutCorridor(const OGRGeometry& line, const CorridorOptions& options,
                                        const layout::StepCallback& step) {
  CheckedLine checked = checkLine(line);
  checkOptions(options);
  const double passes = passCount(options.width, options.lineSpacing);
  const double maxPoints = static_cast<double>(options.maxPoints);
  if (passes > maxPoints) refuseTooMany(passes, options.maxPoints);

  // A first count from the line alone, before any offset is built.
  double estimate = 0;
  for (const Part& part : checked.parts)
    estimate += pointsAlong(part.points, options.pointSpacing) + (passes > 1 ? joinPoints(part.points) + 2 : 0);
  if (passes * estimate > maxPoints) refuseTooMany(passes, options.maxPoints);

  const std::vector<double> offsets = passOffsets(options);
  std::vector<std::vector<Pass>> parts;
  bool heights = false;
  for (Part& part : checked.parts) {
    heights = heights || part.hasHeights;
    parts.push_back(passesOf(part, offsets, options.waypointRadius));
  }
  const double count = exactCount(parts, options.pointSpacing);
  if (count > maxPoints) refuseTooMany(passes, options.maxPoints);

  std::vector<LayoutPoint> points;
  points.reserve(static_cast<std::size_t>(count));
  RouteBuilder route(points, options, offsets.size() == 1);
  const std::size_t total = parts.size() * offsets.size();
  std::size_t done = 0;
  const Entry first = entryOf(options.entry);
  for (std::vector<Pass>& passesOfPart : parts) {
    const bool later = !points.empty() && passesOfPart.size() > 1;
    const Entry entry = later ? nearestEntry(passesOfPart, points.back(), first) : first;
    for (std::size_t k = 0; k < passesOfPart.size(); ++k) {
      if (step) step(done, total);
      ++done;
      Pass& pass = passesOfPart[entry.fromRight ? passesOfPart.size() - 1 - k : k];
      // Flown backwards: the pieces in reverse order, each reversed.
      if ((k % 2 == 0) == entry.fromLast) {
        std::reverse(pass.begin(), pass.end());
        for (Polyline& piece : pass) std::reverse(piece.begin(), piece.end());
      }
      for (const Polyline& run : pass) route.fly(run);
    }
    flyGapRuns(gapRuns(checked.parts[static_cast<std::size_t>(&passesOfPart - parts.data())].points, passesOfPart,
                       options),
               points, route);
    for (std::size_t k = passesOfPart.size(); k < offsets.size(); ++k) {
      if (step) step(done, total);
      ++done;
    }
  }
  if (static_cast<double>(points.size()) > maxPoints) refuseTooMany(passes, options.maxPoints);
  checkFinite(points, heights);
  return points;
}

std::vector<LayoutPoint> layoutAlongLine(const OGRGeometry& line, double spacing,
                                         const layout::StepCallback& step) {
  CorridorOptions options;
  options.pointSpacing = spacing;
  return layoutCorridor(line, options, step);
}

}  // namespace vorel::ribbon
