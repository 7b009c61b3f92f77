#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mission/camera.h"

namespace vorel::app {

// The finest line spacing and trigger distance a camera's figures may give,
// metres: closer than 10 cm is no survey, and comes of an overlap typed with
// a digit too many (99.99 %) or a figure in the wrong unit.
inline constexpr double kFinestCameraSpacing = 0.1;

// Checks what cameraSpacing() worked out from the camera: the ground sample
// distance a finite number greater than 0, and each spacing it derived (not
// given as "lineSpacing" or "triggerDistance") finite and at least
// kFinestCameraSpacing. Throws UsageError naming the parameter to change:
// "sideOverlap" for the line spacing, "frontOverlap" for the trigger
// distance, "height" for a figure too large to be a number (the camera's
// other figures are bounded by their own ranges, parameters.h).
void checkCameraSpacing(const CameraSpacing& spacing,
                        const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace vorel::app
