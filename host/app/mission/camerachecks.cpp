#include "mission/camerachecks.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "options.h"

namespace vorel::app {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

bool given(const Parameters& parameters, const char* key) {
  for (const auto& parameter : parameters)
    if (parameter.first == key) return true;
  return false;
}

// A derived spacing: finite (else the height is beyond any camera's reach)
// and not under the finest a survey flies.
void checkSpacing(const std::optional<double>& value, const char* figure, const char* overlap) {
  if (!value) return;
  char text[320];
  if (!std::isfinite(*value)) {
    std::snprintf(text, sizeof text,
                  "the camera's %s is not a finite number: lower \"height\" to one the camera can survey from",
                  figure);
    throw UsageError(text);
  }
  if (*value >= kFinestCameraSpacing) return;
  std::snprintf(text, sizeof text,
                "the camera's %s would be %.3f m, under the finest of %g m a camera survey flies: lower \"%s\" "
                "(or fly higher with \"height\")",
                figure, *value, kFinestCameraSpacing, overlap);
  throw UsageError(text);
}

}  // namespace

void checkCameraSpacing(const CameraSpacing& spacing, const Parameters& parameters) {
  if (spacing.groundSampleDistance &&
      !(std::isfinite(*spacing.groundSampleDistance) && *spacing.groundSampleDistance > 0.0))
    throw UsageError(
        "the camera's ground sample distance is not a finite number greater than 0: lower \"height\" to one "
        "the camera can survey from");
  if (!given(parameters, "lineSpacing")) checkSpacing(spacing.lineSpacing, "line spacing", "sideOverlap");
  if (!given(parameters, "triggerDistance"))
    checkSpacing(spacing.triggerDistance, "trigger distance", "frontOverlap");
}

}  // namespace vorel::app
