// The host-wide default parameters read by planners built on many threads
// while another thread changes them: each planner starts from one whole set
// as it was at some moment, and sets only ever move forwards.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mdx/property.h"
#include "msn/planner.h"

namespace vorel::test {
namespace {

using msn::Planner;

TEST(DefaultParametersConcurrency, PlannersSeeWholeSetsInTheOrderTheyWereMade) {
  constexpr int kThreads = 8;
  constexpr int kChanges = 500;
  Planner::clearDefaultParameters();
  Planner::setDefaultParameter("round", mdx::Property(0));
  Planner::setDefaultParameter("twice", mdx::Property(0));
  std::atomic<bool> changing{true};
  std::vector<int> problems(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      int previous = 0;
      while (changing.load()) {
        const Planner planner;
        const int round = planner.parameters().at("round").getAsGInt32();
        const int twice = planner.parameters().at("twice").getAsGInt32();
        // "twice" is set after "round": a set holds 2 * round or 2 * (round - 1).
        if (round < previous || (twice != 2 * round && twice != 2 * (round - 1))) ++problems[t];
        previous = round;
      }
    });
  for (int change = 1; change <= kChanges; ++change) {
    Planner::setDefaultParameter("round", mdx::Property(change));
    Planner::setDefaultParameter("twice", mdx::Property(2 * change));
  }
  changing = false;
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(problems, std::vector<int>(kThreads, 0));
  const Planner after;
  EXPECT_EQ(after.parameters().at("round").getAsGInt32(), kChanges);
  EXPECT_EQ(after.parameters().at("twice").getAsGInt32(), 2 * kChanges);
  Planner::clearDefaultParameters();
  EXPECT_TRUE(Planner().parameters().empty());
}

}  // namespace
}  // namespace vorel::test
