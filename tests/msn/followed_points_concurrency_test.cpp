// The points a follow operation makes live as long as any handle on them,
// wherever that handle goes: kept after their route is gone, written through
// on one thread and read on another, and let go on threads other than the one
// that made them. (The follow operations make their points in blocks; ASan
// and TSan watch the blocks' lifetimes here.)

#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "msn/planner.h"
#include "msn/route.h"
#include "msn/terrain.h"

namespace vorel::test {
namespace {

using msn::Actpoint;
using msn::Planner;
using msn::Route;

constexpr int kPoints = 2000;  // several blocks' worth

Route straightRun(double offset) {
  Route route;
  for (int i = 0; i < kPoints; ++i)
    route.append(Actpoint(offset + i, 2.0 * i, 10.0 + (i % 7), kMissionEpoch, 0, i % 50 == 49 ? 0 : 1));
  return route;
}

TEST(FollowedPointsConcurrency, PointsOutliveTheirRouteAndTravelBetweenThreads) {
  msn::clearTerrainModel();
  constexpr int kThreads = 8;
  std::vector<std::vector<Actpoint>> kept(kThreads);
  std::vector<std::thread> makers;
  for (int t = 0; t < kThreads; ++t)
    makers.emplace_back([&kept, t] {
      Planner planner;
      const Route flown = planner.doFollowTerrain(straightRun(1000.0 * t), 5.0, 0, kPoints - 1, 10.0);
      // Every 97th point is kept; the route and all other points go with this thread.
      for (int i = 0; i < flown.count(); i += 97) kept[t].push_back(static_cast<const Actpoint&>(flown[i]));
    });
  for (std::thread& maker : makers) maker.join();

  // Other threads write through the kept handles, read them back and let them go.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> users;
  for (int t = 0; t < kThreads; ++t)
    users.emplace_back([&kept, &wrong, t] {
      std::vector<Actpoint> mine = std::move(kept[(t + 1) % kThreads]);
      const double offset = 1000.0 * ((t + 1) % kThreads);
      for (const Actpoint& point : mine) {
        const Coordinate at = point.position();
        const int i = static_cast<int>(std::lround(at.x - offset));
        // Without a terrain model the ground is the route's own z.
        if (at.y != 2.0 * i || at.z != 15.0 + (i % 7)) ++wrong[t];
        Actpoint alias = point;
        alias.actionType() = 7;
        if (point.actionType().getAsGInt32() != 7) ++wrong[t];
      }
    });
  for (std::thread& user : users) user.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace vorel::test
