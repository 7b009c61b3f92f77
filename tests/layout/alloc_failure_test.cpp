// Every allocation of a driver call may fail. For each k, the k-th allocation
// throws std::bad_alloc: the call must then either succeed or pass
// std::bad_alloc on with the plan's route exactly as it was, and leak nothing
// (AddressSanitizer's leak check in the asan build).
//
// Allocations inside GDAL and GEOS are not counted: GDAL 3.6 dereferences a
// null pointer when GEOS itself runs out of memory at one point of turning its
// result back into an OGR geometry, which no caller can prevent. Every
// allocation of the drivers and the host libraries counts.

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/block.h"
#include "failing_allocator.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "ribbon/ribbon.h"

namespace {

using vorel::msn::Actpoint;
using vorel::msn::Geometry;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::PlannerDriverManager;
using vorel::msn::ProgressFunction;
using vorel::msn::Route;
using vorel::msn::Target;
using vorel::msn::Waypoint;
using vorel::test::FailingAllocator;

struct DriverCase {
  const char* name;
  void (*registerDriver)();
  const char* wkt;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class DriverAllocationFailure : public ::testing::TestWithParam<DriverCase> {
 protected:
  DriverAllocationFailure() : target_(Geometry::fromWkt(GetParam().wkt)) {
    GetParam().registerDriver();
    old_ = {Actpoint(1, 2, 3), Actpoint(4, 5, 6, kMissionEpoch, 0, 1)};
    FailingAllocator::skipWhen(&vorel::test::calledFromGdalOrGeos);
  }
  ~DriverAllocationFailure() override { FailingAllocator::skipWhen(nullptr); }

  // Plans with the k-th counted allocation failing; true when it succeeded.
  bool planFailingAt(long k) {
    const auto replan = PlannerDriverManager::getInstance().getDriverByName(GetParam().name)->replanFunction;
    ProgressFunction progress = [](double, const char*, void*) { return 1; };
    FailingAllocator::start(k);
    try {
      replan(planner_, plan_, target_, false, progress);
      FailingAllocator::stop();
      return true;
    } catch (const std::bad_alloc&) {
      FailingAllocator::stop();
      return false;
    }
  }

  // A new plan each time, so that its route has no room to spare and filling
  // it must grow it.
  void startFromOldRoute() {
    plan_ = Plan("allocation failure");
    route_ = plan_.path();
    for (const Waypoint& point : old_) route_.append(point);
  }

  bool routeIsOld() const {
    return route_.count() == 2 && route_[0].sharedState() == old_[0].sharedState() &&
           route_[1].sharedState() == old_[1].sharedState();
  }

  Planner planner_;
  Plan plan_{"allocation failure"};
  Route route_;
  Target target_;
  std::vector<Waypoint> old_;
};

TEST_P(DriverAllocationFailure, EitherPlansOrLeavesTheRouteAsItWas) {
  startFromOldRoute();
  ASSERT_TRUE(planFailingAt(0));
  const long count = FailingAllocator::count();
  const int planned = route_.count();
  ASSERT_GT(count, 0);

  for (long k = 1; k <= count; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count) + " fails");
    startFromOldRoute();
    if (planFailingAt(k)) {
      EXPECT_EQ(route_.count(), planned);
    } else {
      EXPECT_TRUE(routeIsOld());
    }
    if (::testing::Test::HasFailure()) break;  // one failing k tells the story
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverAllocationFailure,
    ::testing::Values(DriverCase{"Ribbon", &Register_Ribbon, "MULTILINESTRING Z ((0 0 0, 100 0 10), (0 50 0, 100 50 10))"},
                      DriverCase{"Block", &Register_Block, "POLYGON Z ((0 0 5, 100 0 5, 100 100 5, 0 100 5, 0 0 5))"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
