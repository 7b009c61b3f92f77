#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ogr_geometry.h>

#include "frame/planningframe.h"
#include "output/routetable.h"

namespace vorel::app::serve {

struct PlanePoint2 {
  double x;
  double y;
};

// What the camera sees along a planned route, by the model `vorel-host
// check` measures missions with (check/photocoverage.h): the photos along
// each sensing run, each photo's footprint, their union over the target
// (GEOS) and the overlap grid. Positions are in the route's planning frame.
struct Coverage {
  std::vector<PlanePoint2> triggers;                   // where each photo is taken: WGS 84 longitude, latitude
  std::vector<std::array<PlanePoint2, 4>> footprints;  // each photo's ground, corners in order
  // The overlap grid as the page draws it: at most about `cellsAcross`
  // cells across, each the model's own cell at its place (its centre and
  // the photos over it); `cell` the distance between them.
  double cell = 0.0;
  struct Cell {
    PlanePoint2 centre;
    int photos;
  };
  std::vector<Cell> cells;
  std::optional<double> seen;       // share of the target seen by one photo or more, 0 to 1
  std::optional<int> leastOverlap;  // the fewest photos over any of the model's cells in the target
  std::optional<double> enough;     // share seen by `needed` photos or more, 0 to 1
  int needed = 1;                   // photos every spot needs for the overlaps asked
  std::string note;                 // why there is no coverage, when there is none
};

// The coverage of `route` (planned in `frame`, z above mean sea level, the
// ground under each point where a DEM is known) photographed every
// `triggerDistance` metres along each sensing run from its start, by the
// camera the planner parameters describe, over `area` (the target in the
// frame; its polygons only). Photos over points without a known ground see
// the ground at the route's z less "height". No footprints without a camera
// or a coordinate system; no grid without an area; nothing beyond
// `mostPhotos`.
Coverage coverageOf(const std::vector<RoutePoint>& route, const PlanningFrame& frame, double triggerDistance,
                    const std::vector<std::pair<std::string, std::string>>& parameters, const OGRGeometry* area,
                    int cellsAcross = 100, std::size_t mostPhotos = 20000);

}  // namespace vorel::app::serve
