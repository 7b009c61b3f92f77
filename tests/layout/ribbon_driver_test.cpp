#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "ribbon/ribbon.h"

// The corridor parameters as the "Ribbon" driver reads them from its planner.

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
using ::testing::HasSubstr;

class RibbonParameters : public ::testing::Test {
 protected:
  void SetUp() override { Register_Ribbon(); }

  void plan(const char* wkt = "LINESTRING Z (0 0 0, 1000 0 0)") {
    Target target(Geometry::fromWkt(wkt));
    PlannerDriverManager::getInstance().getDriverByName("Ribbon")->replanFunction(planner_, plan_, target, false,
                                                                                  {});
  }

  void set(const char* name, Property value) { planner_.parameters()[name] = std::move(value); }

  std::vector<Actpoint> route() {
    std::vector<Actpoint> points;
    Route path = plan_.path();
    for (int i = 0; i < path.count(); ++i) points.push_back(static_cast<Actpoint&>(path[i]));
    return points;
  }

  Planner planner_;
  Plan plan_{"ribbon parameters"};
};

int actionOf(Actpoint& point) { return point.actionType().getAsGInt32(); }

TEST_F(RibbonParameters, WidthSpacingEntryAndTurnaroundShapeTheRoute) {
  set("corridorWidth", Property(60));
  set("lineSpacing", Property(20.0));
  set("pointSpacing", Property(500));
  set("entry", Property(3));
  set("turnaround", Property(25));
  plan();
  std::vector<Actpoint> points = route();
  // Three passes of three points, each with a lead-in and a run-out.
  ASSERT_EQ(points.size(), 15u);
  // Entry 3: the last vertex, the right-hand pass (y = -20), flown back west.
  EXPECT_DOUBLE_EQ(points[0].position().x, 1025);
  EXPECT_DOUBLE_EQ(points[0].position().y, -20);
  EXPECT_EQ(actionOf(points[0]), 0);
  EXPECT_DOUBLE_EQ(points[1].position().x, 1000);
  EXPECT_EQ(actionOf(points[1]), 1);
  EXPECT_DOUBLE_EQ(points[3].position().x, 0);
  EXPECT_DOUBLE_EQ(points[4].position().x, -25);
  EXPECT_DOUBLE_EQ(points[6].position().y, 0);  // the centre pass, flown east
  EXPECT_DOUBLE_EQ(points[13].position().y, 20);
}

TEST_F(RibbonParameters, NoWidthIsTheLineItself) {
  set("pointSpacing", Property(250.0));
  plan();
  std::vector<Actpoint> points = route();
  ASSERT_EQ(points.size(), 5u);
  for (Actpoint& point : points) {
    EXPECT_EQ(point.position().y, 0);
    EXPECT_EQ(actionOf(point), 1);
  }
}

struct BadParameter {
  const char* name;
  Property value;
  const char* message;
};

TEST_F(RibbonParameters, UnusableValuesAreRefusedAndTheRouteKept) {
  const BadParameter cases[] = {
      {"corridorWidth", Property("wide"), "the parameter \"corridorWidth\" is not a number"},
      {"corridorWidth", Property(-5), "the corridor width must be a number of 0 or more"},
      {"corridorWidth", Property(std::nan("")), "the corridor width must be a number of 0 or more"},
      {"lineSpacing", Property("20ft"), "the parameter \"lineSpacing\" is not a number"},
      {"turnaround", Property(-1.0), "the turnaround must be a number of 0 or more"},
      {"waypointRadius", Property(-2), "the waypoint radius must be a number of 0 or more"},
      {"waypointRadius", Property("2m"), "the parameter \"waypointRadius\" is not a number"},
      {"entry", Property(1.5), "the parameter \"entry\" must be 0, 1, 2 or 3"},
      {"entry", Property(4), "the parameter \"entry\" must be 0, 1, 2 or 3"},
      {"maxPoints", Property(0), "the parameter \"maxPoints\" must be a whole number"},
      {"maxPoints", Property(3), "needs more than 3 points"},
  };
  for (const BadParameter& c : cases) {
    Planner fresh;
    planner_ = fresh;
    plan_.path().clear();
    plan_.path().append(Actpoint(-1, -1, -1));
    set("corridorWidth", Property(60));
    set("lineSpacing", Property(20));
    set(c.name, c.value);
    try {
      plan();
      ADD_FAILURE() << c.name << " = " << c.value.getAsString() << " planned";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.name;
    }
    ASSERT_EQ(plan_.path().count(), 1) << c.name;
    EXPECT_EQ(plan_.path()[0].position().x, -1) << c.name;
  }
}

TEST_F(RibbonParameters, AWidthWithoutALineSpacingIsRefused) {
  set("corridorWidth", Property(60));
  try {
    plan();
    FAIL() << "planned";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr("a corridor needs a line spacing"));
  }
}

}  // namespace
}  // namespace vorel::test
