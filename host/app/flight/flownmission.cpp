#include "flight/flownmission.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Math.hpp>

#include "mission/photostops.h"

namespace vorel::app {
namespace {

bool sameHorizontal(const GeoPosition& a, const GeoPosition& b) {
  return a.longitude == b.longitude && a.latitude == b.latitude;
}

// Builds the legs one after the other from where the aircraft is.
class LegList {
 public:
  LegList(FlownMission& mission, const FlownSettings& settings) : mission_(mission), settings_(settings) {
    at_ = mission.home;
  }

  const GeoPosition& at() const { return at_; }

  FlownLeg& add(FlownLegKind kind, const GeoPosition& to, double speed, const std::string& name) {
    FlownLeg leg;
    leg.kind = kind;
    leg.start = at_;
    leg.end = to;
    leg.groundAtStart = groundAt(at_);
    leg.groundAtEnd = groundAt(to);
    leg.speed = speed;
    leg.name = name;
    // From rest at home, after a climb or a descent, a hold or a stop.
    if (mission_.legs.empty()) {
      leg.startsAtRest = true;
    } else {
      const FlownLeg& before = mission_.legs.back();
      leg.startsAtRest = before.stopsAtEnd || sameHorizontal(before.start, before.end);
    }
    at_ = to;
    mission_.legs.push_back(leg);
    return mission_.legs.back();
  }

  FlownLeg& hold(double seconds, const std::string& name) {
    // The aircraft comes to rest at the end of the leg that brought it here.
    if (!mission_.legs.empty()) mission_.legs.back().stopsAtEnd = true;
    FlownLeg& leg = add(FlownLegKind::Hold, at_, 0.0, name);
    leg.holdSeconds = seconds;
    return leg;
  }

  // Straight up or down to `altitude` where the aircraft is; nothing when it is there.
  void vertical(FlownLegKind kind, double altitude, const std::string& name) {
    if (altitude == at_.altitude) return;
    GeoPosition to = at_;
    to.altitude = altitude;
    add(kind, to, 0.0, name);
  }

  double groundAt(const GeoPosition& position) const {
    if (!settings_.groundAt) return std::numeric_limits<double>::quiet_NaN();
    return settings_.groundAt(position.longitude, position.latitude);
  }

  bool empty() const { return mission_.legs.empty(); }
  FlownLeg& last() { return mission_.legs.back(); }

 private:
  FlownMission& mission_;
  const FlownSettings& settings_;
  GeoPosition at_;
};

// Home, straight at the altitude it has (after the climb to `returnAltitude`
// above mean sea level when that is higher), and down onto home's ground.
void returnHome(LegList& legs, FlownMission& mission, double returnAltitude, const std::string& name, double speed) {
  legs.vertical(FlownLegKind::ReturnClimb, std::max(legs.at().altitude, returnAltitude), "the climb before " + name);
  GeoPosition over = mission.home;
  over.altitude = legs.at().altitude;
  if (!sameHorizontal(legs.at(), over)) legs.add(FlownLegKind::Return, over, speed, name).stopsAtEnd = true;
  legs.vertical(FlownLegKind::Descent, mission.home.altitude, "the descent at home after " + name);
  mission.endsAtHome = true;
  mission.endsOnGround = true;
}

double itemAltitude(const MissionItem& item, const Mission& mission, const FlownSettings& settings,
                    double latitude, double longitude) {
  const double value = item.params[6];
  switch (item.frame) {
    case mavlink::kFrameGlobal:
    case 5:  // MAV_FRAME_GLOBAL_INT
      return value;
    case mavlink::kFrameGlobalRelativeAlt:
    case 6:  // MAV_FRAME_GLOBAL_RELATIVE_ALT_INT
      return mission.home.altitude + value;
    case mavlink::kFrameGlobalTerrainAlt:
    case 11: {  // MAV_FRAME_GLOBAL_TERRAIN_ALT_INT
      if (!settings.groundAt)
        throw std::invalid_argument("item altitudes above the terrain (frame 10) need a DEM to be placed");
      const double ground = settings.groundAt(longitude, latitude);
      if (!std::isfinite(ground))
        throw std::invalid_argument("item altitudes above the terrain (frame 10) need the DEM's ground under them");
      return ground + value;
    }
    default:
      throw std::invalid_argument("a MAVLink item in frame " + std::to_string(item.frame) +
                                  " cannot be placed: frames 0, 3 and 10 (and their _INT forms) are");
  }
}

bool followsTerrain(const MissionItem& item) {
  return item.frame == mavlink::kFrameGlobalTerrainAlt || item.frame == 11;
}

// The position an item names; latitude and longitude 0 (or unset) mean
// where the aircraft is.
GeoPosition itemPosition(const MissionItem& item, const Mission& mission, const FlownSettings& settings,
                         const GeoPosition& at) {
  GeoPosition to = at;
  const double latitude = item.params[4];
  const double longitude = item.params[5];
  if (std::isfinite(latitude) && std::isfinite(longitude) && !(latitude == 0.0 && longitude == 0.0)) {
    to.latitude = latitude;
    to.longitude = longitude;
  }
  to.altitude = itemAltitude(item, mission, settings, to.latitude, to.longitude);
  return to;
}

std::string itemName(const char* what, std::size_t number) { return std::string(what) + " " + std::to_string(number); }

// The items a mission flies with its loops followed, past which it is
// refused rather than modelled: far more than any battery flies.
constexpr std::size_t kMostItemsFlown = 1000000;

std::string jumpText(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// DO_JUMP at item `number`: the index of the item it jumps to, or none when
// it is spent (or repeats 0 times). Each jump counts its own repeats over
// the whole flight, as both main autopilots keep them; one that repeats
// forever (a negative count) and comes back to the same counts never ends.
class Jumps {
 public:
  explicit Jumps(std::size_t items) : done_(items, 0) {}

  std::optional<std::size_t> take(const MissionItem& item, std::size_t index) {
    const std::size_t number = index + 1;
    const double target = item.params[0], repeat = item.params[1];
    const std::string what = "item " + std::to_string(number) + " (DO_JUMP to item " + jumpText(target) + ", " +
                             jumpText(repeat) + " repeats)";
    if (!(target >= 1.0 && target <= static_cast<double>(done_.size()) && target == std::floor(target)))
      throw std::invalid_argument(what + " jumps to no item of the mission's 1 to " + std::to_string(done_.size()));
    if (!(std::isfinite(repeat) && repeat == std::floor(repeat)))
      throw std::invalid_argument(what + " repeats no whole number of times (-1: forever)");
    const auto to = static_cast<std::size_t>(target) - 1;
    if (repeat == 0.0) return std::nullopt;
    if (repeat > 0.0) {
      if (static_cast<double>(done_[index]) >= repeat) return std::nullopt;
      ++done_[index];
      return to;
    }
    if (!seen_.emplace(index, done_).second)
      throw std::invalid_argument(what + " loops forever: the aircraft flies items " + std::to_string(to + 1) +
                                  " to " + std::to_string(number) +
                                  " again and again and never reaches the mission's end, so there is no flight to "
                                  "check: give the jump a repeat count, or end the loop with a landing or a return");
    return to;
  }

 private:
  std::vector<long long> done_;
  std::set<std::pair<std::size_t, std::vector<long long>>> seen_;
};

}  // namespace

FlownMission flownFromMission(const Mission& mission, MissionFormat format, const FlownSettings& settings) {
  FlownMission flown;
  flown.format = format;
  flown.home = mission.home;
  LegList legs(flown, settings);
  double speed = mission.cruiseSpeed;
  bool camera = false;
  double triggerDistance = 0.0;
  std::string previous = "home";  // the name of where the aircraft is
  bool flownWaypoint = false;
  Jumps jumps(mission.items.size());
  std::size_t flownItems = 0;
  std::string lastJump;  // the jump last taken, for the refusal of too long a flight
  for (std::size_t i = 0, next = 1; i < mission.items.size(); i = next, next = i + 1) {
    const MissionItem& item = mission.items[i];
    const std::size_t number = i + 1;
    if (++flownItems > kMostItemsFlown)
      throw std::invalid_argument("the mission's DO_JUMP loops fly more than " + std::to_string(kMostItemsFlown) +
                                  " items, far more than any flight (" + lastJump + "): give fewer repeats");
    switch (item.command) {
      case mavlink::kDoJump:
        if (const std::optional<std::size_t> to = jumps.take(item, i)) {
          next = *to;
          lastJump = "item " + std::to_string(number) + " jumps to item " + std::to_string(*to + 1) + " " +
                     (item.params[1] < 0.0 ? std::string("forever") : jumpText(item.params[1]) + " times");
        }
        break;
      case mavlink::kNavTakeoff: {
        const GeoPosition to = itemPosition(item, mission, settings, legs.at());
        // The take-off climbs where the aircraft stands, whatever position it names.
        legs.vertical(FlownLegKind::TakeoffClimb, to.altitude, "the take-off (item " + std::to_string(number) + ")");
        previous = "the take-off (item " + std::to_string(number) + ")";
        break;
      }
      case mavlink::kNavWaypoint:
      case 19:    // MAV_CMD_NAV_LOITER_TIME
      case 82: {  // MAV_CMD_NAV_SPLINE_WAYPOINT
        const GeoPosition to = itemPosition(item, mission, settings, legs.at());
        const std::string name = itemName("waypoint", number);
        const bool first = !flownWaypoint;
        const std::string legName =
            (first ? "the flight from " : "the leg from ") + previous + " to " + name;
        FlownLeg& leg = legs.add(first ? FlownLegKind::Approach : FlownLegKind::Waypoint, to, speed, legName);
        leg.sensing = camera;
        leg.triggerDistance = camera ? triggerDistance : 0.0;
        leg.followsTerrain = followsTerrain(item);
        const double hold = item.params[0];
        if (std::isfinite(hold) && hold > 0.0) legs.hold(hold, "the hold at " + name);
        previous = name;
        flownWaypoint = true;
        break;
      }
      case mavlink::kDoChangeSpeed:
        // Air speed (0) or ground speed (1); a climb or descent speed (2, 3) is no horizontal one.
        if ((item.params[0] == mavlink::kSpeedTypeAirspeed || item.params[0] == mavlink::kSpeedTypeGroundSpeed) &&
            std::isfinite(item.params[1]) && item.params[1] > 0.0)
          speed = item.params[1];
        break;
      case mavlink::kDoSetCamTriggDist:
        camera = std::isfinite(item.params[0]) && item.params[0] > 0.0;
        triggerDistance = camera ? item.params[0] : 0.0;
        // "Trigger once now" is a photo whatever the distance: the end of a run.
        if (item.params[2] == 1.0 && !legs.empty()) ++legs.last().photos;
        break;
      case mavlink::kDoDigicamControl:
        if (item.params[4] == 1.0 && !legs.empty()) ++legs.last().photos;
        break;
      case mavlink::kNavReturnToLaunch: {
        const double climbTo =
            settings.returnAltitude ? mission.home.altitude + *settings.returnAltitude : legs.at().altitude;
        returnHome(legs, flown, climbTo, "the return to launch (item " + std::to_string(number) + ")", speed);
        return flown;
      }
      case mavlink::kNavLand: {
        const std::string name = "the landing (item " + std::to_string(number) + ")";
        GeoPosition to = itemPosition(item, mission, settings, legs.at());
        if (mission.vehicle == Vehicle::Plane) {
          // A fixed wing glides from where it is down onto the landing point.
          legs.add(FlownLegKind::Descent, to, speed, "the glide of " + name);
          flown.endsOnGround = true;
          flown.endsAtHome = std::fabs(to.latitude - mission.home.latitude) < 1e-7 &&
                             std::fabs(to.longitude - mission.home.longitude) < 1e-7;
          return flown;
        }
        GeoPosition level = to;
        level.altitude = legs.at().altitude;
        if (!sameHorizontal(legs.at(), level))
          legs.add(FlownLegKind::LandingLeg, level, speed, "the flight to " + name).stopsAtEnd = true;
        legs.vertical(FlownLegKind::Descent, to.altitude, "the descent of " + name);
        flown.endsOnGround = true;
        flown.endsAtHome = sameHorizontal(to, mission.home) ||
                           (std::fabs(to.latitude - mission.home.latitude) < 1e-7 &&
                            std::fabs(to.longitude - mission.home.longitude) < 1e-7);
        return flown;
      }
      default:
        break;  // commands that do not move the aircraft
    }
  }
  return flown;
}

FlownMission flownFromAircraftFlight(const AircraftFlight& flight, MissionFormat format,
                                     const FlownSettings& settings) {
  if (flight.route.empty()) throw std::invalid_argument("the route has no point to fly");
  const bool wpml = format == MissionFormat::WpmlKmz;
  FlownMission flown;
  flown.format = format;
  flown.home = flight.takeoff;
  std::vector<GeoRoutePoint> route = flight.route;
  std::vector<bool> photo(route.size(), false);
  const bool hover = flight.hoverCapture > 0.0 && flight.triggerDistance > 0.0;
  if (hover) {
    PhotoStops stops = withPhotoStops(flight.route, flight.triggerDistance, flight.maxPoints);
    route = std::move(stops.points);
    photo = std::move(stops.photo);
  }
  const bool named = !hover && flight.pointNames.size() == route.size();
  const auto name = [&](std::size_t i) {
    return named ? flight.pointNames[i] : "waypoint " + std::to_string(wpml ? i : i + 1);
  };
  LegList legs(flown, settings);
  const GeoPosition& first = route.front().position;
  const double takeoffTop = flight.takeoff.altitude +
                            flight.takeoffClimb.value_or(wpml ? 20.0 : first.altitude - flight.takeoff.altitude);
  if (wpml) {
    const double level = std::max(takeoffTop, first.altitude);
    legs.vertical(FlownLegKind::TakeoffClimb, level, "the take-off climb");
    GeoPosition over = first;
    over.altitude = level;
    if (!sameHorizontal(legs.at(), over))
      legs.add(FlownLegKind::Approach, over, flight.speed, "the flight from the take-off to " + name(0));
    if (legs.at().altitude != first.altitude)
      legs.add(FlownLegKind::Approach, first, flight.speed, "the flight from the take-off to " + name(0));
  } else {
    legs.vertical(FlownLegKind::TakeoffClimb, std::max(takeoffTop, flight.takeoff.altitude), "the take-off climb");
    legs.add(FlownLegKind::Approach, first, flight.speed, "the flight from the take-off to " + name(0));
  }
  if (!legs.empty()) legs.last().stopsAtEnd = wpml;
  // Triggering by distance runs over each sensing leg (a run of 1s and the
  // point after it); with holds the photos are at the stops instead.
  std::vector<bool> sensing(route.size(), false);
  if (!hover && flight.triggerDistance > 0.0)
    for (const PhotoLeg& run : photoLegs(route))
      for (std::size_t i = run.first; i < run.last; ++i) sensing[i] = true;
  // The photo the writers add on reaching a run's end the last one by distance falls short of.
  const std::vector<bool> endPhoto = runEndPhotos(route, hover ? 0.0 : flight.triggerDistance);
  const auto holdAt = [&](std::size_t i) {
    if (!photo[i]) return;
    FlownLeg& hold = legs.hold(flight.hoverCapture, "the hold at " + name(i));
    hold.photos = 1;
  };
  holdAt(0);
  for (std::size_t i = 1; i < route.size(); ++i) {
    FlownLeg& leg = legs.add(FlownLegKind::Waypoint, route[i].position, flight.speed,
                             "the leg from " + name(i - 1) + " to " + name(i));
    leg.sensing = sensing[i - 1];
    leg.stopsAtEnd = wpml;
    if (endPhoto[i]) ++leg.photos;
    holdAt(i);
  }
  switch (flight.end) {
    case AircraftEndAction::ReturnHome: {
      const double climbTo = wpml ? flight.takeoff.altitude + wpmlReturnHeight(flight) : legs.at().altitude;
      returnHome(legs, flown, climbTo, wpml ? "the return home (goHome)" : "the return home", flight.speed);
      break;
    }
    case AircraftEndAction::Land: {
      const GeoRoutePoint& last = route.back();
      const double ground = std::isfinite(last.ground) ? last.ground : legs.groundAt(last.position);
      legs.vertical(FlownLegKind::Descent, std::isfinite(ground) ? ground : flight.takeoff.altitude,
                    "the landing at " + name(route.size() - 1));
      flown.endsOnGround = true;
      flown.endsAtHome = sameHorizontal(last.position, flight.takeoff);
      break;
    }
    case AircraftEndAction::None:
      break;
  }
  return flown;
}

std::string windText(const Wind& wind) {
  char text[96];
  std::snprintf(text, sizeof text, "wind %g m/s from %g\u00b0", wind.speed, wind.from);
  return text;
}

TrackWind windOnTrack(double airSpeed, double trackDegrees, const Wind& wind) {
  TrackWind on;
  if (wind.calm()) {
    on.groundSpeed = airSpeed;
    return on;
  }
  // The angle between where the wind comes from and where the aircraft goes.
  const double off = (wind.from - trackDegrees) * GeographicLib::Math::degree();
  on.headwind = wind.speed * std::cos(off);
  on.crosswind = wind.speed * std::sin(off);
  const double cross = std::fabs(on.crosswind);
  if (!(cross < airSpeed)) {
    on.flyable = false;
    return on;
  }
  on.groundSpeed = std::sqrt(airSpeed * airSpeed - cross * cross) - on.headwind;
  on.flyable = on.groundSpeed > 0.0;
  if (!on.flyable) on.groundSpeed = 0.0;
  return on;
}

double groundSpeedOn(const std::string& leg, double airSpeed, double trackDegrees, const Wind& wind) {
  const TrackWind on = windOnTrack(airSpeed, trackDegrees, wind);
  if (on.flyable) return on.groundSpeed;
  char why[160];
  if (!(std::fabs(on.crosswind) < airSpeed))
    std::snprintf(why, sizeof why, "a crosswind of %.1f m/s, no less than the air speed of %g m/s", std::fabs(on.crosswind),
                  airSpeed);
  else
    std::snprintf(why, sizeof why, "a headwind of %.1f m/s (crosswind %.1f m/s) that leaves no ground speed at %g m/s",
                  on.headwind, std::fabs(on.crosswind), airSpeed);
  char track[48];
  std::snprintf(track, sizeof track, "%.0f", GeographicLib::Math::AngNormalize(trackDegrees) < 0.0
                                                ? GeographicLib::Math::AngNormalize(trackDegrees) + 360.0
                                                : GeographicLib::Math::AngNormalize(trackDegrees));
  char blowing[96];
  std::snprintf(blowing, sizeof blowing, "a wind of %g m/s from %g\u00b0", wind.speed, wind.from);
  throw std::runtime_error(leg + " (track " + track + "\u00b0) cannot be flown in " + blowing + ": " + why +
                           "; plan for a lighter wind or a higher speed");
}

namespace {

// The horizontal length of a leg on the geodesic, and its bearing halfway along.
double acrossOf(const FlownLeg& leg, double* track) {
  if (sameHorizontal(leg.start, leg.end)) return 0.0;
  const GeographicLib::GeodesicLine line = GeographicLib::Geodesic::WGS84().InverseLine(
      leg.start.latitude, leg.start.longitude, leg.end.latitude, leg.end.longitude);
  if (track != nullptr) {
    double latitude = 0.0, longitude = 0.0, azimuth = 0.0;
    line.Position(line.Distance() / 2.0, latitude, longitude, azimuth);
    *track = azimuth;
  }
  return line.Distance();
}

}  // namespace

double trackBetween(const GeoPosition& from, const GeoPosition& to) {
  FlownLeg leg;
  leg.start = from;
  leg.end = to;
  double track = 0.0;
  acrossOf(leg, &track);
  return track;
}

TrackWind legWind(const FlownLeg& leg, const Wind& wind) {
  double track = 0.0;
  const double across = acrossOf(leg, &track);
  if (!(across > 0.0) || !(leg.speed > 0.0) || leg.kind == FlownLegKind::Hold) return windOnTrack(leg.speed, 0.0, Wind{});
  return windOnTrack(leg.speed, track, wind);
}

FlownCost legCost(const FlownLeg& leg, const FlyingRates& rates) {
  double track = 0.0;
  const double across = acrossOf(leg, rates.wind.calm() ? nullptr : &track);
  const double rise = leg.end.altitude - leg.start.altitude;
  const double vertical = rise >= 0.0 ? rise / rates.climbRate : -rise / rates.descentRate;
  double speed = leg.speed;
  if (across > 0.0 && speed > 0.0 && !rates.wind.calm()) speed = groundSpeedOn(leg.name, speed, track, rates.wind);
  double horizontal = across > 0.0 && speed > 0.0 ? across / speed : 0.0;
  const int rests = (leg.startsAtRest ? 1 : 0) + (leg.stopsAtEnd ? 1 : 0);
  if (horizontal > 0.0 && rests > 0 && rates.acceleration > 0.0) {
    const double a = rates.acceleration;
    const double ramp = speed * speed / (2.0 * a);  // the ground each speeding up or braking takes
    if (across >= rests * ramp)
      horizontal += rests * speed / (2.0 * a);
    else  // never at the speed: accelerating over the leg, or half of it and braking over the rest
      horizontal = rests == 2 ? 2.0 * std::sqrt(across / a) : std::sqrt(2.0 * across / a);
  }
  return FlownCost{std::max(horizontal, vertical) + leg.holdSeconds, std::hypot(across, rise)};
}

FlownCost missionCost(const FlownMission& mission, const FlyingRates& rates) {
  FlownCost total;
  for (const FlownLeg& leg : mission.legs) {
    const FlownCost cost = legCost(leg, rates);
    total.time += cost.time;
    total.distance += cost.distance;
  }
  return total;
}

MissionWind missionWind(const FlownMission& mission, const FlyingRates& rates) {
  MissionWind found;
  found.windy = missionCost(mission, rates);
  FlyingRates calm = rates;
  calm.wind = Wind{};
  found.calm = missionCost(mission, calm);
  for (std::size_t i = 0; i < mission.legs.size(); ++i) {
    const double headwind = legWind(mission.legs[i], rates.wind).headwind;
    if (headwind > found.headwind) {
      found.headwind = headwind;
      found.strongestHeadwind = i;
    }
  }
  return found;
}

std::optional<FlownClearance> leastClearance(const FlownMission& mission, const LowestAlongLeg& lowestAlong) {
  return leastClearance(mission, lowestAlong, [](const FlownLeg& leg) {
    return leg.kind != FlownLegKind::TakeoffClimb && leg.kind != FlownLegKind::Descent;
  });
}

std::optional<FlownClearance> leastClearance(const FlownMission& mission, const LowestAlongLeg& lowestAlong,
                                             const std::function<bool(const FlownLeg&)>& counts) {
  if (!lowestAlong) return std::nullopt;
  std::optional<FlownClearance> best;
  const auto consider = [&](std::size_t index, const GeoPosition& from, const GeoPosition& to) {
    const LegLowest low =
        lowestAlong(from.longitude, from.latitude, from.altitude, to.longitude, to.latitude, to.altitude);
    if (best && !(low.clearance < best->clearance)) return;
    const double t = low.fraction;
    // Where along the leg: on its geodesic, never straight in degrees (which
    // across the antimeridian would name a place half the Earth away).
    const GeographicLib::GeodesicLine line =
        GeographicLib::Geodesic::WGS84().InverseLine(from.latitude, from.longitude, to.latitude, to.longitude);
    GeoPosition at{0.0, 0.0, from.altitude + t * (to.altitude - from.altitude)};
    line.Position(t * line.Distance(), at.latitude, at.longitude);
    at.longitude = GeographicLib::Math::AngNormalize(at.longitude);
    best = FlownClearance{index, at, low.ground, low.clearance};
  };
  for (std::size_t i = 0; i < mission.legs.size(); ++i) {
    const FlownLeg& leg = mission.legs[i];
    if (!counts(leg)) continue;
    if (leg.followsTerrain) {
      consider(i, leg.end, leg.end);
      continue;
    }
    consider(i, leg.start, leg.end);
  }
  return best;
}

std::vector<FlownZoneLeg> zoneLegs(const FlownMission& mission, const ZoneOfLeg& zoneOf) {
  std::vector<FlownZoneLeg> found;
  if (!zoneOf) return found;
  for (std::size_t i = 0; i < mission.legs.size(); ++i)
    if (const std::optional<ZoneEntry> entry = zoneOf(mission.legs[i].start, mission.legs[i].end))
      found.push_back(FlownZoneLeg{i, *entry});
  return found;
}

BudgetVerdict budgetVerdict(const FlownMission& mission, const FlyingRates& rates, const FlownBudget& budget) {
  BudgetVerdict verdict;
  verdict.cost = missionCost(mission, rates);
  const double keep = 1.0 - budget.reservePercent / 100.0;
  if (budget.maxTime) verdict.usableTime = *budget.maxTime * keep;
  if (budget.maxDistance) verdict.usableDistance = *budget.maxDistance * keep;
  char text[256];
  if (verdict.cost.time > verdict.usableTime) {
    std::snprintf(text, sizeof text, "the flight takes %.1f s, more than the %.1f s maxFlightTime leaves after the %g %% reserve",
                  verdict.cost.time, verdict.usableTime, budget.reservePercent);
    verdict.reason = text;
  } else if (verdict.cost.distance > verdict.usableDistance) {
    std::snprintf(text, sizeof text,
                  "the flight covers %.1f m, more than the %.1f m maxFlightDistance leaves after the %g %% reserve",
                  verdict.cost.distance, verdict.usableDistance, budget.reservePercent);
    verdict.reason = text;
  }
  verdict.fits = verdict.reason.empty();
  return verdict;
}

}  // namespace vorel::app
