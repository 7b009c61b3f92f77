#include "mission/mission.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Math.hpp>

#include "mission/photostops.h"

namespace vorel::app {
namespace {

constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

MissionItem positionItem(int command, int frame, const GeoPosition& position, double altitude) {
  // param1..3 zero: no hold time, the autopilot's own acceptance radius, fly
  // through; param4 (yaw) unset: the autopilot keeps its own heading rule.
  return MissionItem{command, frame, {0.0, 0.0, 0.0, kUnset, position.latitude, position.longitude, altitude}};
}

MissionItem triggerDistanceItem(double distance, bool triggerNow) {
  return MissionItem{mavlink::kDoSetCamTriggDist, mavlink::kFrameMission,
                     {distance, 0.0, triggerNow ? 1.0 : 0.0, 0.0, 0.0, 0.0, 0.0}};
}

// The air speed, as the wind model reckons `speed`, the throttle left as it
// is (-1). A plane flies it as its air speed (ArduPlane would take a ground
// speed as its minimum ground speed only, and fly its default air speed);
// ArduCopter flies either type as its waypoint speed and PX4 reads no type,
// so a multicopter flies the same file as before.
MissionItem speedItem(double speed) {
  return MissionItem{mavlink::kDoChangeSpeed, mavlink::kFrameMission,
                     {static_cast<double>(mavlink::kSpeedTypeAirspeed), speed, -1.0, 0.0, 0.0, 0.0, 0.0}};
}

// One photo now (param5, "shoot": 1), the camera's other settings left alone.
MissionItem shootItem() {
  return MissionItem{mavlink::kDoDigicamControl, mavlink::kFrameMission, {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0}};
}

bool opensRun(const std::vector<GeoRoutePoint>& route, std::size_t i) {
  return route[i].actionType == 1 && (i == 0 || route[i - 1].actionType != 1);
}

// The point after a run of sensing points closes it; a run reaching the end
// of the route is closed by its last point.
bool closesRun(const std::vector<GeoRoutePoint>& route, std::size_t i) {
  if (route[i].actionType != 1) return i > 0 && route[i - 1].actionType == 1;
  return i + 1 == route.size();
}

// An altitude above mean sea level at a place whose ground is `ground`, in the frame.
double inFrame(MissionFrame frame, double altitude, double ground, const GeoPosition& home) {
  switch (frame) {
    case MissionFrame::Home:
      return altitude - home.altitude;
    case MissionFrame::AboveSeaLevel:
      return altitude;
    case MissionFrame::Terrain:
      if (!std::isfinite(ground)) throw std::invalid_argument("a terrain frame needs the ground under every point");
      return altitude - ground;
  }
  return altitude;
}

// Refuses a mission of `items` items (home included) as more than the
// mission protocol counts; `context` says what made them, `advice` what to change.
[[noreturn]] void refuseItems(double items, const std::string& context, const std::string& advice) {
  char count[48];
  std::snprintf(count, sizeof count, "%.15g", items);
  throw std::runtime_error(
      "a MAVLink mission holds at most 65535 items, home included (the mission protocol counts them in 16 bits), "
      "and " + context + "this one would have " + count + ": " + advice);
}

std::string figure(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// What a vehicle and firmware fly of the hold, refused before any item is made.
void checkHold(const MissionSettings& settings) {
  const double hold = settings.hoverCapture;
  if (settings.vehicle == Vehicle::Plane)
    throw std::runtime_error(
        "a plane does not hold at a waypoint (MAVLink: a waypoint's hold time is ignored by fixed wing), so "
        "hoverCapture=" + figure(hold) + " would take its photos in passing while the time counted them held: set "
        "hoverCapture=0 to trigger by distance, or fly --vehicle copter or vtol");
  if (!settings.mavlinkHolds) return;
  if (!(hold <= mavlink::kLongestHold))
    throw std::runtime_error("a MAVLink waypoint holds at most 65535 s (ArduPilot keeps the hold in 16 bits), not "
                             "hoverCapture=" + figure(hold) +
                             " s: set hoverCapture to the seconds the camera needs at each photo");
  if (settings.firmware == Firmware::ArduPilot && hold != std::floor(hold))
    throw std::runtime_error("ArduPilot keeps a waypoint's hold in whole seconds, so hoverCapture=" + figure(hold) +
                             " s would hold " + figure(std::floor(hold)) + " s: set hoverCapture=" +
                             figure(std::ceil(hold)));
}

// A plane's landing at home: DO_LAND_START, the approach waypoint, the landing.
void addPlaneLanding(Mission& mission, const GeoRoutePoint& last, const MissionSettings& settings, double homeGround) {
  if (settings.frame == MissionFrame::Terrain)
    throw std::runtime_error(
        "a plane's landing approach glides over ground the terrain frame leaves unknown, so its slope cannot be held "
        "to the firmware's " + figure(mavlink::kDefaultLandingSlope) +
        " degrees: fly --frame home or amsl for --end land, or --end rtl");
  const double height = last.position.altitude - homeGround;  // to glide down to home's ground
  if (!(height > 0.0))
    throw std::runtime_error("a plane lands at home gliding down from the last waypoint, and the last waypoint is not "
                             "above home's ground, so no glide reaches home: end with --end rtl (the autopilot's own "
                             "return) or --end none");
  constexpr double kRadian = 3.14159265358979323846 / 180.0;
  const double out = height / std::tan(kPlaneGlide * kRadian);
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  const GeoPosition& home = settings.home;
  double distance = 0.0, azimuth = 0.0, back = 0.0;
  earth.Inverse(home.latitude, home.longitude, last.position.latitude, last.position.longitude, distance, azimuth,
                back);
  // Over home itself the way in is free: from the north.
  if (distance < 1.0) azimuth = 0.0;
  GeoPosition approach{0.0, 0.0, last.position.altitude};
  earth.Direct(home.latitude, home.longitude, azimuth, out, approach.latitude, approach.longitude);
  approach.longitude = GeographicLib::Math::AngNormalize(approach.longitude);
  const int frame = mavlinkFrame(settings.frame);
  // Where a return or a "land" command joins the landing; no place of its own.
  mission.items.push_back(MissionItem{mavlink::kDoLandStart, mavlink::kFrameMission, {}});
  mission.items.push_back(positionItem(mavlink::kNavWaypoint, frame, approach,
                                       inFrame(settings.frame, approach.altitude, homeGround, home)));
  mission.items.push_back(positionItem(mavlink::kNavLand, frame, home, inFrame(settings.frame, homeGround, homeGround, home)));
}

}  // namespace

int mavlinkFrame(MissionFrame frame) {
  switch (frame) {
    case MissionFrame::Home:
      return mavlink::kFrameGlobalRelativeAlt;
    case MissionFrame::AboveSeaLevel:
      return mavlink::kFrameGlobal;
    case MissionFrame::Terrain:
      return mavlink::kFrameGlobalTerrainAlt;
  }
  return mavlink::kFrameGlobalRelativeAlt;
}

Mission buildMission(const std::vector<GeoRoutePoint>& route, const MissionSettings& settings) {
  if (route.empty()) throw std::invalid_argument("the route has no point to fly");
  Mission mission;
  mission.home = settings.home;
  mission.cruiseSpeed = settings.speed;
  mission.hoverSpeed = settings.speed;
  mission.vehicle = settings.vehicle;
  mission.firmware = settings.firmware;
  mission.frame = settings.frame;
  const int frame = mavlinkFrame(settings.frame);
  const bool camera = settings.triggerDistance > 0.0;

  // Home stands on its ground; without a DEM, its altitude is that ground.
  const double homeGround = std::isfinite(settings.homeGround) ? settings.homeGround : settings.home.altitude;
  // Above the terrain, the takeoff's height is measured from home's ground.
  const double takeoffAltitude = settings.frame == MissionFrame::Terrain
                                     ? settings.takeoffHeight + (settings.home.altitude - homeGround)
                                     : inFrame(settings.frame, settings.home.altitude + settings.takeoffHeight,
                                               homeGround, settings.home);
  MissionItem takeoff = positionItem(mavlink::kNavTakeoff, frame, settings.home, takeoffAltitude);
  // param1 is a plane's takeoff pitch; other vehicles leave it 0.
  if (settings.vehicle == Vehicle::Plane) takeoff.params[0] = kPlaneTakeoffPitch;
  mission.items.push_back(takeoff);
  mission.items.push_back(speedItem(settings.speed));
  const auto waypoint = [&](const GeoPosition& at, double ground) {
    return positionItem(mavlink::kNavWaypoint, frame, at, inFrame(settings.frame, at.altitude, ground, settings.home));
  };
  if (camera && settings.hoverCapture > 0.0) {
    checkHold(settings);
    // A waypoint per photo holding there, then the shot: home, the items so
    // far, a waypoint per point, a shot per photo and the end.
    const PhotoStopCount counted = countPhotoStops(route, settings.triggerDistance);
    const double items = 1.0 + static_cast<double>(mission.items.size()) + counted.waypoints + counted.photos +
                         (settings.end == MissionEnd::None ? 0.0 : 1.0);
    if (items > settings.maxItems) {
      char context[160];
      std::snprintf(context, sizeof context,
                    "with hoverCapture (a waypoint and a shot per photo: %.15g photos every %g m) ",
                    counted.photos, settings.triggerDistance);
      refuseItems(items, context,
                  "lengthen the trigger distance (lower \"frontOverlap\" or raise \"triggerDistance\"), split the "
                  "route into flights (\"maxFlightTime\"), or set hoverCapture=0 to trigger by distance");
    }
    const PhotoStops stops = withPhotoStops(route, settings.triggerDistance, settings.maxPoints);
    mission.items.reserve(mission.items.size() + stops.points.size() + stops.photos + 1);
    for (std::size_t i = 0; i < stops.points.size(); ++i) {
      MissionItem item = waypoint(stops.points[i].position, stops.points[i].ground);
      if (!stops.photo[i]) {
        mission.items.push_back(item);
        continue;
      }
      item.params[0] = settings.hoverCapture;
      mission.items.push_back(item);
      mission.items.push_back(shootItem());
    }
  } else {
    // The trigger off with "trigger once now" at a run's end its last photo
    // falls short of: both main firmwares take that photo as they stop.
    const std::vector<bool> endPhoto = runEndPhotos(route, camera ? settings.triggerDistance : 0.0);
    for (std::size_t i = 0; i < route.size(); ++i) {
      mission.items.push_back(waypoint(route[i].position, route[i].ground));
      if (!camera) continue;
      if (opensRun(route, i)) mission.items.push_back(triggerDistanceItem(settings.triggerDistance, true));
      if (closesRun(route, i)) mission.items.push_back(triggerDistanceItem(0.0, endPhoto[i]));
    }
  }
  // Home and the end besides the items so far; the route's points are bounded
  // by maxPoints, so building first costs no more than the route did.
  const bool planeLanding = settings.end == MissionEnd::Land && settings.vehicle == Vehicle::Plane;
  const double ends = settings.end == MissionEnd::None ? 0.0 : planeLanding ? 3.0 : 1.0;
  const double items = 1.0 + static_cast<double>(mission.items.size()) + ends;
  if (items > settings.maxItems)
    refuseItems(items, "for a route of " + std::to_string(route.size()) + " points ",
                "split the route into flights (\"maxFlightTime\") or widen \"lineSpacing\"");
  if (settings.end == MissionEnd::ReturnToLaunch) {
    mission.items.push_back(MissionItem{mavlink::kNavReturnToLaunch, mavlink::kFrameMission, {}});
  } else if (planeLanding) {
    addPlaneLanding(mission, route.back(), settings, homeGround);
  } else if (settings.end == MissionEnd::Land) {
    // Down onto the ground under the last waypoint (no abort altitude, no
    // precision landing).
    const GeoRoutePoint& last = route.back();
    const double ground = std::isfinite(last.ground) ? last.ground : last.position.altitude;
    mission.items.push_back(
        positionItem(mavlink::kNavLand, frame, last.position, inFrame(settings.frame, ground, ground, settings.home)));
  }
  return mission;
}

}  // namespace vorel::app
