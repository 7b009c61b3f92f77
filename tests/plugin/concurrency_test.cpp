// Handles on one shared state copied, assigned and destroyed from eight
// threads at once: the counts stay exact and the state dies once, at the end.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "msn/builder.h"
#include "msn/geometry.h"

namespace {

using vorel::msn::Builder;
using vorel::msn::BuilderState;
using vorel::msn::Geometry;
using vorel::msn::GeometryState;

std::atomic<int> built{0};
std::atomic<int> destroyed{0};

struct CountedBuilderState : BuilderState {
  CountedBuilderState() { ++built; }
  ~CountedBuilderState() override { ++destroyed; }
};

struct CountedGeometryState : GeometryState {
  CountedGeometryState() : GeometryState(GeometryType(wkbPolygon25D)) { ++built; }
  ~CountedGeometryState() override { ++destroyed; }
};

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

// Runs the same churn of copies, assignments and releases on every thread.
template <typename Handle>
void churn(const Handle& shared) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&shared] {
      Handle mine(shared);
      for (int i = 0; i < kRounds; ++i) {
        Handle copy(shared);
        Handle assigned(mine);
        assigned = copy;
        copy = mine;
        if (copy.sharedState() != shared.sharedState()) std::abort();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

class ConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override { built = destroyed = 0; }
};

TEST_F(ConcurrencyTest, BuilderStateIsDestroyedOnceAtTheEnd) {
  {
    Builder shared(std::make_shared<CountedBuilderState>());
    churn(shared);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared.sharedState().use_count(), 1);
  }
  EXPECT_EQ(built, 1);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(ConcurrencyTest, GeometryStateIsDestroyedOnceAtTheEnd) {
  {
    Geometry shared(std::make_shared<CountedGeometryState>());
    churn(shared);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared.sharedState().use_count(), 1);
  }
  EXPECT_EQ(built, 1);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
