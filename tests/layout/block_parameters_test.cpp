// The Block driver reads its layout options from the planner's parameters.

#include <cmath>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "block/block.h"
#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/coordinate.h"
#include "msn/route.h"

namespace vorel::test {
namespace {

using ::testing::HasSubstr;

class BlockParameters : public ::testing::Test {
 protected:
  void plan() {
    Register_Block();
    msn::PlannerDriver* driver = msn::PlannerDriverManager::getInstance().getDriverByName("Block");
    ASSERT_NE(driver, nullptr);
    msn::Target target(msn::Geometry::fromWkt("POLYGON Z ((0 0 5, 100 0 5, 100 40 5, 0 40 5, 0 0 5))"));
    driver->replanFunction(planner_, plan_, target, false, {});
  }
  Coordinate point(int i) { return plan_.path()[i].position(); }

  msn::Planner planner_;
  msn::Plan plan_{"parameters test"};
};

TEST_F(BlockParameters, SteerTheLayout) {
  planner_.parameters()["lineSpacing"] = mdx::Property(10.0);
  planner_.parameters()["lineAngle"] = mdx::Property(0);  // north, across the box's long side
  planner_.parameters()["entry"] = mdx::Property(3);      // front left: the north-west corner
  planner_.parameters()["turnaround"] = mdx::Property(2.5);
  plan();
  msn::Route route = plan_.path();
  ASSERT_EQ(route.count(), 40);  // ten transects, four points each
  // Entered 2.5 beyond the north edge of the westmost transect, flown south.
  EXPECT_DOUBLE_EQ(point(0).x, 5);
  EXPECT_DOUBLE_EQ(point(0).y, 42.5);
  EXPECT_DOUBLE_EQ(point(1).y, 40);
  EXPECT_DOUBLE_EQ(point(2).y, 0);
  EXPECT_DOUBLE_EQ(point(3).y, -2.5);
}

TEST_F(BlockParameters, ABudgetTooSmallIsRefusedAndTheRouteKept) {
  plan_.path().append(msn::Actpoint(-1, -1, -1));
  planner_.parameters()["lineSpacing"] = mdx::Property(1.0);
  planner_.parameters()["maxPoints"] = mdx::Property(100);
  try {
    plan();
    FAIL() << "no refusal";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr("Block: the route would need about 119 points, more than the budget of 100"));
  }
  ASSERT_EQ(plan_.path().count(), 1);
  EXPECT_EQ(point(0).x, -1);
}

TEST_F(BlockParameters, UnusableValuesAreRefusedByName) {
  const struct {
    const char* key;
    mdx::Property value;
  } cases[] = {
      {"entry", mdx::Property(1.5)},        {"entry", mdx::Property(4)},
      {"lineAngle", mdx::Property(NAN)},    {"turnaround", mdx::Property(-1.0)},
      {"maxPoints", mdx::Property(0)},
  };
  for (const auto& c : cases) {
    msn::Planner::Parameters kept = planner_.parameters();
    planner_.parameters()[c.key] = c.value;
    try {
      plan();
      ADD_FAILURE() << c.key << ": no refusal";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(std::string("\"") + c.key + "\"")) << c.key;
    }
    planner_.parameters() = kept;
  }
}

}  // namespace
}  // namespace vorel::test
