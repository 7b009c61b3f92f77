// The nearest order against brute force over every order of small series,
// and the passages and transit lengths it is computed from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include <ogr_geometry.h>

#include "series/series.h"
#include "oldorder.h"

namespace vorel::app {
namespace {

std::vector<std::size_t> fileOrder(std::size_t count) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  return order;
}

// The transit summed leg by leg, written apart from the code under test.
double flown(const std::vector<Passage>& passages, const std::vector<std::size_t>& order) {
  double length = 0.0;
  for (std::size_t k = 1; k < order.size(); ++k) {
    const Passage& from = passages[order[k - 1]];
    const Passage& to = passages[order[k]];
    length += std::sqrt((to.entryX - from.exitX) * (to.entryX - from.exitX) +
                        (to.entryY - from.exitY) * (to.entryY - from.exitY));
  }
  return length;
}

double shortestByBruteForce(const std::vector<Passage>& passages) {
  std::vector<std::size_t> order = fileOrder(passages.size());
  double best = flown(passages, order);
  while (std::next_permutation(order.begin() + 1, order.end())) best = std::min(best, flown(passages, order));
  return best;
}

// Targets scattered over a few kilometres; a line target is entered at one
// end and left at the other, an area target entered and left at one place.
std::vector<Passage> scattered(std::mt19937& random, std::size_t count) {
  std::uniform_real_distribution<double> place(0.0, 3000.0);
  std::uniform_real_distribution<double> reach(-400.0, 400.0);
  std::bernoulli_distribution isLine(0.5);
  std::vector<Passage> passages;
  for (std::size_t i = 0; i < count; ++i) {
    const double x = place(random);
    const double y = place(random);
    if (isLine(random))
      passages.push_back({x, y, x + reach(random), y + reach(random)});
    else
      passages.push_back({x, y, x, y});
  }
  return passages;
}

TEST(NearestOrder, AgreesWithBruteForceOnWhatAnOrderMustBe) {
  std::mt19937 random(16);
  double ratioSum = 0.0;
  int optimal = 0;
  int cases = 0;
  for (std::size_t count = 1; count <= 8; ++count) {
    for (int round = 0; round < 40; ++round, ++cases) {
      const std::vector<Passage> passages = scattered(random, count);
      const std::vector<std::size_t> order = nearestOrder(passages);

      std::vector<std::size_t> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(sorted, fileOrder(count)) << "not an order of the targets";
      ASSERT_EQ(order.front(), 0u) << "the first target must stay first";

      const double length = flown(passages, order);
      EXPECT_NEAR(transitLength(passages, order), length, 1e-6 * (1.0 + length));
      EXPECT_LE(length, flown(passages, fileOrder(count)) + 1e-9);
      const double shortest = shortestByBruteForce(passages);
      EXPECT_GE(length, shortest - 1e-6);

      // 2-opt's promise: no stretch flown backwards shortens it.
      for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
          std::vector<std::size_t> reversed = order;
          std::reverse(reversed.begin() + i, reversed.begin() + j + 1);
          EXPECT_GE(flown(passages, reversed), length - 1e-6 * (1.0 + length))
              << count << " targets, round " << round << ": reversing " << i << ".." << j;
        }
      }
      ratioSum += shortest > 0.0 ? length / shortest : 1.0;
      if (length <= shortest + 1e-6) ++optimal;
    }
  }
  std::printf("nearest order: %d of %d cases optimal, mean length / shortest %.4f\n", optimal, cases,
              ratioSum / cases);
  // Measured 1.0 to 3 decimals when written; a far worse mean is a broken
  // heuristic, not bad luck.
  EXPECT_LT(ratioSum / cases, 1.05);
}

TEST(NearestOrder, FliesTargetsOnALineFromOneEndToTheOther) {
  // Entered and left at their own place, listed out of order.
  const std::vector<double> xs{0, 700, 100, 500, 200, 600, 300, 400};
  std::vector<Passage> passages;
  for (double x : xs) passages.push_back({x, 10.0, x, 10.0});
  const std::vector<std::size_t> order = nearestOrder(passages);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 2, 4, 6, 7, 3, 5, 1}));
  EXPECT_DOUBLE_EQ(transitLength(passages, order), 700.0);
}

TEST(NearestOrder, KeepsEachTargetsDirectionOfFlight) {
  // Three lines flown west to east, one above the other: the transit runs
  // from each east end back to the next west end, whatever the order.
  const std::vector<Passage> passages{{0, 0, 1000, 0}, {0, 200, 1000, 200}, {0, 100, 1000, 100}};
  const std::vector<std::size_t> order = nearestOrder(passages);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 2, 1}));
  EXPECT_NEAR(transitLength(passages, order), 2 * std::hypot(1000.0, 100.0), 1e-9);
}

TEST(NearestOrder, HandlesNoAndOneTarget) {
  EXPECT_TRUE(nearestOrder({}).empty());
  EXPECT_EQ(nearestOrder({{5, 5, 6, 6}}), (std::vector<std::size_t>{0}));
}

// Above 300 targets only the moves towards near neighbours are tried, so the
// order is compared with the old exhaustive one, not with brute force.
TEST(NearestOrder, LargeSeriesComeCloseToTheExhaustiveOrder) {
  std::mt19937 random(21);
  for (const std::size_t count : {120, 450, 700}) {
    const std::vector<Passage> passages = scattered(random, count);
    const OrderResult result = nearestOrderWithin(passages, OrderControl{});
    std::vector<std::size_t> sorted = result.order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, fileOrder(count));
    ASSERT_EQ(result.order.front(), 0u);
    const double length = flown(passages, result.order);
    EXPECT_NEAR(result.transit, length, 1e-6 * length);
    EXPECT_LE(length, result.nearestNeighbourTransit + 1e-6) << "2-opt made it longer";
    EXPECT_LE(length, flown(passages, fileOrder(count)));
    const double exhaustive = flown(passages, test::old::nearestOrder(passages));
    std::printf("%zu targets: nearest neighbour %.0f m, after 2-opt %.0f m, old exhaustive %.0f m\n", count,
                result.nearestNeighbourTransit, length, exhaustive);
    if (count <= 300)
      EXPECT_NEAR(length, exhaustive, 1e-6 * exhaustive) << "every move is tried up to 300 targets";
    else
      EXPECT_LT(length, 1.05 * exhaustive);
  }
}

TEST(NearestOrder, StopsWhenAskedAndSaysHowFarItIs) {
  std::mt19937 random(5);
  const std::vector<Passage> passages = scattered(random, 20000);
  std::vector<double> heard;
  OrderControl control;
  control.progress = [&heard](double fraction) { heard.push_back(fraction); };
  const OrderResult whole = nearestOrderWithin(passages, control);
  ASSERT_FALSE(whole.stopped);
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_DOUBLE_EQ(heard.back(), 1.0);
  EXPECT_LT(whole.transit, whole.nearestNeighbourTransit);

  for (const int askedAt : {1, 30, 80}) {
    int asked = 0;
    OrderControl stopping;
    stopping.stopRequested = [&asked, askedAt] { return ++asked >= askedAt; };
    const OrderResult stopped = nearestOrderWithin(passages, stopping);
    EXPECT_TRUE(stopped.stopped) << askedAt;
    EXPECT_TRUE(stopped.order.empty()) << askedAt;
    EXPECT_EQ(asked, askedAt) << "it carried on after being told to stop";
  }
}

TEST(NearestOrder, KeepsToItsBudget) {
  std::mt19937 random(8);
  const std::vector<Passage> passages = scattered(random, 5000);
  OrderControl small;
  small.budget = 20000;
  const OrderResult bounded = nearestOrderWithin(passages, small);
  EXPECT_TRUE(bounded.budgetSpent);
  // Its own count: each half stops at the step that reaches its share.
  EXPECT_LT(bounded.workSpent, small.budget + 2 * passages.size());
  const OrderResult free = nearestOrderWithin(passages, OrderControl{});
  EXPECT_FALSE(free.budgetSpent);
  EXPECT_LE(free.transit, bounded.transit);
}

OGRGeometryUniquePtr fromWkt(const char* wkt) {
  OGRGeometry* geometry = nullptr;
  EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE) << wkt;
  return OGRGeometryUniquePtr(geometry);
}

TEST(ExpectedPassage, EntersLinesAtTheirStartAndAreasAtTheirCentre) {
  struct Case {
    const char* wkt;
    Passage passage;
  };
  const std::vector<Case> cases{
      {"LINESTRING Z (1 2 5, 3 4 5, 9 8 5)", {1, 2, 9, 8}},
      {"MULTILINESTRING Z ((1 2 5, 3 4 5), (7 7 5, 10 20 5))", {1, 2, 10, 20}},
      {"POLYGON Z ((0 0 5, 4 0 5, 4 2 5, 0 2 5, 0 0 5))", {2, 1, 2, 1}},
      {"MULTIPOLYGON Z (((0 0 5, 2 0 5, 2 2 5, 0 2 5, 0 0 5)), ((10 0 5, 12 0 5, 12 2 5, 10 2 5, 10 0 5)))",
       {6, 1, 6, 1}},
  };
  for (const Case& c : cases) {
    const Passage passage = expectedPassage(*fromWkt(c.wkt));
    EXPECT_DOUBLE_EQ(passage.entryX, c.passage.entryX) << c.wkt;
    EXPECT_DOUBLE_EQ(passage.entryY, c.passage.entryY) << c.wkt;
    EXPECT_DOUBLE_EQ(passage.exitX, c.passage.exitX) << c.wkt;
    EXPECT_DOUBLE_EQ(passage.exitY, c.passage.exitY) << c.wkt;
  }
}

}  // namespace
}  // namespace vorel::app
