// The items a route becomes, and the MAVLink numbers they carry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>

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
      {"MAV_CMD_NAV_LAND", mavlink::kNavLand, 21},
      {"MAV_CMD_NAV_TAKEOFF", mavlink::kNavTakeoff, 22},
      {"MAV_CMD_DO_CHANGE_SPEED", mavlink::kDoChangeSpeed, 178},
      {"SPEED_TYPE_AIRSPEED", mavlink::kSpeedTypeAirspeed, 0},
      {"SPEED_TYPE_GROUNDSPEED", mavlink::kSpeedTypeGroundSpeed, 1},
      {"MAV_CMD_DO_SET_CAM_TRIGG_DIST", mavlink::kDoSetCamTriggDist, 206},
      {"MAV_CMD_DO_DIGICAM_CONTROL", mavlink::kDoDigicamControl, 203},
      {"MAV_FRAME_GLOBAL", mavlink::kFrameGlobal, 0},
      {"MAV_FRAME_MISSION", mavlink::kFrameMission, 2},
      {"MAV_FRAME_GLOBAL_RELATIVE_ALT", mavlink::kFrameGlobalRelativeAlt, 3},
      {"MAV_FRAME_GLOBAL_TERRAIN_ALT", mavlink::kFrameGlobalTerrainAlt, 10},
      {"MAV_AUTOPILOT_GENERIC", mavlink::kAutopilotGeneric, 0},
      {"MAV_AUTOPILOT_ARDUPILOTMEGA", mavlink::kAutopilotArduPilot, 3},
      {"MAV_AUTOPILOT_PX4", mavlink::kAutopilotPx4, 12},
      {"MAV_TYPE_GENERIC", mavlink::kTypeGeneric, 0},
      {"MAV_TYPE_FIXED_WING", mavlink::kTypeFixedWing, 1},
      {"MAV_TYPE_QUADROTOR", mavlink::kTypeQuadrotor, 2},
      {"MAV_TYPE_VTOL_QUADROTOR", mavlink::kTypeVtolQuadrotor, 20},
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

// Home on the ground at 400 m; the route flies 120 m above ground at 520-525 m.
MissionSettings settingsAtHome() {
  MissionSettings settings;
  settings.home = GeoPosition{7.999, 46.999, 400.0};
  settings.takeoffHeight = 120.0;
  settings.speed = 12.0;
  return settings;
}

TEST(MissionTest, TakeoffAndSpeedFirstThenSensingRunsOpenAndCloseTheCameraThenReturn) {
  MissionSettings settings = settingsAtHome();
  settings.triggerDistance = 20.0;
  const std::vector<GeoRoutePoint> route = twoRuns();
  const Mission mission = buildMission(route, settings);
  const int wp = mavlink::kNavWaypoint, cam = mavlink::kDoSetCamTriggDist;
  const int rel = mavlink::kFrameGlobalRelativeAlt, cmd = mavlink::kFrameMission;
  expectItems(mission, route,
              {{mavlink::kNavTakeoff, rel, 0, 0, -1},
               {mavlink::kDoChangeSpeed, cmd, mavlink::kSpeedTypeAirspeed, -1, -1},
               {wp, rel, 0, 0, 0},
               {cam, cmd, 20, 1, -1},
               {wp, rel, 0, 0, 1},
               {wp, rel, 0, 0, 2},
               {cam, cmd, 0, 1, -1},  // neither run (152 and 76 m) is whole trigger distances long:
               {wp, rel, 0, 0, 3},    // each end takes a photo of its own
               {wp, rel, 0, 0, 4},
               {cam, cmd, 20, 1, -1},
               {wp, rel, 0, 0, 5},
               {cam, cmd, 0, 1, -1},
               {mavlink::kNavReturnToLaunch, cmd, 0, 0, -1}},
              400.0);
  EXPECT_EQ(mission.items[1].params[1], 12.0);  // the ground speed
  const MissionItem& takeoff = mission.items.front();
  EXPECT_EQ(takeoff.params[4], 46.999);
  EXPECT_EQ(takeoff.params[5], 7.999);
  EXPECT_EQ(takeoff.params[6], 120.0);
  EXPECT_TRUE(std::isnan(takeoff.params[3]));
  EXPECT_EQ(mission.cruiseSpeed, 12.0);
}

// A run's end takes a photo ("trigger once now" as the trigger goes off)
// unless its last photo every trigger distance falls on the end, within a
// centimetre: runs 100 m and a little more north (GeographicLib) at 20 m.
TEST(MissionTest, ARunsEndIsPhotographedUnlessItsLastPhotoFallsOnIt) {
  const struct {
    double metres;
    double endPhoto;  // param3 of the trigger's "off"
  } cases[] = {{100.0, 0.0}, {100.009, 0.0}, {100.011, 1.0}, {119.99, 1.0}, {75.0, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metres);
    double latitude = 0.0, longitude = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(47.0, 8.0, 0.0, c.metres, latitude, longitude);
    MissionSettings settings = settingsAtHome();
    settings.triggerDistance = 20.0;
    const Mission mission = buildMission({point(8.0, 47.0, 520, 1), point(longitude, latitude, 520, 0)}, settings);
    ASSERT_EQ(mission.items.size(), 7u);  // takeoff, speed, waypoint, on, waypoint, off, return
    EXPECT_EQ(mission.items[5].command, mavlink::kDoSetCamTriggDist);
    EXPECT_EQ(mission.items[5].params[0], 0.0);
    EXPECT_EQ(mission.items[5].params[2], c.endPhoto);
  }
}

// Hover and capture: along each run a waypoint every trigger distance (by
// GeographicLib's geodesics) and one at its end, each holding and followed
// by one shot; no distance triggering; transit points stay plain waypoints.
TEST(MissionTest, HoverCaptureHoldsAtAWaypointPerPhotoAndShoots) {
  MissionSettings settings = settingsAtHome();
  settings.triggerDistance = 20.0;
  settings.hoverCapture = 2.5;
  // A run of about 111 m north with a bend, closed by a transit point, then
  // a run of one leg about 76 m east.
  const std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 520, 1), point(8.0, 47.0005, 522, 1),
                                            point(8.0, 47.001, 524, 0), point(8.001, 47.001, 524, 1),
                                            point(8.002, 47.001, 524, 0)};
  const Mission mission = buildMission(route, settings);
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  std::vector<const MissionItem*> photos;
  int plain = 0;
  for (std::size_t k = 0; k < mission.items.size(); ++k) {
    const MissionItem& item = mission.items[k];
    EXPECT_NE(item.command, mavlink::kDoSetCamTriggDist);
    if (item.command != mavlink::kNavWaypoint) continue;
    if (item.params[0] == 0.0) {
      ++plain;
      continue;
    }
    EXPECT_EQ(item.params[0], 2.5);
    ASSERT_LT(k + 1, mission.items.size());
    EXPECT_EQ(mission.items[k + 1].command, mavlink::kDoDigicamControl);
    EXPECT_EQ(mission.items[k + 1].params[4], 1.0);
    photos.push_back(&item);
  }
  // 0, 20, ... 100 m and the end on the first run (111 m), 0 to 60 m and
  // the end on the second (76 m).
  double first = 0.0, second = 0.0;
  earth.Inverse(47.0, 8.0, 47.001, 8.0, first);
  earth.Inverse(47.001, 8.001, 47.001, 8.002, second);
  ASSERT_EQ(photos.size(), 7u + 5u);
  EXPECT_EQ(plain, 1);  // the bend
  for (std::size_t k = 1; k < photos.size(); ++k) {
    if (k == 7) continue;  // the second run starts afresh
    const double expected = k == 6 ? first - 100.0 : k == 11 ? second - 60.0 : 20.0;
    double metres = 0;
    earth.Inverse(photos[k - 1]->params[4], photos[k - 1]->params[5], photos[k]->params[4], photos[k]->params[5],
                  metres);
    EXPECT_NEAR(metres, expected, 0.1) << "photo " << k;
  }
  EXPECT_EQ(photos[6]->params[4], 47.001);  // the first run's end, the transit point
  EXPECT_EQ(photos[7]->params[5], 8.001);   // the second run's first point
  EXPECT_EQ(photos[11]->params[5], 8.002);  // its end
  EXPECT_NEAR(photos[1]->params[6], 520 + 2 * 20 / 55.6 - 400, 0.05);  // altitude along the leg, above home
}

// A hover mission is refused before it is built when its waypoints exceed
// "maxPoints" or its items what the mission protocol can count (16 bits).
TEST(MissionTest, HoverCaptureRefusesMoreWaypointsThanMaxPointsAndMoreItemsThanMavlinkCounts) {
  double leg = 0.0;  // about 111 m north
  GeographicLib::Geodesic::WGS84().Inverse(47.0, 8.0, 47.001, 8.0, leg);
  const double longLeg = 0.5;  // degrees of latitude, about 55.6 km
  double longMetres = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(47.0, 8.0, 47.0 + longLeg, 8.0, longMetres);
  struct Case {
    const char* what;
    double latitudeSpan;
    double trigger;
    double maxPoints;
    const char* refusal;  // empty: built
  };
  // Photos at 0, 20, ... 100 m and the end: 7, five of them between the run's 2 points.
  ASSERT_EQ(std::floor(leg / 20.0), 5.0);
  // 55.6 km at 1.5 m: 37 000 photos, two items each (over 65535); at 2.5 m,
  // 22 200 (under).
  ASSERT_GT(2 * (std::floor(longMetres / 1.5) + 1) + 4, 65535.0);
  ASSERT_LT(2 * (std::floor(longMetres / 2.5) + 1) + 5, 65535.0);
  const Case cases[] = {
      {"7 waypoints within 7", 0.001, 20.0, 7.0, ""},
      {"7 waypoints beyond 6", 0.001, 20.0, 6.0, "the mission would have 7 waypoints (7 photos every 20 m"},
      {"items beyond 16 bits", longLeg, 1.5, 1e7, "a MAVLink mission holds at most 65535 items"},
      {"items within 16 bits", longLeg, 2.5, 1e7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MissionSettings settings = settingsAtHome();
    settings.triggerDistance = c.trigger;
    settings.hoverCapture = 1.0;
    settings.maxPoints = c.maxPoints;
    const std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 520, 1), point(8.0, 47.0 + c.latitudeSpan, 520, 0)};
    if (c.refusal[0] == '\0') {
      const Mission mission = buildMission(route, settings);
      EXPECT_LE(mission.items.size() + 1, 65535u);
      continue;
    }
    try {
      buildMission(route, settings);
      ADD_FAILURE() << "built";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
  }
}

// Without hoverCapture too: a waypoint per route point and the camera's two
// items per run must fit the mission protocol's count.
TEST(MissionTest, DistanceTriggeredMissionsBeyondWhatMavlinkCountsAreRefused) {
  const auto routeOf = [](std::size_t runs) {
    std::vector<GeoRoutePoint> route;
    for (std::size_t k = 0; k < runs; ++k) {  // runs 1e-5 degrees long, side by side
      const double x = 8.0 + 1e-5 * static_cast<double>(k);
      route.push_back(point(x, 47.0, 520, 1));
      route.push_back(point(x, 47.00001, 520, 0));
    }
    return route;
  };
  MissionSettings settings = settingsAtHome();
  settings.triggerDistance = 5.0;
  // Takeoff and speed, then per run two waypoints and two camera items; home and the end.
  const std::size_t within = (65535 - 4) / 4, beyond = within + 1;
  const Mission mission = buildMission(routeOf(within), settings);
  EXPECT_EQ(mission.items.size() + 1, 4 * within + 4);
  try {
    buildMission(routeOf(beyond), settings);
    ADD_FAILURE() << "built";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("a MAVLink mission holds at most 65535 items"), std::string::npos)
        << error.what();
  }
}

// Every altitude item of a mission in the one frame asked for: the takeoff,
// the waypoints and the landing.
TEST(MissionTest, EveryAltitudeIsInTheOneFrame) {
  struct Case {
    MissionFrame frame;
    int mavlinkFrame;
    double takeoff;       // 30 m above home, home 2 m above the DEM's 398 m
    double firstWaypoint; // 520 m above sea level, over ground at 401 m
    double landing;       // on the ground under the last point, 404 m
  };
  const Case cases[] = {{MissionFrame::Home, 3, 30.0, 120.0, 4.0},
                        {MissionFrame::AboveSeaLevel, 0, 430.0, 520.0, 404.0},
                        {MissionFrame::Terrain, 10, 32.0, 119.0, 0.0}};
  std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 520, 1), point(8.001, 47.0, 523, 0)};
  route[0].ground = 401.0;
  route[1].ground = 404.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(mavlinkFrame(c.frame));
    MissionSettings settings = settingsAtHome();
    settings.homeGround = 398.0;
    settings.frame = c.frame;
    settings.takeoffHeight = 30.0;
    settings.end = MissionEnd::Land;
    const Mission mission = buildMission(route, settings);
    ASSERT_EQ(mission.items.size(), 5u);
    EXPECT_EQ(mission.frame, c.frame);
    for (const std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(mission.items[i].frame, c.mavlinkFrame) << i;
    EXPECT_EQ(mission.items[0].params[6], c.takeoff);
    EXPECT_EQ(mission.items[2].params[6], c.firstWaypoint);
    EXPECT_EQ(mission.items[4].command, mavlink::kNavLand);
    EXPECT_EQ(mission.items[4].params[4], 47.0);
    EXPECT_EQ(mission.items[4].params[5], 8.001);
    EXPECT_EQ(mission.items[4].params[6], c.landing);
  }
  // The terrain frame needs the ground under every point.
  MissionSettings terrain = settingsAtHome();
  terrain.frame = MissionFrame::Terrain;
  EXPECT_THROW(buildMission({point(8.0, 47.0, 520, 0)}, terrain), std::invalid_argument);
}

TEST(MissionTest, EndsAsAskedAndAPlaneTakesOffAtAPitch) {
  const std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 520, 0), point(8.001, 47.0, 520, 0)};
  MissionSettings settings = settingsAtHome();
  settings.end = MissionEnd::None;
  settings.vehicle = Vehicle::Plane;
  settings.firmware = Firmware::ArduPilot;
  const Mission mission = buildMission(route, settings);
  ASSERT_EQ(mission.items.size(), 4u);
  EXPECT_EQ(mission.items.back().command, mavlink::kNavWaypoint);
  EXPECT_EQ(mission.items.front().params[0], kPlaneTakeoffPitch);
  EXPECT_EQ(mission.vehicle, Vehicle::Plane);
  EXPECT_EQ(mission.firmware, Firmware::ArduPilot);
  settings.vehicle = Vehicle::Copter;
  EXPECT_EQ(buildMission(route, settings).items.front().params[0], 0.0);
}

// Holds as the vehicle and firmware fly them: a plane holds nothing, a
// MAVLink hold is at most ArduPilot's 16-bit whole seconds; the app-flown
// formats bound their own holds.
TEST(MissionTest, HoldsTheVehicleAndFirmwareCannotFlyAreRefused) {
  struct Case {
    const char* what;
    Vehicle vehicle;
    Firmware firmware;
    double hold;
    bool mavlinkHolds;
    const char* message;  // empty: built, every photo's waypoint holding `hold`
  };
  const Case cases[] = {
      {"copter, 65535 s", Vehicle::Copter, Firmware::Px4, 65535.0, true, ""},
      {"copter, 65535.5 s", Vehicle::Copter, Firmware::Px4, 65535.5, true, "holds at most 65535 s"},
      {"copter, 1e9 s", Vehicle::Generic, Firmware::Generic, 1e9, true, "not hoverCapture=1000000000 s"},
      {"a KMZ's 1e9 s, bounded by its own writer", Vehicle::Generic, Firmware::Generic, 1e9, false, ""},
      {"px4, 2.5 s", Vehicle::Copter, Firmware::Px4, 2.5, true, ""},
      {"ardupilot, 3 s", Vehicle::Copter, Firmware::ArduPilot, 3.0, true, ""},
      {"ardupilot, 2.5 s", Vehicle::Copter, Firmware::ArduPilot, 2.5, true,
       "ArduPilot keeps a waypoint's hold in whole seconds, so hoverCapture=2.5 s would hold 2 s: set hoverCapture=3"},
      {"plane, 2 s", Vehicle::Plane, Firmware::ArduPilot, 2.0, true,
       "a plane does not hold at a waypoint (MAVLink: a waypoint's hold time is ignored by fixed wing)"},
      {"plane, a KMZ", Vehicle::Plane, Firmware::Generic, 2.0, false, "set hoverCapture=0 to trigger by distance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MissionSettings settings = settingsAtHome();
    settings.triggerDistance = 20.0;
    settings.vehicle = c.vehicle;
    settings.firmware = c.firmware;
    settings.hoverCapture = c.hold;
    settings.mavlinkHolds = c.mavlinkHolds;
    if (c.message[0] != '\0') {
      try {
        buildMission(twoRuns(), settings);
        ADD_FAILURE() << "built";
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      }
      continue;
    }
    std::size_t holds = 0;
    for (const MissionItem& item : buildMission(twoRuns(), settings).items)
      if (item.command == mavlink::kNavWaypoint && item.params[0] != 0.0) {
        EXPECT_EQ(item.params[0], c.hold);
        ++holds;
      }
    EXPECT_GT(holds, 2u);
  }
}

// A plane lands at home from an approach on the line from home through the
// last waypoint, at its altitude: the glide down to home's ground, by
// GeographicLib's distance, no steeper than PX4's default landing slope
// (FW_LND_ANG, 5 degrees).
TEST(MissionTest, APlaneLandsAtHomeGlidingNoSteeperThanTheDefaultSlope) {
  struct Case {
    const char* what;
    MissionFrame frame;
    std::vector<GeoRoutePoint> route;
    double homeGround;
    const char* message;  // empty: landed
  };
  const std::vector<GeoRoutePoint> far = {point(8.0, 47.0, 520, 0), point(8.01, 47.01, 520, 0)};
  // The last waypoint straight over home, 120 m up: the approach lies out beyond it.
  const std::vector<GeoRoutePoint> over = {point(8.0, 47.0, 520, 0), point(7.999, 46.999, 520, 0)};
  const std::vector<GeoRoutePoint> low = {point(8.0, 47.0, 520, 0), point(8.001, 47.0, 390, 0)};
  const Case cases[] = {
      {"far out, relative to home", MissionFrame::Home, far, 400.0, ""},
      {"far out, above sea level", MissionFrame::AboveSeaLevel, far, 395.0, ""},
      {"over home", MissionFrame::Home, over, 400.0, ""},
      {"across the antimeridian", MissionFrame::Home,
       {point(179.999, -16.75, 520, 0), point(-179.99, -16.75, 520, 0)}, 400.0, ""},
      {"the terrain frame", MissionFrame::Terrain, far, 400.0, "fly --frame home or amsl for --end land"},
      {"the last waypoint under home's ground", MissionFrame::AboveSeaLevel, low, 400.0,
       "the last waypoint is not above home's ground"},
  };
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MissionSettings settings = settingsAtHome();
    if (std::string(c.what) == "across the antimeridian") settings.home = GeoPosition{179.995, -16.75, 400.0};
    settings.homeGround = c.homeGround;
    settings.frame = c.frame;
    settings.vehicle = Vehicle::Plane;
    settings.end = MissionEnd::Land;
    std::vector<GeoRoutePoint> route = c.route;
    for (GeoRoutePoint& p : route) p.ground = c.homeGround - 10.0;  // the ground the terrain frame needs
    if (c.message[0] != '\0') {
      try {
        buildMission(route, settings);
        ADD_FAILURE() << "built";
      } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      }
      continue;
    }
    const Mission mission = buildMission(route, settings);
    ASSERT_GE(mission.items.size(), 6u);
    const std::size_t n = mission.items.size();
    EXPECT_EQ(mission.items[n - 3].command, 189);  // MAV_CMD_DO_LAND_START
    const MissionItem& approach = mission.items[n - 2];
    const MissionItem& land = mission.items[n - 1];
    EXPECT_EQ(approach.command, 16);  // MAV_CMD_NAV_WAYPOINT
    EXPECT_EQ(land.command, 21);      // MAV_CMD_NAV_LAND
    EXPECT_EQ(land.params[4], settings.home.latitude);
    EXPECT_EQ(land.params[5], settings.home.longitude);
    // Altitudes back above sea level from the frame.
    const double offset = c.frame == MissionFrame::Home ? settings.home.altitude : 0.0;
    EXPECT_EQ(land.params[6] + offset, c.homeGround);
    EXPECT_EQ(approach.params[6] + offset, c.route.back().position.altitude);
    double distance = 0.0, toApproach = 0.0, toLast = 0.0, back = 0.0;
    earth.Inverse(land.params[4], land.params[5], approach.params[4], approach.params[5], distance, toApproach, back);
    const double glide = std::atan((approach.params[6] - land.params[6]) / distance) * 180.0 / M_PI;
    EXPECT_LE(glide, 5.0);
    EXPECT_GT(glide, 4.0);  // and not a needless long way out
    // On the line from home through the last waypoint.
    double lastDistance = 0.0;
    earth.Inverse(settings.home.latitude, settings.home.longitude, c.route.back().position.latitude,
                  c.route.back().position.longitude, lastDistance, toLast, back);
    if (lastDistance > 1.0) {
      EXPECT_NEAR(std::remainder(toApproach - toLast, 360.0), 0.0, 1e-6);
    }
    EXPECT_GE(approach.params[5], -180.0);
    EXPECT_LE(approach.params[5], 180.0);
  }
}

TEST(MissionTest, RunAtTheEndOfTheRouteIsClosed) {
  MissionSettings settings = settingsAtHome();
  settings.triggerDistance = 5.0;
  const std::vector<GeoRoutePoint> route = {point(8.0, 47.0, 500, 0), point(8.001, 47.0, 500, 1)};
  const Mission mission = buildMission(route, settings);
  ASSERT_EQ(mission.items.size(), 7u);
  EXPECT_EQ(mission.items[4].params[0], 5.0);
  EXPECT_EQ(mission.items[5].command, mavlink::kDoSetCamTriggDist);
  EXPECT_EQ(mission.items[5].params[0], 0.0);
  EXPECT_EQ(mission.items[6].command, mavlink::kNavReturnToLaunch);
}

TEST(MissionTest, EmptyRouteIsRefused) {
  EXPECT_THROW(buildMission({}, MissionSettings{}), std::invalid_argument);
}

}  // namespace
}  // namespace vorel::app
