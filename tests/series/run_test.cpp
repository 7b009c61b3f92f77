// The parallel run and the join, with planning stood in for by a function
// whose route tells the position and the flag it was planned with, and whose
// timing varies so that threads finish out of order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "series/series.h"

namespace vorel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// What the stand-in planner was asked, position by position.
class CallLog {
 public:
  void note(std::size_t position, bool isLastOne) {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_[position].push_back(isLastOne);
  }
  std::map<std::size_t, std::vector<bool>> calls() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::size_t, std::vector<bool>> calls_;
};

// Two points per target: x is the position, z the flag it was planned with.
std::vector<RoutePoint> standInRoute(std::size_t position, bool isLastOne) {
  const double x = static_cast<double>(position);
  return {RoutePoint{0, x, 0.0, isLastOne ? 1.0 : 0.0, 1, "ENT_Actpoint"},
          RoutePoint{1, x, 1.0, isLastOne ? 1.0 : 0.0, 0, "ENT_Actpoint"}};
}

// Later positions often finish first.
void unevenWork(std::size_t position) {
  std::this_thread::sleep_for(std::chrono::microseconds((position * 7919) % 13 * 150));
}

struct StandInRun {
  SeriesOutcome outcome;
  std::map<std::size_t, std::vector<bool>> calls;
};

StandInRun runStandIn(std::size_t count, unsigned jobs, bool skipInvalid, const std::set<std::size_t>& failing = {}) {
  CallLog log;
  SeriesRun run;
  run.count = count;
  run.jobs = jobs;
  run.skipInvalid = skipInvalid;
  const PlanTarget plan = [&](std::size_t position, bool isLastOne, const std::function<bool()>&) {
    log.note(position, isLastOne);
    unevenWork(position);
    if (failing.count(position) != 0) throw std::runtime_error("target " + std::to_string(position) + " is bad");
    return standInRoute(position, isLastOne);
  };
  StandInRun result{planSeries(run, plan), {}};
  result.calls = log.calls();
  return result;
}

TEST(PlanSeries, PlansEveryPositionOnceAndOnlyTheLastAsTheLast) {
  for (unsigned jobs : {1u, 3u, 8u, 64u}) {
    const StandInRun result = runStandIn(40, jobs, false);
    ASSERT_EQ(result.calls.size(), 40u) << jobs << " jobs";
    for (const auto& [position, flags] : result.calls)
      EXPECT_EQ(flags, std::vector<bool>(1, position == 39)) << "position " << position << ", " << jobs << " jobs";
    ASSERT_EQ(result.outcome.routes.size(), 40u);
    for (std::size_t position = 0; position < 40; ++position) {
      ASSERT_TRUE(result.outcome.routes[position]) << position;
      EXPECT_EQ(result.outcome.routes[position]->front().x, static_cast<double>(position));
    }
    EXPECT_TRUE(result.outcome.failures.empty());
    EXPECT_FALSE(result.outcome.interrupted);
  }
}

TEST(PlanSeries, ReportsTheFirstFailureInSeriesOrderWhateverTheThreads) {
  for (unsigned jobs : {1u, 4u, 16u}) {
    const StandInRun result = runStandIn(30, jobs, false, {21, 9, 14});
    ASSERT_THAT(result.outcome.failures, ElementsAre(Field(&TargetFailure::position, 9u))) << jobs << " jobs";
    EXPECT_EQ(result.outcome.failures[0].reason, "target 9 is bad");
    // Everything before the failure was planned, whatever ran after it.
    for (std::size_t position = 0; position < 9; ++position) EXPECT_EQ(result.calls.count(position), 1u);
  }
}

TEST(PlanSeries, LeavesOutFailingTargetsWhenAskedAndFlagsTheLastRemaining) {
  for (unsigned jobs : {1u, 8u}) {
    const StandInRun result = runStandIn(12, jobs, true, {3, 10, 11});
    EXPECT_THAT(result.outcome.failures,
                ElementsAre(Field(&TargetFailure::position, 3u), Field(&TargetFailure::position, 10u),
                            Field(&TargetFailure::position, 11u)));
    for (std::size_t position = 0; position < 12; ++position)
      EXPECT_EQ(result.outcome.routes[position].has_value(), position != 3 && position < 10) << position;
    // Position 9 was planned as an ordinary target, then again as the last.
    EXPECT_EQ(result.calls.at(9), (std::vector<bool>{false, true}));
    EXPECT_EQ(result.outcome.routes[9]->front().z, 1.0);
    EXPECT_EQ(result.calls.at(11), std::vector<bool>{true});
  }
}

TEST(PlanSeries, AsksTargetsAfterAFailureToStop) {
  SeriesRun run;
  run.count = 3;
  run.jobs = 3;
  std::atomic<bool> sawStop{false};
  std::atomic<bool> laterStarted{false};
  const PlanTarget plan = [&](std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (position == 1) {
      // Fails only once position 2 is under way.
      while (!laterStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      throw std::runtime_error("bad");
    }
    if (position == 0) return standInRoute(position, isLastOne);
    laterStarted = true;
    while (!stopRequested() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawStop = stopRequested();
    throw std::runtime_error("cancelled");
  };
  const SeriesOutcome outcome = planSeries(run, plan);
  EXPECT_TRUE(sawStop);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].position, 1u);
}

TEST(PlanSeries, StopsWhenInterrupted) {
  std::atomic<bool> interrupt{false};
  std::atomic<int> planned{0};
  SeriesRun run;
  run.count = 1000;
  run.jobs = 4;
  run.interrupt = &interrupt;
  const PlanTarget plan = [&](std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested) {
    if (++planned == 20) interrupt = true;
    if (stopRequested()) throw std::runtime_error("cancelled");
    return standInRoute(position, isLastOne);
  };
  const SeriesOutcome outcome = planSeries(run, plan);
  EXPECT_TRUE(outcome.interrupted);
  EXPECT_LE(planned.load(), 20 + 4);
}

TEST(PlanSeries, PassesOnRunningOutOfMemoryEvenWhenSkippingInvalidTargets) {
  SeriesRun run;
  run.count = 50;
  run.jobs = 8;
  run.skipInvalid = true;
  std::atomic<int> planned{0};
  const PlanTarget plan = [&](std::size_t position, bool isLastOne, const std::function<bool()>&) {
    ++planned;
    if (position == 5) throw std::bad_alloc();
    unevenWork(position);
    return standInRoute(position, isLastOne);
  };
  EXPECT_THROW(planSeries(run, plan), std::bad_alloc);
  EXPECT_LT(planned.load(), 50);
}

TEST(PlanSeries, CountsTargetsAsTheyAreDone) {
  std::vector<std::size_t> counts;
  SeriesRun run;
  run.count = 25;
  run.jobs = 6;
  run.onTargetDone = [&counts](std::size_t done) { counts.push_back(done); };
  planSeries(run, [](std::size_t position, bool isLastOne, const std::function<bool()>&) {
    unevenWork(position);
    return standInRoute(position, isLastOne);
  });
  ASSERT_EQ(counts.size(), 25u);
  for (std::size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(counts[k], k + 1);
}

TEST(JoinRoutes, RenumbersMarksTargetsAndFliesTransitBetweenThem) {
  const std::vector<std::vector<RoutePoint>> routes{
      {{0, 0, 0, 5, 1, "ENT_Actpoint"}, {1, 10, 0, 5, 1, "ENT_Actpoint"}},
      {},
      {{0, 40, 30, 5, 1, "ENT_Actpoint"}, {1, 50, 30, 5, 1, "ENT_Actpoint"}, {2, 50, 40, 5, 0, "ENT_Actpoint"}},
  };
  const std::vector<RoutePoint> joined = joinRoutes(routes, {7, 2, 3});
  ASSERT_EQ(joined.size(), 5u);
  const std::vector<long long> targets{7, 7, 3, 3, 3};
  const std::vector<int> actions{1, 0, 1, 1, 0};
  for (std::size_t i = 0; i < joined.size(); ++i) {
    EXPECT_EQ(joined[i].index, static_cast<int>(i));
    EXPECT_EQ(joined[i].target, targets[i]) << i;
    EXPECT_EQ(joined[i].actionType, actions[i]) << i;
  }
  EXPECT_EQ(joined[2].x, 40.0);
  // From (10, 0) to (40, 30).
  EXPECT_DOUBLE_EQ(joinedTransitLength(joined), std::sqrt(30.0 * 30.0 + 30.0 * 30.0));
  EXPECT_THROW(joinRoutes(routes, {1, 2}), std::invalid_argument);
}

TEST(JoinRoutes, MeasuresTheTransitOfTheTargetsInTheirOwnOrder) {
  const std::vector<long long> order{4, 1, 3, 2};
  std::vector<std::vector<RoutePoint>> routes;
  for (long long target : order) {
    const double x = 100.0 * static_cast<double>(target * target);
    routes.push_back({{0, x, 0, 5, 1, "ENT_Actpoint"}, {1, x + 10, 20, 5, 0, "ENT_Actpoint"}});
  }
  std::vector<std::vector<RoutePoint>> sorted(4);
  for (std::size_t k = 0; k < order.size(); ++k) sorted[static_cast<std::size_t>(order[k] - 1)] = routes[k];
  const std::vector<RoutePoint> joined = joinRoutes(routes, order);
  EXPECT_DOUBLE_EQ(transitInTargetOrder(joined), joinedTransitLength(joinRoutes(sorted, {1, 2, 3, 4})));
  EXPECT_GT(joinedTransitLength(joined), 0.0);
  EXPECT_DOUBLE_EQ(transitInTargetOrder(joinRoutes({}, {})), 0.0);
}

}  // namespace
}  // namespace vorel::app

namespace vorel::app {
namespace {

// "maxPoints" bounds the whole series: two points a target, 40 targets, on
// one thread and on several, failing targets left out or not. The run stops
// once the budget is passed: the targets after it are not planned.
TEST(PlanSeries, KeepsTheWholeSeriesWithinItsPointBudget) {
  for (const unsigned jobs : {1u, 6u}) {
    for (const bool skipInvalid : {false, true}) {
      SeriesRun run;
      run.count = 40;
      run.jobs = jobs;
      run.skipInvalid = skipInvalid;
      run.maxPoints = 30;
      std::atomic<int> planned{0};
      try {
        planSeries(run, [&](std::size_t position, bool isLastOne, const std::function<bool()>&) {
          ++planned;
          return standInRoute(position, isLastOne);
        });
        ADD_FAILURE() << "a series of 80 points passed a budget of 30";
      } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("more than 30 route points (\"maxPoints\" bounds the whole series)"));
      }
      EXPECT_LE(planned.load(), 16 + static_cast<int>(jobs)) << jobs << " jobs";

      run.maxPoints = 80;  // exactly what it needs
      const SeriesOutcome outcome = planSeries(run, [](std::size_t position, bool isLastOne,
                                                       const std::function<bool()>&) {
        return standInRoute(position, isLastOne);
      });
      EXPECT_TRUE(outcome.failures.empty());
      for (const auto& route : outcome.routes) EXPECT_TRUE(route.has_value());
    }
  }
}

}  // namespace
}  // namespace vorel::app
