/*
 * Turns text parameters into the figures of a flight: line spacing, trigger distance, ground
 * sample distance, speed and height. Lookups go through read, which checks the text against a
 * Figure's range and throws UsageError with its wording. A spacing given outright wins; otherwise
 * cameraSpacing derives it from the camera's geometry, and require makes the figures for that
 * mandatory.
 */
#include "camera.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <system_error>

#include "options.h"

namespace vorel::app {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

enum class Range { Positive, NonNegative, WholePositive, Percent };

struct Figure {
  const char* name;
  Range range;
  const char* accepts;  // for the message
};

constexpr Figure kSensorWidth{"sensorWidth", Range::Positive, "millimetres greater than 0"};
constexpr Figure kSensorHeight{"sensorHeight", Range::Positive, "millimetres greater than 0"};
constexpr Figure kFocalLength{"focalLength", Range::Positive, "millimetres greater than 0"};
constexpr Figure kImageWidth{"imageWidth", Range::WholePositive, "a whole number of pixels, at least 1"};
constexpr Figure kImageHeight{"imageHeight", Range::WholePositive, "a whole number of pixels, at least 1"};
constexpr Figure kSideOverlap{"sideOverlap", Range::Percent, "a percentage from 0 to below 100"};
constexpr Figure kFrontOverlap{"frontOverlap", Range::Percent, "a percentage from 0 to below 100"};
constexpr Figure kHeight{"height", Range::Positive, "metres above ground, greater than 0"};
constexpr Figure kLineSpacing{"lineSpacing", Range::Positive, "metres greater than 0"};
constexpr Figure kSpeed{"speed", Range::Positive, "metres per second, greater than 0"};
// Shares the key "height" with kHeight but accepts 0, which the camera arithmetic refuses because
// the footprint would be empty.
constexpr Figure kFlightHeight{"height", Range::NonNegative, "metres above ground, 0 or more"};
constexpr Figure kTriggerDistance{"triggerDistance", Range::NonNegative, "metres, 0 or more"};

// A repeated parameter counts with its last value. The pointer refers into the caller's list, so
// it is good only while that list is unchanged.
const std::string* lastValue(const Parameters& parameters, const char* key) {
  const std::string* found = nullptr;
  for (const auto& [name, value] : parameters)
    if (name == key) found = &value;
  return found;
}

bool accepted(double value, Range range) {
  switch (range) {
    case Range::Positive:
      return value > 0.0;
    case Range::NonNegative:
      return value >= 0.0;
    case Range::WholePositive:
      return value >= 1.0 && value == std::floor(value);
    case Range::Percent:
      return value >= 0.0 && value < 100.0;
  }
  return false;
}

[[noreturn]] void refuse(const Figure& figure, const std::string& text) {
  throw UsageError(std::string("the parameter \"") + figure.name + "\" needs " + figure.accepts +
                   ", not '" + text + "'");
}

std::optional<double> read(const Parameters& parameters, const Figure& figure) {
  const std::string* text = lastValue(parameters, figure.name);
  if (text == nullptr) return std::nullopt;
  double value = 0.0;
  const char* end = text->data() + text->size();
  const auto [rest, error] = std::from_chars(text->data(), end, value);
  // The whole text must be a number: "12mm" leaves a rest, a leading blank or plus sign is not
  // parsed, and "inf" and "nan" parse but are not finite.
  if (error != std::errc() || rest != end || text->empty() || !std::isfinite(value)) refuse(figure, *text);
  if (!accepted(value, figure.range)) refuse(figure, *text);
  return value;
}

double require(const Parameters& parameters, const Figure& figure, const char* purpose) {
  const std::optional<double> value = read(parameters, figure);
  if (!value)
    throw UsageError(std::string("the camera needs the parameter \"") + figure.name + "\" (" +
                     figure.accepts + ") for " + purpose);
  return *value;
}

// Spacing finer than a millimetre means nothing in flight, and reads badly.
double toMillimetre(double metres) { return std::round(metres * 1000.0) / 1000.0; }

// Height, speed and the two spacings are left out because they have a use without a camera. One
// key from this list, even sensorHeight, makes the ground sample distance figures mandatory.
bool describesCamera(const Parameters& parameters) {
  for (const Figure& figure :
       {kSensorWidth, kSensorHeight, kFocalLength, kImageWidth, kImageHeight, kSideOverlap, kFrontOverlap})
    if (lastValue(parameters, figure.name) != nullptr) return true;
  return false;
}

}  // namespace

// Centimetres on the ground per pixel; the millimetres of sensor and focal length cancel. At 100 m
// with a 12 mm sensor width, 10 mm focal length and 4000 pixels: 100 * 12 * 100 / (4000 * 10) = 3.
double groundSampleDistance(const Camera& camera) {
  return camera.height * camera.sensorWidth * 100.0 / (camera.imageWidth * camera.focalLength);
}

// In metres: 4000 pixels at 3 cm cover 120 m.
double footprintWidth(const Camera& camera) {
  return camera.imageWidth * groundSampleDistance(camera) / 100.0;
}

// Uses the distance per pixel found from the width, so pixels are taken as square and the sensor's
// height plays no part.
double footprintLength(const Camera& camera) {
  return camera.imageHeight * groundSampleDistance(camera) / 100.0;
}

CameraSpacing cameraSpacing(const Parameters& parameters) {
  CameraSpacing spacing;
  spacing.lineSpacing = read(parameters, kLineSpacing);
  spacing.triggerDistance = read(parameters, kTriggerDistance);
  read(parameters, kSensorHeight);  // checked, not needed
  if (!describesCamera(parameters)) return spacing;

  const char* gsd = "the ground sample distance";
  Camera camera;
  camera.sensorWidth = require(parameters, kSensorWidth, gsd);
  camera.focalLength = require(parameters, kFocalLength, gsd);
  camera.imageWidth = require(parameters, kImageWidth, gsd);
  camera.height = require(parameters, kHeight, gsd);
  spacing.groundSampleDistance = groundSampleDistance(camera);
  // With a footprint 120 m wide and 70 % side overlap, lines lie 120 * 0.3 = 36 m apart.
  if (!spacing.lineSpacing) {
    const double overlap = require(parameters, kSideOverlap, "the line spacing");
    spacing.lineSpacing = toMillimetre(footprintWidth(camera) * (1.0 - overlap / 100.0));
  }
  // A given distance of 0 counts as given, so it is kept and not derived.
  if (!spacing.triggerDistance) {
    camera.imageHeight = require(parameters, kImageHeight, "the trigger distance");
    const double overlap = require(parameters, kFrontOverlap, "the trigger distance");
    spacing.triggerDistance = toMillimetre(footprintLength(camera) * (1.0 - overlap / 100.0));
  }
  return spacing;
}

double flightSpeed(const Parameters& parameters) { return read(parameters, kSpeed).value_or(10.0); }

double flightHeight(const Parameters& parameters) { return read(parameters, kFlightHeight).value_or(0.0); }

}  // namespace vorel::app
