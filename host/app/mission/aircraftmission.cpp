#include "mission/aircraftmission.h"

namespace vorel::app {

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
