#include "flight/flightchecks.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vorel::app {
namespace {

std::string degrees(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", value);
  return text;
}

std::string metres(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f m", value);
  return text;
}

bool outbound(FlownLegKind kind) { return kind == FlownLegKind::Approach || kind == FlownLegKind::TakeoffClimb; }

bool homebound(FlownLegKind kind) {
  return kind == FlownLegKind::Return || kind == FlownLegKind::ReturnClimb || kind == FlownLegKind::LandingLeg;
}

// The take-off height above home that takes the legs out clear of the DEM
// by minHeight: the take-off's top raised, the legs out flown from it as
// before (straight down or level to the first waypoint), found by
// bisection to the 10 cm above; none when even 3000 m more would not do.
std::optional<double> takeoffClearing(const FlownMission& mission, const LowestAlongLeg& lowestAlong, double minHeight) {
  std::size_t climb = 0;
  while (climb < mission.legs.size() && mission.legs[climb].kind != FlownLegKind::TakeoffClimb) ++climb;
  if (climb == mission.legs.size()) return std::nullopt;
  const double top = mission.legs[climb].end.altitude;
  const auto clears = [&](double raised) {
    FlownMission out = mission;
    out.legs.clear();
    for (std::size_t i = climb; i < mission.legs.size() && outbound(mission.legs[i].kind); ++i) {
      FlownLeg leg = mission.legs[i];
      if (leg.start.altitude == top) leg.start.altitude = raised;
      if (leg.end.altitude == top) leg.end.altitude = raised;
      out.legs.push_back(leg);
    }
    const std::optional<FlownClearance> low = leastClearance(out, lowestAlong);
    return !low || !(low->clearance < minHeight);
  };
  double low = top;
  double high = top + 3000.0;
  if (!clears(high)) return std::nullopt;
  while (high - low > 0.05) {
    const double middle = (low + high) / 2.0;
    (clears(middle) ? high : low) = middle;
  }
  return std::ceil((high - mission.home.altitude) * 10.0) / 10.0;
}

}  // namespace

std::optional<FlownClearance> refuseLegsUnderMinHeight(const FlownMission& mission, const LowestAlongLeg& lowestAlong,
                                                       double minHeight) {
  std::optional<FlownClearance> lowest;
  try {
    lowest = leastClearance(mission, lowestAlong);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("cannot check the route's legs against the DEM: ") + error.what() +
                             ": give a DEM that covers the whole flight");
  }
  if (!lowest || !(lowest->clearance < minHeight)) return lowest;
  const FlownLeg& leg = mission.legs[lowest->leg];
  std::string change = "lower terrainTolerance or raise --param height";
  if (outbound(leg.kind)) {
    change = "raise --takeoff or --param height";
    if (const std::optional<double> takeoff = takeoffClearing(mission, lowestAlong, minHeight))
      change += " (a take-off to " + metres(*takeoff) + " above home clears it)";
  }
  if (homebound(leg.kind)) {
    const double needed = lowest->position.altitude + (minHeight - lowest->clearance);
    change = "it needs " + metres(needed) + " above sea level (" + metres(needed - mission.home.altitude) +
             " above home) there";
  }
  const std::string how =
      lowest->clearance < 0.0 ? metres(-lowest->clearance) + " below" : metres(lowest->clearance) + " above";
  throw std::runtime_error(leg.name + " would fly " + how + " the DEM's ground at " +
                           degrees(lowest->position.longitude) + ", " + degrees(lowest->position.latitude) +
                           " (the ground " + metres(lowest->ground) + " above sea level), " +
                           metres(minHeight - lowest->clearance) + " under minHeight (" + metres(minHeight) +
                           "): " + change);
}

void refuseLegsInZones(const FlownMission& mission, const ZoneOfLeg& zoneOf) {
  const std::vector<FlownZoneLeg> entering = zoneLegs(mission, zoneOf);
  if (entering.empty()) return;
  const FlownZoneLeg& first = entering.front();
  throw std::runtime_error(mission.legs[first.leg].name + " would enter the zone to avoid " + first.entry.zone +
                           " (widened by avoidMargin), " + metres(first.entry.inside) +
                           " of it inside: the mission is not written");
}

void refuseOverBudget(const FlownMission& mission, const FlyingRates& rates, const FlownBudget& budget,
                      const std::string& what) {
  const BudgetVerdict verdict = budgetVerdict(mission, rates, budget);
  if (!verdict.fits) throw std::runtime_error(what + " as written: " + verdict.reason);
}

}  // namespace vorel::app
