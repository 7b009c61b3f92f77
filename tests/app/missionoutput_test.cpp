// The command line's part in a mission: home, takeoff, frame, end, the
// trigger distance, and the refusals that keep a mission off the ground.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "mission/mission.h"
#include "mission/missionoutput.h"
#include "options.h"

namespace vorel::app {
namespace {

using ::testing::HasSubstr;

// Planning-frame points; the test's frame is degrees already.
std::vector<RoutePoint> route() {
  return {RoutePoint{0, 9.0, 47.0, 650.0, 1, "ENT_Actpoint"}, RoutePoint{1, 9.001, 47.0, 652.0, 0, "ENT_Actpoint"}};
}

const ToLonLat kIdentity = [](double&, double&) {};

PlanOptions missionOptions() {
  PlanOptions options;
  options.out = "survey.plan";
  options.parameters = {{"height", "120"}, {"triggerDistance", "25"}, {"speed", "7.5"}};
  return options;
}

TEST(MissionOutputTest, HomeWithoutAltitudeStandsOnTheTargetsGroundAndTakeoffReachesTheFirstWaypoint) {
  PlanOptions options = missionOptions();
  options.home = HomeOption{8.99, 46.99, std::nullopt};
  const PlannedMission planned = planMission(route(), kIdentity, GroundAtLonLat(), options, flightSettings(options));
  const Mission& mission = planned.mission;
  EXPECT_EQ(mission.home.longitude, 8.99);
  EXPECT_EQ(mission.home.latitude, 46.99);
  EXPECT_EQ(mission.home.altitude, 530.0);  // 650 - height 120
  EXPECT_EQ(mission.cruiseSpeed, 7.5);
  const std::vector<int> commands = {mavlink::kNavTakeoff, mavlink::kDoChangeSpeed, mavlink::kNavWaypoint,
                                     mavlink::kDoSetCamTriggDist, mavlink::kNavWaypoint, mavlink::kDoSetCamTriggDist,
                                     mavlink::kNavReturnToLaunch};
  ASSERT_EQ(mission.items.size(), commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(mission.items[i].command, commands[i]) << i;
  EXPECT_EQ(mission.items[0].frame, mavlink::kFrameGlobalRelativeAlt);
  EXPECT_EQ(mission.items[0].params[6], 120.0);
  EXPECT_EQ(mission.items[2].frame, mavlink::kFrameGlobalRelativeAlt);
  EXPECT_EQ(mission.items[2].params[6], 120.0);
  EXPECT_EQ(mission.items[3].params[0], 25.0);
  EXPECT_TRUE(planned.warnings.empty());
  EXPECT_EQ(planned.figures.homeSource, "--home, at the first route point's ground");
  EXPECT_EQ(planned.figures.lowestAboveHome, 120.0);
  EXPECT_EQ(planned.figures.highestAboveHome, 122.0);
  EXPECT_EQ(planned.figures.lowestAboveGround, 120.0);
}

TEST(MissionOutputTest, HomeAltitudeTakeoffAndTheFrameAsked) {
  PlanOptions options = missionOptions();
  options.home = HomeOption{8.99, 46.99, 500.0};
  options.takeoff = 35.0;
  options.frame = MissionFrame::AboveSeaLevel;
  options.end = MissionEnd::None;
  const Mission mission = planMission(route(), kIdentity, GroundAtLonLat(), options, flightSettings(options)).mission;
  ASSERT_EQ(mission.items.size(), 6u);
  EXPECT_EQ(mission.items.front().command, mavlink::kNavTakeoff);
  EXPECT_EQ(mission.items.front().frame, mavlink::kFrameGlobal);
  EXPECT_EQ(mission.items.front().params[6], 535.0);
  EXPECT_EQ(mission.items[2].frame, mavlink::kFrameGlobal);
  EXPECT_EQ(mission.items[2].params[6], 650.0);
  EXPECT_EQ(mission.items.back().command, mavlink::kDoSetCamTriggDist);
}

// Over a DEM: home stands on the DEM's ground, and a pilot's home altitude
// far from it is said.
TEST(MissionOutputTest, HomeOnTheDemAndAHomeAltitudeFarFromIt) {
  PlanOptions options = missionOptions();
  options.parameters.push_back({"maxHeight", "150"});
  std::vector<RoutePoint> points = route();
  points[0].ground = 530.0;
  points[1].ground = 531.0;
  const GroundAtLonLat dem = [](double longitude, double) { return longitude < 9.0 ? 512.5 : 530.0; };
  options.home = HomeOption{8.99, 46.99, std::nullopt};
  PlannedMission planned = planMission(points, kIdentity, dem, options, flightSettings(options));
  EXPECT_EQ(planned.mission.home.altitude, 512.5);
  EXPECT_EQ(planned.figures.homeSource, "--home, on the DEM's ground");
  EXPECT_EQ(planned.figures.groundSource, "the DEM");
  EXPECT_TRUE(planned.warnings.empty());

  options.home = HomeOption{8.99, 46.99, 410.0};
  planned = planMission(points, kIdentity, dem, options, flightSettings(options));
  ASSERT_EQ(planned.warnings.size(), 1u);
  EXPECT_THAT(planned.warnings[0], HasSubstr("410.0 m above sea level, is 102.5 m below the DEM's ground under home (512.5 m)"));
  EXPECT_THAT(planned.warnings[0], HasSubstr("terrainTolerance (10.0 m)"));
}

// What is refused, and the one warning of the ceiling.
TEST(MissionOutputTest, UnsafeMissionsAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::optional<HomeOption> home;
    double secondGround;  // the DEM under the second point
    bool allowBelowHome;
    bool usage;           // UsageError, else std::runtime_error
    const char* says;     // "" for no refusal
  };
  const Case cases[] = {
      {"no height", {{"speed", "5"}}, std::nullopt, 531.0, false, true,
       "a mission needs its flying height: give --param height=METRES"},
      {"height below minHeight", {{"height", "1.5"}}, std::nullopt, 531.0, false, true,
       "--param height=1.5 is below minHeight (2.0 m)"},
      {"a waypoint nearer the ground than minHeight", {{"height", "120"}}, std::nullopt, 651.0, false, false,
       "route point 1 (9.001, 47) would fly 1.0 m above the ground (651.0 m above sea level, the DEM's), 1.0 m under "
       "minHeight (2.0 m)"},
      {"a raised minHeight", {{"height", "120"}, {"minHeight", "125"}}, std::nullopt, 531.0, false, true,
       "--param height=120 is below minHeight (125.0 m)"},
      {"waypoints below home", {{"height", "120"}}, HomeOption{8.99, 46.99, 900.0}, 531.0, false, false,
       "route point 0 (9, 47) would fly 250.0 m below home (home at 900.0 m above sea level, from --home; the point at "
       "650.0 m)"},
      {"waypoints below home, allowed", {{"height", "120"}}, HomeOption{8.99, 46.99, 900.0}, 531.0, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanOptions options = missionOptions();
    options.parameters = c.parameters;
    options.home = c.home;
    options.allowBelowHome = c.allowBelowHome;
    std::vector<RoutePoint> points = route();
    points[0].ground = 530.0;
    points[1].ground = c.secondGround;
    try {
      planMission(points, kIdentity, GroundAtLonLat(), options, flightSettings(options));
      EXPECT_STREQ(c.says, "") << "accepted";
    } catch (const UsageError& error) {
      EXPECT_TRUE(c.usage);
      EXPECT_THAT(error.what(), HasSubstr(c.says));
    } catch (const std::runtime_error& error) {
      EXPECT_FALSE(c.usage);
      EXPECT_NE(std::string(c.says), "");
      EXPECT_THAT(error.what(), HasSubstr(c.says));
    }
  }
  PlanOptions options = missionOptions();
  options.parameters.push_back({"maxHeight", "100"});
  const PlannedMission planned = planMission(route(), kIdentity, GroundAtLonLat(), options, flightSettings(options));
  ASSERT_EQ(planned.warnings.size(), 1u);
  EXPECT_THAT(planned.warnings[0], HasSubstr("flies 120.0 m above the ground, above maxHeight (100.0 m"));
}

TEST(MissionOutputTest, MissionOptionsNeedAMissionFile) {
  PlanOptions options = missionOptions();
  options.out = "survey.gpkg";
  options.takeoff = 35.0;
  try {
    flightSettings(options);
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_THAT(error.what(), HasSubstr("--takeoff applies to a mission"));
  }
  options.takeoff.reset();
  EXPECT_FALSE(flightSettings(options).missionFormat);
}

TEST(MissionOutputTest, CameraLineSpacingIsHandedOnOnlyWhenNotExplicit) {
  PlanOptions options = missionOptions();
  options.parameters = {{"sensorWidth", "13.2"}, {"focalLength", "8.8"}, {"imageWidth", "5472"},
                        {"imageHeight", "3648"}, {"sideOverlap", "70"}, {"frontOverlap", "80"},
                        {"height", "100"}};
  EXPECT_TRUE(flightSettings(options).lineSpacingFromCamera);
  options.parameters.push_back({"lineSpacing", "30"});
  EXPECT_FALSE(flightSettings(options).lineSpacingFromCamera);
}

}  // namespace
}  // namespace vorel::app
