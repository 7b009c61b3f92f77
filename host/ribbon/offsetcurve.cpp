#include "ribbon/offsetcurve.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

// How the offsets are built: each side's raw offset (every segment moved
// sideways, round joins at outer bends, mitres at inner ones, and where a
// mitre does not fit, a short detour toward the vertex) is cut wherever it
// crosses either side's raw offset or the circles around the line's ends.
// Between two cuts a piece of raw offset is wholly nearer the line than the
// distance or wholly not, because the distance to the line only crosses the
// offset distance on those curves; a few points per piece tell which, and the
// near pieces are dropped. Crossings are found in a uniform grid, distances
// in another, so the work grows with the size of the line, not its square.

namespace vorel::ribbon {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcStep = kPi / 16;
constexpr std::size_t kSamplesPerPiece = 32;

struct Direction {
  double ux;
  double uy;
  double length;
};

double lerp(double a, double b, double t) { return a + t * (b - a); }

// The length of (dx, dy): sqrt where the squares stay in range, hypot (slow)
// where they do not.
double norm(double dx, double dy) {
  const double squared = dx * dx + dy * dy;
  if (squared > 1e-290 && squared < 1e290) return std::sqrt(squared);
  return std::hypot(dx, dy);
}

LinePoint along(const LinePoint& a, const LinePoint& b, double t) {
  return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
}

// A raw offset: points and, for each leg between two of them, how close to
// the line (as a fraction of the distance) the leg may come and still be part
// of the offset: 1 for offset segments, less for the chords of a round join.
struct RawCurve {
  std::vector<LinePoint> points;
  std::vector<double> floors;

  void to(const LinePoint& point, double floor) {
    points.push_back(point);
    floors.push_back(floor);
  }
};

class RawBuilder {
 public:
  RawBuilder(const Polyline& line, bool closed, double distance, double reach, double minLeg)
      : line_(line), closed_(closed), distance_(distance), reach_(std::min(reach, distance)), minLeg_(minLeg) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const double dx = line[i + 1].x - line[i].x;
      const double dy = line[i + 1].y - line[i].y;
      const double length = norm(dx, dy);
      directions_.push_back({dx / length, dy / length, length});
    }
    mitres_.assign(line.size(), -1.0);
    for (std::size_t j = firstJoin(); j < joinEnd(); ++j) mitres_[j] = mitreLength(j);
  }

  // The raw offset on one side: +1 left, -1 right.
  RawCurve build(double side) {
    side_ = side;
    RawCurve raw;
    const std::size_t segments = directions_.size();
    if (closed_) {
      RawCurve closing;
      closing.points.push_back(line_[0]);
      join(closing, segments);
      raw.points.push_back(closing.points.back());
    } else {
      raw.points.push_back(offsetOf(0, 0.0));
    }
    for (std::size_t i = 0; i + 1 < segments; ++i) join(raw, i + 1);
    if (closed_)
      join(raw, segments);
    else
      raw.to(offsetOf(segments - 1, 1.0), 1.0);
    return raw;
  }

 private:
  std::size_t firstJoin() const { return closed_ ? 0 : 1; }
  std::size_t joinEnd() const { return closed_ ? line_.size() - 1 : line_.size() - 1; }
  std::size_t before(std::size_t vertex) const {
    return vertex == 0 ? directions_.size() - 1 : vertex - 1;
  }
  std::size_t after(std::size_t vertex) const { return vertex % directions_.size(); }

  double turnCross(std::size_t vertex) const {
    const Direction& a = directions_[before(vertex)];
    const Direction& b = directions_[after(vertex)];
    return a.ux * b.uy - a.uy * b.ux;
  }
  double turnDot(std::size_t vertex) const {
    const Direction& a = directions_[before(vertex)];
    const Direction& b = directions_[after(vertex)];
    return a.ux * b.ux + a.uy * b.uy;
  }

  // How far a mitre at the vertex cuts back each of its segments, or -1
  // where it cannot be one (a turn of nearly 180 degrees).
  double mitreLength(std::size_t vertex) const {
    const double denominator = 1.0 + turnDot(vertex);
    if (denominator < 1e-9) return -1.0;
    return distance_ * std::fabs(turnCross(vertex)) / denominator;
  }

  // The neighbouring join's mitre that shares a segment with this vertex's.
  double neighbourMitre(std::size_t vertex) const {
    if (vertex >= mitres_.size() || mitres_[vertex] < 0) return 0.0;
    return mitres_[vertex];
  }

  bool mitreFits(std::size_t vertex) const {
    const double own = mitres_[vertex];
    if (own < 0) return false;
    const std::size_t previous = vertex == 0 ? line_.size() - 2 : vertex - 1;
    const std::size_t next = vertex + 1 == line_.size() - 1 && closed_ ? 0 : vertex + 1;
    const bool previousJoins = closed_ || previous >= 1;
    const bool nextJoins = closed_ || next + 1 < line_.size();
    const double previousTrim = previousJoins && isInner(previous) ? neighbourMitre(previous) : 0.0;
    const double nextTrim = nextJoins && isInner(next) ? neighbourMitre(next) : 0.0;
    return own + previousTrim <= directions_[before(vertex)].length &&
           own + nextTrim <= directions_[after(vertex)].length;
  }

  bool isInner(std::size_t vertex) const { return side_ * turnCross(vertex) > 0; }

  // The point `t` of the way along segment i, moved sideways.
  LinePoint offsetOf(std::size_t i, double t) const {
    const Direction& d = directions_[i];
    const LinePoint foot = along(line_[i], line_[i + 1], t);
    return {foot.x - side_ * distance_ * d.uy, foot.y + side_ * distance_ * d.ux, foot.z};
  }

  LinePoint aroundVertex(const LinePoint& vertex, double angle, double radius) const {
    return {vertex.x + radius * std::cos(angle), vertex.y + radius * std::sin(angle), vertex.z};
  }

  // Ends the segment before `vertex` and begins the one after it.
  void join(RawCurve& raw, std::size_t vertex) {
    const std::size_t a = before(vertex), b = after(vertex);
    const LinePoint& corner = line_[vertex];
    const double cross = turnCross(vertex), dot = turnDot(vertex);
    LinePoint end = offsetOf(a, 1.0), start = offsetOf(b, 0.0);
    end.z = start.z = corner.z;
    if (cross == 0.0 && dot > 0.0) {
      raw.to(end, 1.0);
      return;
    }
    if (!isInner(vertex)) {
      roundJoin(raw, corner, end, start, cross, dot);
      return;
    }
    // A ring's closing vertex is its first.
    const std::size_t own = closed_ && vertex == directions_.size() ? 0 : vertex;
    if (mitreFits(own)) {
      const Direction& da = directions_[a];
      const Direction& db = directions_[b];
      const double scale = side_ * distance_ / (1.0 + dot);
      const double x = corner.x - scale * (da.uy + db.uy), y = corner.y + scale * (da.ux + db.ux);
      // Twice, with the height beside it on each segment: each leg then
      // interpolates its own segment's heights.
      const double back = 1.0 - mitres_[own] / da.length, forth = mitres_[own] / db.length;
      // Ground in front of the mitre, toward the vertex, lies farther than
      // `reach` from this pass and from the next one inward (whose
      // coverage has a sharp corner there): the pass goes in toward the
      // vertex by reach (1 / cos(turn / 2) - 1), from a point just before
      // the mitre so that it does not fly back over itself.
      const double half = std::sqrt((1.0 + dot) / 2);  // cos(turn / 2)
      const double depth = reach_ * (1.0 / half - 1.0);
      if (reach_ > 0 && depth > 1e-9 * distance_) {
        const double f = depth * half / distance_;
        const double before = std::min({depth, 0.01 * distance_, da.length - mitres_[own]});
        const double floor = (distance_ - reach_ * (1.0 - half)) / distance_;
        raw.to({x - before * da.ux, y - before * da.uy, lerp(line_[a].z, corner.z, back - before / da.length)}, 1.0);
        raw.to({x + (corner.x - x) * f, y + (corner.y - y) * f, corner.z}, floor);
        raw.to({x, y, lerp(corner.z, line_[b + 1].z, forth)}, floor);
      } else {
        raw.to({x, y, lerp(line_[a].z, corner.z, back)}, 1.0);
        raw.to({x, y, lerp(corner.z, line_[b + 1].z, forth)}, 1.0);
      }
      return;
    }
    // A short detour toward the vertex, as GEOS's buffer makes: wholly
    // inside the corridor, so it goes, and no longer than the segments, so
    // that the many such joins of a curve tighter than the offset do not
    // crowd each other.
    const double depth = std::min(distance_ / 16, std::max(directions_[a].length, directions_[b].length));
    const auto toward = [&](const LinePoint& p) {
      const double f = depth / distance_;
      return LinePoint{p.x + (corner.x - p.x) * f, p.y + (corner.y - p.y) * f, corner.z};
    };
    raw.to(end, 1.0);
    raw.to(toward(end), 1.0);
    raw.to(toward(start), 1.0);
    raw.to(start, 1.0);
  }

  void roundJoin(RawCurve& raw, const LinePoint& corner, const LinePoint& end, const LinePoint& start,
                 double cross, double dot) {
    raw.to(end, 1.0);
    double sweep = std::atan2(cross, dot);
    if (cross == 0.0) sweep = side_ > 0 ? -kPi : kPi;  // a spike: round its tip
    int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kArcStep - 1e-9)));
    // Legs no shorter than the shortest an autopilot flies as drawn, the
    // half chords at the join's ends too: fewer, longer chords, still
    // tangent to the circle, so the pass only moves outward, over ground
    // the next pass covers too. At most a quarter turn a chord, so that the
    // join stays near its circle.
    if (minLeg_ > 0) {
      const double least = 2.0 * std::atan(minLeg_ * (1 + 1e-9) / distance_);
      const int fit = static_cast<int>(std::floor(std::fabs(sweep) / least + 1e-9));
      const int bounded = static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9));
      steps = std::max({1, bounded, std::min(steps, fit)});
    }
    const double step = sweep / steps;
    // The arc's chords touch the offset circle, its points lie outside it:
    // a pass inside its offset would leave a sliver at the corridor's edge
    // farther than half a spacing from it.
    const double reach = distance_ / std::cos(step / 2);
    const double first = std::atan2(end.y - corner.y, end.x - corner.x);
    for (int q = 1; q <= steps; ++q) raw.to(aroundVertex(corner, first + step * (q - 0.5), reach), 1.0);
    raw.to(start, 1.0);
  }

  const Polyline& line_;
  bool closed_;
  double distance_;
  double reach_;
  double minLeg_;
  double side_ = 1.0;
  std::vector<Direction> directions_;
  std::vector<double> mitres_;
};

// Cells of a uniform grid, as sortable keys.
class Grid {
 public:
  Grid(double minX, double minY, double cell) : minX_(minX), minY_(minY), cell_(cell) {}

  std::uint64_t key(std::int64_t cx, std::int64_t cy) const {
    return (static_cast<std::uint64_t>(cx) << 32) | static_cast<std::uint32_t>(cy);
  }
  std::int64_t column(double x) const { return static_cast<std::int64_t>(std::floor((x - minX_) / cell_)); }
  std::int64_t row(double y) const { return static_cast<std::int64_t>(std::floor((y - minY_) / cell_)); }
  double cell() const { return cell_; }

  // Adds (cell, id) for every cell the segment may touch: its box, or the
  // boxes of pieces one cell long for a long segment.
  template <typename Out>
  void cover(const LinePoint& a, const LinePoint& b, std::uint32_t id, Out& out) const {
    const double length = norm(b.x - a.x, b.y - a.y);
    const int chunks = std::max(1, static_cast<int>(std::min(length / cell_, 1e6)));
    for (int c = 0; c < chunks; ++c) {
      const LinePoint p = along(a, b, static_cast<double>(c) / chunks);
      const LinePoint q = along(a, b, static_cast<double>(c + 1) / chunks);
      for (std::int64_t x = column(std::min(p.x, q.x)); x <= column(std::max(p.x, q.x)); ++x)
        for (std::int64_t y = row(std::min(p.y, q.y)); y <= row(std::max(p.y, q.y)); ++y)
          out.emplace_back(key(x, y), id);
    }
  }

 private:
  double minX_;
  double minY_;
  double cell_;
};

using CellEntries = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// Sorts by cell, keeping the order of ids within a cell (they are added in
// increasing order), so a cell's entries are sorted too; then drops repeats.
// A radix sort on 16-bit digits: a comparison sort of millions of entries
// would be most of the work of a large corridor.
void sortUnique(CellEntries& entries) {
  std::uint64_t highest[2] = {0, 0};
  for (const auto& entry : entries) {
    highest[0] = std::max(highest[0], entry.first & 0xffffffffu);
    highest[1] = std::max(highest[1], entry.first >> 32);
  }
  CellEntries buffer(entries.size());
  std::vector<std::size_t> counts(65537);
  for (int shift = 0; shift < 64; shift += 16) {
    if ((highest[shift / 32] >> (shift % 32)) == 0) continue;  // this digit is 0 everywhere
    std::fill(counts.begin(), counts.end(), 0);
    for (const auto& entry : entries) ++counts[((entry.first >> shift) & 0xffff) + 1];
    for (std::size_t d = 1; d < counts.size(); ++d) counts[d] += counts[d - 1];
    for (const auto& entry : entries) buffer[counts[(entry.first >> shift) & 0xffff]++] = entry;
    entries.swap(buffer);
  }
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
}

struct Box {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();

  void add(const LinePoint& p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
};

// A grid cell size that gives about one segment per cell, and keeps the
// grid's columns and rows within 32 bits.
double cellSize(const Box& box, double totalLength, std::size_t segments, double atLeast) {
  const double average = totalLength / static_cast<double>(std::max<std::size_t>(segments, 1));
  const double span = std::max(box.maxX - box.minX, box.maxY - box.minY);
  return std::max({2.0 * average, atLeast, span / 1e9, 1e-300});
}

double pointSegmentDistance(const LinePoint& p, const LinePoint& a, const LinePoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  double t = lengthSquared > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return norm(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Answers whether a point is nearer the line than a given distance.
class NearnessIndex {
 public:
  NearnessIndex(const Polyline& line, double distance) : line_(line), grid_(makeGrid(line, distance)) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      grid_.cover(line[i], line[i + 1], static_cast<std::uint32_t>(i), entries_);
    sortUnique(entries_);
  }

  bool nearer(const LinePoint& p, double limit) const {
    for (std::int64_t x = grid_.column(p.x - limit); x <= grid_.column(p.x + limit); ++x) {
      for (std::int64_t y = grid_.row(p.y - limit); y <= grid_.row(p.y + limit); ++y) {
        const std::uint64_t key = grid_.key(x, y);
        auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(key, std::uint32_t{0}));
        for (; it != entries_.end() && it->first == key; ++it) {
          if (pointSegmentDistance(p, line_[it->second], line_[it->second + 1]) < limit) return true;
        }
      }
    }
    return false;
  }

 private:
  static Grid makeGrid(const Polyline& line, double distance) {
    Box box;
    double length = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      box.add(line[i]);
      if (i > 0) length += norm(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    }
    return Grid(box.minX - distance, box.minY - distance, cellSize(box, length, line.size(), distance));
  }

  const Polyline& line_;
  Grid grid_;
  CellEntries entries_;
};

// Where the raw curves must be cut: (leg, fraction along it), per side.
using Cuts = std::vector<std::pair<std::uint32_t, double>>;

class CutFinder {
 public:
  CutFinder(const RawCurve& left, const RawCurve& right, bool closed) : closed_(closed) {
    curves_[0] = &left;
    curves_[1] = &right;
  }

  void crossings() {
    Box box;
    double length = 0;
    std::size_t legs = 0;
    for (const RawCurve* curve : curves_) {
      for (std::size_t i = 0; i < curve->points.size(); ++i) {
        box.add(curve->points[i]);
        if (i > 0) length += distanceBetween(curve->points[i - 1], curve->points[i]);
      }
      legs += curve->points.size() - 1;
    }
    const Grid grid(box.minX, box.minY, cellSize(box, length, legs, 0.0));
    CellEntries entries;
    const std::uint32_t leftLegs = static_cast<std::uint32_t>(curves_[0]->points.size() - 1);
    for (int side = 0; side < 2; ++side) {
      const RawCurve& curve = *curves_[side];
      for (std::uint32_t i = 0; i + 1 < curve.points.size(); ++i)
        grid.cover(curve.points[i], curve.points[i + 1], side == 0 ? i : leftLegs + i, entries);
    }
    sortUnique(entries);
    refuseCrowdedCells(entries, legs);
    for (std::size_t lo = 0; lo < entries.size();) {
      std::size_t hi = lo;
      while (hi < entries.size() && entries[hi].first == entries[lo].first) ++hi;
      for (std::size_t a = lo; a < hi; ++a)
        for (std::size_t b = a + 1; b < hi; ++b) test(entries[a].second, entries[b].second, leftLegs);
      lo = hi;
    }
  }

  // The circles of the offset distance around the line's two ends bound the
  // corridor there; an open line's offsets are cut where they cross them.
  void endCircles(const LinePoint& first, const LinePoint& last, double radius) {
    for (int side = 0; side < 2; ++side) {
      const RawCurve& curve = *curves_[side];
      for (std::uint32_t i = 0; i + 1 < curve.points.size(); ++i) {
        circle(side, i, curve.points[i], curve.points[i + 1], first, radius);
        circle(side, i, curve.points[i], curve.points[i + 1], last, radius);
      }
    }
  }

  Cuts& cuts(int side) { return cuts_[side]; }

 private:
  static double distanceBetween(const LinePoint& a, const LinePoint& b) { return norm(b.x - a.x, b.y - a.y); }

  // A line that runs over itself again and again (a circle flown twenty
  // times) piles its offsets into the same cells, and testing them pair by
  // pair would take hours and all memory: such a line is refused up front,
  // before the work, as any layout past its budget is.
  static void refuseCrowdedCells(const CellEntries& entries, std::size_t legs) {
    const double budget = 64.0 * static_cast<double>(legs) + 1e6;
    double pairs = 0;
    for (std::size_t lo = 0; lo < entries.size();) {
      std::size_t hi = lo;
      while (hi < entries.size() && entries[hi].first == entries[lo].first) ++hi;
      const double count = static_cast<double>(hi - lo);
      pairs += count * (count - 1) / 2;
      lo = hi;
    }
    if (pairs <= budget) return;
    throw std::invalid_argument(
        "Ribbon: the line runs over itself too often for its corridor to be laid out (its offsets would need " +
        std::to_string(static_cast<long long>(pairs)) + " crossing tests, more than " +
        std::to_string(static_cast<long long>(budget)) + "): plan its parts one by one");
  }

  // Neighbours along the curve, also across the zero-length leg of a mitre's
  // doubled point: they meet only at their shared end.
  bool adjacent(int side, std::uint32_t i, std::uint32_t j) const {
    const std::vector<LinePoint>& points = curves_[side]->points;
    const std::uint32_t last = static_cast<std::uint32_t>(points.size() - 2);
    if (i + 1 == j || j + 1 == i) return true;
    const std::uint32_t low = std::min(i, j);
    if (low + 2 == std::max(i, j) && points[low + 1].x == points[low + 2].x && points[low + 1].y == points[low + 2].y)
      return true;
    return closed_ && ((i == 0 && j == last) || (j == 0 && i == last));
  }

  void test(std::uint32_t a, std::uint32_t b, std::uint32_t leftLegs) {
    const int sideA = a < leftLegs ? 0 : 1, sideB = b < leftLegs ? 0 : 1;
    const std::uint32_t i = sideA == 0 ? a : a - leftLegs, j = sideB == 0 ? b : b - leftLegs;
    if (sideA == sideB && (i == j || adjacent(sideA, i, j))) return;
    const LinePoint& p = curves_[sideA]->points[i];
    const LinePoint& p2 = curves_[sideA]->points[i + 1];
    const LinePoint& q = curves_[sideB]->points[j];
    const LinePoint& q2 = curves_[sideB]->points[j + 1];
    const double rx = p2.x - p.x, ry = p2.y - p.y, sx = q2.x - q.x, sy = q2.y - q.y;
    const double denominator = rx * sy - ry * sx;
    if (std::fabs(denominator) <= 1e-14 * norm(rx, ry) * norm(sx, sy)) return;
    const double qx = q.x - p.x, qy = q.y - p.y;
    const double t = (qx * sy - qy * sx) / denominator;
    const double u = (qx * ry - qy * rx) / denominator;
    constexpr double kSlack = 1e-12;
    if (t < -kSlack || t > 1 + kSlack || u < -kSlack || u > 1 + kSlack) return;
    cuts_[sideA].emplace_back(i, std::clamp(t, 0.0, 1.0));
    cuts_[sideB].emplace_back(j, std::clamp(u, 0.0, 1.0));
  }

  void circle(int side, std::uint32_t leg, const LinePoint& a, const LinePoint& b, const LinePoint& centre,
              double radius) {
    const double dx = b.x - a.x, dy = b.y - a.y, fx = a.x - centre.x, fy = a.y - centre.y;
    const double qa = dx * dx + dy * dy;
    const double qb = 2 * (fx * dx + fy * dy);
    const double qc = fx * fx + fy * fy - radius * radius;
    const double discriminant = qb * qb - 4 * qa * qc;
    if (qa <= 0 || discriminant < 0) return;
    const double root = std::sqrt(discriminant);
    // A leg that only grazes the circle (the first and last legs start on
    // it at a tangent) does not cross into it: rounding would cut it anywhere.
    if (root / std::sqrt(qa) < 1e-3 * radius) return;
    for (const double t : {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)})
      if (t > 0 && t < 1) cuts_[side].emplace_back(leg, t);
  }

  const RawCurve* curves_[2];
  bool closed_;
  Cuts cuts_[2];
};

// A piece of raw offset between two cuts.
struct Piece {
  Polyline points;
  std::vector<double> floors;
};

std::vector<Piece> cutInPieces(const RawCurve& raw, Cuts& cuts, double tolerance) {
  std::sort(cuts.begin(), cuts.end());
  std::vector<Piece> pieces(1);
  pieces.back().points.push_back(raw.points[0]);
  std::size_t next = 0;
  const auto close = [&](const LinePoint& at) {
    if (pieces.back().points.size() > 1) pieces.emplace_back();
    pieces.back().points.assign(1, at);
    pieces.back().floors.clear();
  };
  bool cutAtStart = false;
  for (std::uint32_t leg = 0; leg + 1 < raw.points.size(); ++leg) {
    const LinePoint& a = raw.points[leg];
    const LinePoint& b = raw.points[leg + 1];
    if (cutAtStart) close(a);
    cutAtStart = false;
    double previous = -1.0;
    // A cut within the tolerance of a leg's end is a cut at that end.
    const double slack = std::max(1e-12, tolerance / std::max(norm(b.x - a.x, b.y - a.y), tolerance));
    for (; next < cuts.size() && cuts[next].first == leg; ++next) {
      double t = cuts[next].second;
      if (t <= slack) t = 0.0;
      if (t >= 1.0 - slack) t = 1.0;
      if (t - previous < 1e-12) continue;
      previous = t;
      if (t >= 1.0) {
        cutAtStart = true;  // at the leg's end: the next leg starts a piece
        continue;
      }
      if (t <= 0.0) {
        close(a);
        continue;
      }
      const LinePoint at = along(a, b, t);
      pieces.back().points.push_back(at);
      pieces.back().floors.push_back(raw.floors[leg]);
      close(at);
    }
    pieces.back().points.push_back(b);
    pieces.back().floors.push_back(raw.floors[leg]);
  }
  if (pieces.back().points.size() < 2) pieces.pop_back();
  return pieces;
}

bool keeps(const Piece& piece, const NearnessIndex& nearness, double distance, double tolerance) {
  const std::size_t legs = piece.floors.size();
  const std::size_t samples = std::min(legs, kSamplesPerPiece);
  for (std::size_t s = 0; s < samples; ++s) {
    const std::size_t leg = samples == legs ? s : s * legs / samples;
    const LinePoint middle = along(piece.points[leg], piece.points[leg + 1], 0.5);
    if (nearness.nearer(middle, distance * piece.floors[leg] - tolerance)) return false;
  }
  return true;
}

double lengthOf(const Polyline& line) {
  double length = 0;
  for (std::size_t i = 1; i < line.size(); ++i) length += norm(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
  return length;
}

bool samePlace(const LinePoint& a, const LinePoint& b, double tolerance) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// Where a curve returns to its first point before its end, or ends at a
// point it passed before: the index to split it at, or 0.
std::size_t loopJoint(const Polyline& curve, double tolerance) {
  for (std::size_t k = 2; k + 1 < curve.size(); ++k)
    if (samePlace(curve[k], curve.front(), tolerance)) return k;
  for (std::size_t k = 1; k + 2 < curve.size(); ++k)
    if (samePlace(curve[k], curve.back(), tolerance)) return k;
  return 0;
}

// The kept pieces, those that meet end to start joined again.
std::vector<Polyline> keptCurves(std::vector<Piece>& pieces, const NearnessIndex& nearness, double distance,
                                 double tolerance, bool closed) {
  std::vector<Polyline> curves;
  bool joinable = false;
  for (Piece& piece : pieces) {
    if (!keeps(piece, nearness, distance, tolerance)) continue;
    // A kept loop (round a hole the line encloses where it crosses itself)
    // is a pass of its own: joined to its neighbours it would make a figure 8.
    const bool loop = samePlace(piece.points.front(), piece.points.back(), tolerance) &&
                      lengthOf(piece.points) > 4 * tolerance;
    if (loop) piece.points.back() = piece.points.front();  // closed exactly, as a ring must be
    // A dropped loop starts and ends at one crossing: what is kept on either
    // side of it meets there.
    if (joinable && !loop && samePlace(curves.back().back(), piece.points.front(), tolerance)) {
      curves.back().insert(curves.back().end(), piece.points.begin() + 1, piece.points.end());
    } else {
      curves.push_back(std::move(piece.points));
    }
    joinable = !loop;
  }
  if (closed && curves.size() > 1 && samePlace(curves.back().back(), curves.front().front(), tolerance) &&
      !samePlace(curves.front().front(), curves.front().back(), tolerance) &&
      !samePlace(curves.back().front(), curves.back().back(), tolerance)) {
    curves.back().insert(curves.back().end(), curves.front().begin() + 1, curves.front().end());
    curves.front() = std::move(curves.back());
    curves.pop_back();
  }
  // A curve that comes back to its start before its end is a loop and a
  // tail (pieces joined again round a hole): two passes, or a figure 8.
  // The same for a tail and then a loop, back to a point of the tail.
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const std::size_t cut = loopJoint(curves[c], tolerance);
    if (cut == 0) continue;
    Polyline rest(curves[c].begin() + static_cast<std::ptrdiff_t>(cut), curves[c].end());
    curves[c].resize(cut + 1);
    curves.insert(curves.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(rest));
  }
  // Pieces joined again may close a loop too.
  for (Polyline& curve : curves)
    if (samePlace(curve.front(), curve.back(), tolerance) && lengthOf(curve) > 4 * tolerance)
      curve.back() = curve.front();
  const double shortest = 1e-3 * distance;
  curves.erase(std::remove_if(curves.begin(), curves.end(),
                              [&](const Polyline& curve) { return lengthOf(curve) < shortest; }),
               curves.end());
  return curves;
}

}  // namespace

OffsetSides offsetCurves(const Polyline& line, bool closed, double distance, double reach, double minLeg) {
  RawBuilder builder(line, closed, distance, reach, minLeg);
  RawCurve raws[2] = {builder.build(1.0), builder.build(-1.0)};
  CutFinder finder(raws[0], raws[1], closed);
  finder.crossings();
  if (!closed) finder.endCircles(line.front(), line.back(), distance);

  double magnitude = 0;
  for (const LinePoint& p : line) magnitude = std::max({magnitude, std::fabs(p.x), std::fabs(p.y)});
  const double tolerance = 1e-7 * distance + 64 * std::numeric_limits<double>::epsilon() * magnitude;
  const NearnessIndex nearness(line, distance);
  OffsetSides sides;
  std::vector<Polyline>* out[2] = {&sides.left, &sides.right};
  for (int side = 0; side < 2; ++side) {
    std::vector<Piece> pieces = cutInPieces(raws[side], finder.cuts(side), tolerance);
    *out[side] = keptCurves(pieces, nearness, distance, tolerance, closed);
  }
  return sides;
}

}  // namespace vorel::ribbon
