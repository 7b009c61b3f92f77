#include "flights/flightsplit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "runphotos.h"

namespace vorel::app {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

FlightCost operator+(FlightCost a, const FlightCost& b) {
  a.time += b.time;
  a.distance += b.distance;
  a.waypoints += b.waypoints;
  return a;
}

FlightCost operator-(FlightCost a, const FlightCost& b) {
  a.time -= b.time;
  a.distance -= b.distance;
  a.waypoints -= b.waypoints;
  return a;
}

FramePosition positionOf(const RoutePoint& point) { return FramePosition{point.x, point.y, point.z}; }

std::string kilometres(double metres) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f km", metres / 1000.0);
  return text;
}

std::string percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g %%", value);
  return text;
}

}  // namespace

// The reserve comes off the limit: 1800 s with 20 % leaves 1440 s. Without a limit the result is
// infinite, so a finite cost fits.
double FlightBudget::usableTime() const {
  return maxTime ? *maxTime * (1.0 - reservePercent / 100.0) : kInfinity;
}

double FlightBudget::usableDistance() const {
  return maxDistance ? *maxDistance * (1.0 - reservePercent / 100.0) : kInfinity;
}

std::vector<PathVertex> straightTransit(PathVertex from, PathVertex to) { return {from, to}; }

FlightCost legCost(const FramePosition& from, const FramePosition& to, const FlightBudget& budget,
                   const std::function<std::string()>& name) {
  const double across = std::hypot(to.x - from.x, to.y - from.y);
  const double rise = to.z - from.z;
  const double vertical = rise >= 0.0 ? rise / budget.climbRate : -rise / budget.descentRate;
  double speed = budget.speed;
  if (across > 0.0 && budget.groundSpeed)
    speed = budget.groundSpeed(from, to, name ? name : [] { return std::string("a leg of the route"); });
  return FlightCost{std::max(across / speed, vertical), std::hypot(across, rise)};
}

// Action types 0 1 1 0 0 1 give the runs 1 to 3 and 5 to 5.
std::vector<RunSpan> sensingRuns(const std::vector<RoutePoint>& points) {
  std::vector<RunSpan> runs;
  std::size_t i = 0;
  while (i < points.size()) {
    if (points[i].actionType != 1) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < points.size() && points[i].actionType == 1) ++i;
    // The run includes the point that closes it; a route ending while
    // sensing closes at its last point.
    const std::size_t last = i < points.size() ? i : points.size() - 1;
    runs.push_back(RunSpan{first, last});
    i = last + 1;
  }
  // A route that senses nowhere becomes one run, so it is flown whole; only an empty route gives
  // no runs.
  if (runs.empty() && !points.empty()) runs.push_back(RunSpan{0, points.size() - 1});
  return runs;
}

FlightSplitter::FlightSplitter(std::vector<RoutePoint> route, FramePosition home, FlightBudget budget,
                               TransitRouter router, std::function<double(const RoutePoint& last)> returnAltitude,
                               ClearTriangle clear)
    : route_(std::move(route)), home_(home), budget_(budget), router_(std::move(router)),
      returnAltitude_(std::move(returnAltitude)), clear_(std::move(clear)) {
  if (route_.empty()) throw std::invalid_argument("a flight split needs a route");
  if (!(budget_.speed > 0.0) || !(budget_.climbRate > 0.0) || !(budget_.descentRate > 0.0))
    throw std::invalid_argument("a flight split needs a speed, climb rate and descent rate greater than 0");
  if (!(budget_.reservePercent >= 0.0 && budget_.reservePercent < 100.0))
    throw std::invalid_argument("a flight reserve is a percentage from 0 to below 100");
  if (!(budget_.holdPerPhoto >= 0.0) || !(budget_.triggerDistance >= 0.0) || !(budget_.acceleration >= 0.0))
    throw std::invalid_argument("a flight split needs a hold time, a trigger distance and an acceleration of 0 or more");
  runs_ = sensingRuns(route_);
  outWays_.resize(route_.size());
  backWays_.resize(route_.size());
  const bool sensing = route_[runs_.front().first].actionType == 1;  // else a route without runs
  const double trigger = sensing ? budget_.triggerDistance : 0.0;
  hover_ = budget_.holdPerPhoto > 0.0 && trigger > 0.0;
  // Photos are placed over the ground from each run's first point, as the
  // writers place them: one there, one every trigger distance.
  const auto groundBetween = [this](const RoutePoint& a, const RoutePoint& b) {
    return budget_.groundDistance ? budget_.groundDistance(positionOf(a), positionOf(b))
                                  : std::hypot(b.x - a.x, b.y - a.y);
  };
  legGround_.assign(route_.size(), 0.0);
  legSpeed_.assign(route_.size(), budget_.speed);
  legRun_.assign(route_.size(), -1);
  for (std::size_t i = 0; i + 1 < route_.size(); ++i) {
    legGround_[i] = groundBetween(route_[i], route_[i + 1]);
    const FramePosition a = positionOf(route_[i]);
    const FramePosition b = positionOf(route_[i + 1]);
    if (budget_.groundSpeed && (a.x != b.x || a.y != b.y))
      legSpeed_[i] = budget_.groundSpeed(a, b, [this, i] {
        return "the leg from route point " + std::to_string(route_[i].index) + " to route point " +
               std::to_string(route_[i + 1].index);
      });
  }
  ground_.assign(route_.size(), 0.0);
  double photos = 0.0;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const RunSpan& run = runs_[r];
    for (std::size_t i = run.first; i < run.last; ++i) {
      ground_[i + 1] = ground_[i] + legGround_[i];
      legRun_[i] = static_cast<long long>(r);
    }
    runLength_.push_back(ground_[run.last]);
    runPhotosBefore_.push_back(photos);
    if (trigger > 0.0) photos += photosUpTo(r, runLength_.back(), true);
  }
  runPhotosBefore_.push_back(photos);
  // The aircraft is at rest at a point it holds at or stops at.
  rest_.assign(route_.size(), budget_.stopsAtEveryPoint);
  if (hover_)
    for (std::size_t r = 0; r < runs_.size(); ++r)
      for (std::size_t i = runs_[r].first; i <= runs_[r].last; ++i)
        if (photosUpTo(r, ground_[i], true) > photosUpTo(r, ground_[i], false)) rest_[i] = true;
  along_.resize(route_.size());
  for (std::size_t i = 0; i + 1 < route_.size(); ++i)
    along_[i + 1] = along_[i] + stretch(i, 0.0, legGround_[i], rest_[i], rest_[i + 1]);
  // Cut places a flight's reach holds at most kCutsPerFlight of, so that the
  // search over them stays bounded whatever the trigger distance.
  double reach = std::min(budget_.usableTime() * budget_.speed, budget_.usableDistance());
  if (hover_ && budget_.maxWaypoints) reach = std::min(reach, *budget_.maxWaypoints * trigger);
  reach_ = reach;
  if (trigger > 0.0)
    step_ = trigger * std::max(1.0, std::ceil(reach / (kCutsPerFlight * trigger)));
  else
    step_ = std::max(10.0, reach / kCutsPerFlight);
  addPlaces();
}

double FlightSplitter::photosUpTo(std::size_t run, double along, bool inclusive) const {
  const double trigger = budget_.triggerDistance;
  if (!(trigger > 0.0) || route_[runs_[run].first].actionType != 1 || along < 0.0) return 0.0;
  // A photo within a micrometre of a place is taken there.
  const double count = std::floor((along + 1e-6) / trigger);
  // The run's end takes one of its own when the last falls short of it.
  const bool end = run < runLength_.size() && along >= runLength_[run] - 1e-6;
  if (inclusive) return end ? runPhotos(runLength_[run], trigger) : 1.0 + count;
  return std::abs(along - count * trigger) <= 1e-6 ? count : 1.0 + count;
}

double FlightSplitter::flyingTime(double across, double speed, int rests) const {
  double time = across / speed;
  const double a = budget_.acceleration;
  if (!(across > 0.0) || rests == 0 || !(a > 0.0)) return time;
  // Each stop costs speed / (2 a) over flying through; a leg too short to
  // reach the speed is flown accelerating (and braking) all along.
  if (across >= rests * speed * speed / (2.0 * a)) return time + rests * speed / (2.0 * a);
  return rests == 2 ? 2.0 * std::sqrt(across / a) : std::sqrt(2.0 * across / a);
}

FlightCost FlightSplitter::stretch(std::size_t leg, double from, double to, bool restAtFrom, bool restAtTo) const {
  const RoutePoint& a = route_[leg];
  const RoutePoint& b = route_[leg + 1];
  const double length = legGround_[leg];
  const double speed = legSpeed_[leg];
  // A piece of the leg: its share of the climb or descent, flown no faster
  // than the rates allow.
  const auto piece = [&](double across, int rests) {
    const double rise = length > 0.0 ? (b.z - a.z) * across / length : b.z - a.z;
    const double vertical = rise >= 0.0 ? rise / budget_.climbRate : -rise / budget_.descentRate;
    return FlightCost{std::max(flyingTime(across, speed, rests), vertical), std::hypot(across, rise), 0.0};
  };
  const int atFrom = restAtFrom ? 1 : 0;
  const int atTo = restAtTo ? 1 : 0;
  const double trigger = budget_.triggerDistance;
  if (!hover_ || legRun_[leg] < 0 || !(to - from > 1e-6)) return piece(to - from, atFrom + atTo);
  // The photos strictly between, each a stop: a first piece, pieces of a
  // trigger distance, a last piece.
  const double start = ground_[leg] + from;
  const double end = ground_[leg] + to;
  const double firstPhoto = std::floor((start + 1e-6) / trigger) + 1.0;
  const double lastPhoto = std::ceil((end - 1e-6) / trigger) - 1.0;
  if (lastPhoto < firstPhoto) return piece(to - from, atFrom + atTo);
  const auto scaled = [](FlightCost cost, double times) {
    return FlightCost{cost.time * times, cost.distance * times, 0.0};
  };
  return piece(firstPhoto * trigger - start, atFrom + 1) + scaled(piece(trigger, 2), lastPhoto - firstPhoto) +
         piece(end - lastPhoto * trigger, 1 + atTo);
}

FlightCost FlightSplitter::way(const std::vector<PathVertex>& path, bool restAtStart, bool restAtEnd,
                               const std::function<std::string()>& name, double rise) const {
  FlightCost cost;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const FramePosition from{path[i].x, path[i].y, 0.0};
    const FramePosition to{path[i + 1].x, path[i + 1].y, 0.0};
    const double across = std::hypot(to.x - from.x, to.y - from.y);
    double speed = budget_.speed;
    if (across > 0.0 && budget_.groundSpeed) speed = budget_.groundSpeed(from, to, name);
    const int rests = ((i == 0 ? restAtStart : budget_.stopsAtEveryPoint) ? 1 : 0) +
                      ((i + 2 == path.size() ? restAtEnd : budget_.stopsAtEveryPoint) ? 1 : 0);
    const double up = i == 0 ? rise : 0.0;
    const double vertical = up >= 0.0 ? up / budget_.climbRate : -up / budget_.descentRate;
    cost = cost + FlightCost{std::max(flyingTime(across, speed, rests), vertical), std::hypot(across, up), 0.0};
  }
  if (path.size() < 2 && rise != 0.0)
    cost = cost + FlightCost{rise >= 0.0 ? rise / budget_.climbRate : -rise / budget_.descentRate, std::abs(rise), 0.0};
  // Each corner is a waypoint of the mission.
  if (path.size() > 2) cost.waypoints += static_cast<double>(path.size() - 2);
  return cost;
}

void FlightSplitter::addPlaces() {
  const std::size_t n = runs_.size();
  Place begin;
  begin.startPoint = head(0);
  begin.alongStart = along_[begin.startPoint];
  places_.push_back(begin);
  const bool unbounded = !std::isfinite(step_);
  for (std::size_t r = 0; r < n; ++r) {
    const RunSpan& run = runs_[r];
    const double length = runLength_[r];
    const auto addCut = [&](std::size_t leg, double fraction, double along) {
      Place place;
      RunCut cut;
      cut.run = r;
      cut.leg = leg;
      cut.fraction = fraction;
      cut.along = along;
      const RoutePoint& a = route_[leg];
      cut.point = a;
      if (fraction > 0.0) {
        const RoutePoint& b = route_[leg + 1];
        cut.point.index = -2;
        cut.point.x = a.x + fraction * (b.x - a.x);
        cut.point.y = a.y + fraction * (b.y - a.y);
        cut.point.z = a.z + fraction * (b.z - a.z);
        cut.point.ground = a.ground + fraction * (b.ground - a.ground);
      }
      cut.point.actionType = a.actionType;
      cut.point.flight = 0;
      const double photo = photosUpTo(r, along, true);
      if (budget_.triggerDistance > 0.0 && photo > 0.0 && photo > photosUpTo(r, along, false))
        cut.photo = static_cast<long long>(photo);
      place.endPoint = leg;
      place.startPoint = fraction > 0.0 ? leg + 1 : leg;
      if (fraction > 0.0) {
        // The cut is a waypoint: a stop where the aircraft stops at every
        // point, a photo's hold with hover and capture.
        const bool rest = budget_.stopsAtEveryPoint || (hover_ && cut.photo);
        const double into = along - ground_[leg];
        place.alongEnd = along_[leg] + stretch(leg, 0.0, into, rest_[leg], rest);
        place.alongStart = along_[leg + 1] - stretch(leg, into, legGround_[leg], rest, rest_[leg + 1]);
        place.restsAtCut = rest;
      } else {
        place.alongEnd = place.alongStart = along_[leg];
      }
      place.pointsEnd = static_cast<double>(leg + 1) + (fraction > 0.0 ? 1.0 : 0.0);
      place.pointsStart = static_cast<double>(leg);
      place.photosEnd = runPhotosBefore_[r] + photosUpTo(r, along, true);
      place.photosStart = runPhotosBefore_[r] + photosUpTo(r, along, false);
      place.run = r;
      place.cut = cut;
      places_.push_back(place);
    };
    if (unbounded) {
      // No reach to measure a resolution by: cut at the run's own points.
      for (std::size_t i = run.first + 1; i < run.last; ++i) addCut(i, 0.0, ground_[i]);
    } else {
      std::size_t leg = run.first;
      for (double k = 1.0;; k += 1.0) {
        const double along = k * step_;
        if (!(along < length - 1e-3)) break;
        while (leg + 1 < run.last && ground_[leg + 1] <= along) ++leg;
        const double legLength = ground_[leg + 1] - ground_[leg];
        const double into = along - ground_[leg];
        if (into < 1e-3 || !(legLength > 0.0)) {
          addCut(leg, 0.0, along);
          continue;
        }
        if (legLength - into < 1e-3) {
          addCut(leg + 1, 0.0, along);
          continue;
        }
        // The fraction of the frame's leg that is `into` metres over the
        // ground from its start (a geodesic's share is not the frame's).
        double fraction = into / legLength;
        if (budget_.groundDistance) {
          const RoutePoint& a = route_[leg];
          const RoutePoint& b = route_[leg + 1];
          for (int iteration = 0; iteration < 4; ++iteration) {
            const FramePosition at{a.x + fraction * (b.x - a.x), a.y + fraction * (b.y - a.y), 0.0};
            const double off = budget_.groundDistance(positionOf(a), at) - into;
            fraction -= off / legLength;
            if (std::abs(off) < 1e-8) break;
          }
        }
        addCut(leg, fraction, along);
      }
    }
    Place after;
    after.run = r;
    after.endPoint = tail(r);
    after.alongEnd = along_[after.endPoint];
    after.pointsEnd = static_cast<double>(after.endPoint + 1);
    after.photosEnd = runPhotosBefore_[r + 1];
    if (r + 1 < n) {
      after.startPoint = head(r + 1);
      after.alongStart = along_[after.startPoint];
      after.pointsStart = static_cast<double>(after.startPoint);
      after.photosStart = runPhotosBefore_[r + 1];
      betweenPlace_.push_back(places_.size());
    }
    places_.push_back(after);
  }
  shareWays();
  for (Place& place : places_) placeWays(place);
  // Heights for the return at the flight's highest point: a sparse table
  // over the route's points answers any stretch's highest in O(1).
  if (budget_.returnsAtHighest) {
    highest_.push_back({});
    for (const RoutePoint& point : route_) highest_[0].push_back(point.z);
    for (std::size_t width = 1; 2 * width <= route_.size(); width *= 2) {
      const std::vector<double>& below = highest_.back();
      std::vector<double> level(route_.size() - 2 * width + 1);
      for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::max(below[i], below[i + width]);
      highest_.push_back(std::move(level));
    }
  }
}

const std::vector<PathVertex>& FlightSplitter::routed(std::size_t point, bool out) const {
  std::vector<PathVertex>& way = out ? outWays_[point] : backWays_[point];
  const PathVertex home{home_.x, home_.y};
  const PathVertex at{route_[point].x, route_[point].y};
  if (way.empty()) way = out ? router_(home, at) : router_(at, home);
  return way;
}

namespace {

bool sameCorners(const std::vector<PathVertex>& a, const std::vector<PathVertex>& b, bool out) {
  if (a.size() != b.size() || a.size() < 2) return false;
  // Out: every vertex but the last; back: every vertex but the first.
  const std::size_t from = out ? 0 : 1;
  const std::size_t to = out ? a.size() - 1 : a.size();
  for (std::size_t i = from; i < to; ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

}  // namespace

void FlightSplitter::shareWays() {
  const PathVertex home{home_.x, home_.y};
  for (Place& place : places_) {
    if (place.cut && place.cut->fraction > 0.0) continue;
    place.outWay = routed(place.startPoint, true);
    place.backWay = routed(place.endPoint, false);
  }
  // The cuts on one leg, its ends either side: where the ways to two of
  // them turn at the same corners and nothing lies in the triangle between
  // the last corner and them, every cut between turns there too; else the
  // router is asked halfway between, and each half is looked at again. Two
  // places asked less than a hundredth of a flight's reach apart lend their
  // ways to the cuts between: on to the nearer end's way along the run
  // (clear of the zones, as the run is), no more than that gap longer than
  // the shortest way. So the router is asked at most about 200 times a
  // flight's reach of route, fewer where the ways keep their corners.
  const double lend = std::isfinite(reach_) ? reach_ / 100.0 : 0.0;
  const auto length = [](const std::vector<PathVertex>& way) {
    double metres = 0.0;
    for (std::size_t i = 0; i + 1 < way.size(); ++i) metres += std::hypot(way[i + 1].x - way[i].x, way[i + 1].y - way[i].y);
    return metres;
  };
  std::size_t first = 0;
  while (first < places_.size()) {
    if (!(places_[first].cut && places_[first].cut->fraction > 0.0)) {
      ++first;
      continue;
    }
    const std::size_t leg = places_[first].cut->leg;
    std::size_t end = first;
    while (end < places_.size() && places_[end].cut && places_[end].cut->fraction > 0.0 &&
           places_[end].cut->leg == leg)
      ++end;
    std::vector<PathVertex> at{{route_[leg].x, route_[leg].y}};
    for (std::size_t k = first; k < end; ++k) at.push_back({places_[k].cut->point.x, places_[k].cut->point.y});
    at.push_back({route_[leg + 1].x, route_[leg + 1].y});
    for (const bool out : {true, false}) {
      std::vector<std::vector<PathVertex>> ways(at.size());
      ways.front() = routed(leg, out);
      ways.back() = routed(leg + 1, out);
      const auto ask = [&](std::size_t k) { ways[k] = out ? router_(home, at[k]) : router_(at[k], home); };
      const std::function<void(std::size_t, std::size_t)> fill = [&](std::size_t i, std::size_t j) {
        if (j - i < 2) return;
        const std::vector<PathVertex>& a = ways[i];
        const std::vector<PathVertex>& b = ways[j];
        if (sameCorners(a, b, out) && (!clear_ || clear_(out ? a[a.size() - 2] : a[1], at[i], at[j]))) {
          for (std::size_t k = i + 1; k < j; ++k) {
            ways[k] = a;
            (out ? ways[k].back() : ways[k].front()) = at[k];
          }
          return;
        }
        if (std::hypot(at[j].x - at[i].x, at[j].y - at[i].y) <= lend) {
          const double viaI = length(a), viaJ = length(b);
          for (std::size_t k = i + 1; k < j; ++k) {
            const bool fromI = viaI + std::hypot(at[k].x - at[i].x, at[k].y - at[i].y) <=
                               viaJ + std::hypot(at[k].x - at[j].x, at[k].y - at[j].y);
            ways[k] = fromI ? a : b;
            if (out) ways[k].push_back(at[k]);
            else ways[k].insert(ways[k].begin(), at[k]);
          }
          return;
        }
        const std::size_t middle = (i + j) / 2;
        ask(middle);
        fill(i, middle);
        fill(middle, j);
      };
      fill(0, at.size() - 1);
      for (std::size_t k = first; k < end; ++k) (out ? places_[k].outWay : places_[k].backWay) = ways[k - first + 1];
    }
    first = end;
  }
}

void FlightSplitter::placeWays(Place& place) const {
  const bool inside = place.cut && place.cut->fraction > 0.0;
  {
    // The take-off climb and the way out to the first point, from rest
    // after the climb, as the format's aircraft flies them.
    const RoutePoint& first = inside ? place.cut->point : route_[place.startPoint];
    const bool restAtFirst = inside ? place.restsAtCut : rest_[place.startPoint];
    place.startZ = first.z;
    const std::vector<PathVertex>& path = place.outWay;
    const auto outName = [&first] {
      return first.index >= 0 ? "the way from home to route point " + std::to_string(first.index)
                              : std::string("the way from home to a cut inside a run");
    };
    double across = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) across += std::hypot(path[i + 1].x - path[i].x, path[i + 1].y - path[i].y);
    const std::optional<double> climb = budget_.takeoffHeight;
    if (budget_.diagonalApproach) {
      const double top = climb && budget_.takeoffExact ? home_.z + *climb
                                                       : std::max(first.z, home_.z + climb.value_or(first.z - home_.z));
      place.out = legCost(home_, FramePosition{home_.x, home_.y, top}, budget_) +
                  way(path, true, restAtFirst, outName, first.z - top);
    } else {
      // Level at the top across, and down (or on up) to the first point;
      // where the aircraft stops at every point the level way ends over
      // the first point, not at rest, when it still has to go down to it.
      const double top = climb ? std::max(first.z, home_.z + *climb) : first.z;
      const bool restAtEnd = restAtFirst && !(budget_.stopsAtEveryPoint && top != first.z);
      place.out = legCost(home_, FramePosition{home_.x, home_.y, top}, budget_) + way(path, true, restAtEnd, outName) +
                  legCost(FramePosition{first.x, first.y, top}, positionOf(first), budget_, outName);
    }
    // With home under the first point the aircraft leaves it from rest.
    if (!(across > 0.0) && !restAtFirst && budget_.acceleration > 0.0)
      place.out.time += budget_.speed / (2.0 * budget_.acceleration);
  }
  const RoutePoint& last = inside ? place.cut->point : route_[place.endPoint];
  const bool restAtLast = inside ? place.restsAtCut : rest_[place.endPoint];
  place.endZ = last.z;
  place.clearingTop = last.z;
  if (returnAltitude_) {
    const double clearing = returnAltitude_(last);
    place.climbsToClear = clearing > last.z;
    place.clearingTop = std::max(last.z, clearing);
  }
  const std::vector<PathVertex>& path = place.backWay;
  const auto backName = [&last] {
    return last.index >= 0 ? "the way home from route point " + std::to_string(last.index)
                           : std::string("the way home from a cut inside a run");
  };
  // The climb over the last point that clears the way home is a waypoint.
  const FlightCost climbWaypoint{0.0, 0.0, place.climbsToClear ? 1.0 : 0.0};
  const bool restAtStart = restAtLast || place.climbsToClear;
  place.backLevel = way(path, restAtStart, true, backName) + climbWaypoint;
  // A climb to the return height comes before the way's last leg home (at
  // the last corner, or over the last point): that leg starts at rest.
  if (path.size() > 2) {
    const std::vector<PathVertex> toCorner(path.begin(), path.end() - 1);
    const std::vector<PathVertex> home(path.end() - 2, path.end());
    place.backAfterClimb = way(toCorner, restAtStart, budget_.stopsAtEveryPoint, backName) +
                           way(home, true, true, backName) + climbWaypoint;
    place.backAfterClimb.waypoints = place.backLevel.waypoints;
  } else {
    place.backAfterClimb = way(path, true, true, backName) + climbWaypoint;
  }
}

double FlightSplitter::highestBetween(std::size_t from, std::size_t to) const {
  const Place& a = places_[from];
  const Place& b = places_[to];
  double highest = std::max(a.startZ, b.endZ);
  if (a.startPoint <= b.endPoint && !highest_.empty()) {
    const std::size_t count = b.endPoint - a.startPoint + 1;
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= count) ++level;
    highest = std::max({highest, highest_[level][a.startPoint], highest_[level][b.endPoint + 1 - (std::size_t{1} << level)]});
  }
  return highest;
}

FlightCost FlightSplitter::cost(const Place& from, const Place& to, double highest) const {
  const double points = to.pointsEnd - from.pointsStart;
  const double photos = to.photosEnd - from.photosStart;
  // The climb over the last point before the way home, and the descent over home.
  double top = std::max(to.clearingTop, home_.z + budget_.leastReturnHeight);
  if (budget_.returnsAtHighest) top = std::max(top, home_.z + std::ceil(highest - home_.z));
  FlightCost cost = from.out + (to.alongEnd - from.alongStart) + (top > to.clearingTop ? to.backAfterClimb : to.backLevel);
  cost.time += hover_ ? photos * budget_.holdPerPhoto : 0.0;
  // A cut is at a photo, whose stop is the cut's own waypoint.
  const double atCuts = hover_ ? (from.cut && from.cut->photo ? 1.0 : 0.0) + (to.cut && to.cut->photo ? 1.0 : 0.0) : 0.0;
  cost.waypoints += points + (hover_ ? photos : 0.0) - atCuts;
  return cost + legCost(FramePosition{0.0, 0.0, to.endZ}, FramePosition{0.0, 0.0, top}, budget_) +
         legCost(FramePosition{0.0, 0.0, top}, FramePosition{0.0, 0.0, home_.z}, budget_);
}

Flight FlightSplitter::between(std::size_t from, std::size_t to) const {
  if (!(from < to) || to >= places_.size()) throw std::out_of_range("no such places in the route");
  const Place& a = places_[from];
  const Place& b = places_[to];
  Flight flight;
  flight.fromPlace = from;
  flight.toPlace = to;
  flight.firstRun = a.cut ? a.run : (from == 0 ? 0 : a.run + 1);
  flight.lastRun = b.run;
  flight.firstPoint = a.startPoint;
  flight.lastPoint = b.endPoint;
  flight.resumesAt = a.cut;
  flight.stopsAt = b.cut;
  flight.cost = cost(a, b, budget_.returnsAtHighest ? highestBetween(from, to) : 0.0);
  return flight;
}

FlightCost FlightSplitter::routeCost() const {
  FlightCost cost = along_.back();
  if (hover_) cost.time += runPhotosBefore_.back() * budget_.holdPerPhoto;
  return cost;
}

// joining counts the points strictly between two runs. With two or more, a cut leaves each flight
// the one next to its own run; with fewer, neither takes any. Between runs 1 to 3 and 6 to 8, tail
// gives 4 and head gives 5.
std::size_t FlightSplitter::head(std::size_t run) const {
  if (run == 0) return 0;
  const std::size_t joining = runs_[run].first - runs_[run - 1].last - 1;
  return joining >= 2 ? runs_[run].first - 1 : runs_[run].first;
}

std::size_t FlightSplitter::tail(std::size_t run) const {
  if (run + 1 == runs_.size()) return route_.size() - 1;
  const std::size_t joining = runs_[run + 1].first - runs_[run].last - 1;
  return joining >= 2 ? runs_[run].last + 1 : runs_[run].last;
}

Flight FlightSplitter::flight(std::size_t firstRun, std::size_t lastRun) const {
  if (firstRun > lastRun || lastRun >= runs_.size()) throw std::out_of_range("no such runs in the route");
  const std::size_t from = firstRun == 0 ? 0 : betweenPlace_[firstRun - 1];
  const std::size_t to = lastRun + 1 == runs_.size() ? places_.size() - 1 : betweenPlace_[lastRun];
  return between(from, to);
}

bool FlightSplitter::fits(const FlightCost& cost) const {
  const double error = 1.0 + budget_.distanceError;
  return cost.time * error <= budget_.usableTime() && cost.distance * error <= budget_.usableDistance() &&
         (!budget_.maxWaypoints || cost.waypoints <= *budget_.maxWaypoints);
}

void FlightSplitter::refuse(std::size_t unreachable) const {
  // The shortest piece ending at the first place no flight reaches: it does
  // not fit flown alone.
  const Flight alone = between(unreachable - 1, unreachable);
  const std::size_t r = places_[unreachable].run;
  const RunSpan& points = runs_[r];
  const double length = runLength_[r];
  std::string which = "sensing run " + std::to_string(r + 1) + " of " + std::to_string(runs_.size()) +
                      " (route points " + std::to_string(route_[points.first].index) + " to " +
                      std::to_string(route_[points.last].index) + ", " + kilometres(length) +
                      ") does not fit in one flight: flown alone from home";
  const bool piece = alone.resumesAt || alone.stopsAt;
  if (piece)
    which += ", even its shortest piece (" + kilometres(alone.resumesAt ? alone.resumesAt->along : 0.0) + " to " +
             kilometres(alone.stopsAt ? alone.stopsAt->along : length) + " along it)";
  if (budget_.maxWaypoints && alone.cost.waypoints > *budget_.maxWaypoints) {
    char counts[160];
    std::snprintf(counts, sizeof counts, " %s %.0f waypoints, more than the %.0f of maxWaypoints",
                  piece ? "has" : "its mission has", alone.cost.waypoints, *budget_.maxWaypoints);
    throw std::runtime_error(which + counts + ": raise maxWaypoints, lengthen the trigger distance (with "
                             "hoverCapture) or split the target");
  }
  std::string message = which + (piece ? " takes " : " it takes ") + flightDuration(alone.cost.time) + " and " +
                        kilometres(alone.cost.distance) + ", and a flight may take ";
  std::string limits;
  if (budget_.maxTime)
    limits += flightDuration(budget_.usableTime()) + " (maxFlightTime " + flightDuration(*budget_.maxTime);
  if (budget_.maxDistance) {
    if (!limits.empty()) limits += " less the reserve) and ";
    limits += kilometres(budget_.usableDistance()) + " (maxFlightDistance " + kilometres(*budget_.maxDistance);
  }
  message += limits + " less the " + percent(budget_.reservePercent) +
             " flightReserve): raise the budget, bring home nearer or split the target";
  throw std::runtime_error(message);
}

namespace {

// Fewest flights first, then the least time.
struct PathCost {
  double flights = kInfinity;
  double time = kInfinity;
  bool operator<(const PathCost& other) const {
    if (flights != other.flights) return flights < other.flights;
    return time < other.time - 1e-9;
  }
};

}  // namespace

std::vector<Flight> FlightSplitter::optimal() const {
  const std::size_t n = places_.size();
  // best[j]: the fewest flights, then the least time, flying up to place j;
  // from[j]: where the last flight on that path starts.
  std::vector<PathCost> best(n);
  std::vector<std::size_t> from(n, 0);
  best[0] = PathCost{0.0, 0.0};
  for (std::size_t j = 1; j < n; ++j) {
    for (std::size_t i = j; i-- > 0;) {
      // What the flight flies between the places alone only grows as it
      // starts earlier: once that overruns the budget, no earlier start fits.
      const Place& a = places_[i];
      const Place& b = places_[j];
      FlightCost inner = b.alongEnd - a.alongStart;
      const double points = b.pointsEnd - a.pointsStart;
      const double photos = b.photosEnd - a.photosStart;
      inner.time += hover_ ? photos * budget_.holdPerPhoto : 0.0;
      inner.waypoints = points + (hover_ ? photos - 2.0 : 0.0);
      if (!fits(inner)) break;
      if (!std::isfinite(best[i].flights)) continue;
      const FlightCost flight = cost(a, b, budget_.returnsAtHighest ? highestBetween(i, j) : 0.0);
      if (!fits(flight)) continue;
      const PathCost candidate{best[i].flights + 1.0, best[i].time + flight.time};
      if (candidate < best[j]) {
        best[j] = candidate;
        from[j] = i;
      }
    }
  }
  if (!std::isfinite(best[n - 1].flights)) {
    std::size_t unreachable = 1;
    // The first place no flight reaches whose piece before it does not fit.
    for (std::size_t j = 1; j < n; ++j)
      if (!fits(between(j - 1, j).cost)) {
        unreachable = j;
        break;
      }
    refuse(unreachable);
  }
  std::vector<Flight> flights;
  for (std::size_t j = n - 1; j > 0; j = from[j]) flights.push_back(between(from[j], j));
  return {flights.rbegin(), flights.rend()};
}

std::vector<Flight> FlightSplitter::greedy() const {
  std::vector<Flight> flights;
  const std::size_t n = places_.size();
  for (std::size_t first = 0; first + 1 < n;) {
    if (!fits(between(first, first + 1).cost)) refuse(first + 1);
    std::size_t last = first + 1;
    while (last + 1 < n && fits(between(first, last + 1).cost)) ++last;
    flights.push_back(between(first, last));
    first = last;
  }
  return flights;
}

std::vector<RoutePoint> FlightSplitter::flightPoints(const Flight& flight) const {
  std::vector<RoutePoint> points;
  const bool resumesInside = flight.resumesAt && flight.resumesAt->fraction > 0.0;
  const bool stopsInside = flight.stopsAt && flight.stopsAt->fraction > 0.0;
  const RoutePoint& first = resumesInside ? flight.resumesAt->point : route_[flight.firstPoint];
  const RoutePoint& last = stopsInside ? flight.stopsAt->point : route_[flight.lastPoint];
  const auto vertex = [](const PathVertex& at, const RoutePoint& like) {
    RoutePoint point = like;
    point.index = -1;
    point.x = at.x;
    point.y = at.y;
    point.actionType = 0;
    return point;
  };
  const std::vector<PathVertex>& out = places_[flight.fromPlace].outWay;
  for (std::size_t i = 1; i + 1 < out.size(); ++i) points.push_back(vertex(out[i], first));
  if (resumesInside) points.push_back(flight.resumesAt->point);
  if (flight.firstPoint <= flight.lastPoint)
    points.insert(points.end(), route_.begin() + static_cast<std::ptrdiff_t>(flight.firstPoint),
                  route_.begin() + static_cast<std::ptrdiff_t>(flight.lastPoint) + 1);
  if (stopsInside) points.push_back(flight.stopsAt->point);
  // A flight ends in transit, whatever the point it stops at was.
  points.back().actionType = 0;
  const std::vector<PathVertex>& back = places_[flight.toPlace].backWay;
  for (std::size_t i = 1; i + 1 < back.size(); ++i) points.push_back(vertex(back[i], last));
  return points;
}

double totalTime(const std::vector<Flight>& flights) {
  double total = 0.0;
  for (const Flight& flight : flights) total += flight.cost.time;
  return total;
}

std::string flightDuration(double seconds) {
  // Rounding comes before splitting, so seconds never show as 60: 119.6 s gives "2 min 00 s", and
  // 3599.7 s gives "1 h 00 min".
  const long long whole = std::llround(seconds);
  char text[64];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
    return text;
  }
  const long long minutes = std::llround(seconds / 60.0);
  std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  return text;
}

}  // namespace vorel::app
