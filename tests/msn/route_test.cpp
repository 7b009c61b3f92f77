// Route points and routes: what the points keep, and the route handing out
// handles on the plan's own points.

#include <cmath>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "mdx/property.h"
#include "msn/coordinate.h"
#include "msn/mission.h"
#include "msn/route.h"

namespace {

using vorel::msn::Actpoint;
using vorel::msn::EntityState;
using vorel::msn::Plan;
using vorel::msn::Route;
using vorel::msn::Waypoint;

// A point on a state the mission library did not make.
struct ForeignPoint : Waypoint {
  ForeignPoint() : Waypoint(std::make_shared<EntityState>("ENT_Foreign")) {}
};

TEST(PointData, AWaypointKeepsItsPositionAndIndexAndActsAsTransit) {
  Route route;
  route.append(Waypoint(1.0, 2.0, 3.0, 4.0, 5, 6.0, 7.0, 8.0, 9));

  const Waypoint& point = route[0];
  const Coordinate position = point.position();
  EXPECT_EQ(position.x, 1.0);
  EXPECT_EQ(position.y, 2.0);
  EXPECT_EQ(position.z, 3.0);
  EXPECT_EQ(position.time, 4.0);
  EXPECT_EQ(point.index(), 9);
  EXPECT_EQ(static_cast<const Actpoint&>(point).actionType().getAsGInt32(), 0);
}

TEST(PointData, AnActpointKeepsItsActionType) {
  const Actpoint point(1.0, 2.0, 3.0, 4.0, 0, 1, EulerAngles{{0.0, 5.0, 90.0}}, 7);
  EXPECT_EQ(point.actionType().getAsGInt32(), 1);
  EXPECT_EQ(point.index(), 7);
  EXPECT_EQ(point.position().y, 2.0);
}

TEST(PointData, DefaultsAreTheMissionModelsEmptyPoint) {
  const Coordinate position = Waypoint().position();
  EXPECT_TRUE(std::isnan(position.x));
  EXPECT_TRUE(std::isnan(position.z));
  EXPECT_EQ(position.time, kMissionEpoch);
  EXPECT_EQ(Waypoint().index(), -1);
  EXPECT_EQ(Actpoint().actionType().getAsGInt32(), 0);
}

TEST(RoutePoints, AreHandlesOnThePlansOwnPoints) {
  Plan plan;
  plan.path().append(Waypoint(0.0, 0.0));
  plan.path().append(Waypoint(1.0, 1.0));

  {
    Route route = plan.path();
    Actpoint copy(static_cast<Actpoint&>(route[1]));
    copy.actionType() = 1;
  }

  Route fresh = plan.path();
  ASSERT_EQ(fresh.count(), 2);
  EXPECT_EQ(static_cast<Actpoint&>(fresh[1]).actionType().getAsGInt32(), 1);
  EXPECT_EQ(static_cast<Actpoint&>(fresh[0]).actionType().getAsGInt32(), 0);
}

TEST(RoutePoints, AWaypointIsStoredAsAnActpointOnTheSameState) {
  Waypoint point(3.0, 4.0);
  Route route;
  route.append(point);

  Waypoint& stored = route[0];
  EXPECT_NE(dynamic_cast<Actpoint*>(&stored), nullptr)
      << "viewing a route point as an Actpoint must be exact";
  EXPECT_EQ(stored.sharedState(), point.sharedState());
  point.sharedState()->type = "ENT_Seen";
  EXPECT_EQ(route[0].typeTag(), "ENT_Seen");
}

TEST(RoutePoints, IndicesOutsideTheRouteAreRefused) {
  Route route;
  route.append(Waypoint(0.0));
  const Route& constRoute = route;
  for (int index : {-1, 1, 100}) {
    EXPECT_THROW(route[index], std::out_of_range) << index;
    EXPECT_THROW(constRoute[index], std::out_of_range) << index;
  }
}

TEST(RoutePoints, ClearEmptiesOnlyThisRoute) {
  Waypoint point(0.0);
  Route first;
  Route second;
  first.append(point);
  second.append(point);

  first.clear();

  EXPECT_EQ(first.count(), 0);
  EXPECT_EQ(second.count(), 1);
}

TEST(ForeignPoints, AreKeptButHaveNoPointData) {
  Route route;
  route.append(ForeignPoint());

  ASSERT_EQ(route.count(), 1);
  EXPECT_EQ(route[0].typeTag(), "ENT_Foreign");
  EXPECT_THROW(static_cast<Actpoint&>(route[0]).actionType(), std::logic_error);
  EXPECT_THROW(route[0].position(), std::logic_error);
  EXPECT_THROW(route[0].index(), std::logic_error);
}

}  // namespace
