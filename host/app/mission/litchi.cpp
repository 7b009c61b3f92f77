#include "mission/litchi.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>

#include "mission/photostops.h"

namespace vorel::app {
namespace {

std::string rounded(double value, double step) {
  double result = std::round(value / step) * step;
  if (result == 0.0) result = 0.0;  // no "-0"
  char text[32];
  std::snprintf(text, sizeof text, step < 0.01 ? "%.3f" : "%.1f", result);
  return text;
}

// Seconds to the millisecond a "stay for" action keeps, in fixed decimals
// (never an exponent, whatever the size), trailing zeros dropped.
std::string seconds(double value) {
  const double rounded = std::round(value * 1000.0) / 1000.0;
  const int size = std::snprintf(nullptr, 0, "%.3f", rounded);
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.3f", rounded);
  text.resize(static_cast<std::size_t>(size));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// A count as it is, in full while it is whole and not huge.
std::string roughCount(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

std::string header() {
  std::string text = "latitude,longitude,altitude(m),heading(deg),curvesize(m),rotationdir,gimbalmode,gimbalpitchangle";
  for (int i = 1; i <= litchi::kActions; ++i)
    text += ",actiontype" + std::to_string(i) + ",actionparam" + std::to_string(i);
  return text +
         ",altitudemode,speed(m/s),poi_latitude,poi_longitude,poi_altitude(m),poi_altitudemode,photo_timeinterval,"
         "photo_distinterval\n";
}

// Degrees clockwise from north, 0 to below 360, from `from` to `to`.
double bearing(const GeoPosition& from, const GeoPosition& to) {
  double azimuth = 0.0, backAzimuth = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, azimuth,
                                           backAzimuth);
  return azimuth < 0.0 ? azimuth + 360.0 : azimuth;
}

// To a tenth of a degree, 359.96 being 0.0 rather than 360.0.
std::string headingText(double heading) {
  double tenths = std::round(heading * 10.0);
  if (tenths >= 3600.0) tenths -= 3600.0;
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
  return text;
}

// The app flies "above ground" altitudes over the take-off place as if it
// stood on the first waypoint's ground: a take-off on other ground shifts
// every waypoint by the difference, lower where home is lower.
void checkTakeoffGround(const AircraftFlight& flight) {
  const double home = flight.takeoff.altitude;
  const double first = flight.route.front().ground;
  const double shift = home - first;  // how much higher (or lower) than planned every waypoint flies
  if (!(std::fabs(shift) > flight.terrainTolerance)) return;
  throw std::invalid_argument(
      "a Litchi mission above the ground is flown as if the take-off stood on row 1's ground, and home's ground (" +
      rounded(home, 0.1) + " m above sea level) is " + rounded(std::fabs(shift), 0.1) +
      (shift < 0.0 ? " m below" : " m above") + " row 1's (" + rounded(first, 0.1) +
      " m): every waypoint would fly " + rounded(std::fabs(shift), 0.1) +
      (shift < 0.0 ? " m lower" : " m higher") + " than planned, more than terrainTolerance (" +
      rounded(flight.terrainTolerance, 0.1) +
      " m): take off within terrainTolerance of row 1's ground (--home), or fly --frame home, whose altitudes are "
      "over the take-off point");
}

void checkFlight(const AircraftFlight& flight, const std::vector<double>& altitudes, bool aboveGround) {
  const std::size_t count = flight.route.size();
  if (count < litchi::kMinWaypoints || count > litchi::kMaxWaypoints)
    throw std::invalid_argument("a Litchi mission has 2 to 99 waypoints, and this route has " + std::to_string(count) +
                                (count > litchi::kMaxWaypoints
                                     ? ": widen lineSpacing, or split the route into flights of 99 waypoints at most with "
                                       "--param maxWaypoints=99"
                                     : ""));
  if (!(flight.speed > 0.0 && flight.speed <= litchi::kMaxSpeed))
    throw std::invalid_argument("a Litchi mission flies at more than 0 and at most 15 m/s, not " +
                                exactNumber(flight.speed) + " m/s: set --param speed");
  for (std::size_t i = 0; i < count; ++i) {
    if (altitudes[i] >= litchi::kMinAltitude && altitudes[i] <= litchi::kMaxAltitude) continue;
    throw std::invalid_argument("route point " + std::to_string(i) + " would fly " + rounded(altitudes[i], 0.1) +
                                (aboveGround ? " m above the ground" : " m above the take-off point") +
                                ", outside the -200 to 500 m a Litchi mission can fly");
  }
}

}  // namespace

std::string litchiCsv(const AircraftFlight& given) {
  // Hover and capture: a waypoint per photo that stays, then shoots.
  const bool hover = given.hoverCapture > 0.0 && given.triggerDistance > 0.0;
  AircraftFlight flight = given;
  std::vector<bool> photo;
  long long stayMilliseconds = 0;
  if (hover) {
    stayMilliseconds = std::llround(given.hoverCapture * 1000.0);
    if (!(given.hoverCapture * 1000.0 < litchi::kMaxStay + 0.5))
      throw std::invalid_argument("a Litchi waypoint stays at most 32.767 s (a \"stay for\" action of 0 to 32767 ms), "
                                  "not hoverCapture=" + seconds(given.hoverCapture) + " s");
    // Counted before any point is made: a county's photos never fit.
    const PhotoStopCount counted = countPhotoStops(given.route, given.triggerDistance);
    const double photos = counted.photos;
    const double waypoints = counted.waypoints;
    if (waypoints > static_cast<double>(litchi::kMaxWaypoints))
      throw std::invalid_argument("a Litchi mission has 2 to 99 waypoints, and with hoverCapture (a waypoint per photo) "
                                  "this route has " + roughCount(waypoints) + " (" + roughCount(photos) +
                                  " photos): lengthen the trigger distance, split the route into flights of 99 "
                                  "waypoints at most (--param maxWaypoints=99), or set hoverCapture=0 to trigger by distance");
    PhotoStops stops = withPhotoStops(given.route, given.triggerDistance, given.maxPoints);
    flight.route = std::move(stops.points);
    photo = std::move(stops.photo);
  }
  const std::vector<GeoRoutePoint>& route = flight.route;
  if (flight.heightMode == AircraftHeightMode::Absolute)
    throw std::invalid_argument(
        "a Litchi mission's altitudes are over the take-off point or over the ground (--frame home or terrain), "
        "never above sea level");
  const bool aboveGround = flight.heightMode == AircraftHeightMode::AboveGround;
  std::vector<double> altitudes;
  altitudes.reserve(route.size());
  for (std::size_t i = 0; i < route.size(); ++i) {
    const GeoRoutePoint& point = route[i];
    if (aboveGround && !std::isfinite(point.ground))
      throw std::invalid_argument("route point " + std::to_string(i) +
                                  " has no ground under it for a Litchi mission above the ground: give --dem");
    altitudes.push_back(point.position.altitude - (aboveGround ? point.ground : flight.takeoff.altitude));
  }
  checkFlight(flight, altitudes, aboveGround);
  if (aboveGround) checkTakeoffGround(flight);

  // Without holds, photos every trigger distance from each waypoint that
  // starts a sensing leg.
  std::vector<bool> startsSensingLeg(route.size(), false);
  if (flight.triggerDistance > 0.0 && !hover)
    for (const PhotoLeg& run : photoLegs(route))
      for (std::size_t i = run.first; i < run.last; ++i) startsSensingLeg[i] = true;
  // And a photo on reaching a run's end where the last by distance falls short of it.
  const std::vector<bool> endPhoto = runEndPhotos(route, hover ? 0.0 : flight.triggerDistance);

  std::string text = header();
  double heading = 0.0;
  for (std::size_t i = 0; i < route.size(); ++i) {
    const GeoPosition& position = route[i].position;
    if (i + 1 < route.size()) heading = bearing(position, route[i + 1].position);
    text += exactNumber(position.latitude) + "," + exactNumber(position.longitude) + "," +
            rounded(altitudes[i], 0.001) + "," +
            headingText(heading) + ",0,0,2,-90";
    int action = 0;
    if (hover && photo[i]) {
      // The actions run in order once the waypoint is reached: the hold,
      // then the photo, taken steady.
      text += "," + std::to_string(litchi::kActionStayFor) + "," + std::to_string(stayMilliseconds) + "," +
              std::to_string(litchi::kActionTakePhoto) + ",0";
      action = 2;
    } else if (endPhoto[i]) {
      text += "," + std::to_string(litchi::kActionTakePhoto) + ",0";
      action = 1;
    }
    for (; action < litchi::kActions; ++action) text += ",-1,0";
    text += std::string(aboveGround ? ",1," : ",0,") + rounded(flight.speed, 0.1) + ",0,0,0,0,-1," +
            (startsSensingLeg[i] ? rounded(flight.triggerDistance, 0.001) : std::string("-1")) + "\n";
  }
  return text;
}

}  // namespace vorel::app
