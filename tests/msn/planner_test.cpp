// The host's planner base: its state, the default parameters, the layout and
// follow operations, and the GeoJSON output.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include "mdx/property.h"
#include "msn/geometry.h"
#include "msn/planner.h"
#include "msn/route.h"

namespace {

using vorel::mdx::Property;
using vorel::msn::Actpoint;
using vorel::msn::Geometry;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::Route;
using vorel::msn::Target;
using vorel::msn::Waypoint;

// Opens the protected layout operations to the tests.
struct PlannerProbe : Planner {
  using Planner::planCornerRoute;
  using Planner::planFeederRoute;
  using Planner::planFollowRoute;
};

// Reduces a route to its x values, which the tests choose so that they identify the points and
// show their order.
std::vector<double> xs(const Route& route) {
  std::vector<double> values;
  for (int i = 0; i < route.count(); ++i) values.push_back(route[i].position().x);
  return values;
}

std::vector<double> xs(const std::vector<Waypoint>& points) {
  std::vector<double> values;
  for (const Waypoint& point : points) values.push_back(point.position().x);
  return values;
}

// Makes action points with z 10 and action type 1, so a test can tell added height from ground
// height and see whether the action type is carried over.
Route routeAlong(const std::vector<double>& xValues) {
  Route route;
  for (double x : xValues) route.append(Actpoint(x, 0.0, 10.0, kMissionEpoch, 0, 1));
  return route;
}

class PlannerTest : public ::testing::Test {
 protected:
  // The default parameters belong to the whole process, so values left behind would be copied into
  // planners built by later tests.
  void TearDown() override { Planner::clearDefaultParameters(); }
  Planner planner_;
};

TEST_F(PlannerTest, StartsWithAnEmptyPlanAndFollowsLines) {
  EXPECT_EQ(planner_.result().path().count(), 0);
  EXPECT_EQ(planner_.result().typeTag(), "ENT_Plan");
  // The operation is held as a pointer to a member function, which can be compared directly.
  EXPECT_EQ(planner_.followFunction, &Planner::doFollowLine);
  EXPECT_TRUE(planner_.parameters().empty());
}

TEST_F(PlannerTest, NewPlannersCopyTheHostWideDefaults) {
  Planner::setDefaultParameter("altitude", Property(120));
  Planner::setDefaultParameter("altitude", Property(150));
  Planner configured;
  Planner::setDefaultParameter("later", Property(1));

  // The second altitude replaced the first, and later was set after this planner was built, so it
  // holds one entry with 150 while the defaults hold two.
  ASSERT_EQ(configured.parameters().size(), 1u);
  EXPECT_EQ(configured.parameters().at("altitude").getAsGInt32(), 150);
  EXPECT_EQ(Planner::defaultParameters().size(), 2u);

  Planner::clearDefaultParameters();
  EXPECT_TRUE(Planner::defaultParameters().empty());
  EXPECT_EQ(configured.parameters().size(), 1u) << "a planner keeps its own copy";
}

TEST_F(PlannerTest, BothResultsAreTheStatesPlan) {
  planner_.result().path().append(Waypoint(1.0));
  const Planner& constPlanner = planner_;
  // The const form returns a handle on the same plan, so the point appended through the other form
  // is visible here.
  const Plan copy = constPlanner.result();
  EXPECT_EQ(copy.sharedState(), planner_.result().sharedState());
  EXPECT_EQ(copy.path().count(), 1);
}

TEST_F(PlannerTest, ReplanLaysTheTargetsVerticesOutAsThePlansRoute) {
  // An old point whose x is not among the target's vertices, so a replan that appended to the
  // route would show.
  planner_.result().path().append(Waypoint(99.0));
  Target target(Geometry::fromWkt("POLYGON Z ((0 0 5, 4 0 6, 4 4 7, 0 0 5))"));
  int reported = 0;

  planner_.replan(target, true, [&](double done, const char*, void*) {
    reported += done == 1.0;
    return 1;
  });

  const Route route = planner_.result().path();
  // The ring's closing vertex is laid out as well, giving four points for a triangle, with indices
  // starting again at 0.
  EXPECT_EQ(xs(route), (std::vector<double>{0, 4, 4, 0}));
  EXPECT_EQ(route[2].position().z, 7.0);
  EXPECT_EQ(route[3].index(), 3);
  EXPECT_EQ(reported, 1);
}

// The target is checked before the old route is touched, so a failed replan leaves the point at 99
// in place.
TEST_F(PlannerTest, ReplanOfATargetWithoutCoordinatesFailsAndKeepsTheRoute) {
  planner_.result().path().append(Waypoint(99.0));
  Target target{Geometry(GeometryType(wkbLineString25D))};
  EXPECT_THROW(planner_.replan(target, false, nullptr), std::invalid_argument);
  EXPECT_EQ(xs(planner_.result().path()), (std::vector<double>{99.0}));
}

using FollowOperation = Planner::FollowFunction;

// Runs each check once per follow operation, since they share a signature and the same rules for
// ranges, heights and copies.
class FollowTest : public PlannerTest, public ::testing::WithParamInterface<FollowOperation> {};

TEST_P(FollowTest, LiftsCopiesOfTheChosenPointsAndLeavesTheRoute) {
  const Route route = routeAlong({0, 1, 2, 3});

  // Both ends of the range are included, so 1 to 2 gives two points, each raised by 250 over its
  // ground height: 10 + 250 = 260.
  const Route lifted = (planner_.*GetParam())(route, 250.0, 1, 2, 30.0);

  EXPECT_EQ(xs(lifted), (std::vector<double>{1, 2}));
  // No terrain model: the ground is the route's own z, 10.
  EXPECT_EQ(lifted[0].position().z, 260.0);
  // The cast relies on the route having been filled with Actpoint objects by routeAlong.
  EXPECT_EQ(static_cast<const Actpoint&>(lifted[1]).actionType().getAsGInt32(), 1);
  // The lifted points have states of their own; sharing them would raise the source route as well.
  EXPECT_NE(lifted[0].sharedState(), route[1].sharedState());
  EXPECT_EQ(route[1].position().z, 10.0);
}

TEST_P(FollowTest, RefusesRangesOutsideTheRouteAndHeightsThatAreNotNumbers) {
  const Route route = routeAlong({0, 1, 2});
  // With three points the valid indices are 0 to 2. The pairs cover a start before the route, a
  // start after the end, an end one too far, and both beyond.
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{{-1, 1}, {2, 1}, {0, 3}, {3, 3}})
    EXPECT_THROW((planner_.*GetParam())(route, 100.0, from, to, 30.0), std::out_of_range)
        << from << ".." << to;
  // An empty route has no valid index, so even the range 0 to 0 is refused.
  EXPECT_THROW((planner_.*GetParam())(Route(), 100.0, 0, 0, 30.0), std::out_of_range);
  EXPECT_THROW((planner_.*GetParam())(route, std::nan(""), 0, 1, 30.0), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(AllFive, FollowTest,
                         ::testing::Values(&Planner::doFollowTerrain, &Planner::doRotorFollowTerrain,
                                           &Planner::doFollowLine, &Planner::doRotorFollowLine,
                                           &Planner::doMonitoringFollowTerrain));

TEST_F(PlannerTest, SwitchEnterPointRotatesThePlansRoute) {
  // A handle on the plan's own route, so the points appended to it become the plan's.
  Route route = planner_.result().path();
  for (double x : {0.0, 1.0, 2.0, 3.0}) route.append(Waypoint(x));

  // The point at index 2 becomes the first and those before it move to the end in their old order,
  // so no point is lost.
  planner_.switchEnterPointByIndex(2);
  EXPECT_EQ(xs(planner_.result().path()), (std::vector<double>{2, 3, 0, 1}));

  // Four points allow 0 to 3. A refused index must leave the order from the earlier call, as the
  // last line checks.
  EXPECT_THROW(planner_.switchEnterPointByIndex(4), std::out_of_range);
  EXPECT_THROW(planner_.switchEnterPointByIndex(-1), std::out_of_range);
  EXPECT_EQ(xs(planner_.result().path()), (std::vector<double>{2, 3, 0, 1}));
}

class RouteFileTest : public PlannerTest {
 protected:
  void TearDown() override {
    VSIUnlink(path_);
    // Overriding TearDown hides the base version, which must still run to clear the default
    // parameters.
    PlannerTest::TearDown();
  }
  // One file per test and process: ctest runs tests side by side.
  const CPLString path_ = ::testing::TempDir() + "msn_planner_route_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                          std::to_string(getpid()) + ".geojson";
};

// The three points differ in what they know: a full position with an action type, x and y alone,
// and no position. They come back as a 3D point, a 2D point and a feature without a geometry.
TEST_F(RouteFileTest, SaveRouteJSONFileWritesOnePointFeaturePerRoutePoint) {
  Route route = planner_.result().path();
  route.append(Actpoint(10.0, 20.0, 30.0, kMissionEpoch, 0, 1));
  route.append(Waypoint(11.0, 21.0));
  route.append(Waypoint());

  planner_.saveRouteJSONFile(path_);

  GDALDatasetUniquePtr dataset(GDALDataset::Open(path_, GDAL_OF_VECTOR));
  ASSERT_NE(dataset, nullptr);
  OGRLayer* layer = dataset->GetLayer(0);
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->GetFeatureCount(), 3);
  std::vector<int> actionTypes;
  std::vector<std::string> wkts;
  for (auto& feature : *layer) {
    actionTypes.push_back(feature->GetFieldAsInteger("actionType"));
    // Null for a feature without a geometry. The feature owns the object, so its text is copied
    // before the loop moves on.
    const OGRGeometry* geometry = feature->GetGeometryRef();
    wkts.push_back(geometry != nullptr ? geometry->exportToWkt() : "none");
  }
  EXPECT_EQ(actionTypes, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(wkts, (std::vector<std::string>{"POINT (10 20 30)", "POINT (11 21)", "none"}));
}

TEST_F(RouteFileTest, AnUnwritablePathFailsNamingIt) {
  const CPLString unwritable = "/nonexistent-msn-dir/route.geojson";
  try {
    planner_.saveRouteJSONFile(unwritable);
    FAIL() << "wrote to " << unwritable;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(unwritable), std::string::npos) << error.what();
  }
}

TEST(LayoutOperations, FeederJoinsTheEndOfOneLegToTheStartOfTheNext) {
  PlannerProbe planner;
  // A coordinate is x, y, z and time. The feeder runs from the second point of the first leg, x 1,
  // to the first point of the next, x 3, and keeps their times.
  const std::pair<Coordinate, Coordinate> from{{0, 0, 0, 0}, {1, 0, 5, 10}};
  const std::pair<Coordinate, Coordinate> to{{3, 0, 5, 20}, {4, 0, 0, 30}};
  const std::vector<Waypoint> feeder = planner.planFeederRoute(from, to);
  EXPECT_EQ(xs(feeder), (std::vector<double>{1, 3}));
  EXPECT_EQ(feeder[1].position().time, 20.0);
}

TEST(LayoutOperations, CornerTurnsThroughThePushedMiddle) {
  PlannerProbe planner;
  // The corner joins (0, 0, 10) to (10, 0, 20). Their middle is (5, 0, 15), and the push of 2
  // moves it sideways: travelling towards larger x, right gives y -2 and left gives y 2.
  const std::pair<Coordinate, Coordinate> from{{-5, 0, 0, 0}, {0, 0, 10, 0}};
  const std::pair<Coordinate, Coordinate> to{{10, 0, 20, 4}, {15, 0, 0, 0}};

  const std::vector<Waypoint> right = planner.planCornerRoute(from, to, true, 2.0);
  ASSERT_EQ(right.size(), 3u);
  EXPECT_EQ(right[1].position().x, 5.0);
  EXPECT_EQ(right[1].position().y, -2.0);
  EXPECT_EQ(right[1].position().z, 15.0);
  EXPECT_EQ(planner.planCornerRoute(from, to, false, 2.0)[1].position().y, 2.0);
  // A push of 0 adds no middle point, so just the two ends remain.
  EXPECT_EQ(planner.planCornerRoute(from, to, false, 0.0).size(), 2u);

  // The side is chosen by the flag, so a negative push is refused and does not turn the other way.
  EXPECT_THROW(planner.planCornerRoute(from, to, true, -1.0), std::invalid_argument);
  EXPECT_THROW(planner.planCornerRoute(from, to, true, INFINITY), std::invalid_argument);
}

TEST(LayoutOperations, FollowRouteLiftsTheChosenVerticesOfAGeometry) {
  PlannerProbe planner;
  const Geometry path = Geometry::fromWkt("LINESTRING (0 0, 1 0, 2 0, 3 0)");

  // Vertices 1 to 3 are taken with both ends included. The text has no z, so the height of 80 is
  // the whole result.
  const std::vector<Waypoint> points = planner.planFollowRoute(path, 80.0, 1, 3, true, false);
  EXPECT_EQ(xs(points), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(points[0].position().z, 80.0);

  // Four vertices end at index 3, so 4 is out of range, while a geometry without coordinates is an
  // invalid argument whatever the range.
  EXPECT_THROW(planner.planFollowRoute(path, 80.0, 2, 4, false, false), std::out_of_range);
  EXPECT_THROW(planner.planFollowRoute(Geometry(GeometryType(wkbLineString)), 80.0, 0, 0, false, false),
               std::invalid_argument);
}

}  // namespace
