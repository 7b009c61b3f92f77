#pragma once

// A survey that one battery cannot fly, split into flights: each takes off at
// home, flies its share of the sensing runs in route order and returns, the
// next resuming where it stopped.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "output/routetable.h"

namespace vorel::app {

// A position in the planning frame (metres); z above mean sea level.
struct FramePosition {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Metres on the ground between two positions of the frame (a geodesic);
// empty: the frame's own distance.
using GroundDistance = std::function<double(const FramePosition& from, const FramePosition& to)>;

// What one flight may use. A flight's time and distance must stay within the
// budget less the reserve kept back; with neither limit set, nothing is split.
struct FlightBudget {
  std::optional<double> maxTime;      // seconds ("maxFlightTime" is minutes)
  std::optional<double> maxDistance;  // metres
  double speed = 10.0;                // m/s over the ground
  double climbRate = 2.5;             // m/s up
  double descentRate = 1.5;           // m/s down
  double reservePercent = 20.0;       // of each limit, kept back
  // Hover and capture: seconds held at every photo, the photos counted as
  // the flight summary counts them (one at each sensing run's start, one
  // more every trigger distance over the ground); each is a stop. 0: no
  // holds.
  double holdPerPhoto = 0.0;
  // The aircraft stops at every waypoint (WPML), not only at holds, after
  // the take-off climb and over home.
  bool stopsAtEveryPoint = false;
  // m/s², braking to a stop and speeding up from one, as the flown model
  // counts them (flight/flownmission.h); 0: no time lost to stops.
  double acceleration = 0.0;
  // The height above home the take-off climbs to before it heads out, when
  // higher than the first point's; none: to the first point's height.
  std::optional<double> takeoffHeight;
  // The take-off climbs to takeoffHeight even when the first point is
  // higher (a height the user gave), and the way out flies straight from
  // the top of the climb to the first point, climbing or descending on the
  // way (MAVLink, Litchi); else it flies level at the top and goes down or
  // up over the first point (WPML).
  bool takeoffExact = false;
  bool diagonalApproach = false;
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

  // The photos' places along a run are measured on the ground with this,
  // as the writers place them; empty: in the frame.
  GroundDistance groundDistance;

  // The return climbs to the flight's highest point when that is higher
  // than its last point and leastReturnHeight (above home, rounded up to
  // the metre): WPML's goHome does.
  bool returnsAtHighest = false;

  bool limited() const { return maxTime.has_value() || maxDistance.has_value() || maxWaypoints.has_value(); }
  double usableTime() const;      // infinite without maxTime
  double usableDistance() const;  // infinite without maxDistance
};

// The horizontal path flown in transit from one position to another, both
// ends included: the straight leg, or a way around zones to avoid.
struct PathVertex {
  double x;
  double y;
};
using TransitRouter = std::function<std::vector<PathVertex>(PathVertex from, PathVertex to)>;

// The straight leg.
std::vector<PathVertex> straightTransit(PathVertex from, PathVertex to);

// True when no transit need go round anything inside the triangle a, b, c
// (it is clear of every zone and their margins). Empty: nothing to go round.
using ClearTriangle = std::function<bool(PathVertex a, PathVertex b, PathVertex c)>;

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

// A place inside a sensing run where one flight stops and the next resumes:
// on the leg from route point `leg` to the next, `fraction` of the way
// (0: at route point `leg` itself), `along` metres over the ground from the
// run's first point, at the run's photo `photo` (from 1, the one at the
// run's start) when the run takes photos.
struct RunCut {
  std::size_t run = 0;
  std::size_t leg = 0;
  double fraction = 0.0;
  double along = 0.0;
  std::optional<long long> photo;
  RoutePoint point{};  // the place, sensing
};

// One flight: the runs it flies (inclusive, a run cut inside counted in
// both flights), the route points it flies from the first to the last
// (inclusive; with a cut at either end, the points between the cuts), where
// it resumes or stops inside a run, and what it costs from takeoff to
// landing at home.
struct Flight {
  std::size_t firstRun = 0;
  std::size_t lastRun = 0;
  std::size_t firstPoint = 0;
  std::size_t lastPoint = 0;
  std::optional<RunCut> resumesAt;  // starts here, then flies firstPoint on
  std::optional<RunCut> stopsAt;    // flies to lastPoint, then here, and home
  FlightCost cost;
  std::size_t fromPlace = 0;  // the splitter's places it flies between
  std::size_t toPlace = 0;
};

// Splits a route into flights, cutting between sensing runs or, where that
// makes fewer flights, inside one at a photo: the flight stops at the photo
// and the next resumes there, so that photo is taken by both (without
// photos, every 10 m; see cutStep()). A flight takes off vertically at home
// to its first point's height or the take-off height if higher (at the
// climb rate), flies in transit to that point along the router's path (and
// down to it, or straight from the top of the climb with
// diagonalApproach), flies the route's points in order, climbs to the
// return height if its last point is lower, flies back over home along the
// router's path and descends (at the descent rate). Turns cost what the
// route's own legs between runs cost, as the flight summary counts them;
// the holds at the photos a flight takes (budget.holdPerPhoto each) and its
// stops (budget.acceleration) count in it, as the flown model counts them.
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
  // point must fly at (over a ridge), when higher than the point's. The
  // ways to and from the cut places on a leg share the way to and from its
  // ends where those pass the same corners and `clear` finds the triangle
  // between the last corner and the leg clear: the router is asked once per
  // route point, not once per cut (see shareWays()).
  FlightSplitter(std::vector<RoutePoint> route, FramePosition home, FlightBudget budget,
                 TransitRouter router = straightTransit,
                 std::function<double(const RoutePoint& last)> returnAltitude = {}, ClearTriangle clear = {});

  std::size_t runCount() const { return runs_.size(); }
  // The route's own legs from its first point to its last, and its holds:
  // what every flight together flies at least.
  FlightCost routeCost() const;
  const std::vector<RunSpan>& runs() const { return runs_; }
  const std::vector<RoutePoint>& route() const { return route_; }
  const FlightBudget& budget() const { return budget_; }

  // The flight flying runs first..last (inclusive) whole, with its cost.
  Flight flight(std::size_t firstRun, std::size_t lastRun) const;
  bool fits(const FlightCost& cost) const;

  // The places a flight may start or stop at, in route order: the route's
  // start, between every two runs, the cut places inside runs, the route's
  // end. The flight between two of them (from < to), with its cost.
  std::size_t placeCount() const { return places_.size(); }
  Flight between(std::size_t from, std::size_t to) const;
  // Metres over the ground between two cut places inside a run: the trigger
  // distance, or a multiple of it where a flight could reach more than
  // kCutsPerFlight of them (without photos 10 m, or coarser the same way).
  double cutStep() const { return step_; }
  static constexpr double kCutsPerFlight = 400.0;

  // The fewest flights within the budget, then the least total time: a
  // shortest path over the acyclic graph whose arcs are "from one place to
  // a later one as one flight", each arc's cost found in O(1), the places a
  // flight reaches at most. Throws std::runtime_error naming the run, the
  // piece of it and the budget when no flight flies even its shortest piece.
  std::vector<Flight> optimal() const;

  // Flights filled in route order as far as each can go: the baseline the
  // optimum is measured against. Throws as optimal() does.
  std::vector<Flight> greedy() const;

  // The points a flight's mission flies, in order: the transit path from home
  // to its first point (home itself left out), its route points, and the
  // transit path to above home (home left out), the paths' vertices as
  // transit points at the height of the point they lead to or from. Indices
  // are the route's for its own points, -1 for the path's vertices and -2
  // for a cut inside a run.
  std::vector<RoutePoint> flightPoints(const Flight& flight) const;

 private:
  // Where a flight may stop (the last route point it flies, and the cut
  // after it) and resume (the cut, and the first route point after it).
  struct Place {
    std::size_t endPoint = 0;
    std::size_t startPoint = 0;
    std::optional<RunCut> cut;
    std::size_t run = 0;  // the run it is in or after
    // From the route's first point, the legs' cost to where a flight stops
    // here and to where one resumes here (no holds or stops), the route
    // points and the photos up to there (a cut's own photo counted in both).
    FlightCost alongEnd, alongStart;
    double pointsEnd = 0.0, pointsStart = 0.0;
    double photosEnd = 0.0, photosStart = 0.0;
    FlightCost out;        // takeoff and the way to it
    FlightCost backLevel;  // the way home from it, level, with its stops
    FlightCost backAfterClimb;  // the same when a climb before the return ends at rest
    double endZ = 0.0;     // the height a flight stopping here is at
    double startZ = 0.0;
    double clearingTop = 0.0;  // the least height the way home from here flies at
    bool climbsToClear = false;
    bool restsAtCut = false;  // the aircraft at rest at the cut
    std::vector<PathVertex> outWay, backWay;  // from home to where it resumes, from where it stops home
  };

  std::size_t head(std::size_t run) const;  // the first point a flight starting at `run` flies
  std::size_t tail(std::size_t run) const;  // the last point a flight ending at `run` flies
  void addPlaces();
  void placeWays(Place& place) const;
  // Each place's ways from home and back: the router's, shared between the
  // cuts on a leg where that is sound.
  void shareWays();
  const std::vector<PathVertex>& routed(std::size_t point, bool out) const;
  // Flying leg `leg` from `from` to `to` metres over the ground along it,
  // stopping at the photos between (with hover and capture) and at its ends
  // as asked.
  FlightCost stretch(std::size_t leg, double from, double to, bool restAtFrom, bool restAtTo) const;
  // A horizontal way's legs: at rest at its start and end as asked, at each
  // corner when the aircraft stops at every point.
  // `rise`: metres up (or down) flown on its first leg.
  FlightCost way(const std::vector<PathVertex>& path, bool restAtStart, bool restAtEnd,
                 const std::function<std::string()>& name, double rise = 0.0) const;
  double flyingTime(double across, double speed, int rests) const;
  double photosUpTo(std::size_t run, double along, bool inclusive) const;
  // The flight's cost given the highest point it flies (for the return).
  FlightCost cost(const Place& from, const Place& to, double highest) const;
  double highestBetween(std::size_t from, std::size_t to) const;
  [[noreturn]] void refuse(std::size_t unreachable) const;

  std::vector<RoutePoint> route_;
  FramePosition home_;
  FlightBudget budget_;
  TransitRouter router_;
  std::function<double(const RoutePoint& last)> returnAltitude_;
  ClearTriangle clear_;
  // The router's ways from home to each route point and back, asked once.
  mutable std::vector<std::vector<PathVertex>> outWays_, backWays_;
  std::vector<RunSpan> runs_;
  std::vector<FlightCost> along_;   // legs' cost from the route's first point to each point
  std::vector<double> ground_;      // metres over the ground from the run's first point (in runs)
  std::vector<double> legGround_;   // each leg's metres over the ground
  std::vector<double> legSpeed_;    // each leg's ground speed
  std::vector<long long> legRun_;   // the run each leg senses in, -1 in transit
  std::vector<bool> rest_;          // the aircraft at rest at the point
  std::vector<double> runPhotosBefore_;  // photos of the runs before each run
  std::vector<double> runLength_;   // each run's metres over the ground
  std::vector<Place> places_;
  std::vector<std::size_t> betweenPlace_;  // per run but the last: the place after it
  std::vector<std::vector<double>> highest_;  // the points' heights, sparse table of maxima
  double step_ = 0.0;
  double reach_ = 0.0;  // metres a flight could fly at most
  bool hover_ = false;
};

// The sum of the flights' times.
double totalTime(const std::vector<Flight>& flights);

// "12 min 05 s", or "1 h 02 min" from an hour on, as the flight summary writes.
std::string flightDuration(double seconds);

}  // namespace vorel::app
