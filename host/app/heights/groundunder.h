#pragma once

#include "frame/planningframe.h"
#include "mission/missionoutput.h"

namespace vorel::msn {
class TerrainModel;
}  // namespace vorel::msn

namespace vorel::app {

// The DEM's ground at a WGS 84 longitude, latitude (metres above mean sea
// level), reached through the planning frame the DEM is sampled in; an
// empty function without a DEM (or without a frame on Earth). The function
// throws, as the terrain model does, where the DEM has no ground, and
// std::runtime_error for a position that does not transform.
GroundAtLonLat groundAtLonLat(const msn::TerrainModel* terrain, const PlanningFrame& frame);

}  // namespace vorel::app
