#pragma once

#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "output/routetable.h"
#include "pictures/picturecanvas.h"

namespace vorel::app {

// Draws a target and its planned route with cairo into a PNG or SVG file,
// chosen by pictureFormat(), scaled to fit and north up. Both come in metres
// in the planning frame (planningframe.h), so the picture shows the ground as
// it is, right angles right at any latitude, and its scale bar is in metres.
// Sensing legs (runs of action type 1 up to the point that closes them) are
// drawn solid and wide, transit legs thin and dashed in another colour; the
// start and end points are marked, and a legend names each mark. A line
// target planned with the host-wide parameter "corridorWidth" is drawn with
// its corridor, the line buffered by half that width, behind the route.
// Zones to avoid, when given, are drawn in red over the target; a route
// split into flights (RoutePoint::flight) has each flight's sensing legs in
// a colour of its own, and no leg drawn from one flight to the next.
//
// Throws std::runtime_error with cairo's reason when the file cannot be
// written; a failed write may leave a partial file, so callers write through
// an OutputStaging.
void drawRoutePicture(const std::string& path, const OGRGeometry& target,
                      const std::vector<RoutePoint>& points, const OGRGeometry* zones = nullptr);

}  // namespace vorel::app
