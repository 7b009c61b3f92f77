#include "mission/photostops.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Math.hpp>

#include "runphotos.h"

namespace vorel::app {
namespace {

// Nearer than this, a photo falls on the route point itself.
constexpr double kTouch = kPhotoTouch;

// Metres over the ground between two positions, along the WGS 84 geodesic:
// what the aircraft's own positioning measures the photos' spacing by.
double groundMetres(const GeoPosition& a, const GeoPosition& b) {
  double metres = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
  return metres;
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

// The point `metres` along the leg `line` from `from` to `to`: on the WGS 84
// geodesic between its ends (never straight in degrees, which across the
// antimeridian runs the long way round and near a pole bends away from the
// leg flown), the altitude and the ground in proportion to the distance.
GeoRoutePoint along(const GeographicLib::GeodesicLine& line, const GeoRoutePoint& from, const GeoRoutePoint& to,
                    double metres) {
  const double t = metres / line.Distance();
  double latitude = 0.0, longitude = 0.0;
  line.Position(metres, latitude, longitude);
  const GeoPosition& a = from.position;
  const GeoPosition& b = to.position;
  // Longitudes in [-180, 180], as the route gives them.
  return GeoRoutePoint{GeoPosition{GeographicLib::Math::AngNormalize(longitude), latitude,
                                   a.altitude + t * (b.altitude - a.altitude)},
                       from.actionType, from.ground + t * (to.ground - from.ground)};
}

// Walks the route as the stops fly it: counts the photos, and makes the
// stops too when `stops` is given. Each leg's photos are counted in one
// step, so counting costs a step per route point however many photos.
PhotoStopCount walk(const std::vector<GeoRoutePoint>& route, double triggerDistance, PhotoStops* stops) {
  double photos = 0.0;
  double added = 0.0;  // photos between route points
  bool inRun = false;
  double untilPhoto = 0.0;  // metres flown in the run before its next photo
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (inRun) {
      const GeoRoutePoint& from = route[i - 1];
      const double length = groundMetres(from.position, route[i].position);
      const double room = length - kTouch - untilPhoto;
      if (room > 0.0) {
        // Photos at untilPhoto, untilPhoto + d, ... short of the leg's end.
        const double count = std::ceil(room / triggerDistance);
        if (stops != nullptr) {
          const GeographicLib::GeodesicLine line = GeographicLib::Geodesic::WGS84().InverseLine(
              from.position.latitude, from.position.longitude, route[i].position.latitude,
              route[i].position.longitude);
          for (double k = 0.0; k < count; k += 1.0) {
            stops->points.push_back(along(line, from, route[i], untilPhoto + k * triggerDistance));
            stops->photo.push_back(true);
          }
        }
        photos += count;
        added += count;
        untilPhoto += count * triggerDistance;
      }
      untilPhoto -= length;
    }
    if (opensRun(route, i)) {
      inRun = true;
      untilPhoto = 0.0;
    }
    // The run's end is a stop of its own when its last photo is short of it.
    const bool photoHere = inRun && (untilPhoto < kTouch || (closesRun(route, i) &&
                                                             triggerDistance - untilPhoto > kRunEndTolerance));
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
  return PhotoStopCount{photos, static_cast<double>(route.size()) + added};
}

std::string count(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

std::vector<bool> runEndPhotos(const std::vector<GeoRoutePoint>& route, double triggerDistance) {
  std::vector<bool> end(route.size(), false);
  if (!(triggerDistance > 0.0)) return end;
  bool inRun = false;
  double length = 0.0;  // over the ground, from the run's first point
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (inRun) length += groundMetres(route[i - 1].position, route[i].position);
    if (opensRun(route, i)) {
      inRun = true;
      length = 0.0;
    }
    if (inRun && closesRun(route, i)) {
      end[i] = photographsRunEnd(length, triggerDistance);
      inRun = false;
    }
  }
  return end;
}

PhotoStopCount countPhotoStops(const std::vector<GeoRoutePoint>& route, double triggerDistance) {
  if (!(triggerDistance > 0.0)) throw std::invalid_argument("photo stops need a trigger distance above 0");
  return walk(route, triggerDistance, nullptr);
}

PhotoStops withPhotoStops(const std::vector<GeoRoutePoint>& route, double triggerDistance, double maxPoints) {
  const PhotoStopCount counted = countPhotoStops(route, triggerDistance);
  const double photos = counted.photos;
  const double waypoints = counted.waypoints;
  if (!(waypoints <= maxPoints)) {
    char distance[32];
    std::snprintf(distance, sizeof distance, "%g", triggerDistance);
    throw std::runtime_error(
        "hoverCapture makes a waypoint of every photo: the mission would have " + count(waypoints) +
        " waypoints (" + count(photos) + " photos every " + distance + " m, on the route's " +
        count(static_cast<double>(route.size())) + " points and between them), more than the budget of " + count(maxPoints) +
        " (\"maxPoints\"): lengthen the trigger distance (lower \"frontOverlap\" or raise \"triggerDistance\"), "
        "raise \"maxPoints\", or set hoverCapture=0 to trigger by distance");
  }
  PhotoStops stops;
  stops.points.reserve(static_cast<std::size_t>(waypoints));
  stops.photo.reserve(static_cast<std::size_t>(waypoints));
  stops.photos = static_cast<std::size_t>(walk(route, triggerDistance, &stops).photos);
  return stops;
}

}  // namespace vorel::app
