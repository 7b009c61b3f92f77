// Feeds arbitrary text to the mission readers `check` uses, as a file of any
// tool might be: the first byte picks the format (.plan, .waypoints, Litchi
// CSV, WPML waylines), the rest is the file. A reader either reads the file
// or refuses it with an exception naming it; what it reads has every
// waypoint on Earth. Anything else (a crash, a stray exception, a position
// off the globe) aborts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <cpl_error.h>

#include "check/missionreaders.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "mission reader fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

bool onEarth(const vorel::app::GeoPosition& position) {
  return std::isfinite(position.longitude) && std::isfinite(position.latitude) && std::isfinite(position.altitude) &&
         std::fabs(position.longitude) <= 180.0 && std::fabs(position.latitude) <= 90.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // GDAL's parsers say what they refuse on standard error too; the refusal
  // itself is what is checked.
  static const bool quiet = (CPLSetErrorHandler(CPLQuietErrorHandler), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  vorel::app::MissionReadSettings settings;
  settings.home = vorel::app::GeoPosition{11.0, 48.0, 500.0};
  settings.ground = 500.0;
  // No geoid grid in the harness: ellipsoidal heights taken as they are.
  settings.aboveSeaLevel = [](double, double, double height) { return height; };
  try {
    switch (data[0] % 4) {
      case 0:
        if (!onEarth(vorel::app::readPlanText(text, "fuzz.plan", settings).home)) fail("home off Earth", text);
        break;
      case 1:
        if (!onEarth(vorel::app::readWaypointsText(text, "fuzz.waypoints", settings).home))
          fail("home off Earth", text);
        break;
      case 2:
      case 3: {
        const vorel::app::ReadAircraftFlight read =
            data[0] % 4 == 2 ? vorel::app::readLitchiText(text, "fuzz.csv", settings)
                             : vorel::app::readWpmlTexts(text, "", "fuzz.kmz", settings);
        for (const vorel::app::GeoRoutePoint& point : read.flight.route)
          if (!onEarth(point.position)) fail("a waypoint off Earth", text);
        if (read.photoAt.size() != read.flight.route.size() || read.holdAt.size() != read.flight.route.size() ||
            read.waypointSpeeds.size() != read.flight.route.size())
          fail("actions not one per waypoint", text);
        break;
      }
    }
  } catch (const std::exception& error) {
    // A refusal names the file it refuses.
    if (std::string(error.what()).find("'fuzz.") == std::string::npos) fail("a refusal without the file", error.what());
  }
  return 0;
}
