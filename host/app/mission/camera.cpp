#include "mission/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "mission/camerachecks.h"
#include "options.h"
#include "parameters.h"

namespace vorel::app {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

const std::string* lastValue(const Parameters& parameters, const char* key) {
  const std::string* found = nullptr;
  for (const auto& [name, value] : parameters)
    if (name == key) found = &value;
  return found;
}

// The value, read and range-checked as the planners' known parameters are;
// throws UsageError naming the parameter when it is impossible.
std::optional<double> read(const Parameters& parameters, const char* name) {
  const std::string* text = lastValue(parameters, name);
  if (text == nullptr) return std::nullopt;
  return parameterValue(name, *text).getAsDouble();
}

double require(const Parameters& parameters, const char* name, const char* purpose) {
  const std::optional<double> value = read(parameters, name);
  if (value) return *value;
  const KnownParameter* known = findKnownParameter(name);
  throw UsageError(std::string("the camera needs the parameter \"") + name + "\" (" +
                   (known != nullptr ? known->accepts : "a number") + ") for " + purpose);
}

bool describesCamera(const Parameters& parameters) {
  for (const char* name : {"sensorWidth", "sensorHeight", "focalLength", "imageWidth", "imageHeight",
                           "imageOrientation", "sideOverlap", "frontOverlap"})
    if (lastValue(parameters, name) != nullptr) return true;
  return false;
}

// Spacing finer than a millimetre means nothing in flight, and reads badly.
double toMillimetre(double metres) { return std::round(metres * 1000.0) / 1000.0; }

}  // namespace

namespace {

// The sensor's side along the image's height: given, or from square pixels.
double sensorHeightOf(const Camera& camera) {
  return camera.sensorHeight > 0.0 ? camera.sensorHeight : camera.sensorWidth * camera.imageHeight / camera.imageWidth;
}

}  // namespace

double groundSampleDistance(const Camera& camera) {
  const double acrossWidth = camera.height * camera.sensorWidth * 100.0 / (camera.imageWidth * camera.focalLength);
  if (!(camera.sensorHeight > 0.0 && camera.imageHeight > 0.0)) return acrossWidth;
  const double acrossHeight = camera.height * camera.sensorHeight * 100.0 / (camera.imageHeight * camera.focalLength);
  return std::max(acrossWidth, acrossHeight);
}

double footprintWidth(const Camera& camera) {
  return camera.height * (camera.portrait ? sensorHeightOf(camera) : camera.sensorWidth) / camera.focalLength;
}

double footprintLength(const Camera& camera) {
  return camera.height * (camera.portrait ? camera.sensorWidth : sensorHeightOf(camera)) / camera.focalLength;
}

CameraSpacing cameraSpacing(const Parameters& parameters, bool overTerrain) {
  CameraSpacing spacing;
  spacing.lineSpacing = read(parameters, "lineSpacing");
  spacing.triggerDistance = read(parameters, "triggerDistance");
  const std::optional<double> sensorHeight = read(parameters, "sensorHeight");
  const bool portrait = read(parameters, "imageOrientation").value_or(0.0) == 1.0;
  const bool nominal = read(parameters, "nominalFootprint").value_or(0.0) == 1.0;
  if (!describesCamera(parameters)) return spacing;

  const char* gsd = "the ground sample distance";
  Camera camera;
  camera.sensorWidth = require(parameters, "sensorWidth", gsd);
  camera.sensorHeight = sensorHeight.value_or(0.0);
  camera.focalLength = require(parameters, "focalLength", gsd);
  camera.imageWidth = require(parameters, "imageWidth", gsd);
  camera.height = require(parameters, "height", gsd);
  camera.portrait = portrait;
  // A route may fly on the ground; a camera there sees nothing.
  if (camera.height <= 0.0)
    throw UsageError("the camera needs \"height\" greater than 0 metres above ground, not " +
                     *lastValue(parameters, "height"));
  if (const std::optional<double> imageHeight = read(parameters, "imageHeight")) camera.imageHeight = *imageHeight;
  spacing.groundSampleDistance = groundSampleDistance(camera);

  // The lowest the route may fly: the footprint is smallest there.
  Camera lowest = camera;
  if (overTerrain && !nominal) {
    const double tolerance = read(parameters, "terrainTolerance").value_or(10.0);
    lowest.height = camera.height - tolerance;
    if (!(lowest.height > 0.0)) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "the camera at \"height\" %g m may fly as low as %g m above the ground with "
                    "\"terrainTolerance\" %g m: lower \"terrainTolerance\" below the height",
                    camera.height, lowest.height, tolerance);
      throw UsageError(text);
    }
  }
  // Portrait puts the image's height across the line; square pixels need it.
  const bool needsImageHeight = portrait && !sensorHeight;
  if (!spacing.lineSpacing) {
    const double overlap = require(parameters, "sideOverlap", "the line spacing");
    if (needsImageHeight) lowest.imageHeight = require(parameters, "imageHeight", "the line spacing");
    spacing.lineSpacing = toMillimetre(footprintWidth(lowest) * (1.0 - overlap / 100.0));
  }
  if (!spacing.triggerDistance) {
    if (!portrait) lowest.imageHeight = require(parameters, "imageHeight", "the trigger distance");
    const double overlap = require(parameters, "frontOverlap", "the trigger distance");
    spacing.triggerDistance = toMillimetre(footprintLength(lowest) * (1.0 - overlap / 100.0));
  }
  checkCameraSpacing(spacing, parameters);
  return spacing;
}

double flightSpeed(const Parameters& parameters) { return read(parameters, "speed").value_or(10.0); }

double flightHeight(const Parameters& parameters) { return read(parameters, "height").value_or(0.0); }

double hoverSeconds(const Parameters& parameters) { return read(parameters, "hoverCapture").value_or(0.0); }

}  // namespace vorel::app
