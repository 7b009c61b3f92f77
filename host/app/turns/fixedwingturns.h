#pragma once

// Turns a fixed-wing aircraft can fly: no turn between sensing runs tighter
// than its turn radius. The runs stay as planned (so the ground they cover
// does not change); what joins them becomes the shortest path of bounded
// curvature from the end of one run, in its direction, to the start of the
// next (a Dubins path: arcs of the radius and straight legs), and within
// each family of parallel runs the runs may be flown out of order (every
// k-th run, then back) when that flies fewer metres than the planner's
// order with its turnarounds lengthened.

#include <string>
#include <vector>

#include "output/routetable.h"

namespace vorel::app {

struct TurnReport {
  double routeLength = 0.0;  // metres, the route with the turns flown
  double naiveLength = 0.0;  // metres, the runs in the planner's order with the same turns
  std::size_t reordered = 0;  // families of parallel runs flown out of order
};

// The route (planning frame, metres) with every turn between runs flown at
// `radius` metres or wider: each run (its sensing points, with a run-in and
// run-out on its line) kept, the points between runs replaced by the
// turn's arc and straight points (transit, an arc sampled every 10 degrees
// at most), heights interpolated along the turn. Points before the first run
// and after the last are dropped unless they lie on its line. Throws
// std::invalid_argument for a radius that is not a positive finite number.
std::vector<RoutePoint> withFixedWingTurns(const std::vector<RoutePoint>& route, double radius,
                                           TurnReport* report = nullptr);

}  // namespace vorel::app
