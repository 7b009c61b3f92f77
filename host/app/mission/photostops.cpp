#include "mission/photostops.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vorel::app {
namespace {

// Nearer than this, a photo falls on the route point itself.
constexpr double kTouch = 1e-6;

// Metres between two positions on the mean Earth sphere: the photos' spacing
// along a leg, far finer than a camera needs.
double sphereMetres(const GeoPosition& a, const GeoPosition& b) {
  constexpr double kRadius = 6371008.8;
  constexpr double kRadian = 3.14159265358979323846 / 180.0;
  const double sinLat = std::sin((b.latitude - a.latitude) * kRadian / 2.0);
  const double sinLon = std::sin((b.longitude - a.longitude) * kRadian / 2.0);
  const double h = sinLat * sinLat + std::cos(a.latitude * kRadian) * std::cos(b.latitude * kRadian) * sinLon * sinLon;
  return 2.0 * kRadius * std::asin(std::sqrt(std::fmin(1.0, h)));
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

GeoRoutePoint between(const GeoRoutePoint& from, const GeoRoutePoint& to, double t) {
  const GeoPosition& a = from.position;
  const GeoPosition& b = to.position;
  return GeoRoutePoint{GeoPosition{a.longitude + t * (b.longitude - a.longitude),
                                   a.latitude + t * (b.latitude - a.latitude),
                                   a.altitude + t * (b.altitude - a.altitude)},
                       from.actionType, from.ground + t * (to.ground - from.ground)};
}

// Walks the route as the stops fly it: counts the photos, and makes the
// stops too when `stops` is given. Each leg's photos are counted in one
// step, so counting costs a step per route point however many photos.
double walk(const std::vector<GeoRoutePoint>& route, double triggerDistance, PhotoStops* stops) {
  double photos = 0.0;
  bool inRun = false;
  double untilPhoto = 0.0;  // metres flown in the run before its next photo
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (inRun) {
      const GeoRoutePoint& from = route[i - 1];
      const double length = sphereMetres(from.position, route[i].position);
      const double room = length - kTouch - untilPhoto;
      if (room > 0.0) {
        // Photos at untilPhoto, untilPhoto + d, ... short of the leg's end.
        const double count = std::ceil(room / triggerDistance);
        if (stops != nullptr)
          for (double k = 0.0; k < count; k += 1.0) {
            stops->points.push_back(between(from, route[i], (untilPhoto + k * triggerDistance) / length));
            stops->photo.push_back(true);
          }
        photos += count;
        untilPhoto += count * triggerDistance;
      }
      untilPhoto -= length;
    }
    if (opensRun(route, i)) {
      inRun = true;
      untilPhoto = 0.0;
    }
    const bool photoHere = inRun && untilPhoto < kTouch;
    if (stops != nullptr) {
      stops->points.push_back(route[i]);
      stops->photo.push_back(photoHere);
    }
    if (photoHere) {
      photos += 1.0;
      untilPhoto += triggerDistance;
    }
    if (closesRun(route, i)) inRun = false;
  }
  return photos;
}

std::string count(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

double photoStopCount(const std::vector<GeoRoutePoint>& route, double triggerDistance) {
  if (!(triggerDistance > 0.0)) throw std::invalid_argument("photo stops need a trigger distance above 0");
  return walk(route, triggerDistance, nullptr);
}

PhotoStops withPhotoStops(const std::vector<GeoRoutePoint>& route, double triggerDistance, double maxPoints) {
  const double photos = photoStopCount(route, triggerDistance);
  const double waypoints = static_cast<double>(route.size()) + photos;
  if (!(waypoints <= maxPoints)) {
    char distance[32];
    std::snprintf(distance, sizeof distance, "%g", triggerDistance);
    throw std::runtime_error(
        "hoverCapture makes a waypoint of every photo: the mission would have " + count(waypoints) +
        " waypoints (" + count(photos) + " photos every " + distance + " m beside the route's " +
        count(static_cast<double>(route.size())) + " points), more than the budget of " + count(maxPoints) +
        " (\"maxPoints\"): lengthen the trigger distance (lower \"frontOverlap\" or raise \"triggerDistance\"), "
        "raise \"maxPoints\", or set hoverCapture=0 to trigger by distance");
  }
  PhotoStops stops;
  stops.points.reserve(static_cast<std::size_t>(waypoints));
  stops.photo.reserve(static_cast<std::size_t>(waypoints));
  stops.photos = static_cast<std::size_t>(walk(route, triggerDistance, &stops));
  return stops;
}

}  // namespace vorel::app
