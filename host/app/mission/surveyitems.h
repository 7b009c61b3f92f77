#pragma once

#include <vector>

#include "mission/camera.h"
#include "mission/mission.h"
#include "mission/missionoutput.h"
#include "mission/plansurvey.h"
#include "options.h"
#include "output/routetable.h"

class OGRGeometry;

namespace vorel::app {

// The parts of a mission a .plan can hold as editable survey items.
//
// `onGround` is the route the mission flies, in the planning frame; `area`
// the area it covers there (a polygon or multi polygon; anything else gives
// no survey); `zones` the zones to avoid, if any; `mission` the items built
// from that route. The route's sensing runs are grouped, in route order,
// into the stretches flown in one part of the area at one direction
// (within half a degree), and each stretch becomes a survey whose
//   - polygon is the part's outline when the stretch flies the whole part,
//     else the part cut to the band the stretch's runs cover (half a line
//     spacing beyond the outermost ones): a cell of its own;
//   - angle is the runs' direction on Earth, entryLocation the corner of
//     the ground station's own layout the first run starts from;
//   - items are the mission's from the waypoint of the stretch's first point
//     (its run-in, when one lies on the first run's line) to the item before
//     the waypoint after its last (its run-out likewise);
//   - camera is the one the parameters describe in full, else a manual one,
//     with the line spacing (the camera's or "lineSpacing", else measured
//     between the runs) and the trigger distance.
// With "crosshatch" the part's two families, flown one after the other, are
// one survey flown again at right angles (Refly90Degrees). A part with holes,
// a part a zone to avoid touches, and a stretch whose cell is no single
// polygon without holes stay plain items; so do hover-and-capture routes'
// photo stops between the route's own points, which stay inside the survey
// that holds their run.
std::vector<PlanSurvey> surveyItems(const std::vector<RoutePoint>& onGround, const OGRGeometry& area,
                                    const OGRGeometry* zones, const ToLonLat& toLonLat, const Mission& mission,
                                    const PlanOptions& options, const FlightSettings& flight);

}  // namespace vorel::app
