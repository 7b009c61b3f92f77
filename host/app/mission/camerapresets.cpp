#include "mission/camerapresets.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "asciicase.h"
#include "parameters.h"

namespace vorel::app {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

constexpr double kPi = 3.14159265358979323846;
// The diagonal of a 36 x 24 mm frame: what a 35 mm-equivalent focal length is
// measured against.
const double kFullFrameDiagonal = std::hypot(36.0, 24.0);

// Only cameras whose every figure has a published source. The sensor height
// of a 3:2 or 4:3 sensor follows from its width and the image's sides where
// the maker prints the format rather than the millimetres.
const std::vector<CameraPreset> kPresets{
    {"phantom4-rtk", "DJI Phantom 4 RTK, 1-inch 20 MP camera", 13.2, 8.8, 5472, 3648, 8.8,
     "DJI's published figures for the Phantom 4 RTK camera (1-inch CMOS, 20 MP, 5472 x 3648, lens FOV 84 degrees, "
     "8.8 mm / 24 mm equivalent); sensor width 13.2 mm also in OpenSfM's sensor database (DJI FC6310)"},
    {"mavic3-enterprise", "DJI Mavic 3 Enterprise, 4/3 wide camera", 17.3, 13.0, 5280, 3956, 12.29,
     "DJI's published figures for the Mavic 3 Enterprise wide camera (4/3 CMOS, 20 MP, 5280 x 3956, FOV 84 degrees, "
     "24 mm equivalent); 17.3 x 13.0 mm the Four Thirds sensor; 12.29 mm the real focal length its images record"},
    {"zenmuse-p1-24", "DJI Zenmuse P1 with the DL 24 mm lens", 35.9, 24.0, 8192, 5460, 24.0,
     "DJI's published figures for the Zenmuse P1 (full-frame 35.9 x 24 mm, 45 MP, 8192 x 5460) and its "
     "DL 24mm F2.8 LS ASPH lens (FOV 84 degrees)"},
    {"zenmuse-p1-35", "DJI Zenmuse P1 with the DL 35 mm lens", 35.9, 24.0, 8192, 5460, 35.0,
     "DJI's published figures for the Zenmuse P1 (full-frame 35.9 x 24 mm, 45 MP, 8192 x 5460) and its "
     "DL 35mm F2.8 LS ASPH lens (FOV 63.5 degrees)"},
    {"zenmuse-p1-50", "DJI Zenmuse P1 with the DL 50 mm lens", 35.9, 24.0, 8192, 5460, 50.0,
     "DJI's published figures for the Zenmuse P1 (full-frame 35.9 x 24 mm, 45 MP, 8192 x 5460) and its "
     "DL 50mm F2.8 LS ASPH lens (FOV 46.8 degrees)"},
    {"sony-rx1r-ii", "Sony RX1R II, full-frame 42 MP", 35.9, 24.0, 7952, 5304, 35.0,
     "Sony's published figures for the DSC-RX1RM2 (35.9 x 24.0 mm Exmor R CMOS, 7952 x 5304, ZEISS Sonnar T* "
     "35 mm F2, angle of view 63 degrees); OpenSfM's sensor database has only the earlier RX1R (35.8 mm)"},
};

std::string figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

const std::string* lastValue(const Parameters& parameters, const char* key) {
  const std::string* found = nullptr;
  for (const auto& [name, value] : parameters)
    if (name == key) found = &value;
  return found;
}

// A figure the parameters give, as the planners read it; none when it is not
// given or is not a number (the parameter table has refused it already).
std::optional<double> given(const Parameters& parameters, const char* key) {
  const std::string* text = lastValue(parameters, key);
  if (text == nullptr) return std::nullopt;
  try {
    return parameterValue(key, *text).getAsDouble();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

double equivalentFocalLength(const CameraPreset& preset) {
  return preset.focalLength * kFullFrameDiagonal / std::hypot(preset.sensorWidth, preset.sensorHeight);
}

// `text` in lines of at most 80 characters after `indent`, the first after
// `first`.
std::string wrapped(const std::string& text, const std::string& first, const std::string& indent) {
  std::string lines;
  std::string line = first;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (line.size() > indent.size() && line.size() + 1 + word.size() > 80) {
      lines += line + "\n";
      line = indent;
    }
    if (line.size() > indent.size() && line.back() != ' ') line += ' ';
    line += word;
    start = end + 1;
  }
  return lines + line + "\n";
}

bool near(double value, double reference, double share) { return std::fabs(value - reference) <= share * reference; }

}  // namespace

const std::vector<CameraPreset>& cameraPresets() { return kPresets; }

const CameraPreset* findCameraPreset(std::string_view name) {
  for (const CameraPreset& preset : kPresets)
    if (asciiLower(name) == preset.name) return &preset;
  return nullptr;
}

Parameters presetParameters(const CameraPreset& preset) {
  return {{"sensorWidth", figure(preset.sensorWidth)},
          {"sensorHeight", figure(preset.sensorHeight)},
          {"imageWidth", figure(preset.imageWidth)},
          {"imageHeight", figure(preset.imageHeight)},
          {"focalLength", figure(preset.focalLength)}};
}

std::string cameraPresetList() {
  std::string text =
      "The camera presets --camera NAME sets (sensor width x height in mm, image width x\n"
      "height in pixels, real focal length in mm); any --param of the camera given\n"
      "beside it wins. The overlaps and the height are the flight's own: give\n"
      "sideOverlap, frontOverlap and height.\n";
  for (const CameraPreset& preset : kPresets) {
    char line[256];
    std::snprintf(line, sizeof line, "\n%s\n    %s\n    sensor %g x %g mm, image %g x %g px, focal length %g mm\n",
                  preset.name, preset.description, preset.sensorWidth, preset.sensorHeight, preset.imageWidth,
                  preset.imageHeight, preset.focalLength);
    text += line;
    text += wrapped(preset.source, "    source: ", "    ");
  }
  return text;
}

double fieldOfView(double sensorSide, double focalLength) {
  return 2.0 * std::atan(sensorSide / (2.0 * focalLength)) * 180.0 / kPi;
}

std::vector<std::string> cameraWarnings(const Parameters& parameters) {
  std::vector<std::string> warnings;
  const std::optional<double> sensorWidth = given(parameters, "sensorWidth");
  const std::optional<double> focalLength = given(parameters, "focalLength");
  if (!sensorWidth || !focalLength) return warnings;
  // The 35 mm-equivalent slip: a preset's sensor with that preset's
  // equivalent focal length, which halves a small sensor's footprint.
  for (const CameraPreset& preset : kPresets) {
    const double equivalent = equivalentFocalLength(preset);
    if (near(*sensorWidth, preset.sensorWidth, 0.02) && near(*focalLength, equivalent, 0.04) &&
        !near(equivalent, preset.focalLength, 0.1)) {
      warnings.push_back("focalLength " + figure(*focalLength) + " mm on a " + figure(*sensorWidth) +
                         " mm wide sensor is the 35 mm-equivalent focal length of the " + preset.description +
                         ", whose real one is " + figure(preset.focalLength) +
                         " mm: the footprint and the spacing would be " + figure(std::round(equivalent / preset.focalLength * 10.0) / 10.0) +
                         " times too small; give --camera " + preset.name + " or focalLength=" + figure(preset.focalLength));
      return warnings;
    }
  }
  const double view = fieldOfView(*sensorWidth, *focalLength);
  if (view < kNarrowestSurveyView || view > kWidestSurveyView) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "the camera's field of view across the image, %.1f degrees (sensorWidth %g mm, focalLength %g mm), "
                  "is far outside any survey camera's (%g to %g degrees): check that focalLength is the lens's real "
                  "focal length, not its 35 mm equivalent, and that both are millimetres",
                  view, *sensorWidth, *focalLength, kNarrowestSurveyView, kWidestSurveyView);
    warnings.push_back(text);
  }
  return warnings;
}

}  // namespace vorel::app
