#include "turns/fixedwingturns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace vorel::app {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kLargestArcStep = 10.0 * kPi / 180.0;
constexpr double kSameDirection = 0.5 * kPi / 180.0;

double mod2pi(double angle) {
  const double wrapped = std::fmod(angle, kTwoPi);
  return wrapped < 0.0 ? wrapped + kTwoPi : wrapped;
}

struct Pose {
  double x;
  double y;
  double heading;  // radians counter-clockwise from +x
};

// One of the six shortest-path words of bounded curvature: three segments,
// each a left arc, a right arc or a straight leg, of lengths t, p, q radii.
struct Word {
  std::array<char, 3> kinds;
  double t, p, q;
  double length() const { return t + p + q; }
};

Pose advance(Pose pose, char kind, double length, double radius) {
  if (kind == 'S') {
    pose.x += length * radius * std::cos(pose.heading);
    pose.y += length * radius * std::sin(pose.heading);
  } else if (kind == 'L') {
    pose.x += radius * (std::sin(pose.heading + length) - std::sin(pose.heading));
    pose.y += radius * (-std::cos(pose.heading + length) + std::cos(pose.heading));
    pose.heading += length;
  } else {
    pose.x += radius * (-std::sin(pose.heading - length) + std::sin(pose.heading));
    pose.y += radius * (std::cos(pose.heading - length) - std::cos(pose.heading));
    pose.heading -= length;
  }
  return pose;
}

// The six words in the normalised form of Shkel and Lumelsky; a word that
// does not exist for these poses is left out. Each is checked by flying it.
std::optional<Word> shortestWord(const Pose& from, const Pose& to, double radius) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double d = std::hypot(dx, dy) / radius;
  const double theta = std::atan2(dy, dx);
  const double a = mod2pi(from.heading - theta);
  const double b = mod2pi(to.heading - theta);
  const double sa = std::sin(a), sb = std::sin(b), ca = std::cos(a), cb = std::cos(b);
  const double cab = std::cos(a - b);
  std::vector<Word> words;
  {  // LSL
    const double p2 = 2.0 + d * d - 2.0 * cab + 2.0 * d * (sa - sb);
    if (p2 >= 0.0) {
      const double tmp = std::atan2(cb - ca, d + sa - sb);
      words.push_back(Word{{'L', 'S', 'L'}, mod2pi(-a + tmp), std::sqrt(p2), mod2pi(b - tmp)});
    }
  }
  {  // RSR
    const double p2 = 2.0 + d * d - 2.0 * cab + 2.0 * d * (sb - sa);
    if (p2 >= 0.0) {
      const double tmp = std::atan2(ca - cb, d - sa + sb);
      words.push_back(Word{{'R', 'S', 'R'}, mod2pi(a - tmp), std::sqrt(p2), mod2pi(-b + tmp)});
    }
  }
  {  // LSR
    const double p2 = -2.0 + d * d + 2.0 * cab + 2.0 * d * (sa + sb);
    if (p2 >= 0.0) {
      const double p = std::sqrt(p2);
      const double tmp = std::atan2(-ca - cb, d + sa + sb) - std::atan2(-2.0, p);
      words.push_back(Word{{'L', 'S', 'R'}, mod2pi(-a + tmp), p, mod2pi(-b + tmp)});
    }
  }
  {  // RSL
    const double p2 = d * d - 2.0 + 2.0 * cab - 2.0 * d * (sa + sb);
    if (p2 >= 0.0) {
      const double p = std::sqrt(p2);
      const double tmp = std::atan2(ca + cb, d - sa - sb) - std::atan2(2.0, p);
      words.push_back(Word{{'R', 'S', 'L'}, mod2pi(a - tmp), p, mod2pi(b - tmp)});
    }
  }
  {  // RLR
    const double tmp = (6.0 - d * d + 2.0 * cab + 2.0 * d * (sa - sb)) / 8.0;
    if (std::fabs(tmp) <= 1.0) {
      const double p = mod2pi(kTwoPi - std::acos(tmp));
      const double t = mod2pi(a - std::atan2(ca - cb, d - sa + sb) + p / 2.0);
      words.push_back(Word{{'R', 'L', 'R'}, t, p, mod2pi(a - b - t + p)});
    }
  }
  {  // LRL
    const double tmp = (6.0 - d * d + 2.0 * cab + 2.0 * d * (sb - sa)) / 8.0;
    if (std::fabs(tmp) <= 1.0) {
      const double p = mod2pi(kTwoPi - std::acos(tmp));
      const double t = mod2pi(-a - std::atan2(ca - cb, d + sa - sb) + p / 2.0);
      words.push_back(Word{{'L', 'R', 'L'}, t, p, mod2pi(b - a - t + p)});
    }
  }
  std::optional<Word> best;
  for (const Word& word : words) {
    Pose pose = from;
    pose = advance(pose, word.kinds[0], word.t, radius);
    pose = advance(pose, word.kinds[1], word.p, radius);
    pose = advance(pose, word.kinds[2], word.q, radius);
    const double miss = std::hypot(pose.x - to.x, pose.y - to.y);
    const double turn = std::fabs(std::remainder(pose.heading - to.heading, kTwoPi));
    if (miss > 1e-6 * std::max(1.0, d * radius) || turn > 1e-6) continue;
    if (!best || word.length() < best->length()) best = word;
  }
  return best;
}

// The points flown along the word between its two poses, both left out.
std::vector<Pose> turnPoints(const Pose& from, const Word& word, double radius) {
  std::vector<Pose> points;
  Pose pose = from;
  const std::array<double, 3> lengths{word.t, word.p, word.q};
  for (int segment = 0; segment < 3; ++segment) {
    const char kind = word.kinds[segment];
    const double length = lengths[segment];
    if (length <= 1e-12) continue;
    if (kind == 'S') {
      pose = advance(pose, kind, length, radius);
      points.push_back(pose);
      continue;
    }
    const int steps = std::max(1, static_cast<int>(std::ceil(length / kLargestArcStep)));
    for (int k = 0; k < steps; ++k) {
      pose = advance(pose, kind, length / steps, radius);
      points.push_back(pose);
    }
  }
  if (!points.empty()) points.pop_back();  // the end pose is the next run's first point
  return points;
}

// A run with its run-in and run-out: flown from its first point to its last.
struct Unit {
  std::vector<RoutePoint> points;
  double direction() const {  // its line, radians in [0, pi)
    const RoutePoint& a = points.front();
    const RoutePoint& b = points.back();
    return std::fmod(std::atan2(b.y - a.y, b.x - a.x) + kTwoPi, kPi);
  }
  Pose start() const {
    return Pose{points[0].x, points[0].y, std::atan2(points[1].y - points[0].y, points[1].x - points[0].x)};
  }
  Pose end() const {
    const std::size_t n = points.size();
    return Pose{points[n - 1].x, points[n - 1].y,
                std::atan2(points[n - 1].y - points[n - 2].y, points[n - 1].x - points[n - 2].x)};
  }
};

// The unit flown the other way: each leg keeps whether it senses.
Unit reversed(const Unit& unit) {
  Unit back;
  const std::size_t n = unit.points.size();
  back.points.assign(unit.points.rbegin(), unit.points.rend());
  for (std::size_t m = 0; m < n; ++m) back.points[m].actionType = m + 1 < n ? unit.points[n - 2 - m].actionType : 0;
  return back;
}

bool onLine(const RoutePoint& a, const RoutePoint& b, const RoutePoint& p, bool before) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  if (!(length > 0.0)) return false;
  const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
  const RoutePoint& end = before ? a : b;
  const double along = (p.x - end.x) * ux + (p.y - end.y) * uy;
  const double off = std::fabs((p.x - end.x) * uy - (p.y - end.y) * ux);
  return off < 0.01 && (before ? along < 0.0 : along > 0.0);
}

std::vector<Unit> unitsOf(const std::vector<RoutePoint>& route) {
  std::vector<Unit> units;
  std::size_t taken = 0;  // the first point a unit may still take
  for (std::size_t i = 0; i < route.size();) {
    if (route[i].actionType != 1) {
      ++i;
      continue;
    }
    std::size_t first = i;
    while (i < route.size() && route[i].actionType == 1) ++i;
    std::size_t last = std::min(i, route.size() - 1);
    if (last == first) break;
    if (first > taken && onLine(route[first], route[last], route[first - 1], true)) --first;
    if (last + 1 < route.size() && route[last + 1].actionType != 1 &&
        onLine(route[first], route[last], route[last + 1], false))
      ++last;
    units.push_back(Unit{std::vector<RoutePoint>(route.begin() + static_cast<std::ptrdiff_t>(first),
                                                 route.begin() + static_cast<std::ptrdiff_t>(last) + 1)});
    taken = last + 1;
    i = last + 1;
  }
  return units;
}

double turnLength(const Pose& from, const Pose& to, double radius) {
  const std::optional<Word> word = shortestWord(from, to, radius);
  return word ? word->length() * radius : std::numeric_limits<double>::infinity();
}

// The units in `order` from `pose` (none: the first as planned), each flown
// the way that turns into it shortest; the turns' metres.
double flyInOrder(const std::vector<Unit>& units, const std::vector<std::size_t>& order,
                  std::optional<Pose> pose, double radius, std::vector<Unit>* flown) {
  double metres = 0.0;
  for (const std::size_t k : order) {
    Unit unit = units[k];
    if (pose) {
      const Unit other = reversed(unit);
      const double ahead = turnLength(*pose, unit.start(), radius);
      const double back = turnLength(*pose, other.start(), radius);
      if (back < ahead) unit = other;
      metres += std::min(ahead, back);
    }
    pose = unit.end();
    if (flown != nullptr) flown->push_back(std::move(unit));
  }
  return metres;
}

// Orders of a family of parallel runs: the planner's, and for k from 2 up
// to a jump wider than two radii every k-th run across, back and forth
// through the k classes, from either side.
std::vector<std::vector<std::size_t>> ordersOf(const std::vector<Unit>& units, std::size_t first, std::size_t end,
                                               double radius) {
  std::vector<std::vector<std::size_t>> orders;
  std::vector<std::size_t> naive;
  for (std::size_t k = first; k < end; ++k) naive.push_back(k);
  orders.push_back(naive);
  const std::size_t n = end - first;
  if (n < 3) return orders;
  const double direction = units[first].direction();
  const double vx = -std::sin(direction), vy = std::cos(direction);
  std::vector<std::pair<double, std::size_t>> across;
  for (std::size_t k = first; k < end; ++k) {
    const RoutePoint& p = units[k].points.front();
    across.emplace_back(p.x * vx + p.y * vy, k);
  }
  std::sort(across.begin(), across.end());
  std::vector<double> gaps;
  for (std::size_t k = 1; k < n; ++k) gaps.push_back(across[k].first - across[k - 1].first);
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  const double spacing = gaps[gaps.size() / 2];
  if (!(spacing > 0.0)) return orders;
  const std::size_t widest = std::min<std::size_t>(n - 1, static_cast<std::size_t>(std::ceil(2.0 * radius / spacing)) + 1);
  for (std::size_t jump = 2; jump <= std::min<std::size_t>(widest, 16); ++jump)
    for (const bool mirrored : {false, true}) {
      std::vector<std::size_t> order;
      for (std::size_t r = 0; r < jump; ++r) {
        std::vector<std::size_t> kind;
        for (std::size_t rank = r; rank < n; rank += jump) kind.push_back(across[mirrored ? n - 1 - rank : rank].second);
        if (r % 2 == 1) std::reverse(kind.begin(), kind.end());
        order.insert(order.end(), kind.begin(), kind.end());
      }
      orders.push_back(order);
    }
  return orders;
}

double horizontalLength(const std::vector<RoutePoint>& route) {
  double length = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i)
    length += std::hypot(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
  return length;
}

// The route of the units as flown, turns between them.
std::vector<RoutePoint> joined(const std::vector<Unit>& flown, double radius) {
  std::vector<RoutePoint> route;
  for (std::size_t k = 0; k < flown.size(); ++k) {
    if (k > 0) {
      const RoutePoint& from = flown[k - 1].points.back();
      const RoutePoint& to = flown[k].points.front();
      const Pose start = flown[k - 1].end();
      const std::optional<Word> word = shortestWord(start, flown[k].start(), radius);
      if (word) {
        const std::vector<Pose> turn = turnPoints(start, *word, radius);
        const double total = word->length() * radius;
        double along = 0.0;
        Pose previous = start;
        for (const Pose& pose : turn) {
          along += std::hypot(pose.x - previous.x, pose.y - previous.y);
          previous = pose;
          RoutePoint point = from;
          point.x = pose.x;
          point.y = pose.y;
          point.z = from.z + (to.z - from.z) * (total > 0.0 ? std::min(1.0, along / total) : 0.0);
          point.actionType = 0;
          point.ground = std::numeric_limits<double>::quiet_NaN();
          route.push_back(point);
        }
      }
    }
    route.insert(route.end(), flown[k].points.begin(), flown[k].points.end());
  }
  for (std::size_t i = 0; i < route.size(); ++i) route[i].index = static_cast<int>(i);
  return route;
}

}  // namespace

std::vector<RoutePoint> withFixedWingTurns(const std::vector<RoutePoint>& route, double radius, TurnReport* report) {
  if (!(radius > 0.0) || !std::isfinite(radius))
    throw std::invalid_argument("a turn radius is a positive finite number of metres");
  const std::vector<Unit> units = unitsOf(route);
  if (units.empty()) return route;
  std::vector<Unit> flown;
  std::vector<Unit> naive;
  std::optional<Pose> pose;
  std::optional<Pose> naivePose;
  std::size_t reordered = 0;
  for (std::size_t first = 0; first < units.size();) {
    std::size_t end = first + 1;
    while (end < units.size() &&
           std::fabs(std::remainder(units[end].direction() - units[first].direction(), kPi)) < kSameDirection)
      ++end;
    const std::vector<std::vector<std::size_t>> orders = ordersOf(units, first, end, radius);
    std::size_t best = 0;
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < orders.size(); ++k) {
      const double metres = flyInOrder(units, orders[k], pose, radius, nullptr);
      if (metres < least - 1e-6) {
        least = metres;
        best = k;
      }
    }
    if (best != 0) ++reordered;
    flyInOrder(units, orders[best], pose, radius, &flown);
    pose = flown.back().end();
    flyInOrder(units, orders[0], naivePose, radius, &naive);
    naivePose = naive.back().end();
    first = end;
  }
  std::vector<RoutePoint> result = joined(flown, radius);
  if (report != nullptr) {
    report->routeLength = horizontalLength(result);
    report->naiveLength = horizontalLength(joined(naive, radius));
    report->reordered = reordered;
  }
  return result;
}

}  // namespace vorel::app
