// Camera presets against the makers' published figures, copied here from the
// data sheets rather than from the table: each footprint checked by similar
// triangles and against the published diagonal field of view, each GSD by
// the pixel pitch on the ground; and the warnings for the 35 mm-equivalent
// slip and for a view no survey camera has.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mission/camera.h"
#include "mission/camerapresets.h"

namespace vorel::app {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Parameters = std::vector<std::pair<std::string, std::string>>;

struct DataSheet {
  const char* name;
  double sensorWidth, sensorHeight;  // mm
  double imageWidth, imageHeight;    // px
  double focalLength;                // mm
  double diagonalView;               // degrees, as the maker prints it
};

// The published figures: sensor format, resolution, real focal length and
// the lens's diagonal field of view.
const std::vector<DataSheet> kDataSheets = {
    {"phantom4-rtk", 13.2, 8.8, 5472, 3648, 8.8, 84.0},
    {"mavic3-enterprise", 17.3, 13.0, 5280, 3956, 12.29, 84.0},
    {"zenmuse-p1-24", 35.9, 24.0, 8192, 5460, 24.0, 84.0},
    {"zenmuse-p1-35", 35.9, 24.0, 8192, 5460, 35.0, 63.5},
    {"zenmuse-p1-50", 35.9, 24.0, 8192, 5460, 50.0, 46.8},
    {"sony-rx1r-ii", 35.9, 24.0, 7952, 5304, 35.0, 63.0},
};

constexpr double kPi = 3.14159265358979323846;

// The preset at 120 m without overlap: the spacing is then the footprint.
Parameters flownAt120m(const CameraPreset& preset) {
  Parameters parameters = presetParameters(preset);
  parameters.insert(parameters.end(), {{"sideOverlap", "0"}, {"frontOverlap", "0"}, {"height", "120"}});
  return parameters;
}

TEST(CameraPresetTest, EveryPresetMatchesItsDataSheetOnTheGround) {
  ASSERT_EQ(cameraPresets().size(), kDataSheets.size());
  for (const DataSheet& sheet : kDataSheets) {
    SCOPED_TRACE(sheet.name);
    const CameraPreset* preset = findCameraPreset(sheet.name);
    ASSERT_NE(preset, nullptr);
    EXPECT_THAT(std::string(preset->source), ::testing::Not(IsEmpty()));
    const CameraSpacing spacing = cameraSpacing(flownAt120m(*preset));
    ASSERT_TRUE(spacing.lineSpacing && spacing.triggerDistance && spacing.groundSampleDistance);
    // Similar triangles: ground side = height * sensor side / focal length.
    const double across = 120.0 * sheet.sensorWidth / sheet.focalLength;
    const double along = 120.0 * sheet.sensorHeight / sheet.focalLength;
    EXPECT_NEAR(*spacing.lineSpacing, across, 0.001);
    EXPECT_NEAR(*spacing.triggerDistance, along, 0.001);
    // The footprint's diagonal is the one the published field of view spans.
    const double diagonal = 2.0 * 120.0 * std::tan(sheet.diagonalView / 2.0 * kPi / 180.0);
    EXPECT_NEAR(std::hypot(*spacing.lineSpacing, *spacing.triggerDistance) / diagonal, 1.0, 0.03);
    // GSD: one pixel's pitch on the sensor, its coarser side, projected to
    // the ground, in cm.
    const double pitch = std::max(sheet.sensorWidth / sheet.imageWidth, sheet.sensorHeight / sheet.imageHeight);
    EXPECT_NEAR(*spacing.groundSampleDistance, 120.0 * pitch / sheet.focalLength * 100.0, 1e-6);
  }
  // The maker publishes the Phantom 4 RTK's GSD as H / 36.5 cm/px.
  const CameraSpacing rtk = cameraSpacing(flownAt120m(*findCameraPreset("phantom4-rtk")));
  EXPECT_NEAR(*rtk.groundSampleDistance, 120.0 / 36.5, 0.005);
}

TEST(CameraPresetTest, NamesAreFoundInAnyCaseAndGivenFiguresWin) {
  EXPECT_EQ(findCameraPreset("Zenmuse-P1-35"), findCameraPreset("zenmuse-p1-35"));
  EXPECT_EQ(findCameraPreset("zenmuse-p1"), nullptr);
  // A --param of the camera after the preset's figures is the value used.
  Parameters parameters = flownAt120m(*findCameraPreset("phantom4-rtk"));
  parameters.push_back({"focalLength", "17.6"});
  EXPECT_NEAR(*cameraSpacing(parameters).lineSpacing, 120.0 * 13.2 / 17.6, 0.001);
}

TEST(CameraPresetTest, WarnsOfEquivalentFocalLengthsAndViewsNoSurveyCameraHas) {
  struct Case {
    const char* what;
    Parameters parameters;
    const char* warning;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"4/3 sensor with its 24 mm equivalent", {{"sensorWidth", "17.3"}, {"focalLength", "24"}},
       "--camera mavic3-enterprise or focalLength=12.29"},
      {"1-inch sensor with its 24 mm equivalent", {{"sensorWidth", "13.2"}, {"focalLength", "24"}},
       "--camera phantom4-rtk or focalLength=8.8"},
      {"a full frame's 35 mm is real", {{"sensorWidth", "35.9"}, {"focalLength", "35"}}, nullptr},
      {"the 4/3 camera as published", {{"sensorWidth", "17.3"}, {"focalLength", "12.29"}}, nullptr},
      {"a telephoto's 7.6 degrees", {{"sensorWidth", "13.2"}, {"focalLength", "100"}}, "far outside"},
      {"a fisheye's 114 degrees", {{"sensorWidth", "6.17"}, {"focalLength", "2"}}, "far outside"},
      {"no focal length, no camera to judge", {{"sensorWidth", "6.17"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> warnings = cameraWarnings(c.parameters);
    if (c.warning == nullptr) {
      EXPECT_THAT(warnings, IsEmpty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_THAT(warnings[0], HasSubstr(c.warning));
    }
  }
  // The field of view across the image: 2 atan(13.2 / 2 / 100) = 7.552 degrees.
  EXPECT_NEAR(fieldOfView(13.2, 100.0), 7.5521, 1e-3);
}

}  // namespace
}  // namespace vorel::app
