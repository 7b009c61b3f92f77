#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorel::app {

// A survey camera as its maker publishes it: the sensor's two sides (mm),
// the image's two sizes (pixels) and the lens's real focal length (mm), not
// the 35 mm-equivalent one the same tables often print beside it.
struct CameraPreset {
  const char* name;  // what --camera takes
  const char* description;
  double sensorWidth;
  double sensorHeight;
  double imageWidth;
  double imageHeight;
  double focalLength;
  const char* source;  // where each figure comes from
};

// Every preset, in the order `vorel-host cameras` lists them.
const std::vector<CameraPreset>& cameraPresets();

// The preset of that name (ASCII case ignored), or null.
const CameraPreset* findCameraPreset(std::string_view name);

// The preset's figures as planner parameters ("sensorWidth", "sensorHeight",
// "imageWidth", "imageHeight", "focalLength"), in that order. Put before the
// command line's own, they lose to any of them (the last of a key wins).
std::vector<std::pair<std::string, std::string>> presetParameters(const CameraPreset& preset);

// The text `vorel-host cameras` prints, ending in a newline.
std::string cameraPresetList();

// The field of view across the image's width, degrees, of a sensor side and
// a focal length (mm).
double fieldOfView(double sensorSide, double focalLength);

// Warnings about the camera the parameters describe (none when they
// describe none, or describe it only in part): a focal length that is a
// preset's 35 mm-equivalent figure on that preset's sensor, and a field of
// view across the image far outside any survey camera's
// (kNarrowestSurveyView to kWidestSurveyView).
inline constexpr double kNarrowestSurveyView = 25.0;
inline constexpr double kWidestSurveyView = 100.0;
std::vector<std::string> cameraWarnings(const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace vorel::app
