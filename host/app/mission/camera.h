#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorel::app {

// A survey camera flown at a height above ground, as the field's planning
// tools describe it.
struct Camera {
  double sensorWidth = 0.0;   // millimetres, across the flight line
  double focalLength = 0.0;   // millimetres
  double imageWidth = 0.0;    // pixels
  double imageHeight = 0.0;   // pixels
  double height = 0.0;        // metres above ground
};

// Ground sample distance, centimetres per pixel:
// height * sensorWidth * 100 / (imageWidth * focalLength).
double groundSampleDistance(const Camera& camera);

// The footprint of one image on the ground, metres: imageWidth * GSD across
// the line, imageHeight * GSD along it (square pixels, as the field's tools
// take them).
double footprintWidth(const Camera& camera);
double footprintLength(const Camera& camera);

// What a flight needs from the camera: the distance between neighbouring
// lines and between photos (metres), and the ground sample distance
// (cm/pixel) when the camera is described.
struct CameraSpacing {
  std::optional<double> groundSampleDistance;
  std::optional<double> lineSpacing;
  std::optional<double> triggerDistance;
};

// The spacing from the host-wide planner parameters (KEY=VALUE texts in
// command-line order, the last of a key winning): "sensorWidth",
// "sensorHeight", "focalLength" (mm), "imageWidth", "imageHeight" (pixels),
// "sideOverlap", "frontOverlap" (percent) and "height" (metres above ground,
// greater than 0 for a camera), each read and range-checked as the known
// parameters are (parameters.h). lineSpacing = footprint width * (1 -
// sideOverlap/100), triggerDistance = footprint length * (1 -
// frontOverlap/100), both to the millimetre. An explicit "lineSpacing" or
// "triggerDistance" wins, and then the figures only it needs may be left out.
// "sensorHeight" is checked when given but not needed: with square pixels it
// follows from the others. Without any camera parameter, only the explicit
// values are returned. Throws UsageError naming the parameter when a figure
// the spacing needs is missing or impossible.
CameraSpacing cameraSpacing(const std::vector<std::pair<std::string, std::string>>& parameters);

// "speed" (m/s, greater than 0; default 10) and "height" (metres above
// ground, 0 or more; default 0) from the same parameters. Throws UsageError
// naming the parameter when its value is impossible.
double flightSpeed(const std::vector<std::pair<std::string, std::string>>& parameters);
double flightHeight(const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace vorel::app
