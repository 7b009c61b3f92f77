// The mission as flown: the legs a MAVLink mission or an app-flown flight
// makes, their lengths and times against GeographicLib's geodesics, and the
// checks that run on them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>

#include "flight/flownmission.h"

namespace vorel::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double geodesic(double lon1, double lat1, double lon2, double lat2) {
  double distance = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, distance);
  return distance;
}

// Items as a ground station writes them, by MAVLink's raw numbers:
// 22 NAV_TAKEOFF, 178 DO_CHANGE_SPEED, 16 NAV_WAYPOINT, 206
// DO_SET_CAM_TRIGG_DIST, 203 DO_DIGICAM_CONTROL, 20 RTL, 21 LAND; frame 3
// above home, 0 above sea level, 10 above the terrain, 2 a command.
MissionItem item(int command, int frame, double p1, double lat, double lon, double alt) {
  return MissionItem{command, frame, {p1, 0.0, 0.0, kNaN, lat, lon, alt}};
}

Mission handMade() {
  Mission mission;
  mission.home = GeoPosition{8.0, 47.0, 400.0};
  mission.cruiseSpeed = 10.0;
  mission.items = {item(22, 3, 0.0, 47.0, 8.0, 60.0),
                   MissionItem{178, 2, {1.0, 5.0, -1.0, 0.0, 0.0, 0.0, 0.0}},
                   item(16, 3, 0.0, 47.002, 8.001, 50.0),
                   MissionItem{206, 2, {25.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0}},
                   item(16, 0, 4.0, 47.002, 8.004, 470.0),
                   MissionItem{203, 2, {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0}},
                   MissionItem{206, 2, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
                   item(16, 10, 0.0, 47.004, 8.004, 30.0),
                   MissionItem{20, 2, {}}};
  return mission;
}

// What the aircraft flies, leg by leg, from the items: the take-off straight
// up, each waypoint in its own frame, the hold and its photo, the return at
// the altitude it has and the descent; items after the return never flown.
TEST(FlownMissionTest, MavlinkItemsBecomeTheLegsFlownFromHomeToHome) {
  Mission mission = handMade();
  mission.items.push_back(item(16, 3, 0.0, 48.0, 9.0, 50.0));  // after the RTL: not flown
  FlownSettings settings;
  settings.groundAt = [](double, double latitude) { return latitude > 47.003 ? 420.0 : 405.0; };
  const FlownMission flown = flownFromMission(mission, MissionFormat::Plan, settings);
  struct Expected {
    FlownLegKind kind;
    double lon, lat, alt;
    const char* name;
  };
  const Expected expected[] = {
      {FlownLegKind::TakeoffClimb, 8.0, 47.0, 460.0, "the take-off (item 1)"},
      {FlownLegKind::Approach, 8.001, 47.002, 450.0, "the flight from the take-off (item 1) to waypoint 3"},
      {FlownLegKind::Waypoint, 8.004, 47.002, 470.0, "the leg from waypoint 3 to waypoint 5"},
      {FlownLegKind::Hold, 8.004, 47.002, 470.0, "the hold at waypoint 5"},
      {FlownLegKind::Waypoint, 8.004, 47.004, 450.0, "the leg from waypoint 5 to waypoint 8"},
      {FlownLegKind::Return, 8.0, 47.0, 450.0, "the return to launch (item 9)"},
      {FlownLegKind::Descent, 8.0, 47.0, 400.0, "the descent at home after the return to launch (item 9)"},
  };
  ASSERT_EQ(flown.legs.size(), std::size(expected));
  for (std::size_t i = 0; i < flown.legs.size(); ++i) {
    const FlownLeg& leg = flown.legs[i];
    EXPECT_EQ(leg.kind, expected[i].kind) << i;
    EXPECT_DOUBLE_EQ(leg.end.longitude, expected[i].lon) << i;
    EXPECT_DOUBLE_EQ(leg.end.latitude, expected[i].lat) << i;
    EXPECT_DOUBLE_EQ(leg.end.altitude, expected[i].alt) << i;
    EXPECT_EQ(leg.name, expected[i].name);
    if (i > 0) {
      EXPECT_DOUBLE_EQ(leg.start.altitude, flown.legs[i - 1].end.altitude) << i;
    }
  }
  EXPECT_TRUE(flown.endsAtHome);
  EXPECT_FALSE(flown.legs[1].sensing);
  EXPECT_TRUE(flown.legs[2].sensing);
  EXPECT_FALSE(flown.legs[4].sensing);
  EXPECT_EQ(flown.legs[3].photos, 1u);
  EXPECT_TRUE(flown.legs[4].followsTerrain);
  EXPECT_DOUBLE_EQ(flown.legs[2].speed, 5.0);

  // Lengths on the geodesic, climbs included; time at the speed or the
  // rates, whichever is slower, the hold added, and speeding up or braking
  // (5 m/s at 2.5 m/s², 1 s lost each) out of the climb, into and out of
  // the hold, and over home.
  const FlyingRates rates;
  double distance = 60.0 + 50.0;
  double time = 60.0 / rates.climbRate + 50.0 / rates.descentRate + 4.0 + 4 * 5.0 / (2 * rates.acceleration);
  for (std::size_t i : {1u, 2u, 4u, 5u}) {
    const FlownLeg& leg = flown.legs[i];
    const double across = geodesic(leg.start.longitude, leg.start.latitude, leg.end.longitude, leg.end.latitude);
    const double rise = leg.end.altitude - leg.start.altitude;
    distance += std::hypot(across, rise);
    time += std::max(across / 5.0, rise > 0 ? rise / rates.climbRate : -rise / rates.descentRate);
  }
  const FlownCost cost = missionCost(flown, rates);
  EXPECT_NEAR(cost.distance, distance, 1e-6);
  EXPECT_NEAR(cost.time, time, 1e-6);

  // Terrain items cannot be placed without the ground.
  EXPECT_THROW(flownFromMission(mission, MissionFormat::Plan), std::invalid_argument);
}

// DO_CHANGE_SPEED's param 1 is its speed type (MAVLink's SPEED_TYPE): an air
// or a ground speed sets the leg speed, a climb or descent speed does not.
TEST(FlownMissionTest, OnlyAHorizontalSpeedChangesTheLegSpeed) {
  const struct {
    double type;
    double speed;
  } cases[] = {{0.0, 5.0}, {1.0, 5.0}, {2.0, 10.0}, {3.0, 10.0}};
  for (const auto& c : cases) {
    Mission mission = handMade();
    mission.items[1].params[0] = c.type;
    const FlownMission flown = flownFromMission(mission, MissionFormat::Plan,
                                                FlownSettings{[](double, double) { return 405.0; }, std::nullopt});
    EXPECT_DOUBLE_EQ(flown.legs[2].speed, c.speed) << "speed type " << c.type;
  }
}

// A landing flies to its point at the altitude it has and comes down there:
// at home only when the point is home.
TEST(FlownMissionTest, LandingEndsWhereItsPointIs) {
  for (const bool atHome : {false, true}) {
    Mission mission = handMade();
    mission.items.pop_back();
    mission.items.pop_back();  // the terrain waypoint: no DEM here
    mission.items.push_back(atHome ? item(21, 0, 0.0, 47.0, 8.0, 400.0) : item(21, 3, 0.0, 0.0, 0.0, 5.0));
    const FlownMission flown = flownFromMission(mission, MissionFormat::Waypoints);
    ASSERT_GE(flown.legs.size(), 2u);
    const FlownLeg& descent = flown.legs.back();
    EXPECT_EQ(descent.kind, FlownLegKind::Descent);
    EXPECT_DOUBLE_EQ(descent.end.altitude, atHome ? 400.0 : 405.0);
    EXPECT_EQ(flown.endsAtHome, atHome);
    EXPECT_TRUE(flown.endsOnGround);
    EXPECT_EQ(flown.legs[flown.legs.size() - 2].kind, atHome ? FlownLegKind::LandingLeg : FlownLegKind::Hold);
    // A plane glides in from where it is: one leg, down as it goes.
    mission.vehicle = Vehicle::Plane;
    const FlownMission glide = flownFromMission(mission, MissionFormat::Waypoints);
    ASSERT_EQ(glide.legs.size(), flown.legs.size() - (atHome ? 1 : 0));
    EXPECT_EQ(glide.legs.back().kind, FlownLegKind::Descent);
    EXPECT_DOUBLE_EQ(glide.legs.back().start.altitude, 470.0);
    EXPECT_DOUBLE_EQ(glide.legs.back().end.longitude, atHome ? 8.0 : 8.004);
  }
}

AircraftFlight aircraftFlight(AircraftEndAction end) {
  AircraftFlight flight;
  flight.takeoff = GeoPosition{8.0, 47.0, 400.0};
  flight.route = {GeoRoutePoint{GeoPosition{8.001, 47.001, 410.0}, 1, 400.0},
                  GeoRoutePoint{GeoPosition{8.003, 47.001, 445.0}, 0, 400.0},
                  GeoRoutePoint{GeoPosition{8.003, 47.002, 430.0}, 0, 400.0}};
  flight.speed = 8.0;
  flight.end = end;
  return flight;
}

// WPML flies "safely" (up to the take-off security height, level to over the
// first waypoint, down to it) and goHome climbs to its return height first;
// Litchi climbs to the first row's height and flies home at the height it has.
TEST(FlownMissionTest, AircraftFlightsFlyTheirFormatsTakeoffAndReturn) {
  const FlownMission wpml = flownFromAircraftFlight(aircraftFlight(AircraftEndAction::ReturnHome), MissionFormat::WpmlKmz);
  const std::vector<FlownLegKind> wpmlKinds = {FlownLegKind::TakeoffClimb, FlownLegKind::Approach,
                                               FlownLegKind::Approach,     FlownLegKind::Waypoint,
                                               FlownLegKind::Waypoint,
                                               FlownLegKind::ReturnClimb,  FlownLegKind::Return,
                                               FlownLegKind::Descent};
  ASSERT_EQ(wpml.legs.size(), wpmlKinds.size());
  for (std::size_t i = 0; i < wpmlKinds.size(); ++i) EXPECT_EQ(wpml.legs[i].kind, wpmlKinds[i]) << i;
  EXPECT_DOUBLE_EQ(wpml.legs[0].end.altitude, 420.0);  // the default 20 m security height
  EXPECT_DOUBLE_EQ(wpml.legs[5].end.altitude, 445.0);  // the highest waypoint, 45 m above take-off
  EXPECT_EQ(wpml.legs[3].name, "the leg from waypoint 0 to waypoint 1");
  EXPECT_TRUE(wpml.endsAtHome);

  AircraftFlight raised = aircraftFlight(AircraftEndAction::ReturnHome);
  raised.returnHeight = 90.0;
  EXPECT_DOUBLE_EQ(flownFromAircraftFlight(raised, MissionFormat::WpmlKmz).legs[6].end.altitude, 490.0);

  const FlownMission litchi = flownFromAircraftFlight(aircraftFlight(AircraftEndAction::Land), MissionFormat::LitchiCsv);
  ASSERT_EQ(litchi.legs.size(), 5u);
  EXPECT_EQ(litchi.legs[1].name, "the flight from the take-off to waypoint 1");
  EXPECT_DOUBLE_EQ(litchi.legs[0].end.altitude, 410.0);
  EXPECT_DOUBLE_EQ(litchi.legs[4].end.altitude, 400.0);  // down onto the ground under the last row
  EXPECT_FALSE(litchi.endsAtHome);
}

// The checks on the legs: the least clearance skips the climb and descent
// that meet the ground by design, and reads a terrain-following leg at its
// end; a leg entering a zone is named; a budget is judged on the whole flight.
TEST(FlownMissionTest, ChecksRunOnEveryFlownLeg) {
  FlownSettings settings;
  settings.groundAt = [](double, double) { return 405.0; };
  const FlownMission flown = flownFromMission(handMade(), MissionFormat::Plan, settings);
  // A ground flat at 405 m but for a 440 m ridge north of latitude 47.003.
  const LowestAlongLeg lowestAlong = [](double, double lat1, double alt1, double, double lat2, double alt2) {
    const double ground1 = lat1 > 47.003 ? 440.0 : 405.0;
    const double ground2 = lat2 > 47.003 ? 440.0 : 405.0;
    return alt1 - ground1 <= alt2 - ground2 ? LegLowest{0.0, ground1, alt1 - ground1}
                                             : LegLowest{1.0, ground2, alt2 - ground2};
  };
  const std::optional<FlownClearance> least = leastClearance(flown, lowestAlong);
  ASSERT_TRUE(least);
  EXPECT_EQ(flown.legs[least->leg].kind, FlownLegKind::Waypoint);  // the terrain leg's end: 435 - 440
  EXPECT_DOUBLE_EQ(least->clearance, -5.0);

  // A zone east of longitude 8.002 is entered by the leg there and the hold in it.
  const ZoneOfLeg zoneOf = [](const GeoPosition& from, const GeoPosition& to) -> std::optional<ZoneEntry> {
    if (from.longitude <= 8.002 && to.longitude <= 8.002) return std::nullopt;
    return ZoneEntry{"feature 1 of zones.geojson", 1.0};
  };
  std::vector<std::string> names;
  for (const FlownZoneLeg& leg : zoneLegs(flown, zoneOf)) names.push_back(flown.legs[leg.leg].name);
  EXPECT_EQ(names, (std::vector<std::string>{"the leg from waypoint 3 to waypoint 5", "the hold at waypoint 5",
                                             "the leg from waypoint 5 to waypoint 8",
                                             "the return to launch (item 9)"}));

  const FlyingRates rates;
  const FlownCost cost = missionCost(flown, rates);
  FlownBudget budget;
  budget.maxTime = cost.time / 0.8 + 1.0;
  EXPECT_TRUE(budgetVerdict(flown, rates, budget).fits);
  budget.maxTime = cost.time / 0.8 - 1.0;
  const BudgetVerdict over = budgetVerdict(flown, rates, budget);
  EXPECT_FALSE(over.fits);
  EXPECT_NE(over.reason.find("maxFlightTime"), std::string::npos);
}

// A square on the equator flown in a wind of 6 m/s from the west at an air
// speed of 10 m/s. Each leg's ground speed worked out by hand from the wind
// triangle: east, 6 m/s behind, 10 + 6 = 16; north and south, 6 m/s across,
// sqrt(10² - 6²) = 8; west, 6 m/s ahead, 10 - 6 = 4. The climb, the hold
// and the descent take what they take in calm air.
Mission windSquare() {
  Mission mission;
  mission.home = GeoPosition{0.0, 0.0, 0.0};
  mission.cruiseSpeed = 10.0;
  const auto at = [](double lon, double lat, double hold) {
    return MissionItem{mavlink::kNavWaypoint, mavlink::kFrameGlobal, {hold, 0.0, 0.0, 0.0, lat, lon, 50.0}};
  };
  mission.items = {MissionItem{mavlink::kNavTakeoff, mavlink::kFrameGlobal, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 50.0}},
                   at(0.01, 0.0, 0.0), at(0.01, 0.01, 5.0), at(0.0, 0.01, 0.0),
                   MissionItem{mavlink::kNavReturnToLaunch, mavlink::kFrameMission, {}}};
  return mission;
}

TEST(FlownMissionTest, EachLegFliesAtTheGroundSpeedTheWindLeavesIt) {
  const FlownMission flown = flownFromMission(windSquare(), MissionFormat::Plan);
  FlyingRates rates;
  rates.acceleration = 0.0;  // no speeding up or braking: the legs' times alone
  rates.wind = Wind{6.0, 270.0};
  const double east = geodesic(0.0, 0.0, 0.01, 0.0);
  const double north = geodesic(0.01, 0.0, 0.01, 0.01);
  const double west = geodesic(0.01, 0.01, 0.0, 0.01);
  const double south = geodesic(0.0, 0.01, 0.0, 0.0);
  const double still = 50.0 / 2.5 + 5.0 + 50.0 / 1.5;  // climb, hold, descent
  const double windy = still + east / 16.0 + north / 8.0 + west / 4.0 + south / 8.0;
  const double calm = still + (east + north + west + south) / 10.0;
  EXPECT_NEAR(missionCost(flown, rates).time, windy, 1e-6);
  const MissionWind wind = missionWind(flown, rates);
  EXPECT_NEAR(wind.windy.time, windy, 1e-6);
  EXPECT_NEAR(wind.calm.time, calm, 1e-6);
  EXPECT_NEAR(wind.windy.distance, wind.calm.distance, 1e-9);  // the wind moves no leg
  ASSERT_TRUE(wind.strongestHeadwind);
  EXPECT_EQ(flown.legs[*wind.strongestHeadwind].name, "the leg from waypoint 3 to waypoint 4");
  EXPECT_NEAR(wind.headwind, 6.0, 1e-9);
  std::printf("wind square: east %.3f m, north %.3f m, west %.3f m, south %.3f m; hand %.3f s against %.3f s calm; "
              "model %.3f s against %.3f s\n",
              east, north, west, south, windy, calm, wind.windy.time, wind.calm.time);

  // Speeding up and braking happen at the ground speed, each gs / (2 a)
  // seconds at 2.5 m/s²: from rest after the climb (16 m/s), braking into
  // the hold (8) and out of it (4), braking over home (8).
  rates.acceleration = 2.5;
  EXPECT_NEAR(missionCost(flown, rates).time, windy + (16.0 + 8.0 + 4.0 + 8.0) / 5.0, 1e-6);
}

// A leg the aircraft cannot fly, by a crosswind or a headwind no smaller
// than its air speed, is refused naming the leg and the wind.
TEST(FlownMissionTest, ALegTheWindDoesNotLetTheAircraftFlyIsRefused) {
  const FlownMission flown = flownFromMission(windSquare(), MissionFormat::Plan);
  struct Case {
    Wind wind;
    const char* leg;
  };
  const Case cases[] = {
      {{10.0, 270.0}, "the leg from waypoint 2 to waypoint 3 (track 0\u00b0) cannot be flown in a wind of 10 m/s from "
                      "270\u00b0: a crosswind of 10.0 m/s"},
      {{10.0, 90.0}, "the flight from the take-off (item 1) to waypoint 2 (track 90\u00b0) cannot be flown in a wind of "
                     "10 m/s from 90\u00b0: a headwind of 10.0 m/s"},
      {{11.0, 80.0}, "the flight from the take-off (item 1) to waypoint 2"},  // 1.9 m/s across, 10.8 ahead
  };
  for (const Case& c : cases) {
    FlyingRates rates;
    rates.wind = c.wind;
    try {
      missionCost(flown, rates);
      ADD_FAILURE() << "flown in a wind of " << c.wind.speed << " m/s from " << c.wind.from;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind(c.leg, 0), 0u) << error.what();
    }
  }
  // Just under the air speed across, it flies.
  FlyingRates rates;
  rates.wind = Wind{9.9, 270.0};
  EXPECT_NO_THROW(missionCost(flown, rates));
}

// Where a leg across the antimeridian comes nearest the ground is named on
// its geodesic (GeographicLib's), not half the Earth away in raw degrees.
TEST(FlownMissionTest, TheLowestPointOfALegAcrossTheAntimeridianLiesOnItsGeodesic) {
  Mission mission;
  mission.home = GeoPosition{179.995, -16.75, 10.0};
  const auto item = [](int command, double lon, double lat, double alt) {
    return MissionItem{command, mavlink::kFrameGlobal, {0.0, 0.0, 0.0, 0.0, lat, lon, alt}};
  };
  mission.items = {item(mavlink::kNavTakeoff, 179.995, -16.75, 70.0), item(mavlink::kNavWaypoint, 179.999, -16.75, 70.0),
                   item(mavlink::kNavWaypoint, -179.997, -16.751, 70.0),
                   MissionItem{mavlink::kNavReturnToLaunch, mavlink::kFrameMission, {}}};
  const FlownMission flown = flownFromMission(mission, MissionFormat::Plan, FlownSettings{});
  // Lowest half way along the leg that crosses, high everywhere else.
  const LowestAlongLeg lowestAlong = [](double lon1, double, double, double lon2, double, double) {
    return lon1 * lon2 < 0.0 ? LegLowest{0.5, 60.0, 10.0} : LegLowest{0.0, 0.0, 70.0};
  };
  const std::optional<FlownClearance> least = leastClearance(flown, lowestAlong);
  ASSERT_TRUE(least);
  double metres = 0.0, azimuth = 0.0, back = 0.0, lat = 0.0, lon = 0.0;
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  earth.Inverse(-16.75, 179.999, -16.751, -179.997, metres, azimuth, back);
  earth.Direct(-16.75, 179.999, azimuth, metres / 2.0, lat, lon);
  EXPECT_NEAR(least->position.latitude, lat, 1e-9);
  EXPECT_NEAR(std::remainder(least->position.longitude - lon, 360.0), 0.0, 1e-9);
  EXPECT_GT(std::fabs(least->position.longitude), 179.99);
}

}  // namespace
}  // namespace vorel::app
