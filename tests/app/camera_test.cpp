// Spacing from the camera, checked against a published example and against
// the footprint by similar triangles (height * sensor size / focal length).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mission/camera.h"
#include "options.h"

namespace vorel::app {
namespace {

using ::testing::HasSubstr;
using Parameters = std::vector<std::pair<std::string, std::string>>;

// A 1-inch, 20-megapixel survey camera: 13.2 x 8.8 mm sensor, 8.8 mm lens,
// 5472 x 3648 pixels. Its maker publishes a GSD of 2.74 cm/px at 100 m.
Parameters surveyCamera(const std::string& height = "100") {
  return {{"sensorWidth", "13.2"}, {"sensorHeight", "8.8"}, {"focalLength", "8.8"},
          {"imageWidth", "5472"},  {"imageHeight", "3648"}, {"sideOverlap", "70"},
          {"frontOverlap", "80"},  {"height", height}};
}

TEST(CameraTest, PublishedExampleGroundSampleDistance) {
  const CameraSpacing spacing = cameraSpacing(surveyCamera());
  ASSERT_TRUE(spacing.groundSampleDistance);
  EXPECT_NEAR(*spacing.groundSampleDistance, 2.74, 0.005);
}

struct SpacingCase {
  const char* name;
  Parameters parameters;
  double gsd;  // cm/px
  double lineSpacing;
  double triggerDistance;
};

// Footprints by similar triangles: 13.2 / 8.8 * height across, 8.8 / 8.8 *
// height along; less the overlaps.
TEST(CameraTest, SpacingFollowsFootprintAndOverlap) {
  Parameters halfOverlap = surveyCamera("60");
  halfOverlap.push_back({"sideOverlap", "50"});  // the last value of a key wins
  halfOverlap.push_back({"frontOverlap", "0"});
  Parameters explicitSpacing = surveyCamera();
  explicitSpacing.push_back({"lineSpacing", "12.5"});
  explicitSpacing.push_back({"triggerDistance", "7"});
  const std::vector<SpacingCase> cases = {
      {"100 m, 70/80 %", surveyCamera(), 2.7412, 150.0 * 0.3, 100.0 * 0.2},
      {"60 m, 50/0 %", halfOverlap, 2.7412 * 0.6, 90.0 * 0.5, 60.0},
      {"explicit values win", explicitSpacing, 2.7412, 12.5, 7.0},
  };
  for (const SpacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraSpacing spacing = cameraSpacing(c.parameters);
    ASSERT_TRUE(spacing.groundSampleDistance && spacing.lineSpacing && spacing.triggerDistance);
    EXPECT_NEAR(*spacing.groundSampleDistance, c.gsd, 1e-4);
    EXPECT_NEAR(*spacing.lineSpacing, c.lineSpacing, 5e-4);  // to the millimetre
    EXPECT_NEAR(*spacing.triggerDistance, c.triggerDistance, 5e-4);
  }
}

// Three cameras worked by hand: GSD = height * sensor side * 100 / (pixels *
// focal length) for each side of the pixel, the coarser reported; footprint
// = height * sensor side / focal length; spacing and trigger = footprint * (1 -
// overlap). The small camera's pixels are not square (6.17 / 4000 = 1.543 um
// wide, 4.55 / 3000 = 1.517 um high), so its trigger is not 3000 * GSD.
TEST(CameraTest, ThreeCamerasAgainstHandWorkedPhotogrammetry) {
  const Parameters small = {{"sensorWidth", "6.17"}, {"sensorHeight", "4.55"}, {"focalLength", "4.5"},
                            {"imageWidth", "4000"},  {"imageHeight", "3000"},  {"sideOverlap", "70"},
                            {"frontOverlap", "75"},  {"height", "80"}};
  Parameters portrait = small;
  portrait.push_back({"imageOrientation", "1"});
  const Parameters fullFrame = {{"sensorWidth", "35.9"}, {"sensorHeight", "24"}, {"focalLength", "35"},
                                {"imageWidth", "8192"},  {"imageHeight", "5460"}, {"sideOverlap", "60"},
                                {"frontOverlap", "80"},  {"height", "120"}};
  const std::vector<SpacingCase> cases = {
      // 80 * 6.17 / 4.5 = 109.689 m across, 80 * 4.55 / 4.5 = 80.889 m along.
      {"6.17 x 4.55 mm, 4000 x 3000 px, 80 m", small, 2.742222, 32.907, 20.222},
      {"the same, portrait", portrait, 2.742222, 24.267, 27.422},
      // 120 * 35.9 / 35 = 123.086 m across, 120 * 24 / 35 = 82.286 m along;
      // the pixel's height (24 / 5460 mm) is its coarser side.
      {"35.9 x 24 mm, 8192 x 5460 px, 120 m", fullFrame, 1.507064, 49.234, 16.457},
      {"13.2 x 8.8 mm, 5472 x 3648 px, 100 m", surveyCamera(), 2.741228, 45.0, 20.0},
  };
  for (const SpacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraSpacing spacing = cameraSpacing(c.parameters);
    ASSERT_TRUE(spacing.groundSampleDistance && spacing.lineSpacing && spacing.triggerDistance);
    EXPECT_NEAR(*spacing.groundSampleDistance, c.gsd, 1e-6);
    EXPECT_DOUBLE_EQ(*spacing.lineSpacing, c.lineSpacing);
    EXPECT_DOUBLE_EQ(*spacing.triggerDistance, c.triggerDistance);
  }
}

// Over a DEM the route may sink to height - terrainTolerance above the
// ground: at 80 m with 10 m, the spacing of 70 m keeps 70 % side overlap
// there (at 80 m's spacing the overlap at 70 m would be 65.7 %).
TEST(CameraTest, OverTerrainTheLowestHeightTheToleranceAllowsSetsTheSpacing) {
  const Parameters small = {{"sensorWidth", "6.17"}, {"sensorHeight", "4.55"}, {"focalLength", "4.5"},
                            {"imageWidth", "4000"},  {"imageHeight", "3000"},  {"sideOverlap", "70"},
                            {"frontOverlap", "75"},  {"height", "80"}};
  const CameraSpacing over = cameraSpacing(small, true);
  EXPECT_DOUBLE_EQ(*over.lineSpacing, 28.793);      // 70 * 6.17 / 4.5 * 0.3
  EXPECT_DOUBLE_EQ(*over.triggerDistance, 17.694);  // 70 * 4.55 / 4.5 * 0.25
  EXPECT_NEAR(*over.groundSampleDistance, 2.742222, 1e-6);  // the nominal height's
  const double footprintAt70 = 70 * 6.17 / 4.5;
  EXPECT_NEAR(100 * (1 - *over.lineSpacing / footprintAt70), 70.0, 0.01);

  Parameters tighter = small;
  tighter.push_back({"terrainTolerance", "2"});
  EXPECT_DOUBLE_EQ(*cameraSpacing(tighter, true).lineSpacing, 32.084);  // 78 * 6.17 / 4.5 * 0.3
  Parameters nominal = small;
  nominal.push_back({"nominalFootprint", "1"});
  EXPECT_DOUBLE_EQ(*cameraSpacing(nominal, true).lineSpacing, 32.907);
  EXPECT_DOUBLE_EQ(*cameraSpacing(small, false).lineSpacing, 32.907);

  Parameters low = small;
  low.push_back({"height", "10"});
  try {
    cameraSpacing(low, true);
    ADD_FAILURE() << "a camera the tolerance lets reach the ground was accepted";
  } catch (const UsageError& error) {
    EXPECT_THAT(error.what(), HasSubstr("as low as 0 m above the ground"));
    EXPECT_THAT(error.what(), HasSubstr("\"terrainTolerance\""));
  }
}

TEST(CameraTest, WithoutCameraOnlyExplicitValues) {
  EXPECT_FALSE(cameraSpacing({}).lineSpacing);
  const CameraSpacing spacing = cameraSpacing({{"lineSpacing", "20"}, {"height", "50"}});
  EXPECT_FALSE(spacing.groundSampleDistance);
  EXPECT_FALSE(spacing.triggerDistance);
  ASSERT_TRUE(spacing.lineSpacing);
  EXPECT_EQ(*spacing.lineSpacing, 20.0);
}

TEST(CameraTest, ExplicitSpacingNeedsNoOverlap) {
  Parameters parameters = {{"sensorWidth", "13.2"}, {"focalLength", "8.8"}, {"imageWidth", "5472"},
                           {"height", "100"},       {"lineSpacing", "30"},  {"triggerDistance", "10"}};
  const CameraSpacing spacing = cameraSpacing(parameters);
  ASSERT_TRUE(spacing.groundSampleDistance);
  EXPECT_NEAR(*spacing.groundSampleDistance, 2.7412, 1e-4);
}

Parameters without(const std::string& key) {
  Parameters parameters;
  for (const auto& parameter : surveyCamera())
    if (parameter.first != key) parameters.push_back(parameter);
  return parameters;
}

Parameters with(const std::string& key, const std::string& value) {
  Parameters parameters = surveyCamera();
  parameters.push_back({key, value});
  return parameters;
}

struct BadCase {
  Parameters parameters;
  const char* message;  // part of it; it names the parameter
};

TEST(CameraTest, IncompleteOrImpossibleFiguresAreRefusedByName) {
  const std::vector<BadCase> cases = {
      {without("sensorWidth"), "the camera needs the parameter \"sensorWidth\""},
      {without("focalLength"), "the camera needs the parameter \"focalLength\""},
      {without("imageWidth"), "the camera needs the parameter \"imageWidth\""},
      {without("imageHeight"), "the camera needs the parameter \"imageHeight\""},
      {without("sideOverlap"), "the camera needs the parameter \"sideOverlap\""},
      {without("frontOverlap"), "the camera needs the parameter \"frontOverlap\""},
      {without("height"), "the camera needs the parameter \"height\""},
      {with("focalLength", "0"), "focalLength needs a number of millimetres from 1 to 5000, not '0'"},
      {with("sensorWidth", "-13.2"), "sensorWidth needs a number of millimetres greater than 0"},
      {with("sensorHeight", "0"), "sensorHeight needs a number of millimetres greater than 0"},
      {with("imageWidth", "5472.5"), "imageWidth needs an integer number of pixels"},
      {with("imageHeight", "0"), "imageHeight needs an integer number of pixels from 1 to 1000000"},
      {with("sideOverlap", "100"), "sideOverlap needs a percentage, 0 or more and below 100, not '100'"},
      {with("frontOverlap", "-5"), "frontOverlap needs a percentage"},
      {with("height", "0"), "the camera needs \"height\" greater than 0 metres above ground, not 0"},
      {with("height", "-1"), "height needs a number of metres above ground from 0 to 10000"},
      {with("focalLength", "8.8mm"), "focalLength needs a number of millimetres from 1 to 5000, not '8.8mm'"},
      {with("focalLength", "nan"), "focalLength needs"},
      {with("triggerDistance", "-1"), "triggerDistance needs 0 (no triggering) or a number of metres, at least 0.1"},
      {with("triggerDistance", "1e-300"), "triggerDistance needs 0 (no triggering) or a number of metres, at least 0.1"},
      // Figures that would make the derived ones infinite or vanishing.
      {with("sensorWidth", "1e308"), "sensorWidth needs a number of millimetres greater than 0 and at most 300"},
      {with("focalLength", "1e-300"), "focalLength needs a number of millimetres from 1 to 5000"},
      {with("imageWidth", "1e9"), "imageWidth needs an integer number of pixels from 1 to 1000000"},
      {with("height", "1e308"), "--param height needs a number of metres above ground from 0 to 10000, not '1e308'"},
      {with("sideOverlap", "99.99"), "the camera's line spacing would be 0.015 m, under the finest of 0.1 m a camera survey flies: lower \"sideOverlap\""},
      {with("sideOverlap", "99.9999"), "the camera's line spacing would be 0.000 m, under the finest of 0.1 m"},
      {with("frontOverlap", "99.9999"), "the camera's trigger distance would be 0.000 m, under the finest of 0.1 m a camera survey flies: lower \"frontOverlap\""},
      {with("lineSpacing", "0"), "lineSpacing needs a number of metres greater than 0"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      cameraSpacing(c.parameters);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace vorel::app
