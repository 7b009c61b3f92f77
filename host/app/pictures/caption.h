#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vorel::app {

struct PlanOptions;
class PlanningFrame;

// What a picture says about itself besides what it draws: what was planned
// (the target's file and feature, or the layer and how many targets of a
// series) and the coordinate system the target is given in, so that a
// picture handed on still says what it shows.
struct PicturePoint {
  double x, y;  // metres in the planning frame
};

struct PictureCaption {
  std::string title;
  // The target's coordinate system, or "local metres, no coordinate system".
  std::string coordinateSystem;
  // Number the targets in the order they are flown (a series).
  bool numberTargets = false;
  // Without a coordinate system no direction is known: no north arrow.
  bool hasCoordinateSystem = true;
  // The survey's figures, each a short phrase, written under the legend.
  std::vector<std::string> figures;
  // Where the aircraft takes off and comes back to, when a mission says so.
  std::optional<PicturePoint> home;
};

// The caption of a plan of `options` whose target (or series of `targets`)
// is planned in `frame`; the title starts with the feature's name when it
// has one (a KML placemark's).
PictureCaption pictureCaption(const PlanOptions& options, const PlanningFrame& frame, std::size_t targets,
                              const std::string& featureName = "");

}  // namespace vorel::app
