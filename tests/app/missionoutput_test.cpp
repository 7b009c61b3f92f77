// The command line's part in a mission: home, takeoff, return to launch and
// the trigger distance.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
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

TEST(MissionOutputTest, HomeWithoutAltitudeStandsOnTheGroundUnderTheRoute) {
  PlanOptions options = missionOptions();
  options.home = HomeOption{8.99, 46.99, std::nullopt};
  const Mission mission = missionForRoute(route(), kIdentity, options, flightSettings(options));
  EXPECT_EQ(mission.home.longitude, 8.99);
  EXPECT_EQ(mission.home.latitude, 46.99);
  EXPECT_EQ(mission.home.altitude, 530.0);
  EXPECT_EQ(mission.cruiseSpeed, 7.5);
  ASSERT_EQ(mission.items.size(), 4u);
  EXPECT_EQ(mission.items[0].frame, mavlink::kFrameGlobal);  // no home altitude: above sea level
  EXPECT_EQ(mission.items[0].params[6], 650.0);
  EXPECT_EQ(mission.items[1].params[0], 25.0);
}

TEST(MissionOutputTest, HomeAltitudeTakeoffAndLastTarget) {
  PlanOptions options = missionOptions();
  options.home = HomeOption{8.99, 46.99, 500.0};
  options.takeoff = 35.0;
  options.isLastOne = true;
  const Mission mission = missionForRoute(route(), kIdentity, options, flightSettings(options));
  ASSERT_EQ(mission.items.size(), 6u);
  EXPECT_EQ(mission.items.front().command, mavlink::kNavTakeoff);
  EXPECT_EQ(mission.items.front().params[6], 35.0);
  EXPECT_EQ(mission.items[1].frame, mavlink::kFrameGlobalRelativeAlt);
  EXPECT_EQ(mission.items[1].params[6], 150.0);
  EXPECT_EQ(mission.items.back().command, mavlink::kNavReturnToLaunch);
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
