#pragma once

#include <cstddef>
#include <string>

namespace vorel::app {

struct PlanOptions;
class PlanningFrame;

// What a picture says about itself besides what it draws: what was planned
// (the target's file and feature, or the layer and how many targets of a
// series) and the coordinate system the target is given in, so that a
// picture handed on still says what it shows.
struct PictureCaption {
  std::string title;
  // The target's coordinate system, or "local metres, no coordinate system".
  std::string coordinateSystem;
  // Number the targets in the order they are flown (a series).
  bool numberTargets = false;
};

// The caption of a plan of `options` whose target (or series of `targets`)
// is planned in `frame`.
PictureCaption pictureCaption(const PlanOptions& options, const PlanningFrame& frame, std::size_t targets);

}  // namespace vorel::app
