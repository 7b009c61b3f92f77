#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mission/mission.h"

namespace vorel::app {

// How a mission file for an app-flown aircraft gives its heights: above the
// take-off point (what the aircraft's barometer holds best, and the default),
// absolute (WPML only: WGS 84 ellipsoidal heights, which its aircraft fly by
// RTK or GNSS), or above the ground under each point (Litchi only: the DEM's
// ground, the app's "above ground" altitudes).
enum class AircraftHeightMode { RelativeToTakeoff, Absolute, AboveGround };

// What the aircraft does once the last waypoint is reached.
enum class AircraftEndAction { ReturnHome, Land, None };

// One flight of a planned route as the WPML and Litchi writers take it, with
// nothing of the planner's or the mission builder's types: the writers only
// format and check it.
struct AircraftFlight {
  // The waypoints in flying order, WGS 84 longitude, latitude, altitude in
  // metres above mean sea level (EGM96), each with its action type (1 while
  // sensing: a run of 1s and the point after it are one sensing leg), and
  // the ground under it (NaN when no DEM gives it).
  std::vector<GeoRoutePoint> route;
  // Where the aircraft takes off; altitude above mean sea level.
  GeoPosition takeoff;
  AircraftHeightMode heightMode = AircraftHeightMode::RelativeToTakeoff;
  double speed = 10.0;            // metres per second along the route
  double triggerDistance = 0.0;   // metres between photos on sensing legs; 0: no photos
  // Seconds held at each photo ("hoverCapture"); above 0, with a trigger
  // distance, a waypoint per photo (mission/photostops.h) that holds and
  // shoots, instead of photos by distance.
  double hoverCapture = 0.0;
  double maxPoints = 1e7;         // with hoverCapture, the most waypoints ("maxPoints")
  AircraftEndAction end = AircraftEndAction::None;
  // The height above take-off the aircraft climbs to before heading for the
  // first waypoint; none: the format's own default.
  std::optional<double> takeoffClimb;
  // How far, in metres, two grounds may differ and count as one
  // ("terrainTolerance"): a Litchi mission above the ground is flown as if
  // the take-off place stood on the first waypoint's ground.
  double terrainTolerance = 10.0;
  // The height above take-off a return home climbs to first (WPML
  // globalRTHHeight); none: wpmlReturnHeight()'s own rule.
  std::optional<double> returnHeight;
  // A height above mean sea level at a position as a WGS 84 ellipsoidal
  // height (h = H + N, the EGM96 geoid). WPML needs it for absolute heights
  // and for the take-off reference point.
  std::function<double(double longitude, double latitude, double aboveSeaLevel)> toEllipsoidal;
  // How messages name each route point (a KMZ of several waylines read
  // back); empty: by the format's own numbering.
  std::vector<std::string> pointNames;
};

// The index ranges [first, last] of the route's sensing legs: a run of
// points with action type 1 and the point that closes it (the run's last
// point when the route ends on it).
struct PhotoLeg {
  std::size_t first = 0;
  std::size_t last = 0;
};
std::vector<PhotoLeg> photoLegs(const std::vector<GeoRoutePoint>& route);

// The height above the take-off point a WPML goHome climbs to before it
// turns home: the flight's returnHeight when set, else the highest
// waypoint's height above the take-off point, never under 20 m (the least
// the aircraft take), rounded up to the metre.
double wpmlReturnHeight(const AircraftFlight& flight);

// The shortest text that reads back to the same double, as both writers
// give coordinates and figures: every digit they have, none more.
std::string exactNumber(double value);

}  // namespace vorel::app
