#pragma once

// The pipeline's steps for zones to avoid (zones/) and for a route split
// into flights (flights/): the two rooms joined to the planning flow, the
// mission writers and the outputs.

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "flight/flownmission.h"
#include "flights/flightsplit.h"
#include "frame/planningframe.h"
#include "heights/legclearance.h"
#include "mission/flightsummary.h"
#include "mission/missionoutput.h"
#include "options.h"
#include "output/outputstaging.h"
#include "output/routetable.h"
#include "zones/avoidzones.h"

namespace vorel::msn {
class TerrainModel;
}

namespace vorel::app::pipeline {

class Run;

// The zones --avoid names, in the frame and widened by "avoidMargin"; none
// without --avoid.
std::shared_ptr<const AvoidZones> avoidZonesFor(const PlanOptions& options, const PlanningFrame& frame);

// An area target (in the frame) with the zones taken out; a line target as
// it is (its passes are cut once planned).
OGRGeometryUniquePtr withoutZones(const AvoidZones& zones, const OGRGeometry& onGround, const std::string& what);

// The same for a target in the frame's target CRS, given back in that CRS:
// a series' threads move their targets themselves.
OGRGeometryUniquePtr withoutZonesInTargetCrs(const AvoidZones& zones, const OGRGeometry& target,
                                             const PlanningFrame& frame, const std::string& what);

// The route on the ground with the zones avoided; a way round flies no lower
// than the ground under it (the terrain model's, when there is one) plus
// "height".
std::vector<RoutePoint> avoidingZones(const AvoidZones& zones, const std::vector<RoutePoint>& onGround,
                                      const std::string& what, const msn::TerrainModel* terrain, double height);

// How the aircraft climbs, descends and stops: "climbRate", "descentRate",
// the documented acceleration, and the wind ("windSpeed", "windDirection").
FlyingRates flyingRatesFor(const PlanOptions& options);

// The flight budget the request's parameters set ("maxFlightTime",
// "maxFlightDistance", "flightReserve", "climbRate", "descentRate",
// "speed" and the wind, each leg's track found on the geodesic between its
// ends moved out of `frame`); not limited when neither maximum is given.
FlightBudget flightBudgetFor(const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame);

// The true track of a leg in the frame (degrees clockwise from north), on
// the geodesic between its ends; without a CRS, from the frame's y axis.
double frameTrack(const PlanningFrame& frame, const FramePosition& from, const FramePosition& to);

// In a wind, the route's time along its points (each leg as the split
// costs it, plus `holds` seconds) in the wind and in calm air, and its leg
// of the strongest headwind; none in calm air. Throws for a leg the wind
// does not let the aircraft fly.
std::optional<WindFigures> routeWind(const std::vector<RoutePoint>& points, const FlightBudget& budget,
                                     const FlyingRates& rates, const PlanningFrame& frame, double holds);

// The wind's figures of the missions written, summed (the headwind leg
// named with its flight when there are several); none in calm air.
std::optional<WindFigures> missionsWind(const std::vector<MissionFigures>& missions);

// The mission's home in the frame: --home (its altitude, else the ground
// under the first route point, `first`'s z less the flying height), else
// the ground under the first route point.
FramePosition homeInFrame(const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame,
                          const RoutePoint& first);

// Home for a message, as the user knows it: "home at LON, LAT (--home)", in
// WGS 84 degrees where the frame has a coordinate system.
std::string homeWords(const PlanOptions& options, const FramePosition& home, const PlanningFrame& frame);

// The transit path between two points in the frame: round the zones when
// there are any, else straight.
TransitRouter transitRouterFor(const AvoidZones* zones);

// Where a straight WGS 84 leg meets the zones widened by the margin (the
// zones in the frame, the leg moved into it): the zone and the length
// inside. For the checks on the mission as flown.
ZoneOfLeg zoneOfLegFor(const AvoidZones& zones, const PlanningFrame& frame);

// The altitude a level way home along `path` (frame x, y, from the last
// point to over home) must fly at to clear the DEM's ground by "minHeight":
// `altitude` when it does, else the least that does, to the 10 cm above.
double clearingAltitude(const std::vector<PathVertex>& path, double altitude, double minHeight,
                        const LowestAlongLeg& lowestAlong, const PlanningFrame& frame);

// A route split into flights, on the ground.
struct FlightsPlan {
  FramePosition home;                        // in the frame
  std::vector<std::vector<RoutePoint>> flights;  // each flight's points, `flight` set from 1
  std::vector<FlightCost> costs;
  std::vector<std::optional<long long>> photos;  // each flight's, when a trigger distance is set
  std::string summary;  // a line per flight, then the total against the greedy split
  FlightCost route;     // the route's own legs and holds, unsplit
};

// The fewest flights any layout of the same target could take: its route,
// about as long as the automatic layout's (within 1 %), and no more than a
// flight's budget flown in each.
std::size_t leastFlights(const FlightsPlan& plan, const FlightBudget& budget);

// The line angles worth a layout when the automatic one takes more flights
// than leastFlights(): every 15 degrees, and along the area's two longest
// edges (degrees clockwise from the frame's grid north).
std::vector<double> candidateAngles(const OGRGeometry& area);

// Of the automatic layout `best` and the layouts `atAngle` makes at the
// candidate angles, the one of the fewest flights, then the least time in
// all; tried only while the best takes more than leastFlights(). A layout
// an angle cannot plan is passed over. Layout: a `flights` (FlightsPlan,
// optional) member.
template <typename Layout, typename AtAngle>
Layout fewestFlights(Layout best, const FlightBudget& budget, const OGRGeometry& area, const AtAngle& atAngle) {
  const std::size_t least = leastFlights(*best.flights, budget);
  const std::size_t automatic = best.flights->flights.size();
  if (automatic <= least) return best;
  const auto total = [](const FlightsPlan& plan) {
    double time = 0.0;
    for (const FlightCost& cost : plan.costs) time += cost.time;
    return time;
  };
  const std::vector<double> angles = candidateAngles(area);
  std::optional<double> chosen;
  std::size_t tried = 0;
  for (const double angle : angles) {
    ++tried;
    try {
      Layout other = atAngle(angle);
      if (!other.flights) continue;
      const std::size_t count = other.flights->flights.size();
      const std::size_t bestCount = best.flights->flights.size();
      if (count < bestCount || (count == bestCount && total(*other.flights) < total(*best.flights) - 1e-6)) {
        best = std::move(other);
        chosen = angle;
      }
    } catch (const std::runtime_error&) {
      continue;  // no layout or no split at this angle
    }
    if (best.flights->flights.size() <= least) break;
  }
  char text[256];
  if (chosen && best.flights->flights.size() < automatic)
    std::snprintf(text, sizeof text,
                  "\nlineAngle %g: %zu flights against %zu at the automatic angle (%zu angles tried, %zu flights "
                  "at the least any layout could take)",
                  *chosen, best.flights->flights.size(), automatic, tried, least);
  else if (chosen)
    std::snprintf(text, sizeof text,
                  "\nlineAngle %g: as many flights as at the automatic angle, and less time in all (%zu angles tried, "
                  "%zu flights at the least any layout could take)",
                  *chosen, tried, least);
  else
    std::snprintf(text, sizeof text,
                  "\nthe automatic angle: no other of %zu angles tried takes fewer flights (%zu at the least any "
                  "layout could take)",
                  tried, least);
  best.flights->summary += text;
  return best;
}

// Splits the route on the ground into flights within the budget, the
// transit to and from home routed round the zones (when given). Home is
// --home, else the ground under the first route point. The points added on
// the way to and from home get the terrain model's ground, when there is
// one. Throws when home is in a zone or a run does not fit in a flight.
FlightsPlan splitIntoFlights(const std::vector<RoutePoint>& onGround, const FlightBudget& budget,
                             const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame,
                             const AvoidZones* zones, const msn::TerrainModel* terrain);

// splitIntoFlights(), and for a mission each flight's measured as written
// (measureMission()): while one is over the budget, the route is split
// again within a budget tightened by the worst flight's excess, so that a
// budget some split meets is not refused. Throws the written flight's
// refusal when no tightening makes every flight fit.
FlightsPlan splitToFit(Run& run, const std::vector<RoutePoint>& onGround, const FlightBudget& budget,
                       const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame,
                       const AvoidZones* zones, const msn::TerrainModel* terrain);

// The summary's wind line in a wind, none in calm air: of the missions
// written (`mission`, else `flightMissions`), else along the route's points
// (each flight's, when `flights`), the holds of `whole`'s photos added.
std::optional<WindFigures> summaryWind(const PlanOptions& options, const FlightSettings& flight,
                                       const FlightSummary& whole, const std::optional<MissionFigures>& mission,
                                       const std::vector<MissionFigures>& flightMissions, const FlightsPlan* flights,
                                       const std::vector<RoutePoint>& route, const FlightBudget& budget,
                                       const PlanningFrame& frame);

// Every flight's points, one after the other, renumbered from 0.
std::vector<RoutePoint> allFlights(const FlightsPlan& plan);

// NAME-k.EXT for --out NAME.EXT.
std::string flightFileName(const std::string& out, std::size_t flight);

// Warns of NAME-k missions beyond the `written` ones (0: the plan wrote
// NAME.EXT alone), left from an earlier plan of more flights.
void warnStaleFlightMissions(Run& run, const std::string& out, std::size_t written);

// Each flight's mission, NAME-1.plan, NAME-2.plan, ..., staged: each with
// the same home (on the DEM's ground under it with `terrain`), each ending
// there whatever --end says (a landing is made at home, not in the field,
// where the next flight would not find the aircraft), each checked on the
// legs it flies and against the budget. Answers each flight's figures, for
// the pilot's check lines.
std::vector<MissionFigures> writeFlightMissions(Run& run, OutputStaging& staging, const PlanOptions& options,
                                               const FlightSettings& flight, const FlightsPlan& plan,
                                               const PlanningFrame& frame, const msn::TerrainModel* terrain,
                                               const AvoidZones* zones, const FlightBudget& budget);

}  // namespace vorel::app::pipeline
