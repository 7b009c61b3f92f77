// The flight split checked against flights recomputed from their own points:
// each within the budget, every run flown once, and the total time against a
// brute-force search of every set of cuts (small routes) and against the
// greedy split (large ones).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

// Every sensing leg of the route flown exactly once over all flights, each
// from the same point to the same next point.
void expectEveryRunFlownOnce(const FlightSplitter& splitter, const std::vector<Flight>& flights) {
  const std::vector<RoutePoint>& route = splitter.route();
  std::map<int, int> flown;
  for (const Flight& flight : flights) {
    const std::vector<RoutePoint> points = splitter.flightPoints(flight);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (points[i].actionType != 1) continue;
      ++flown[points[i].index];
      ASSERT_GE(points[i].index, 0);
      EXPECT_EQ(points[i + 1].index, route[static_cast<std::size_t>(points[i].index) + 1].index);
    }
  }
  for (std::size_t i = 0; i + 1 < route.size(); ++i)
    if (route[i].actionType == 1) {
      EXPECT_EQ(flown[route[i].index], 1) << "sensing leg from point " << i;
    }
}

FlightCost recomputedFlight(const FlightSplitter& splitter, const Flight& flight, const FramePosition& home) {
  return recomputed(splitter.flightPoints(flight), home, splitter.budget());
}

// The least total recomputed time over every set of cuts between runs, or
// infinity when no set fits the budget.
double bruteForceOptimum(const FlightSplitter& splitter, const FramePosition& home) {
  const std::size_t n = splitter.runCount();
  double best = std::numeric_limits<double>::infinity();
  for (unsigned long cuts = 0; cuts < (1ul << (n - 1)); ++cuts) {
    double total = 0.0;
    bool fits = true;
    std::size_t first = 0;
    for (std::size_t run = 0; run < n && fits; ++run) {
      const bool cutAfter = run + 1 == n || ((cuts >> run) & 1ul) != 0;
      if (!cutAfter) continue;
      const FlightCost cost = recomputedFlight(splitter, splitter.flight(first, run), home);
      fits = withinBudget(cost, splitter.budget());
      total += cost.time;
      first = run + 1;
    }
    if (fits && total < best) best = total;
  }
  return best;
}

TEST(FlightSplit, SmallRoutesMatchTheBruteForceOptimum) {
  std::mt19937 random(24);
  int split = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const int runs = 2 + trial % 11;  // 2 to 12 runs
    const std::vector<RoutePoint> route = randomSurvey(random, runs);
    const FramePosition home{std::uniform_real_distribution<double>(-500, 1500)(random), -300.0, 95.0};
    FlightBudget budget;
    budget.speed = 8.0;
    budget.reservePercent = 20.0;
    // Budgets from one run's worth to most of the survey, time or distance or both.
    std::uniform_real_distribution<double> minutes(6.0, 30.0);
    if (trial % 3 != 1) budget.maxTime = minutes(random) * 60.0;
    if (trial % 3 != 0) budget.maxDistance = minutes(random) * 60.0 * 7.0;
    const FlightSplitter splitter(route, home, budget);
    const double optimum = bruteForceOptimum(splitter, home);
    if (!std::isfinite(optimum)) {
      EXPECT_THROW(splitter.optimal(), std::runtime_error) << "trial " << trial;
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
    }
    EXPECT_NEAR(total, optimum, 1e-6) << "trial " << trial;
    expectEveryRunFlownOnce(splitter, flights);
    if (flights.size() > 1) ++split;
  }
  EXPECT_GT(split, 20);  // the cases exercise cutting, not just one flight each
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
    EXPECT_LE(optimalTotal, greedyTotal + 1e-6) << "trial " << trial;
    savedSomewhere = std::max(savedSomewhere, greedyTotal - optimalTotal);
    expectEveryRunFlownOnce(splitter, optimal);
    expectEveryRunFlownOnce(splitter, greedy);
  }
  EXPECT_GT(savedSomewhere, 1.0);  // somewhere the cuts chosen beat filling each flight
}

// Two runs with a turnaround between them, too long for one flight: the
// run-out stays with the first flight, the run-in goes with the second.
TEST(FlightSplit, ACutKeepsTheRunOutAndTheRunIn) {
  const std::vector<RoutePoint> route{
      point(0, -20, 0, 100, 0),  point(1, 0, 0, 100, 1),     point(2, 3000, 0, 100, 0),
      point(3, 3020, 0, 100, 0), point(4, 3020, 50, 100, 0), point(5, 3000, 50, 100, 1),
      point(6, 0, 50, 100, 0)};
  FlightBudget budget;
  budget.maxTime = 14 * 60.0;  // 11 min 12 s usable; a run and its way there and back take 10, both 15
  const FlightSplitter splitter(route, FramePosition{1500, -10, 100}, budget);
  const std::vector<Flight> flights = splitter.optimal();
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_EQ(flights[0].firstPoint, 0u);
  EXPECT_EQ(flights[0].lastPoint, 3u);
  EXPECT_EQ(flights[1].firstPoint, 4u);
  EXPECT_EQ(flights[1].lastPoint, 6u);
}

TEST(FlightSplit, ARunLongerThanAFlightIsRefusedWithItsLengthAndTheBudget) {
  const std::vector<RoutePoint> route{point(0, 0, 0, 100, 1), point(1, 6000, 0, 100, 0),
                                      point(2, 6000, 50, 100, 1), point(3, 0, 50, 100, 0)};
  FlightBudget budget;
  budget.maxTime = 10 * 60.0;
  budget.maxDistance = 20000.0;
  const FlightSplitter splitter(route, FramePosition{0, 0, 100}, budget);
  try {
    splitter.optimal();
    FAIL() << "a 6 km run in an 8-minute flight was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("sensing run 1 of 2 (route points 0 to 1, 6.00 km)"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("8 min 00 s (maxFlightTime 10 min 00 s less the reserve)"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("16.00 km (maxFlightDistance 20.00 km less the 20 % flightReserve)"));
  }
  EXPECT_THROW(splitter.greedy(), std::runtime_error);
}

// Hover and capture: a run's holds (a photo at its start and every trigger
// distance, held 30 s each) count in the flight that flies it, so a budget
// two runs fit into when flown through takes two flights with the holds.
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

  budget.holdPerPhoto = 30.0;  // 4 photos a run (0, 100, 200, 300 m): 120 s of holds each
  const std::vector<Flight> flights = FlightSplitter(route, home, budget).optimal();
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_NEAR(flights[0].cost.time, 600.0 / 10.0 + 120.0, 1e-9);
  EXPECT_NEAR(flights[1].cost.time, (std::hypot(300, 50) + 300.0 + 50.0) / 10.0 + 120.0, 1e-9);
  EXPECT_NEAR(FlightSplitter(route, home, budget).flight(0, 1).cost.time, 70.0 + 240.0, 1e-9);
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
