#pragma once

// The flight split as it was before runs could be cut inside: cuts only
// between sensing runs, a shortest path over "runs i..j as one flight", the
// stops counted at a fixed cost each. Kept as the baseline of the split's
// benchmark.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flights/flightsplit.h"
#include "output/routetable.h"

namespace vorel::app::baseline {

using app::FramePosition;
using app::PathVertex;
using app::TransitRouter;
using app::straightTransit;
using app::flightDuration;

// What one flight may use. A flight's time and distance must stay within the
// budget less the reserve kept back; with neither limit set, nothing is split.
struct FlightBudget {
  std::optional<double> maxTime;      // seconds ("maxFlightTime" is minutes)
  std::optional<double> maxDistance;  // metres
  double speed = 10.0;                // m/s over the ground
  double climbRate = 2.5;             // m/s up
  double descentRate = 1.5;           // m/s down
  double reservePercent = 20.0;       // of each limit, kept back
  // Hover and capture: seconds held at every photo (the stop and start
  // around it included), the photos counted as the flight summary counts
  // them (one at each sensing run's start, one more every trigger distance
  // over the ground). 0: no holds.
  double holdPerPhoto = 0.0;
  // Seconds lost at every route point where the aircraft stops at each
  // waypoint (braking and regaining the speed); 0: it flies through them.
  double stopPerPoint = 0.0;
  // Seconds lost on the ways out and back: speeding up from rest after the
  // climb and braking over home, and after a climb before the return.
  double transitStops = 0.0;
  // The height above home the take-off climbs to before it heads out, when
  // higher than the first point's; none: to the first point's height.
  std::optional<double> takeoffHeight;
  // The height above home the return climbs to before it heads home, when
  // higher than the last point's (a WPML goHome's least return height).
  double leastReturnHeight = 0.0;
  double triggerDistance = 0.0;       // metres; 0: no photos
  // The most waypoints one flight's mission may have ("maxWaypoints"): its
  // route points and the corners of its ways out and back, with hover and
  // capture a waypoint for every photo of its runs, and the climb over its
  // last point that clears the way home; none: any number.
  std::optional<double> maxWaypoints;

  // The ground speed of a horizontal leg from one position to another flown
  // at `speed` (in a wind, an air speed); `leg` names it for a refusal
  // (called only then). Empty: `speed` itself, calm air.
  std::function<double(const FramePosition& from, const FramePosition& to, const std::function<std::string()>& leg)>
      groundSpeed;

  // How much shorter the frame's distances may be than the ground's
  // (relative): each flight is planned that much within the limits.
  double distanceError = 0.0;

  bool limited() const { return maxTime.has_value() || maxDistance.has_value() || maxWaypoints.has_value(); }
  double usableTime() const;      // infinite without maxTime
  double usableDistance() const;  // infinite without maxDistance
};

struct FlightCost {
  double time = 0.0;       // seconds
  double distance = 0.0;   // metres, climbs and descents included
  double waypoints = 0.0;  // the waypoints of its mission (FlightBudget::maxWaypoints)
};

// A leg flown at its ground speed (budget.groundSpeed), and no faster up
// or down than the climb and descent rates allow: its time is the longer of
// the two. `name` names it should the wind not let it be flown.
FlightCost legCost(const FramePosition& from, const FramePosition& to, const FlightBudget& budget,
                   const std::function<std::string()>& name = {});

// A sensing run: its first point (action type 1) and the point closing it,
// indices into the route.
struct RunSpan {
  std::size_t first;
  std::size_t last;
};

// The sensing runs of a route in order. A route without any is one run.
std::vector<RunSpan> sensingRuns(const std::vector<RoutePoint>& points);

// One flight: the runs it flies (inclusive), the route points it flies from
// the first to the last (inclusive), and what it costs from takeoff to
// landing at home.
struct Flight {
  std::size_t firstRun = 0;
  std::size_t lastRun = 0;
  std::size_t firstPoint = 0;
  std::size_t lastPoint = 0;
  FlightCost cost;
};

// Splits a route into flights, cutting only between sensing runs, never
// inside one. A flight takes off vertically at home to its first point's
// height or the take-off height if higher (at the climb rate), flies in
// transit to that point along the router's path (and down to it), flies
// the route's points in order, climbs to the least return height if its
// last point is lower, flies back over home along the router's path and
// descends (at the descent rate). Turns cost what the route's own legs between runs cost, as
// the flight summary counts them; each run's holds (budget.holdPerPhoto at
// each of its photos) count in the flight that flies it.
//
// Where the route is cut between two runs, the points between them that only
// join the runs are left out; when there are two or more, the first (the
// run-out after the run) stays with the flight before the cut and the last
// (the run-in before the next run) with the flight after it, so both runs are
// entered and left straight.
class FlightSplitter {
 public:
  // `route` in the planning frame, already clear of any zone to avoid.
  // Throws std::invalid_argument for an empty route or a budget that is not
  // positive (a hold or trigger distance below 0 included).
  // `returnAltitude`, when given, is the altitude the way home from a last
  // point must fly at (over a ridge), when higher than the point's.
  FlightSplitter(std::vector<RoutePoint> route, FramePosition home, FlightBudget budget,
                 TransitRouter router = straightTransit,
                 std::function<double(const RoutePoint& last)> returnAltitude = {});

  std::size_t runCount() const { return runs_.size(); }
  const std::vector<RunSpan>& runs() const { return runs_; }
  const std::vector<RoutePoint>& route() const { return route_; }
  const FlightBudget& budget() const { return budget_; }

  // The flight flying runs first..last (inclusive), with its cost.
  Flight flight(std::size_t firstRun, std::size_t lastRun) const;
  bool fits(const FlightCost& cost) const;

  // The flights of least total time within the budget: a shortest path over
  // the acyclic graph whose arcs are "runs i..j as one flight", O(n^2) in the
  // runs at worst, far less when a flight holds few of them. Throws
  // std::runtime_error naming the run, its length and the budget when a run
  // does not fit in a flight by itself.
  std::vector<Flight> optimal() const;

  // Flights filled in route order as far as each can go: the baseline the
  // optimum is measured against. Throws as optimal() does.
  std::vector<Flight> greedy() const;

  // The points a flight's mission flies, in order: the transit path from home
  // to its first point (home itself left out), its route points, and the
  // transit path to above home (home left out), the paths' vertices as
  // transit points at the height of the point they lead to or from. Indices
  // are the route's for its own points and -1 for the path's vertices.
  std::vector<RoutePoint> flightPoints(const Flight& flight) const;

 private:
  std::size_t head(std::size_t run) const;  // the first point a flight starting at `run` flies
  std::size_t tail(std::size_t run) const;  // the last point a flight ending at `run` flies
  void refuseRunsThatDoNotFit() const;

  std::vector<RoutePoint> route_;
  FramePosition home_;
  FlightBudget budget_;
  TransitRouter router_;
  std::function<double(const RoutePoint& last)> returnAltitude_;
  std::vector<RunSpan> runs_;
  std::vector<FlightCost> along_;  // cost from the route's first point to each point
  std::vector<FlightCost> out_;    // per run: takeoff and transit to its head
  std::vector<FlightCost> back_;   // per run: transit from its tail and landing
};

double totalTime(const std::vector<Flight>& flights);

}  // namespace vorel::app::baseline
