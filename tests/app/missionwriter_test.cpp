// Mission files read back by parsers no one here wrote: Python's json module
// with a JSON Schema written from the plan format's documentation (checked by
// jsonschema), and Python's csv module for the tab-separated text format.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "mission/mission.h"
#include "missionfile.h"
#include "mission/missionwriter.h"
#include "subprocess.h"

namespace vorel::app {
namespace {

using ::testing::HasSubstr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ReadMission = e2e::MissionFile;

// Writes the mission in `format` and reads it back.
ReadMission readBack(const Mission& mission, MissionFormat format, const std::string& name) {
  e2e::TemporaryFolder folder;
  const std::string path = folder / name;
  writeTextFile(path, missionText(mission, format));
  return e2e::readMissionFile(path);
}

// Digits past a millimetre, a western longitude, a southern latitude, an
// unset parameter and one item that does not continue by itself.
Mission sampleMission() {
  Mission mission;
  mission.home = GeoPosition{-122.08905141234567, -33.85678412345678, 40.125};
  mission.cruiseSpeed = 12.5;
  mission.hoverSpeed = 12.5;
  mission.vehicle = Vehicle::Plane;
  mission.firmware = Firmware::Px4;
  mission.frame = MissionFrame::AboveSeaLevel;
  mission.items = {
      {mavlink::kNavTakeoff, mavlink::kFrameGlobalRelativeAlt, {0, 0, 0, kNaN, -33.85678412345678, -122.08905141234567, 30}},
      {mavlink::kNavWaypoint, mavlink::kFrameGlobal, {0, 0, 0, kNaN, -33.856701234567891, -122.089012345678901, 160.0625}},
      {mavlink::kDoSetCamTriggDist, mavlink::kFrameMission, {19.75, 0, 1, 0, 0, 0, 0}},
      {mavlink::kNavWaypoint, mavlink::kFrameGlobal, {2.5, 0, 0, kNaN, -33.8559, -179.99999999, 0.001}, false},
      {mavlink::kNavReturnToLaunch, mavlink::kFrameMission, {0, 0, 0, 0, 0, 0, 0}},
  };
  return mission;
}

void expectSameItems(const Mission& mission, const ReadMission& read) {
  ASSERT_EQ(read.items.size(), mission.items.size());
  for (std::size_t i = 0; i < mission.items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const MissionItem& item = mission.items[i];
    const e2e::MissionFileItem& back = read.items[i];
    EXPECT_EQ(back.id, static_cast<int>(i) + 1);  // doJumpId, or the line's index after home
    EXPECT_EQ(back.command, item.command);
    EXPECT_EQ(back.frame, item.frame);
    EXPECT_EQ(back.autoContinue, item.autoContinue ? 1 : 0);
    for (std::size_t p = 0; p < 7; ++p) {
      if (std::isnan(item.params[p]))
        EXPECT_TRUE(std::isnan(back.params[p])) << "param " << p + 1;  // unset, never 0 (yaw north)
      else
        EXPECT_EQ(back.params[p], item.params[p]) << "param " << p + 1;  // every digit kept
    }
  }
}

TEST(MissionWriterTest, PlanFileMeetsTheSchemaAndReadsBack) {
  const Mission mission = sampleMission();
  const ReadMission read = readBack(mission, MissionFormat::Plan, "survey.plan");
  EXPECT_EQ(read.home, (std::vector<double>{mission.home.latitude, mission.home.longitude, 40.125}));
  expectSameItems(mission, read);
  EXPECT_EQ(read.firmwareType, mavlink::kAutopilotPx4);
  EXPECT_EQ(read.vehicleType, mavlink::kTypeFixedWing);
  EXPECT_EQ(read.altitudeMode, 2);  // above mean sea level
}

TEST(MissionWriterTest, WaypointsFileReadsBackFieldByField) {
  const Mission mission = sampleMission();
  const ReadMission read = readBack(mission, MissionFormat::Waypoints, "survey.waypoints");
  EXPECT_EQ(read.home, (std::vector<double>{mission.home.latitude, mission.home.longitude, 40.125}));
  expectSameItems(mission, read);
}

// The checker is strict enough to catch a broken file.
TEST(MissionWriterTest, ReaderRefusesBrokenFiles) {
  struct Broken {
    const char* name;
    std::string text;
    const char* reason;
  };
  std::string plan = planText(sampleMission());
  const std::string wrongType = plan.replace(plan.find("\"SimpleItem\""), 12, "\"Simple\"");
  std::string waypoints = waypointsText(sampleMission());
  const std::string spaces = waypoints.replace(waypoints.find('\t', 20), 1, " ");
  const Broken cases[] = {
      {"a.plan", wrongType, "schema"},
      {"b.plan", "{\"fileType\": \"Plan\", \"version\": 1, \"groundStation\": \"x\"}", "schema"},
      {"c.waypoints", spaces, "fields, not 12"},
      {"d.waypoints", "QGC WPL 120\n", "header"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TemporaryFolder folder;
    writeTextFile(folder / c.name, c.text);
    const e2e::ReaderOutcome outcome = e2e::runMissionReader(folder / c.name);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr(c.reason));
  }
}

TEST(MissionWriterTest, FormatFromExtension) {
  EXPECT_EQ(missionFormatFor("a/b/survey.plan"), MissionFormat::Plan);
  EXPECT_EQ(missionFormatFor("SURVEY.WAYPOINTS"), MissionFormat::Waypoints);
  EXPECT_EQ(missionFormatFor("survey.geojson"), std::nullopt);
  EXPECT_EQ(missionFormatFor("plan"), std::nullopt);
}

TEST(MissionWriterTest, UnwritableFileIsNamed) {
  try {
    writeTextFile("/nonexistent-folder/survey.plan", "x");
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot create 'survey.plan'"));
  }
}

}  // namespace
}  // namespace vorel::app
