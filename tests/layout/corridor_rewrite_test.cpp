#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/route.h"

// A corridor planned through the "Rerered" driver, as a host plans it: the
// plug-in's rewrite must end each sensing run at its pass's last point.

extern "C" void Register_Rerered();

namespace vorel::test {
namespace {

using mdx::Property;
using msn::Actpoint;
using msn::Geometry;
using msn::Plan;
using msn::Planner;
using msn::PlannerDriverManager;
using msn::Route;
using msn::Target;

TEST(CorridorThroughThePlugIn, EverySensingRunEndsAtItsPassEnd) {
  Register_Rerered();
  Planner::setDefaultParameter("corridorWidth", Property(60));
  Planner::setDefaultParameter("lineSpacing", Property(20));
  Planner::setDefaultParameter("pointSpacing", Property(100));
  Planner host;
  Plan plan("corridor");
  // An L: 500 m east, then 400 m north.
  Target target(Geometry::fromWkt("LINESTRING Z (0 0 5, 500 0 5, 500 400 25)"));
  PlannerDriverManager::getInstance().getDriverByName("Rerered")->replanFunction(host, plan, target, false, {});
  Planner::clearDefaultParameters();

  Route route = plan.path();
  std::vector<int> actions;
  for (int i = 0; i < route.count(); ++i) actions.push_back(static_cast<Actpoint&>(route[i]).actionType().getAsGInt32());
  // Runs of 1 closed by a 0: one per pass.
  std::vector<int> runEnds;
  for (int i = 1; i < route.count(); ++i)
    if (actions[i - 1] == 1 && actions[i] == 0) runEnds.push_back(i);
  // Three passes; the left one, inside the bend, is left at its mitre for
  // a run over the corner's sliver between it and the centre pass, and
  // taken up again there.
  ASSERT_EQ(runEnds.size(), 5u);
  // Passes alternate: the left pass ends at the top of the L (y = 400), the
  // centre pass back at the start (x = 0), the right pass at the top again.
  const double endY[] = {20, 400, 0, 400};
  const double endX[] = {480, 480, 0, 520};
  const int ends[] = {0, 2, 3, 4};
  for (int k = 0; k < 4; ++k) {
    const auto position = route[runEnds[ends[k]]].position();
    EXPECT_NEAR(position.x, endX[k], 1e-9) << "run " << ends[k];
    EXPECT_NEAR(position.y, endY[k], 1e-9) << "run " << ends[k];
  }
  // Between runs, one connecting point in transit, and the next run.
  for (int k = 0; k + 1 < 5; ++k) {
    EXPECT_EQ(actions[runEnds[k] + 1], 0) << "run " << k;
    EXPECT_EQ(actions[runEnds[k] + 2], 1) << "run " << k;
  }
  EXPECT_EQ(actions.back(), 0);
  EXPECT_EQ(runEnds.back(), route.count() - 1);
}

}  // namespace
}  // namespace vorel::test
