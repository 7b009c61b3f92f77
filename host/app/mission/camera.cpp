#include "mission/camera.h"

#include <cmath>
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
                           "sideOverlap", "frontOverlap"})
    if (lastValue(parameters, name) != nullptr) return true;
  return false;
}

// Spacing finer than a millimetre means nothing in flight, and reads badly.
double toMillimetre(double metres) { return std::round(metres * 1000.0) / 1000.0; }

}  // namespace

double groundSampleDistance(const Camera& camera) {
  return camera.height * camera.sensorWidth * 100.0 / (camera.imageWidth * camera.focalLength);
}

double footprintWidth(const Camera& camera) {
  return camera.imageWidth * groundSampleDistance(camera) / 100.0;
}

double footprintLength(const Camera& camera) {
  return camera.imageHeight * groundSampleDistance(camera) / 100.0;
}

CameraSpacing cameraSpacing(const Parameters& parameters) {
  CameraSpacing spacing;
  spacing.lineSpacing = read(parameters, "lineSpacing");
  spacing.triggerDistance = read(parameters, "triggerDistance");
  read(parameters, "sensorHeight");  // checked, not needed
  if (!describesCamera(parameters)) return spacing;

  const char* gsd = "the ground sample distance";
  Camera camera;
  camera.sensorWidth = require(parameters, "sensorWidth", gsd);
  camera.focalLength = require(parameters, "focalLength", gsd);
  camera.imageWidth = require(parameters, "imageWidth", gsd);
  camera.height = require(parameters, "height", gsd);
  // A route may fly on the ground; a camera there sees nothing.
  if (camera.height <= 0.0)
    throw UsageError("the camera needs \"height\" greater than 0 metres above ground, not " +
                     *lastValue(parameters, "height"));
  spacing.groundSampleDistance = groundSampleDistance(camera);
  if (!spacing.lineSpacing) {
    const double overlap = require(parameters, "sideOverlap", "the line spacing");
    spacing.lineSpacing = toMillimetre(footprintWidth(camera) * (1.0 - overlap / 100.0));
  }
  if (!spacing.triggerDistance) {
    camera.imageHeight = require(parameters, "imageHeight", "the trigger distance");
    const double overlap = require(parameters, "frontOverlap", "the trigger distance");
    spacing.triggerDistance = toMillimetre(footprintLength(camera) * (1.0 - overlap / 100.0));
  }
  checkCameraSpacing(spacing, parameters);
  return spacing;
}

double flightSpeed(const Parameters& parameters) { return read(parameters, "speed").value_or(10.0); }

double flightHeight(const Parameters& parameters) { return read(parameters, "height").value_or(0.0); }

}  // namespace vorel::app
