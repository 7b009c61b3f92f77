// The flight split checked against flights recomputed from their own points:
// each within the budget, every metre of sensing flown once (GEOS), and the
// flights and their total time against a brute-force search of every set of
// cuts, between runs and inside them (small routes), and against the greedy
// split (large ones).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <memory>
#include <optional>

#include <ogr_geometry.h>

#include "flights/flightsplit.h"

namespace vorel::app {
namespace {

RoutePoint point(int index, double x, double y, double z, int actionType) {
  return RoutePoint{index, x, y, z, actionType, "ENT_Actpoint"};
}

// A survey of `runs` parallel sensing runs of random length, joined by one
// or two transit points (a turnaround's run-out and run-in), random heights.
std::vector<RoutePoint> randomSurvey(std::mt19937& random, int runs, double spacing = 60.0) {
  std::uniform_real_distribution<double> length(50.0, 900.0);
  std::uniform_real_distribution<double> height(100.0, 160.0);
  std::bernoulli_distribution turnaround(0.5);
  std::vector<RoutePoint> route;
  int index = 0;
  double y = 0.0;
  for (int run = 0; run < runs; ++run) {
    const double start = (run % 2 == 0) ? 0.0 : 1000.0;
    const double end = start + (run % 2 == 0 ? 1 : -1) * length(random);
    const double z = height(random);
    const bool out = turnaround(random);
    if (run > 0 && out) route.push_back(point(index++, start - (run % 2 == 0 ? 20 : -20), y, z, 0));
    route.push_back(point(index++, start, y, z, 1));
    route.push_back(point(index++, (start + end) / 2, y + 1.0, z + 5.0, 1));
    route.push_back(point(index++, end, y, z, 0));
    if (run + 1 < runs) {
      if (out) route.push_back(point(index++, end + (run % 2 == 0 ? 20 : -20), y, z, 0));
      else route.push_back(point(index++, end, y + 30.0, z, 0));
    }
    y += spacing;
  }
  return route;
}

// A flight's time and distance recomputed from the points its mission flies:
// a vertical climb at home, the legs (each as long as the slower of the
// horizontal speed and the climb or descent rate makes it), the way back over
// home and the descent.
FlightCost recomputed(const std::vector<RoutePoint>& points, const FramePosition& home, const FlightBudget& budget) {
  FlightCost cost;
  auto leg = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
    const double across = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    const double up = z1 - z0;
    double seconds = across / budget.speed;
    if (up > 0) seconds = std::max(seconds, up / budget.climbRate);
    if (up < 0) seconds = std::max(seconds, -up / budget.descentRate);
    cost.time += seconds;
    cost.distance += std::sqrt(across * across + up * up);
  };
  leg(home.x, home.y, home.z, home.x, home.y, points.front().z);
  leg(home.x, home.y, points.front().z, points.front().x, points.front().y, points.front().z);
  for (std::size_t i = 0; i + 1 < points.size(); ++i)
    leg(points[i].x, points[i].y, points[i].z, points[i + 1].x, points[i + 1].y, points[i + 1].z);
  leg(points.back().x, points.back().y, points.back().z, home.x, home.y, points.back().z);
  leg(home.x, home.y, points.back().z, home.x, home.y, home.z);
  return cost;
}

bool withinBudget(const FlightCost& cost, const FlightBudget& budget) {
  const double keep = 1.0 - budget.reservePercent / 100.0;
  return (!budget.maxTime || cost.time <= *budget.maxTime * keep + 1e-9) &&
         (!budget.maxDistance || cost.distance <= *budget.maxDistance * keep + 1e-9);
}

// The sensing legs of a list of points, as one multi line for GEOS.
OGRMultiLineString sensingLegs(const std::vector<RoutePoint>& points) {
  OGRMultiLineString legs;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].actionType != 1) continue;
    OGRLineString leg;
    leg.addPoint(points[i].x, points[i].y);
    leg.addPoint(points[i + 1].x, points[i + 1].y);
    if (leg.get_Length() > 0.0) legs.addGeometry(&leg);
  }
  return legs;
}

double lengthOf(const OGRGeometry* geometry) {
  if (geometry == nullptr || geometry->IsEmpty()) return 0.0;
  const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
  if (type == wkbLineString) return geometry->toLineString()->get_Length();
  if (type == wkbMultiLineString) return geometry->toMultiLineString()->get_Length();
  if (type == wkbGeometryCollection) {
    double length = 0.0;
    for (const OGRGeometry* part : *geometry->toGeometryCollection()) length += lengthOf(part);
    return length;
  }
  return 0.0;
}

// Every metre of the route's sensing flown once over all flights (GEOS):
// the flights' sensing legs together cover the route's, nothing more, and
// their lengths add up to the route's, so no metre is flown twice.
void expectSensingFlownOnce(const FlightSplitter& splitter, const std::vector<Flight>& flights) {
  const OGRMultiLineString route = sensingLegs(splitter.route());
  OGRMultiLineString flown;
  double sum = 0.0;
  for (const Flight& flight : flights) {
    const OGRMultiLineString legs = sensingLegs(splitter.flightPoints(flight));
    sum += legs.get_Length();
    for (const OGRGeometry* leg : legs) flown.addGeometry(leg);
  }
  // A cut's place is on its leg to rounding only: the legs are compared
  // within a micrometre.
  const std::unique_ptr<OGRGeometry> nearFlown(flown.Buffer(1e-6));
  const std::unique_ptr<OGRGeometry> nearRoute(route.Buffer(1e-6));
  const std::unique_ptr<OGRGeometry> missed(route.Difference(nearFlown.get()));
  const std::unique_ptr<OGRGeometry> extra(flown.Difference(nearRoute.get()));
  EXPECT_LT(lengthOf(missed.get()), 1e-6 * route.get_Length() + 1e-6);
  EXPECT_LT(lengthOf(extra.get()), 1e-6 * route.get_Length() + 1e-6);
  EXPECT_NEAR(sum, route.get_Length(), 1e-6 * route.get_Length() + 1e-6);
  // Each flight resumes where the one before it stopped.
  for (std::size_t k = 0; k + 1 < flights.size(); ++k) {
    ASSERT_EQ(flights[k].stopsAt.has_value(), flights[k + 1].resumesAt.has_value());
    if (!flights[k].stopsAt) continue;
    EXPECT_EQ(flights[k].stopsAt->point.x, flights[k + 1].resumesAt->point.x);
    EXPECT_EQ(flights[k].stopsAt->point.y, flights[k + 1].resumesAt->point.y);
  }
}

FlightCost recomputedFlight(const FlightSplitter& splitter, const Flight& flight, const FramePosition& home) {
  return recomputed(splitter.flightPoints(flight), home, splitter.budget());
}

// Fewest flights, then the least total time.
struct Split {
  std::size_t flights = std::numeric_limits<std::size_t>::max();
  double time = std::numeric_limits<double>::infinity();
};

// The best over every set of the splitter's places to stop at, each flight
// recomputed from its points; no flights when no set fits the budget.
Split bruteForceOptimum(const FlightSplitter& splitter, const FramePosition& home) {
  const std::size_t n = splitter.placeCount();
  std::map<std::pair<std::size_t, std::size_t>, FlightCost> costs;
  const auto costOf = [&](std::size_t from, std::size_t to) {
    const auto found = costs.find({from, to});
    if (found != costs.end()) return found->second;
    return costs[{from, to}] = recomputedFlight(splitter, splitter.between(from, to), home);
  };
  Split best;
  const std::size_t inner = n - 2;
  for (unsigned long stops = 0; stops < (1ul << inner); ++stops) {
    Split split{0, 0.0};
    bool fits = true;
    std::size_t from = 0;
    for (std::size_t place = 1; place < n && fits; ++place) {
      if (place + 1 < n && ((stops >> (place - 1)) & 1ul) == 0) continue;
      const FlightCost cost = costOf(from, place);
      fits = withinBudget(cost, splitter.budget());
      ++split.flights;
      split.time += cost.time;
      from = place;
    }
    if (!fits) continue;
    if (split.flights < best.flights || (split.flights == best.flights && split.time < best.time)) best = split;
  }
  return best;
}

TEST(FlightSplit, SmallRoutesMatchTheBruteForceOptimum) {
  std::mt19937 random(24);
  int split = 0;
  int cutInside = 0;
  int refused = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int runs = 2 + trial % 2;  // 2 or 3 runs, photos every 200 m: at most 14 places to stop at
    const std::vector<RoutePoint> route = randomSurvey(random, runs);
    const FramePosition home{std::uniform_real_distribution<double>(0, 1000)(random), -100.0, 95.0};
    FlightBudget budget;
    budget.speed = 8.0;
    budget.reservePercent = 20.0;
    budget.triggerDistance = 200.0;
    // Budgets from a piece of a run's worth to the whole survey, time or distance or both.
    std::uniform_real_distribution<double> minutes(3.0, 9.0);
    if (trial % 3 != 1) budget.maxTime = minutes(random) * 60.0;
    if (trial % 3 != 0) budget.maxDistance = minutes(random) * 60.0 * 7.0;
    const FlightSplitter splitter(route, home, budget);
    ASSERT_LE(splitter.placeCount(), 16u);
    const Split optimum = bruteForceOptimum(splitter, home);
    if (optimum.flights == std::numeric_limits<std::size_t>::max()) {
      EXPECT_THROW(splitter.optimal(), std::runtime_error) << "trial " << trial;
      ++refused;
      continue;
    }
    const std::vector<Flight> flights = splitter.optimal();
    double total = 0.0;
    for (const Flight& flight : flights) {
      const FlightCost cost = recomputedFlight(splitter, flight, home);
      EXPECT_TRUE(withinBudget(cost, budget)) << "trial " << trial;
      EXPECT_NEAR(cost.time, flight.cost.time, 1e-6);
      EXPECT_NEAR(cost.distance, flight.cost.distance, 1e-6);
      total += cost.time;
      if (flight.stopsAt) {
        // Cut at a photo: a multiple of the trigger distance from the run's start.
        const RoutePoint& start = route[splitter.runs()[flight.stopsAt->run].first];
        const double along = std::hypot(flight.stopsAt->point.x - start.x, flight.stopsAt->point.y - start.y);
        EXPECT_NEAR(std::remainder(along, 200.0), 0.0, 0.02) << "trial " << trial;
        ++cutInside;
      }
    }
    EXPECT_EQ(flights.size(), optimum.flights) << "trial " << trial;
    EXPECT_NEAR(total, optimum.time, 1e-6) << "trial " << trial;
    expectSensingFlownOnce(splitter, flights);
    if (flights.size() > 1) ++split;
  }
  // The cases exercise cutting, and cutting inside runs, not just one flight each.
  EXPECT_GT(split, 15) << refused << " refused";
  EXPECT_GT(cutInside, 5);
}

TEST(FlightSplit, LargeRoutesAreNeverWorseThanGreedy) {
  std::mt19937 random(2024);
  double savedSomewhere = 0.0;
  for (int trial = 0; trial < 12; ++trial) {
    const std::vector<RoutePoint> route = randomSurvey(random, 150 + 40 * trial, 10.0);
    const FramePosition home{500.0, 300.0 * trial, 90.0};
    FlightBudget budget;
    budget.maxTime = (20.0 + trial) * 60.0;
    if (trial % 2 == 1) budget.maxDistance = 14000.0;
    const FlightSplitter splitter(route, home, budget);
    const std::vector<Flight> optimal = splitter.optimal();
    const std::vector<Flight> greedy = splitter.greedy();
    double optimalTotal = 0.0;
    for (const Flight& flight : optimal) {
      const FlightCost cost = recomputedFlight(splitter, flight, home);
      EXPECT_TRUE(withinBudget(cost, budget));
      optimalTotal += cost.time;
    }
    double greedyTotal = 0.0;
    for (const Flight& flight : greedy) greedyTotal += recomputedFlight(splitter, flight, home).time;
    EXPECT_LE(optimal.size(), greedy.size()) << "trial " << trial;
    if (optimal.size() == greedy.size()) {
      EXPECT_LE(optimalTotal, greedyTotal + 1e-6) << "trial " << trial;
      savedSomewhere = std::max(savedSomewhere, greedyTotal - optimalTotal);
    }
    expectSensingFlownOnce(splitter, optimal);
    expectSensingFlownOnce(splitter, greedy);
  }
  EXPECT_GT(savedSomewhere, 1.0);  // somewhere the cuts chosen beat filling each flight
}

// Two runs with a turnaround between them, too long for one flight, home by
// the turnaround: the cut falls between the runs, the run-out staying with
// the first flight and the run-in going with the second.
TEST(FlightSplit, ACutBetweenRunsKeepsTheRunOutAndTheRunIn) {
  const std::vector<RoutePoint> route{
      point(0, -20, 0, 100, 0),  point(1, 0, 0, 100, 1),     point(2, 3000, 0, 100, 0),
      point(3, 3020, 0, 100, 0), point(4, 3020, 50, 100, 0), point(5, 3000, 50, 100, 1),
      point(6, 0, 50, 100, 0)};
  FlightBudget budget;
  budget.maxTime = 14 * 60.0;  // 11 min 12 s usable; a run and its way there and back take 10, both 15
  const FlightSplitter splitter(route, FramePosition{3010, -10, 100}, budget);
  const std::vector<Flight> flights = splitter.optimal();
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_FALSE(flights[0].stopsAt);
  EXPECT_EQ(flights[0].firstPoint, 0u);
  EXPECT_EQ(flights[0].lastPoint, 3u);
  EXPECT_EQ(flights[1].firstPoint, 4u);
  EXPECT_EQ(flights[1].lastPoint, 6u);
}

// A run longer than a flight can fly is cut at a photo; the next flight
// resumes at that photo, so it is taken by both.
TEST(FlightSplit, ARunLongerThanAFlightIsCutAtAPhoto) {
  const std::vector<RoutePoint> route{point(0, 0, 0, 100, 1), point(1, 6000, 0, 100, 0),
                                      point(2, 6000, 50, 100, 1), point(3, 0, 50, 100, 0)};
  FlightBudget budget;
  budget.maxTime = 14 * 60.0;  // 11 min 12 s usable: 6.72 km at 10 m/s, the runs 12 km and the turn
  budget.triggerDistance = 25.0;
  const FramePosition home{3000, 25, 100};
  const FlightSplitter splitter(route, home, budget);
  const std::vector<Flight> flights = splitter.optimal();
  EXPECT_GE(flights.size(), 3u);
  for (const Flight& flight : flights) {
    EXPECT_TRUE(withinBudget(recomputedFlight(splitter, flight, home), budget));
    for (const std::optional<RunCut>& cut : {flight.resumesAt, flight.stopsAt}) {
      if (!cut) continue;
      const RoutePoint& start = route[splitter.runs()[cut->run].first];
      const double along = std::hypot(cut->point.x - start.x, cut->point.y - start.y);
      EXPECT_NEAR(std::remainder(along, 25.0), 0.0, 1e-6);
      ASSERT_TRUE(cut->photo);
      EXPECT_EQ(*cut->photo, std::llround(along / 25.0) + 1);
    }
  }
  expectSensingFlownOnce(splitter, flights);
  EXPECT_LE(flights.size(), splitter.greedy().size());
}

TEST(FlightSplit, APieceNoFlightReachesIsRefusedWithItsRunAndTheBudget) {
  const std::vector<RoutePoint> route{point(0, 0, 0, 100, 1), point(1, 6000, 0, 100, 0),
                                      point(2, 6000, 50, 100, 1), point(3, 0, 50, 100, 0)};
  FlightBudget budget;
  budget.maxTime = 10 * 60.0;
  budget.maxDistance = 20000.0;
  // Home 2.5 km from the run's start: 5 km there and back, more than a flight flies.
  const FlightSplitter splitter(route, FramePosition{0, -2500, 100}, budget);
  try {
    splitter.optimal();
    FAIL() << "a run out of reach was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("sensing run 1 of 2 (route points 0 to 1, 6.00 km)"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("even its shortest piece (0.00 km to 0.01 km along it)"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("8 min 00 s (maxFlightTime 10 min 00 s less the reserve)"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("16.00 km (maxFlightDistance 20.00 km less the 20 % flightReserve)"));
  }
  EXPECT_THROW(splitter.greedy(), std::runtime_error);
}

// The photos of a flight's points, counted from them: one where each of its
// sensing stretches starts and one every trigger distance along it.
double photosOf(const std::vector<RoutePoint>& points, double trigger) {
  double photos = 0.0;
  for (std::size_t i = 0; i < points.size();) {
    if (points[i].actionType != 1) {
      ++i;
      continue;
    }
    double length = 0.0;
    for (; i + 1 < points.size() && points[i].actionType == 1; ++i)
      length += std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
    photos += 1.0 + std::floor(length / trigger + 1e-9);
    ++i;
  }
  return photos;
}

// Hover and capture: a flight's holds (30 s at each photo, one at its
// sensing's start and every trigger distance) count in its time, so a
// budget two runs fit into when flown through takes two flights with the
// holds; a run cut inside has its photo at the cut held in both flights.
TEST(FlightSplit, HoldsAtThePhotosCountInTheFlightTime) {
  const std::vector<RoutePoint> route{point(0, 0, 0, 100, 1), point(1, 300, 0, 100, 0), point(2, 300, 50, 100, 1),
                                      point(3, 0, 50, 100, 0)};
  FlightBudget budget;
  budget.maxTime = 375.0;  // 300 s usable
  budget.triggerDistance = 100.0;
  const FramePosition home{0, 0, 100};
  // Flown through without holds: 700 m at 10 m/s.
  const std::vector<Flight> through = FlightSplitter(route, home, budget).optimal();
  ASSERT_EQ(through.size(), 1u);
  EXPECT_NEAR(through[0].cost.time, 70.0, 1e-9);

  budget.holdPerPhoto = 30.0;  // 4 photos a run (0, 100, 200, 300 m): 240 s of holds in all
  const FlightSplitter splitter(route, home, budget);
  EXPECT_NEAR(splitter.flight(0, 1).cost.time, 70.0 + 240.0, 1e-9);
  const std::vector<Flight> flights = splitter.optimal();
  ASSERT_EQ(flights.size(), 2u);
  double photos = 0.0;
  for (const Flight& flight : flights) {
    const std::vector<RoutePoint> points = splitter.flightPoints(flight);
    const double own = photosOf(points, 100.0);
    EXPECT_NEAR(flight.cost.time, recomputed(points, home, budget).time + 30.0 * own, 1e-9);
    EXPECT_TRUE(withinBudget(flight.cost, budget));
    photos += own;
  }
  EXPECT_EQ(photos, 8.0 + (flights[0].stopsAt ? 1.0 : 0.0));
}

// The transit to and from home follows the router's path, and a flight's
// cost counts it.
TEST(FlightSplit, TransitFollowsTheRouter) {
  const std::vector<RoutePoint> route{point(0, 0, 100, 120, 1), point(1, 100, 100, 120, 0)};
  // Every transit bends 30 m to the east of its midpoint.
  const TransitRouter bending = [](PathVertex from, PathVertex to) {
    return std::vector<PathVertex>{from, {(from.x + to.x) / 2 + 30, (from.y + to.y) / 2}, to};
  };
  FlightBudget budget;
  budget.maxTime = 3600.0;
  const FramePosition home{0, 0, 100};
  const FlightSplitter splitter(route, home, budget, bending);
  const std::vector<Flight> flights = splitter.optimal();
  ASSERT_EQ(flights.size(), 1u);
  const std::vector<RoutePoint> points = splitter.flightPoints(flights[0]);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].index, -1);
  EXPECT_DOUBLE_EQ(points[0].x, 30.0);
  EXPECT_DOUBLE_EQ(points[0].y, 50.0);
  EXPECT_EQ(points[0].z, 120.0);
  EXPECT_EQ(points[1].index, 0);
  EXPECT_EQ(points[2].index, 1);
  EXPECT_DOUBLE_EQ(points[3].x, 80.0);
  EXPECT_DOUBLE_EQ(points[3].y, 50.0);
  EXPECT_EQ(points[3].actionType, 0);
  EXPECT_NEAR(flights[0].cost.time, recomputed(points, home, budget).time, 1e-9);
  // 20 m up at 2.5 m/s, the bent way out, the run, the bent way back, 20 m down at 1.5 m/s.
  const double across = 2 * std::hypot(30, 50) + 100 + std::hypot(20, 50) + std::hypot(80, 50);
  EXPECT_NEAR(flights[0].cost.time, 8.0 + across / 10.0 + 20.0 / 1.5, 1e-9);
}

}  // namespace
}  // namespace vorel::app
