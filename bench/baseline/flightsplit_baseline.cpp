#include "baseline/flightsplit_baseline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace vorel::app::baseline {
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

// The cost of a horizontal path flown at one height, `name` naming the way.
FlightCost pathCost(const std::vector<PathVertex>& path, const FlightBudget& budget,
                    const std::function<std::string()>& name) {
  FlightCost cost;
  for (std::size_t i = 0; i + 1 < path.size(); ++i)
    cost = cost + legCost(FramePosition{path[i].x, path[i].y, 0.0}, FramePosition{path[i + 1].x, path[i + 1].y, 0.0},
                          budget, name);
  return cost;
}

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

double FlightBudget::usableTime() const {
  return maxTime ? *maxTime * (1.0 - reservePercent / 100.0) : kInfinity;
}

double FlightBudget::usableDistance() const {
  return maxDistance ? *maxDistance * (1.0 - reservePercent / 100.0) : kInfinity;
}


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
  if (runs.empty() && !points.empty()) runs.push_back(RunSpan{0, points.size() - 1});
  return runs;
}

FlightSplitter::FlightSplitter(std::vector<RoutePoint> route, FramePosition home, FlightBudget budget,
                               TransitRouter router, std::function<double(const RoutePoint& last)> returnAltitude)
    : route_(std::move(route)), home_(home), budget_(budget), router_(std::move(router)),
      returnAltitude_(std::move(returnAltitude)) {
  if (route_.empty()) throw std::invalid_argument("a flight split needs a route");
  if (!(budget_.speed > 0.0) || !(budget_.climbRate > 0.0) || !(budget_.descentRate > 0.0))
    throw std::invalid_argument("a flight split needs a speed, climb rate and descent rate greater than 0");
  if (!(budget_.reservePercent >= 0.0 && budget_.reservePercent < 100.0))
    throw std::invalid_argument("a flight reserve is a percentage from 0 to below 100");
  if (!(budget_.holdPerPhoto >= 0.0) || !(budget_.triggerDistance >= 0.0) || !(budget_.stopPerPoint >= 0.0) ||
      !(budget_.transitStops >= 0.0))
    throw std::invalid_argument("a flight split needs a hold time and a trigger distance of 0 or more");
  runs_ = baseline::sensingRuns(route_);
  // A run's holds are counted at the point closing it: a flight flies whole
  // runs, so it has all of a run's holds or none.
  std::vector<double> holds(route_.size(), 0.0);
  // With hover and capture each photo is a waypoint: counted as if none fell
  // on a route point, so a flight never has more than it is given.
  std::vector<double> photoStops(route_.size(), 0.0);
  if (budget_.holdPerPhoto > 0.0 && budget_.triggerDistance > 0.0)
    for (const RunSpan& run : runs_) {
      if (route_[run.first].actionType != 1) continue;  // a route without runs
      double ground = 0.0;
      for (std::size_t i = run.first; i < run.last; ++i)
        ground += std::hypot(route_[i + 1].x - route_[i].x, route_[i + 1].y - route_[i].y);
      photoStops[run.last] = 1.0 + std::floor(ground / budget_.triggerDistance);
      holds[run.last] = photoStops[run.last] * budget_.holdPerPhoto;
    }
  for (double& hold : holds) hold += budget_.stopPerPoint;
  along_.resize(route_.size());
  along_[0].time = holds[0];
  for (std::size_t i = 1; i < route_.size(); ++i) {
    const auto name = [this, i] {
      return "the leg from route point " + std::to_string(route_[i - 1].index) + " to route point " +
             std::to_string(route_[i].index);
    };
    along_[i] = along_[i - 1] + legCost(positionOf(route_[i - 1]), positionOf(route_[i]), budget_, name);
    along_[i].time += holds[i];
    along_[i].waypoints += 1.0 + photoStops[i];
  }
  const PathVertex home2d{home_.x, home_.y};
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    // Up to the take-off height, across at it, and down (or on up) to the
    // first point: never less than a climb to it and the way across.
    const RoutePoint& first = route_[head(run)];
    const double top = budget_.takeoffHeight ? std::max(first.z, home_.z + *budget_.takeoffHeight) : first.z;
    const FramePosition aboveHome{home_.x, home_.y, top};
    // A stop at every waypoint stops at the way's own corners too; each
    // corner is a waypoint of the mission.
    const auto cornerStops = [this](const std::vector<PathVertex>& path) {
      const double corners = path.size() > 2 ? static_cast<double>(path.size() - 2) : 0.0;
      return FlightCost{corners * budget_.stopPerPoint, 0.0, corners};
    };
    const std::vector<PathVertex> way = router_(home2d, {first.x, first.y});
    const auto outName = [&first] { return "the way from home to route point " + std::to_string(first.index); };
    FlightCost out = legCost(home_, aboveHome, budget_) + pathCost(way, budget_, outName) + cornerStops(way) +
                     legCost(FramePosition{first.x, first.y, top}, positionOf(first), budget_, outName);
    // The stop at the first point, and its waypoint, which the points' own
    // cost leaves out.
    out.time += budget_.stopPerPoint + budget_.transitStops;
    out.waypoints += 1.0 + photoStops[head(run)];
    out_.push_back(out);
    const RoutePoint& last = route_[tail(run)];
    double back = std::max(last.z, home_.z + budget_.leastReturnHeight);
    // The climb that clears the way home is a waypoint over the last point.
    const bool climbs = returnAltitude_ && returnAltitude_(last) > last.z;
    if (returnAltitude_) back = std::max(back, returnAltitude_(last));
    const FramePosition overHome{home_.x, home_.y, back};
    const std::vector<PathVertex> wayBack = router_({last.x, last.y}, home2d);
    const auto backName = [&last] { return "the way home from route point " + std::to_string(last.index); };
    back_.push_back(legCost(positionOf(last), FramePosition{last.x, last.y, back}, budget_) +
                    pathCost(wayBack, budget_, backName) + cornerStops(wayBack) + legCost(overHome, home_, budget_) +
                    FlightCost{budget_.transitStops, 0.0, climbs ? 1.0 : 0.0});
  }
}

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
  Flight flight;
  flight.firstRun = firstRun;
  flight.lastRun = lastRun;
  flight.firstPoint = head(firstRun);
  flight.lastPoint = tail(lastRun);
  flight.cost = out_[firstRun] + (along_[flight.lastPoint] - along_[flight.firstPoint]) + back_[lastRun];
  return flight;
}

bool FlightSplitter::fits(const FlightCost& cost) const {
  const double error = 1.0 + budget_.distanceError;
  return cost.time * error <= budget_.usableTime() && cost.distance * error <= budget_.usableDistance() &&
         (!budget_.maxWaypoints || cost.waypoints <= *budget_.maxWaypoints);
}

void FlightSplitter::refuseRunsThatDoNotFit() const {
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    const Flight alone = flight(run, run);
    if (fits(alone.cost)) continue;
    const RunSpan& points = runs_[run];
    double length = 0.0;
    for (std::size_t i = points.first; i < points.last; ++i)
      length += std::hypot(route_[i + 1].x - route_[i].x, route_[i + 1].y - route_[i].y);
    const std::string which = "sensing run " + std::to_string(run + 1) + " of " + std::to_string(runs_.size()) +
                              " (route points " + std::to_string(route_[points.first].index) + " to " +
                              std::to_string(route_[points.last].index) + ", " + kilometres(length) +
                              ") does not fit in one flight: ";
    if (budget_.maxWaypoints && alone.cost.waypoints > *budget_.maxWaypoints) {
      char counts[160];
      std::snprintf(counts, sizeof counts, "flown alone from home its mission has %.0f waypoints, more than the %.0f of "
                    "maxWaypoints", alone.cost.waypoints, *budget_.maxWaypoints);
      throw std::runtime_error(which + counts + "; the route is cut only between runs: raise maxWaypoints, lengthen "
                               "the trigger distance (with hoverCapture) or split the target");
    }
    std::string message = which + "flown alone from home it takes " +
                          flightDuration(alone.cost.time) + " and " + kilometres(alone.cost.distance) +
                          ", and a flight may take ";
    std::string limits;
    if (budget_.maxTime)
      limits += flightDuration(budget_.usableTime()) + " (maxFlightTime " + flightDuration(*budget_.maxTime);
    if (budget_.maxDistance) {
      if (!limits.empty()) limits += " less the reserve) and ";
      limits += kilometres(budget_.usableDistance()) + " (maxFlightDistance " + kilometres(*budget_.maxDistance);
    }
    message += limits + " less the " + percent(budget_.reservePercent) +
               " flightReserve); the route is cut only between runs: raise the budget or split the target";
    throw std::runtime_error(message);
  }
}

std::vector<Flight> FlightSplitter::optimal() const {
  refuseRunsThatDoNotFit();
  const std::size_t n = runs_.size();
  // best[j]: the least time flying runs 0..j-1; from[j]: the first run of the
  // last flight on that path.
  std::vector<double> best(n + 1, kInfinity);
  std::vector<std::size_t> from(n + 1, 0);
  best[0] = 0.0;
  for (std::size_t j = 1; j <= n; ++j) {
    for (std::size_t i = j; i-- > 0;) {
      const Flight candidate = flight(i, j - 1);
      // Its points alone only grow as the flight starts earlier: once they
      // overrun the budget, no earlier start fits.
      const FlightCost points = along_[candidate.lastPoint] - along_[candidate.firstPoint];
      if (!fits(points)) break;
      if (!fits(candidate.cost)) continue;
      const double total = best[i] + candidate.cost.time;
      if (total < best[j]) {
        best[j] = total;
        from[j] = i;
      }
    }
  }
  std::vector<Flight> flights;
  for (std::size_t j = n; j > 0; j = from[j]) flights.push_back(flight(from[j], j - 1));
  return {flights.rbegin(), flights.rend()};
}

std::vector<Flight> FlightSplitter::greedy() const {
  refuseRunsThatDoNotFit();
  std::vector<Flight> flights;
  for (std::size_t first = 0; first < runs_.size();) {
    std::size_t last = first;
    while (last + 1 < runs_.size() && fits(flight(first, last + 1).cost)) ++last;
    flights.push_back(flight(first, last));
    first = last + 1;
  }
  return flights;
}

std::vector<RoutePoint> FlightSplitter::flightPoints(const Flight& flight) const {
  std::vector<RoutePoint> points;
  const RoutePoint& first = route_[flight.firstPoint];
  const RoutePoint& last = route_[flight.lastPoint];
  const auto vertex = [](const PathVertex& at, const RoutePoint& like) {
    RoutePoint point = like;
    point.index = -1;
    point.x = at.x;
    point.y = at.y;
    point.actionType = 0;
    return point;
  };
  const std::vector<PathVertex> out = router_({home_.x, home_.y}, {first.x, first.y});
  for (std::size_t i = 1; i + 1 < out.size(); ++i) points.push_back(vertex(out[i], first));
  points.insert(points.end(), route_.begin() + static_cast<std::ptrdiff_t>(flight.firstPoint),
                route_.begin() + static_cast<std::ptrdiff_t>(flight.lastPoint) + 1);
  // A flight ends in transit, whatever the point it stops at was.
  points.back().actionType = 0;
  const std::vector<PathVertex> back = router_({last.x, last.y}, {home_.x, home_.y});
  for (std::size_t i = 1; i + 1 < back.size(); ++i) points.push_back(vertex(back[i], last));
  return points;
}

double totalTime(const std::vector<Flight>& flights) {
  double total = 0.0;
  for (const Flight& flight : flights) total += flight.cost.time;
  return total;
}

}  // namespace vorel::app::baseline
