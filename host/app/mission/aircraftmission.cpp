#include "mission/aircraftmission.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vorel::app {

std::string exactNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

double wpmlReturnHeight(const AircraftFlight& flight) {
  if (flight.returnHeight) return *flight.returnHeight;
  double highest = 0.0;
  for (const GeoRoutePoint& point : flight.route)
    highest = std::max(highest, point.position.altitude - flight.takeoff.altitude);
  return std::max(20.0, std::ceil(highest));
}

std::vector<PhotoLeg> photoLegs(const std::vector<GeoRoutePoint>& route) {
  std::vector<PhotoLeg> runs;
  std::size_t i = 0;
  while (i < route.size()) {
    if (route[i].actionType != 1) {
      ++i;
      continue;
    }
    std::size_t last = i;
    while (last + 1 < route.size() && route[last].actionType == 1) ++last;
    // A lone sensing point at the very end has no leg to take photos on.
    if (last > i) runs.push_back(PhotoLeg{i, last});
    i = last + 1;
  }
  return runs;
}

}  // namespace vorel::app
