// The items a route becomes, and the MAVLink numbers they carry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "mission/mission.h"

namespace vorel::app {
namespace {

// The numbers as MAVLink's common message set (common.xml) defines them.
TEST(MissionTest, MavlinkNumbersAreTheCommonSetOnes) {
  struct Number {
    const char* name;
    int ours;
    int common;
  };
  const Number numbers[] = {
      {"MAV_CMD_NAV_WAYPOINT", mavlink::kNavWaypoint, 16},
      {"MAV_CMD_NAV_RETURN_TO_LAUNCH", mavlink::kNavReturnToLaunch, 20},
      {"MAV_CMD_NAV_TAKEOFF", mavlink::kNavTakeoff, 22},
      {"MAV_CMD_DO_SET_CAM_TRIGG_DIST", mavlink::kDoSetCamTriggDist, 206},
      {"MAV_FRAME_GLOBAL", mavlink::kFrameGlobal, 0},
      {"MAV_FRAME_MISSION", mavlink::kFrameMission, 2},
      {"MAV_FRAME_GLOBAL_RELATIVE_ALT", mavlink::kFrameGlobalRelativeAlt, 3},
      {"MAV_AUTOPILOT_GENERIC", mavlink::kAutopilotGeneric, 0},
      {"MAV_TYPE_GENERIC", mavlink::kTypeGeneric, 0},
  };
  for (const Number& number : numbers) EXPECT_EQ(number.ours, number.common) << number.name;
}

GeoRoutePoint point(double longitude, double latitude, double altitude, int actionType) {
  return GeoRoutePoint{GeoPosition{longitude, latitude, altitude}, actionType};
}

// Two sensing runs, as the Rerered rewrite leaves them: 1, 1, 0 and 1, 0,
// with a transit point between.
std::vector<GeoRoutePoint> twoRuns() {
  return {point(8.0, 47.0, 520, 1), point(8.001, 47.0, 521, 1), point(8.002, 47.0, 522, 0),
          point(8.002, 47.001, 523, 0), point(8.001, 47.001, 524, 1), point(8.0, 47.001, 525, 0)};
}

// command, frame, param1, param3 of each item, and the route point a
// position item flies to (-1 for none).
struct Expected {
  int command;
  int frame;
  double param1;
  double param3;
  int routePoint;
};

void expectItems(const Mission& mission, const std::vector<GeoRoutePoint>& route,
                 const std::vector<Expected>& expected, double altitudeOffset) {
  ASSERT_EQ(mission.items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const MissionItem& item = mission.items[i];
    EXPECT_EQ(item.command, expected[i].command);
    EXPECT_EQ(item.frame, expected[i].frame);
    EXPECT_EQ(item.params[0], expected[i].param1);
    EXPECT_EQ(item.params[2], expected[i].param3);
    EXPECT_TRUE(item.autoContinue);
    if (expected[i].routePoint < 0) continue;
    const GeoPosition& position = route[static_cast<std::size_t>(expected[i].routePoint)].position;
    EXPECT_EQ(item.params[4], position.latitude);
    EXPECT_EQ(item.params[5], position.longitude);
    EXPECT_EQ(item.params[6], position.altitude - altitudeOffset);
    EXPECT_TRUE(std::isnan(item.params[3]));  // yaw left to the autopilot
  }
}

TEST(MissionTest, SensingRunsOpenAndCloseTheCamera) {
  MissionSettings settings;
  settings.triggerDistance = 20.0;
  const std::vector<GeoRoutePoint> route = twoRuns();
  const Mission mission = buildMission(route, settings);
  const int wp = mavlink::kNavWaypoint, cam = mavlink::kDoSetCamTriggDist;
  const int msl = mavlink::kFrameGlobal, cmd = mavlink::kFrameMission;
  expectItems(mission, route,
              {{wp, msl, 0, 0, 0},
               {cam, cmd, 20, 1, -1},
               {wp, msl, 0, 0, 1},
               {wp, msl, 0, 0, 2},
               {cam, cmd, 0, 0, -1},
               {wp, msl, 0, 0, 3},
               {wp, msl, 0, 0, 4},
               {cam, cmd, 20, 1, -1},
               {wp, msl, 0, 0, 5},
               {cam, cmd, 0, 0, -1}},
              0.0);
}

TEST(MissionTest, HomeDefaultsToTheGroundUnderTheFirstPoint) {
  MissionSettings settings;
  settings.height = 120.0;
  settings.speed = 12.0;
  const Mission mission = buildMission(twoRuns(), settings);
  EXPECT_EQ(mission.home.longitude, 8.0);
  EXPECT_EQ(mission.home.latitude, 47.0);
  EXPECT_EQ(mission.home.altitude, 400.0);
  EXPECT_EQ(mission.cruiseSpeed, 12.0);
  EXPECT_EQ(mission.items.size(), 6u);  // no trigger distance: waypoints only
}

TEST(MissionTest, TakeoffRelativeHomeAndReturnToLaunch) {
  MissionSettings settings;
  settings.home = GeoPosition{7.99, 46.99, 500.0};
  settings.homeAltitudeKnown = true;
  settings.takeoffAltitude = 30.0;
  settings.returnToLaunch = true;
  settings.triggerDistance = 15.0;
  const std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 620, 1), point(8.001, 47.0, 620, 0)};
  const Mission mission = buildMission(route, settings);
  const int rel = mavlink::kFrameGlobalRelativeAlt, cmd = mavlink::kFrameMission;
  expectItems(mission, route,
              {{mavlink::kNavTakeoff, rel, 0, 0, -1},
               {mavlink::kNavWaypoint, rel, 0, 0, 0},
               {mavlink::kDoSetCamTriggDist, cmd, 15, 1, -1},
               {mavlink::kNavWaypoint, rel, 0, 0, 1},
               {mavlink::kDoSetCamTriggDist, cmd, 0, 0, -1},
               {mavlink::kNavReturnToLaunch, cmd, 0, 0, -1}},
              500.0);
  const MissionItem& takeoff = mission.items.front();
  EXPECT_EQ(takeoff.params[4], 46.99);
  EXPECT_EQ(takeoff.params[5], 7.99);
  EXPECT_EQ(takeoff.params[6], 30.0);
}

TEST(MissionTest, RunAtTheEndOfTheRouteIsClosed) {
  MissionSettings settings;
  settings.triggerDistance = 5.0;
  const std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 500, 0), point(8.001, 47.0, 500, 1)};
  const Mission mission = buildMission(route, settings);
  ASSERT_EQ(mission.items.size(), 4u);
  EXPECT_EQ(mission.items[2].params[0], 5.0);
  EXPECT_EQ(mission.items[3].command, mavlink::kDoSetCamTriggDist);
  EXPECT_EQ(mission.items[3].params[0], 0.0);
}

TEST(MissionTest, EmptyRouteIsRefused) {
  EXPECT_THROW(buildMission({}, MissionSettings{}), std::invalid_argument);
}

}  // namespace
}  // namespace vorel::app
