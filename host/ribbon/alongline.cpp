#include "ribbon/alongline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <queue>
#include <tuple>
#include <unordered_map>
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

// The pieces a segment is cut into; 0 for a repeated vertex. No piece is
// shorter than the waypoint radius where the segment is longer: the radius
// wins over the spacing where both cannot hold.
std::size_t piecesOf(const LinePoint& a, const LinePoint& b, double spacing, double radius) {
  const double spacings = lengthIn(a, b, spacing);
  if (!(spacings > 0.0)) return 0;
  const double needed = spacings - 1e-9;  // a whole number of spacings needs no extra piece
  std::size_t pieces = needed <= 1.0 ? 1 : static_cast<std::size_t>(std::ceil(needed));
  if (radius > 0 && pieces > 1) {
    const double fit = std::floor(lengthIn(a, b, radius) + 1e-9);
    if (fit < static_cast<double>(pieces)) pieces = std::max<std::size_t>(1, static_cast<std::size_t>(fit));
  }
  return pieces;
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

std::string metres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g m", value);
  return text;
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
  if (options.turnaround > 0 && options.turnaround < options.waypointRadius)
    refuse("the turnaround (" + metres(options.turnaround) + ") is shorter than the waypoint radius (" +
           metres(options.waypointRadius) +
           "): the autopilot would take its point before reaching it; make it 0 or at least the radius");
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

// Whether p's height is what the straight from a to b gives it there.
bool heightOnStraight(const LinePoint& a, const LinePoint& p, const LinePoint& b) {
  if (std::isnan(a.z) && std::isnan(p.z) && std::isnan(b.z)) return true;
  const double whole = planDistance(a, b);
  const double t = whole > 0 ? planDistance(a, p) / whole : 0.0;
  return std::fabs(lerp(a.z, b.z, t) - p.z) <= 1e-9 * (1 + std::fabs(p.z));
}

// Where the lines through p->a and b->n meet, if that is ahead of a and
// behind b, within `reach` of both: the corner two legs make once the short
// leg between them is gone.
bool cornerOf(const LinePoint& p, const LinePoint& a, const LinePoint& b, const LinePoint& n, double reach,
              LinePoint& corner) {
  const double rx = a.x - p.x, ry = a.y - p.y, sx = n.x - b.x, sy = n.y - b.y;
  const double denominator = rx * sy - ry * sx;
  if (!(std::fabs(denominator) > 1e-6 * std::hypot(rx, ry) * std::hypot(sx, sy))) return false;
  const double t = ((b.x - p.x) * sy - (b.y - p.y) * sx) / denominator;
  const double u = ((b.x - p.x) * ry - (b.y - p.y) * rx) / denominator;
  if (!(t >= 1.0) || !(u <= 0.0)) return false;
  corner = {p.x + t * rx, p.y + t * ry, midpoint(a.z, b.z)};
  return planDistance(corner, a) <= reach && planDistance(corner, b) <= reach;
}

// A polyline without legs shorter than `radius`, its ends kept: the
// shortest leg first, its two points made one where the legs on either side
// meet (so both keep their lines: a curve drawn with short legs becomes
// fewer tangents outside it, as a round join's chords are), or, where those
// meet far off or behind, halfway along it; a short leg at an end loses its
// inner point. Only a polyline shorter than the radius keeps a short leg.
Polyline withoutShortLegs(const Polyline& points, double radius) {
  if (!(radius > 0) || points.size() < 3) return points;
  const std::size_t n = points.size(), none = std::numeric_limits<std::size_t>::max();
  Polyline at = points;
  std::vector<std::size_t> before(n), after(n);
  std::vector<unsigned> version(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    before[i] = i == 0 ? none : i - 1;
    after[i] = i + 1 == n ? none : i + 1;
  }
  using Entry = std::tuple<double, std::size_t, unsigned>;  // a leg by its first point
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  const auto consider = [&](std::size_t i) {
    if (i == none || after[i] == none) return;
    ++version[i];
    const double length = planDistance(at[i], at[after[i]]);
    if (length < radius) queue.emplace(length, i, version[i]);
  };
  const auto unlink = [&](std::size_t k) {
    if (before[k] != none) after[before[k]] = after[k];
    if (after[k] != none) before[after[k]] = before[k];
    after[k] = before[k] = none;
    ++version[k];
  };
  for (std::size_t i = 0; i + 1 < n; ++i) consider(i);
  while (!queue.empty()) {
    const auto [length, i, seen] = queue.top();
    queue.pop();
    if (seen != version[i] || after[i] == none) continue;
    const std::size_t j = after[i];
    const std::size_t p = before[i], q = after[j];
    if (p == none && q == none) continue;  // the whole polyline is shorter than the radius
    if (p == none) {
      unlink(j);
      consider(i);
      continue;
    }
    if (q == none) {
      unlink(i);
      consider(p);
      continue;
    }
    LinePoint corner{};
    if (cornerOf(at[p], at[i], at[j], at[q], radius, corner))
      at[i] = corner;
    else
      at[i] = {midpoint(at[i].x, at[j].x), midpoint(at[i].y, at[j].y), midpoint(at[i].z, at[j].z)};
    unlink(j);
    consider(p);
    consider(i);
  }
  Polyline kept;
  kept.reserve(n);
  for (std::size_t i = 0; i != none; i = after[i]) kept.push_back(at[i]);
  return kept;
}

// A line flown on itself without legs shorter than `radius`: its vertices
// nearer the last one kept than the radius are left out, and those kept
// last before its end that are nearer the end. Every point stays on the
// line, every vertex left out within the radius of a point kept (within
// twice it where the line turns back at its end). In one pass: a surveyed
// line has millions of vertices, most of them short legs.
Polyline alongTheLine(const Polyline& points, double radius) {
  if (!(radius > 0) || points.size() < 3) return points;
  Polyline kept{points.front()};
  for (std::size_t i = 1; i + 1 < points.size(); ++i)
    if (planDistance(kept.back(), points[i]) >= radius) kept.push_back(points[i]);
  while (kept.size() > 1 && planDistance(kept.back(), points.back()) < radius) kept.pop_back();
  kept.push_back(points.back());
  return kept;
}

// A corridor's piece as an autopilot flies it: a waypoint nearer the one
// before than its acceptance radius is accepted early and its corner cut, so
// such points go. First the points on a straight between their
// neighbours, which change nothing in plan (those that carry a height
// change only where they would make a leg shorter than the radius), then
// the short legs (withoutShortLegs). Its ends are kept.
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
  return withoutShortLegs(straight, radius);
}

// A piece cut where it turns back by more than 120 degrees (the cusp an
// offset makes inside a bend about as tight as it): each side of the cusp
// is a run of its own, the turn between them flown in transit.
std::vector<Polyline> atReversals(Polyline piece) {
  std::vector<Polyline> parts;
  std::size_t from = 0;
  for (std::size_t i = 1; i + 1 < piece.size(); ++i) {
    const double ax = piece[i].x - piece[i - 1].x, ay = piece[i].y - piece[i - 1].y;
    const double bx = piece[i + 1].x - piece[i].x, by = piece[i + 1].y - piece[i].y;
    const double scale = std::hypot(ax, ay) * std::hypot(bx, by);
    if (scale > 0 && ax * bx + ay * by < -0.5 * scale) {
      parts.emplace_back(piece.begin() + static_cast<std::ptrdiff_t>(from),
                         piece.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      from = i;
    }
  }
  if (from == 0) {
    parts.push_back(std::move(piece));
  } else {
    parts.emplace_back(piece.begin() + static_cast<std::ptrdiff_t>(from), piece.end());
  }
  return parts;
}

// The passes of one part, from its left-most to its right-most.
std::vector<Pass> passesOf(Part& part, const std::vector<double>& offsets, double radius) {
  if (offsets.size() == 1 && offsets[0] == 0.0) {
    if (!(radius > 0)) return {Pass{std::move(part.points)}};
    return {Pass{alongTheLine(withoutRepeats(part.points), radius)}};
  }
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
  // A piece shorter than the radius cannot be flown as drawn: it goes, and
  // the bends' runs cover its ground.
  for (Pass& pass : passes) {
    Pass split;
    for (Polyline& piece : pass)
      for (Polyline& part : atReversals(flyable(piece, radius))) split.push_back(flyable(part, radius));
    pass = std::move(split);
    pass.erase(std::remove_if(pass.begin(), pass.end(),
                              [radius](const Polyline& piece) {
                                return radius > 0 && piece.size() == 2 && planDistance(piece[0], piece[1]) < radius;
                              }),
               pass.end());
  }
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
      : points_(points),
        spacing_(options.pointSpacing),
        turnaround_(options.turnaround),
        radius_(options.waypointRadius),
        chains_(chains) {}

  void fly(const Polyline& run) {
    const LinePoint& first = run.front();
    const bool joined = chains_ && turnaround_ == 0 && !points_.empty() && points_.back().x == first.x &&
                        points_.back().y == first.y;
    if (!joined) {
      arrive(run);
      points_.push_back({first.x, first.y, first.z, kSensing});
    }
    for (std::size_t i = 0; i + 1 < run.size(); ++i) {
      const std::size_t pieces = piecesOf(run[i], run[i + 1], spacing_, radius_);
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
      const LinePoint leadIn{first.x - turnaround_ * ux, first.y - turnaround_ * uy, first.z};
      if (!points_.empty()) {
        const LayoutPoint& last = points_.back();
        if (std::hypot(leadIn.x - last.x, leadIn.y - last.y) < radius_) detour(leadIn, radius_);
      }
      points_.push_back({leadIn.x, leadIn.y, leadIn.z, kTransit});
      return;
    }
    if (points_.empty()) return;
    const LayoutPoint& last = points_.back();
    // A hop shorter than twice the radius: its transit point off to the
    // side, the radius from both ends, rather than halfway.
    if (std::hypot(first.x - last.x, first.y - last.y) < 2 * radius_) {
      detour(first, radius_);
      return;
    }
    points_.push_back({midpoint(last.x, first.x), midpoint(last.y, first.y), midpoint(last.z, first.z), kTransit});
  }

  // A transit point `distance` from the route's last point and from `to`,
  // on the side the route was heading.
  void detour(const LinePoint& to, double distance) {
    const LayoutPoint last = points_.back();
    const double dx = to.x - last.x, dy = to.y - last.y, chord = std::hypot(dx, dy);
    double hx = 1, hy = 0;  // the route's heading at its last point
    for (std::size_t k = points_.size() - 1; k > 0; --k) {
      const double length = std::hypot(last.x - points_[k - 1].x, last.y - points_[k - 1].y);
      if (length > 0) {
        hx = (last.x - points_[k - 1].x) / length;
        hy = (last.y - points_[k - 1].y) / length;
        break;
      }
    }
    double nx = hx, ny = hy, along = 0;
    if (chord > 0) {
      nx = -dy / chord;
      ny = dx / chord;
      if (nx * hx + ny * hy < 0) {
        nx = -nx;
        ny = -ny;
      }
      along = 0.5;
    }
    const double side = std::sqrt(std::max(0.0, distance * distance - chord * chord / 4));
    points_.push_back({last.x + along * dx + side * nx, last.y + along * dy + side * ny, midpoint(last.z, to.z),
                       kTransit});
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
  double radius_;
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

// The boxes beyond an open line's two ends that its corridor leaves out:
// the corridor ends flat, across the line's ends.
std::vector<OGRPolygon> endCaps(const Polyline& line, double halfWidth) {
  std::vector<OGRPolygon> caps;
  if (isRing(line)) return caps;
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
    caps.emplace_back();
    caps.back().addRing(&ring);
  }
  return caps;
}

// Legs of polylines, as (polyline, first point) in increasing order, made
// into the stretches they are part of: consecutive legs of one polyline are
// one line string.
void addStretches(const std::vector<const Polyline*>& lines, const std::vector<std::pair<std::size_t, std::size_t>>& legs,
                  OGRMultiLineString& out) {
  for (std::size_t k = 0; k < legs.size();) {
    const Polyline& line = *lines[legs[k].first];
    std::size_t end = k + 1;
    while (end < legs.size() && legs[end].first == legs[k].first && legs[end].second == legs[end - 1].second + 1) ++end;
    OGRLineString stretch;
    for (std::size_t i = legs[k].second; i <= legs[end - 1].second + 1; ++i) stretch.addPoint(line[i].x, line[i].y);
    out.addGeometry(&stretch);
    k = end;
  }
}

// Each piece of ground left gets runs along the long side of its narrowest
// box, a spacing apart and centred, so every point of it lies within half a
// spacing of one.
// The runs for the pieces of `strip` farther than half a spacing from every
// line of `flown`.
std::vector<Polyline> runsOverGaps(const OGRGeometry& uncovered, const Polyline& centre,
                                   const CorridorOptions& options) {
  std::vector<Polyline> runs;
  // Slivers thinner than 0.8 % of a spacing are left: where two passes'
  // round joins, polygons outside their circles, are a little more than a
  // spacing apart. Thicker ones get runs: with a large waypoint radius the
  // joins have few, long sides, and on a line that bends all along its
  // length their slivers add up to more ground than the allowance.
  // Each piece on its own: GEOS buffers many disjoint pieces at once in time
  // that grows with the square of their number.
  std::vector<const OGRGeometry*> left;
  if (wkbFlatten(uncovered.getGeometryType()) == wkbPolygon) left.push_back(&uncovered);
  if (OGR_GT_IsSubClassOf(wkbFlatten(uncovered.getGeometryType()), wkbGeometryCollection)) {
    for (const OGRGeometry* part : *uncovered.toGeometryCollection()) left.push_back(part);
  }
  std::vector<std::unique_ptr<OGRGeometry>> eroded;
  std::vector<const OGRPolygon*> pieces;
  for (const OGRGeometry* part : left) {
    if (wkbFlatten(part->getGeometryType()) != wkbPolygon) continue;
    eroded.emplace_back(part->Buffer(-0.004 * options.lineSpacing, 4));
    const OGRGeometry* gaps = eroded.back().get();
    if (gaps == nullptr) continue;
    if (wkbFlatten(gaps->getGeometryType()) == wkbPolygon) pieces.push_back(gaps->toPolygon());
    if (OGR_GT_IsSubClassOf(wkbFlatten(gaps->getGeometryType()), wkbGeometryCollection)) {
      for (const OGRGeometry* piece : *gaps->toGeometryCollection())
        if (wkbFlatten(piece->getGeometryType()) == wkbPolygon) pieces.push_back(piece->toPolygon());
    }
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
  const double halfWidth = options.width / 2;
  // A hair more than half a spacing: passes exactly a spacing apart touch.
  const double reach = options.lineSpacing / 2 * (1 + 1e-3);
  // Square tiles, each measured on its own: GEOS builds the passes' reach
  // over a long line as one polygon whose holes, the gaps, it places in
  // time that grows with their number times its size.
  const double tile = std::max(25 * options.lineSpacing, 4 * options.width);
  using Key = std::pair<std::int64_t, std::int64_t>;
  using Leg = std::pair<std::size_t, std::size_t>;  // (polyline, first point)
  const auto cell = [tile](double v) { return static_cast<std::int64_t>(std::floor(v / tile)); };
  const auto bucket = [&](const std::vector<const Polyline*>& lines, double margin, std::map<Key, std::vector<Leg>>& into,
                          const std::map<Key, std::vector<Leg>>* only) {
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const Polyline& points = *lines[l];
      for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const LinePoint &a = points[i], &b = points[i + 1];
        for (std::int64_t x = cell(std::min(a.x, b.x) - margin); x <= cell(std::max(a.x, b.x) + margin); ++x)
          for (std::int64_t y = cell(std::min(a.y, b.y) - margin); y <= cell(std::max(a.y, b.y) + margin); ++y)
            if (only == nullptr || only->count(Key{x, y}) != 0) into[Key{x, y}].emplace_back(l, i);
      }
    }
  };
  const std::vector<const Polyline*> centreLines{&centre};
  std::map<Key, std::vector<Leg>> centreIn, passesIn;
  bucket(centreLines, halfWidth * 1.01, centreIn, nullptr);
  std::vector<const Polyline*> pieces;
  for (const Pass& pass : passes)
    for (const Polyline& piece : pass) pieces.push_back(&piece);
  bucket(pieces, reach * 1.01, passesIn, &centreIn);
  const std::vector<OGRPolygon> caps = endCaps(centre, halfWidth);
  for (const auto& [key, segments] : centreIn) {
    OGRLinearRing ring;
    const double x0 = static_cast<double>(key.first) * tile, y0 = static_cast<double>(key.second) * tile;
    ring.addPoint(x0, y0);
    ring.addPoint(x0 + tile, y0);
    ring.addPoint(x0 + tile, y0 + tile);
    ring.addPoint(x0, y0 + tile);
    ring.closeRings();
    OGRPolygon box;
    box.addRing(&ring);
    // The strip the corridor covers there: the line buffered by half the
    // width, its arcs' chords outside the true arcs so that no ground is
    // missed, without the caps beyond the line's ends.
    OGRMultiLineString near;
    addStretches(centreLines, segments, near);
    const std::unique_ptr<OGRGeometry> buffered(near.Buffer(halfWidth / std::cos(kArcStep / 8), 16));
    if (buffered == nullptr) continue;
    std::unique_ptr<OGRGeometry> strip(buffered->Intersection(&box));
    for (const OGRPolygon& cap : caps) {
      if (strip == nullptr) break;
      if (!cap.Intersects(&box)) continue;
      std::unique_ptr<OGRGeometry> cut(strip->Difference(&cap));
      if (cut != nullptr) strip = std::move(cut);
    }
    if (strip == nullptr || strip->IsEmpty()) continue;
    // What the passes leave, then in each round less what the runs before
    // cover.
    std::unique_ptr<OGRGeometry> uncovered;
    const auto found = passesIn.find(key);
    if (found == passesIn.end()) {
      uncovered = std::move(strip);
    } else {
      OGRMultiLineString flown;
      addStretches(pieces, found->second, flown);
      const std::unique_ptr<OGRGeometry> covered(flown.Buffer(reach, 16));
      if (covered == nullptr) continue;
      uncovered.reset(strip->Difference(covered.get()));
    }
    for (int round = 0; round < 3 && uncovered != nullptr; ++round) {
      const std::vector<Polyline> more = runsOverGaps(*uncovered, centre, options);
      if (more.empty()) break;
      OGRMultiLineString added;
      for (const Polyline& run : more) {
        OGRLineString stretch;
        for (const LinePoint& p : run) stretch.addPoint(p.x, p.y);
        added.addGeometry(&stretch);
        runs.push_back(run);
      }
      if (round == 2) break;
      const std::unique_ptr<OGRGeometry> coveredMore(added.Buffer(reach, 16));
      if (coveredMore == nullptr) break;
      uncovered.reset(uncovered->Difference(coveredMore.get()));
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

// Flies a part's runs in order with the bends' runs as side trips: each
// bend's run from the vertex of a run nearest its two ends (both within two
// spacings), the run cut there and taken up again after it; the others are
// flown at the end, nearest first. A bend's run lies
// beside a pass, so a trip from it costs little; flown after the passes,
// they would take the route back along the whole corridor.
template <typename Step>
void flyWithSideTrips(const std::vector<Polyline>& runs, std::vector<Polyline> trips, double spacing,
                      std::vector<LayoutPoint>& points, RouteBuilder& route, const Step& stepTo) {
  struct Trip {
    std::size_t run;
    std::size_t vertex;
    std::size_t index;
  };
  std::vector<Trip> placed;
  std::vector<Polyline> left;
  if (!trips.empty() && spacing > 0) {
    const double cell = spacing;
    const auto key = [cell](double x, double y) {
      return (static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(x / cell))) << 32) ^
             static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(y / cell)));
    };
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> grid;
    // A ring pass is flown whole, as a ring.
    for (std::size_t r = 0; r < runs.size(); ++r)
      if (!isRing(runs[r]))
        for (std::size_t v = 0; v < runs[r].size(); ++v) grid[key(runs[r][v].x, runs[r][v].y)].emplace_back(r, v);
    for (std::size_t t = 0; t < trips.size(); ++t) {
      double best = 4 * spacing;
      Trip found{0, 0, t};
      bool reversed = false, any = false;
      for (const bool fromEnd : {false, true}) {
        const LinePoint& end = fromEnd ? trips[t].back() : trips[t].front();
        for (int dx = -2; dx <= 2; ++dx) {
          for (int dy = -2; dy <= 2; ++dy) {
            const auto cellAt = grid.find(key(end.x + dx * cell, end.y + dy * cell));
            if (cellAt == grid.end()) continue;
            for (const auto& [r, v] : cellAt->second) {
              const LinePoint& other = fromEnd ? trips[t].front() : trips[t].back();
              if (planDistance(runs[r][v], other) > 2 * spacing) continue;  // a long way back
              const double distance = planDistance(runs[r][v], end) + planDistance(runs[r][v], other);
              if (distance < best) {
                best = distance;
                found = {r, v, t};
                reversed = fromEnd;
                any = true;
              }
            }
          }
        }
      }
      if (!any) {
        left.push_back(std::move(trips[t]));
        continue;
      }
      if (reversed) std::reverse(trips[t].begin(), trips[t].end());
      placed.push_back(found);
    }
  } else {
    left = std::move(trips);
  }
  std::sort(placed.begin(), placed.end(), [](const Trip& a, const Trip& b) {
    return a.run != b.run ? a.run < b.run : a.vertex != b.vertex ? a.vertex < b.vertex : a.index < b.index;
  });
  std::size_t next = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    stepTo(r);
    const Polyline& run = runs[r];
    std::size_t from = 0;
    for (; next < placed.size() && placed[next].run == r; ++next) {
      const std::size_t v = placed[next].vertex;
      if (v > from && v + 1 < run.size()) {
        route.fly(Polyline(run.begin() + static_cast<std::ptrdiff_t>(from),
                           run.begin() + static_cast<std::ptrdiff_t>(v) + 1));
        from = v;
      }
      if (v + 1 < run.size() || run.size() < 2) {
        route.fly(trips[placed[next].index]);
        continue;
      }
      break;  // at the run's last vertex: after it
    }
    route.fly(Polyline(run.begin() + static_cast<std::ptrdiff_t>(from), run.end()));
    for (; next < placed.size() && placed[next].run == r; ++next) route.fly(trips[placed[next].index]);
  }
  flyGapRuns(std::move(left), points, route);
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
    std::vector<Polyline> bendRuns =
        gapRuns(checked.parts[static_cast<std::size_t>(&passesOfPart - parts.data())].points, passesOfPart, options);
    std::vector<Polyline> sequence;
    for (std::size_t k = 0; k < passesOfPart.size(); ++k) {
      Pass& pass = passesOfPart[entry.fromRight ? passesOfPart.size() - 1 - k : k];
      // Flown backwards: the pieces in reverse order, each reversed.
      if ((k % 2 == 0) == entry.fromLast) {
        std::reverse(pass.begin(), pass.end());
        for (Polyline& piece : pass) std::reverse(piece.begin(), piece.end());
      }
      for (Polyline& run : pass) sequence.push_back(std::move(run));
    }
    std::size_t passOf = 0;  // the pass a piece belongs to, for the progress steps
    std::vector<std::size_t> firstPiece;
    for (std::size_t k = 0; k < passesOfPart.size(); ++k) {
      firstPiece.push_back(passOf);
      passOf += passesOfPart[entry.fromRight ? passesOfPart.size() - 1 - k : k].size();
    }
    std::size_t nextPass = 0;
    const auto stepTo = [&](std::size_t piece) {
      while (nextPass < firstPiece.size() && firstPiece[nextPass] <= piece) {
        if (step) step(done, total);
        ++done;
        ++nextPass;
      }
    };
    flyWithSideTrips(sequence, std::move(bendRuns), options.lineSpacing, points, route, stepTo);
    stepTo(std::numeric_limits<std::size_t>::max() - 1);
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
