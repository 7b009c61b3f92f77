#pragma once

#include <map>
#include <string>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "heights/verticaldatum.h"
#include "options.h"
#include "output/routetable.h"

namespace vorel::app {

struct TargetLayer;

// The one height model, applied to a target before it is planned: its z
// becomes the ground the survey is flown over, in metres above mean sea
// level (EGM96), and the route flies at that ground + "height".
//
// | the target                                | its ground                          |
// |-------------------------------------------|-------------------------------------|
// | 3-D, with heights of its own              | its heights, moved from their datum |
// | 2-D, or a KML placed on the ground        | --ground METRES                     |
// | either, with --dem                        | the DEM's (the target's z unused)   |
// | 3-D with --ground                         | --ground, replacing every height    |
//
// A target without any ground (2-D, no --ground, no --dem) is refused with
// what to give (UsageError). The datum the target's own heights are in is
// kept, so that the route can be given back in it; a target given its ground
// by --ground or the DEM alone has its route shown above mean sea level.
struct TargetGround {
  VerticalDatum datum;
  std::vector<std::string> warnings;  // --altitude, the old name of --ground
};

// Applies the model to one target read from options.target (in its CRS,
// --srs applied, its vertices' heights checked: targets/targetheights.h).
// Throws UsageError for a target without ground, and std::runtime_error for
// heights whose datum PROJ cannot reach.
TargetGround groundTarget(OGRGeometry& target, const PlanOptions& options);

// The same for each selected feature of a series' layer (`crs` the series'
// coordinate system): a feature that cannot be given its ground is a fault
// of that feature (by index, with the reason), as a series reports them.
struct SeriesGround {
  VerticalDatum datum;
  std::vector<std::string> warnings;
  std::map<long long, std::string> faults;
};
SeriesGround groundSeries(TargetLayer& layer, const OGRSpatialReference* crs, const PlanOptions& options);

// The route (x, y in the target's CRS; z and ground above mean sea level)
// with its heights given back in the target's datum and unit.
void toTargetHeights(std::vector<RoutePoint>& points, const VerticalDatum& datum);

// The words that say a target has no ground and what to give, naming `what`
// ("the target", "feature 3").
std::string noGroundMessage(const std::string& what, bool kmlOnTheGround);

}  // namespace vorel::app
