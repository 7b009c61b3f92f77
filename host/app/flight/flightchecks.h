#pragma once

// The plan run's refusals on the mission as flown: a mission is written only
// when every leg the aircraft flies, the legs the autopilot adds included,
// keeps clear of the zones and above the ground, and the whole flight fits
// its budget. Each refusal names the leg by the file's own numbers.

#include <optional>
#include <string>

#include "flight/flownmission.h"
#include "heights/legclearance.h"

namespace vorel::app {

// The least clearance of the airborne legs over the DEM (leastClearance());
// refused with std::runtime_error when under `minHeight`, naming the leg,
// where, by how much and what to change (for the legs out, the take-off's
// height; for the return, the altitude above sea level it would need).
// Empty without a DEM. A leg off the DEM is refused too.
std::optional<FlownClearance> refuseLegsUnderMinHeight(const FlownMission& mission, const LowestAlongLeg& lowestAlong,
                                                       double minHeight);

// Refuses (std::runtime_error) the first leg that enters a zone, naming it,
// the zone and the length inside.
void refuseLegsInZones(const FlownMission& mission, const ZoneOfLeg& zoneOf);

// Refuses (std::runtime_error) a flight that does not fit its budget,
// `what` naming it ("flight 2 of 5").
void refuseOverBudget(const FlownMission& mission, const FlyingRates& rates, const FlownBudget& budget,
                      const std::string& what);

}  // namespace vorel::app
