#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorel::app {

// A survey camera flown at a height above ground, as the field's planning
// tools describe it. Pixels need not be square: the sensor's two sides and
// the image's two sizes give each pixel's two sides on the ground.
struct Camera {
  double sensorWidth = 0.0;   // millimetres, along the image's width
  double sensorHeight = 0.0;  // millimetres, along its height; 0: square pixels
  double focalLength = 0.0;   // millimetres
  double imageWidth = 0.0;    // pixels
  double imageHeight = 0.0;   // pixels
  double height = 0.0;        // metres above ground
  bool portrait = false;      // false: the image's width lies across the flight line
};

// Ground sample distance, centimetres per pixel, of the pixel's coarser side:
// height * sensor side * 100 / (image size * focalLength).
double groundSampleDistance(const Camera& camera);

// The footprint of one image on the ground, metres, by similar triangles:
// height * sensor side / focalLength, across the flight line and along it
// (the sensor's width across in landscape, its height across in portrait).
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
// "imageOrientation" (0 landscape, 1 portrait), "sideOverlap", "frontOverlap"
// (percent) and "height" (metres above ground, greater than 0 for a camera),
// each read and range-checked as the known parameters are (parameters.h).
// lineSpacing = footprint width * (1 - sideOverlap/100), triggerDistance =
// footprint length * (1 - frontOverlap/100), both to the millimetre. Without
// "sensorHeight" the pixels are taken as square.
//
// Over terrain (`overTerrain`: a DEM the route follows), the route may fly as
// low as "height" - "terrainTolerance" (default 10) above the ground, where the
// footprint is smallest; spacing and trigger are worked out there, so the
// overlaps asked are the least flown. "nominalFootprint" = 1 keeps the nominal
// height. A tolerance that lets the camera reach the ground is refused.
//
// An explicit "lineSpacing" or "triggerDistance" wins, and then the figures
// only it needs may be left out. Without any camera parameter, only the
// explicit values are returned. The GSD is the nominal height's. Throws
// UsageError naming the parameter when a figure the spacing needs is missing
// or impossible.
CameraSpacing cameraSpacing(const std::vector<std::pair<std::string, std::string>>& parameters,
                            bool overTerrain = false);

// "speed" (m/s, greater than 0; default 10) and "height" (metres above
// ground, 0 or more; default 0) from the same parameters. Throws UsageError
// naming the parameter when its value is impossible.
double flightSpeed(const std::vector<std::pair<std::string, std::string>>& parameters);
double flightHeight(const std::vector<std::pair<std::string, std::string>>& parameters);
// "hoverCapture" (seconds held at each photo, 0 or more; default 0: distance
// triggering) from the same parameters.
double hoverSeconds(const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace vorel::app
