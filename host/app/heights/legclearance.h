#pragma once

#include <functional>

#include "frame/planningframe.h"

namespace vorel::msn {
class TerrainModel;
}  // namespace vorel::msn

namespace vorel::app {

// Where a straight leg comes nearest the DEM's ground: at `fraction` (0 at its
// start, 1 at its end) of the way, over `ground` (metres above mean sea level),
// `clearance` metres above it.
struct LegLowest {
  double fraction = 0.0;
  double ground = 0.0;
  double clearance = 0.0;
};

// The lowest point of the straight leg from one WGS 84 longitude, latitude and
// altitude (metres above mean sea level) to another; its position and its
// height both straight, between the two ends.
using LowestAlongLeg = std::function<LegLowest(double fromLongitude, double fromLatitude, double fromAltitude,
                                               double toLongitude, double toLatitude, double toAltitude)>;

// The DEM's lowest point under legs, reached through the planning frame the DEM
// is sampled in; an empty function without a DEM (or without a frame on
// Earth). A leg is straight in the planning frame. Its ground is the terrain
// model's own bilinear blend, sampled at every row and column of cell centres
// the leg crosses and at most half a cell apart between them; between two
// crossings the blend along the leg is a parabola, so the least clearance
// between samples is found from three of them, not only at a sample. Throws,
// as the terrain model does, where a leg leaves the DEM's ground, and
// std::runtime_error for a position that does not transform. The function
// keeps a sampler of its own: one thread's.
LowestAlongLeg lowestAlongLeg(const msn::TerrainModel* terrain, const PlanningFrame& frame);

}  // namespace vorel::app
