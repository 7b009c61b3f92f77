// .plan survey items as a user writes them: checked by read_surveys.py
// against QGroundControl's loaders' required keys (a JSON Schema citing each
// loader) and MAVSDK's sample plan's structure, and the items each survey
// holds against the plain .plan of the same route (--plan-items simple).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "missionfile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The field's outline without its pond, in the field's CRS.
const std::string kFieldOutline =
    "POLYGON((500000 5300000,500420 5300030,500390 5300280,500020 5300250,500000 5300000))";

struct Written {
  std::string survey;  // the .plan with survey items
  std::string plain;   // the same route with --plan-items simple
};

Written writeBoth(const TemporaryFolder& folder, const std::string& name, const std::vector<std::string>& arguments) {
  Written written{folder / (name + ".plan"), folder / (name + "-plain.plan")};
  for (const auto& [out, items] : {std::pair{written.survey, "survey"}, std::pair{written.plain, "simple"}}) {
    std::vector<std::string> command = {"plan"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"--quiet", "--out", out, "--plan-items", items});
    const Outcome outcome = runHost(command);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
  return written;
}

std::size_t surveysIn(const std::string& summary) {
  std::size_t count = 0;
  for (std::size_t at = summary.find("survey "); at != std::string::npos; at = summary.find("\nsurvey ", at + 1))
    ++count;
  return count;
}

TEST(SurveyItemTest, AreasFlownAtOneAngleBecomeSurveysHoldingTheFlownItems) {
  TemporaryFolder folder;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t surveys;
    std::vector<const char*> holds;  // in the reader's summary
  };
  const std::vector<Case> cases{
      // The U of fields flown in three cells at their own angles: a survey each.
      {"quarry",
       {kExamples + "/quarry.geojson", "--ground", "480", "--param", "lineSpacing=25", "--param", "height=60"},
       3,
       {"camera=Manual_", "side=25 front=0 shots=0 mode=1 terrain=0"}},
      // A field with a notch in its north side, flown north-south: one cell,
      // a survey of a concave polygon.
      {"a notched field",
       {"POLYGON ((500000 5300000, 500400 5300000, 500400 5300300, 500200 5300150, 500000 5300300, "
        "500000 5300000))",
        "--srs", "EPSG:32632", "--ground", "480", "--param", "lineSpacing=25", "--param", "height=60", "--param",
        "lineAngle=0"},
       1,
       {"split=1"}},
      // The camera described in full: the footprint 150 x 100 m at 100 m, 70 and 80 % overlap.
      {"meadow",
       {kExamples + "/meadow.geojson", "--ground", "590", "--camera", "phantom4-rtk", "--param", "sideOverlap=70",
        "--param", "frontOverlap=80", "--param", "height=100", "--param", "turnaround=10"},
       1,
       {"camera=Custom_Camera side=45 front=20", "refly=0", "mode=1 terrain=0", "FocalLength FrontalOverlap ImageDensity"}},
      // Crosshatched: one survey flown again at right angles.
      {"crosshatch",
       {kExamples + "/meadow.geojson", "--ground", "590", "--param", "lineSpacing=40", "--param", "height=80",
        "--param", "crosshatch=1"},
       1,
       {"refly=1", "side=40"}},
      // Over a DEM, above the terrain data and in the terrain frame: the terrain keys.
      {"over-dem",
       {kFieldOutline, "--srs", "EPSG:32632", "--dem", kExamples + "/field_dem.asc", "--param", "lineSpacing=40",
        "--param", "height=60"},
       1,
       {"mode=3 terrain=1"}},
      {"terrain-frame",
       {kFieldOutline, "--srs", "EPSG:32632", "--dem", kExamples + "/field_dem.asc", "--param", "lineSpacing=40",
        "--param", "height=60", "--frame", "terrain"},
       1,
       {"mode=4 terrain=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Written written = writeBoth(folder, c.name, c.arguments);
    const SurveyOutcome read = readSurveys(written.survey, written.plain);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(surveysIn(read.out), c.surveys) << read.out;
    EXPECT_THAT(read.out, HasSubstr("same items"));
    for (const char* holds : c.holds) EXPECT_THAT(read.out, HasSubstr(holds));
  }
}

TEST(SurveyItemTest, PartsWithHolesStayPlainAndTheSchemaRefusesAMissingKey) {
  TemporaryFolder folder;
  // The field's pond is a hole: every item stays a SimpleItem.
  const Written pond = writeBoth(folder, "pond", {kField, "--param", "lineSpacing=30", "--param", "height=60"});
  const SurveyOutcome plain = readSurveys(pond.survey, pond.plain);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(surveysIn(plain.out), 0u);
  EXPECT_EQ(fileContents(pond.survey), fileContents(pond.plain));
  // A zone to avoid cutting the meadow's runs: plain items too.
  std::ofstream(folder / "zone.geojson")
      << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",)"
         R"("coordinates":[[[11.2830,47.9058],[11.2850,47.9058],[11.2850,47.9064],[11.2830,47.9064],[11.2830,47.9058]]]}}]})";
  const Written zoned = writeBoth(folder, "zoned",
                                  {kExamples + "/meadow.geojson", "--ground", "590", "--param", "lineSpacing=40",
                                   "--param", "height=80", "--avoid", folder / "zone.geojson"});
  const SurveyOutcome cut = readSurveys(zoned.survey, zoned.plain);
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(surveysIn(cut.out), 0u);

  // Each key QGroundControl's loaders require, taken out of a written
  // survey, fails the schema: the rules are not empty.
  const Written meadow = writeBoth(folder, "keys",
                                   {kExamples + "/meadow.geojson", "--ground", "590", "--camera", "sony-rx1r-ii",
                                    "--param", "sideOverlap=60", "--param", "frontOverlap=75", "--param", "height=90"});
  const std::string text = fileContents(meadow.survey);
  for (const char* key : {"\"splitConcavePolygons\"", "\"entryLocation\"", "\"CameraShots\"", "\"Refly90Degrees\"",
                          "\"DistanceMode\"", "\"SensorWidth\"", "\"MinTriggerInterval\"", "\"AdjustedFootprintSide\""}) {
    SCOPED_TRACE(key);
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::size_t lineStart = text.rfind('\n', at) + 1;
    const std::size_t lineEnd = text.find('\n', at) + 1;
    const std::string without = folder / "without.plan";
    std::ofstream(without) << text.substr(0, lineStart) + text.substr(lineEnd);
    const SurveyOutcome refused = readSurveys(without);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr(std::string(key).substr(1, std::string(key).size() - 2)));
  }
}

}  // namespace
}  // namespace vorel::e2e
