#pragma once

#include <cstddef>
#include <functional>

// What the two layout plug-ins share: the point a layout produces and the
// hook through which a layout reports its steps. Pure data, no host types, so
// the layouts can be tested without the mission library.

namespace vorel::layout {

// The action types a layout writes: the host reads 1 as "sensing" and 0 as
// "in transit".
inline constexpr int kTransit = 0;
inline constexpr int kSensing = 1;

// One point of a laid-out route. z is NaN when the target has no heights.
struct LayoutPoint {
  double x;
  double y;
  double z;
  int actionType;
};

// Called before each unit of work (a transect, a line part) with the number
// of units done so far and the total. It may throw to stop the layout; the
// layout then leaves nothing behind.
using StepCallback = std::function<void(std::size_t done, std::size_t total)>;

}  // namespace vorel::layout
