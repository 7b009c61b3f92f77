// The mission as the aircraft flies it, from home on the ground back to it,
// in every format it applies to: the files read back by Python's own readers
// (tests/app/read_mission.py, read_aircraft_mission.py), the legs each
// format's aircraft adds (the take-off's flight out, the return home) put
// back from what the file says, judged against the zones by GEOS (moved
// into UTM by GDAL), over a DEM by GDAL's tools (tests/app/check_mission.py)
// and timed on GeographicLib's geodesics.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <ogr_spatialref.h>

#include "geoscheck.h"
#include "hostrun.h"
#include "missionfile.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

const std::string kMeadow = kExamples + "/meadow.geojson";
constexpr double kMeadowGround = 590.0;
constexpr double kHeight = 120.0;
constexpr double kSpeed = 8.0;

// A position as flown: WGS 84 degrees, metres above mean sea level.
struct At {
  double lon;
  double lat;
  double alt;
};

// What a mission file says the aircraft flies, leg ends in order, from home
// on the ground to where it comes to rest, each format's own legs put back:
// MAVLink climbs over home to its takeoff item's altitude, flies to each
// waypoint, returns to launch straight at the altitude it has and comes
// down, or lands at its landing item; WPML climbs to takeOffSecurityHeight
// (or the first waypoint's height if higher), flies level to over the first
// waypoint, and goHome climbs to globalRTHHeight when lower; Litchi flies
// straight from the take-off to its first row and home from its last.
struct Read {
  std::vector<At> path;
  std::string end;  // "rtl", "land" or "none"
  double takeoffHeight = std::nan("");  // above home, where the file says
  double returnHeight = std::nan("");   // WPML's globalRTHHeight
};

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// `home` the take-off place on its ground (the file's own for MAVLink).
Read readFlown(const std::string& file, const At& home) {
  Read read;
  if (endsWith(file, ".plan") || endsWith(file, ".waypoints")) {
    const MissionFile mission = readMissionFile(file);
    const At base{mission.home[1], mission.home[0], mission.home[2]};
    read.path.push_back(base);
    read.end = "none";
    const auto altitude = [&](const MissionFileItem& item) {
      return item.frame == 3 ? item.params[6] + base.alt : item.params[6];
    };
    for (const MissionFileItem& item : mission.items) {
      At here = read.path.back();
      if (item.command == 22) {
        read.takeoffHeight = altitude(item) - base.alt;
        read.path.push_back({base.lon, base.lat, altitude(item)});
      } else if (item.command == 16) {
        read.path.push_back({item.params[5], item.params[4], altitude(item)});
      } else if (item.command == 20) {
        read.path.push_back({base.lon, base.lat, here.alt});
        read.path.push_back(base);
        read.end = "rtl";
        break;
      } else if (item.command == 21) {
        read.path.push_back({item.params[5], item.params[4], here.alt});
        read.path.push_back({item.params[5], item.params[4], altitude(item)});
        read.end = "land";
        break;
      }
    }
    return read;
  }
  read.path.push_back(home);
  if (endsWith(file, ".kmz")) {
    std::string finish;
    std::vector<At> points;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", file)) {
      if (line[0] != "waylines") continue;
      if (line[1] == "config" && line[2] == "takeOffSecurityHeight") read.takeoffHeight = std::stod(line[3]);
      if (line[1] == "config" && line[2] == "globalRTHHeight") read.returnHeight = std::stod(line[3]);
      if (line[1] == "config" && line[2] == "finishAction") finish = line[3];
      if (line[1] == "placemark") points.push_back({std::stod(line[3]), std::stod(line[4]), std::stod(line[5]) + home.alt});
    }
    const double level = std::max(home.alt + read.takeoffHeight, points.front().alt);
    read.path.push_back({home.lon, home.lat, level});
    read.path.push_back({points.front().lon, points.front().lat, level});
    read.path.insert(read.path.end(), points.begin(), points.end());
    read.end = finish == "goHome" ? "rtl" : finish == "autoLand" ? "land" : "none";
    if (read.end == "rtl") {
      const double back = std::max(points.back().alt, home.alt + read.returnHeight);
      read.path.push_back({points.back().lon, points.back().lat, back});
      read.path.push_back({home.lon, home.lat, back});
      read.path.push_back(home);
    }
    return read;
  }
  // Litchi: rows latitude, longitude, altitude(m) above the take-off.
  for (const std::vector<std::string>& line : readAircraftMission("litchi", file))
    if (line[0] == "row") read.path.push_back({std::stod(line[2]), std::stod(line[1]), std::stod(line[3]) + home.alt});
  read.path.push_back({home.lon, home.lat, read.path.back().alt});
  read.path.push_back(home);
  read.end = "rtl";  // the pilot's finish action
  return read;
}

// WGS 84 to UTM zone 32N, through GDAL.
class Utm {
 public:
  Utm() {
    wgs84_.SetWellKnownGeogCS("WGS84");
    wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm_.importFromEPSG(32632);
    utm_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    toUtm_.reset(OGRCreateCoordinateTransformation(&wgs84_, &utm_));
    toWgs84_.reset(OGRCreateCoordinateTransformation(&utm_, &wgs84_));
  }
  std::pair<double, double> utm(double lon, double lat) const {
    toUtm_->Transform(1, &lon, &lat);
    return {lon, lat};
  }
  std::pair<double, double> lonLat(double x, double y) const {
    toWgs84_->Transform(1, &x, &y);
    return {x, y};
  }

 private:
  OGRSpatialReference wgs84_, utm_;
  std::unique_ptr<OGRCoordinateTransformation> toUtm_, toWgs84_;
};

// The flown legs (horizontally) that touch the zone widened by the margin, by GEOS.
std::vector<std::size_t> legsInZone(const std::vector<At>& path, const std::string& zoneWkt, double margin) {
  const app::test::Geos geos;
  const Utm utm;
  const app::test::Geos::Geometry widened = geos.buffer(geos.wkt(zoneWkt), margin);
  std::vector<std::size_t> touching;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const auto [x0, y0] = utm.utm(path[i].lon, path[i].lat);
    const auto [x1, y1] = utm.utm(path[i + 1].lon, path[i + 1].lat);
    if (x0 == x1 && y0 == y1) {
      if (geos.intersects(geos.wkt("POINT (" + std::to_string(x0) + " " + std::to_string(y0) + ")"), widened))
        touching.push_back(i);
      continue;
    }
    if (geos.intersects(geos.segment(x0, y0, x1, y1), widened)) touching.push_back(i);
  }
  return touching;
}

double geodesic(const At& a, const At& b) {
  double distance = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, distance);
  return distance;
}

// The path's time at the speed over the ground or the climb (2.5 m/s) and
// descent (1.5 m/s) rates, whichever is slower, leg by leg; stops aside.
double pathTime(const std::vector<At>& path) {
  double seconds = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const double up = path[i + 1].alt - path[i].alt;
    seconds += std::max(geodesic(path[i], path[i + 1]) / kSpeed, up >= 0 ? up / 2.5 : -up / 1.5);
  }
  return seconds;
}

struct Format {
  const char* file;
  std::vector<std::string> options;
};

const Format kFormats[] = {{"m.plan", {}}, {"m.waypoints", {}}, {"m.kmz", {}}, {"m.csv", {"--format", "litchi"}}};

Outcome planMeadow(const Format& format, const std::string& out, std::vector<std::string> more) {
  std::vector<std::string> arguments = {"plan", kMeadow, "--ground", "590", "--param", "lineSpacing=60", "--param",
                                        "height=120", "--param", "speed=8", "--out", out, "--quiet"};
  arguments.insert(arguments.end(), format.options.begin(), format.options.end());
  arguments.insert(arguments.end(), more.begin(), more.end());
  return runHost(arguments);
}

std::string rectangle(double lon0, double lat0, double lon1, double lat1) {
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":"
                "{\"type\":\"Polygon\",\"coordinates\":[[[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f],[%.7f,%.7f]]]}}]}",
                lon0, lat0, lon1, lat0, lon1, lat1, lon0, lat1, lon0, lat0);
  return text;
}

std::string utmRectangleWkt(const Utm& utm, double lon0, double lat0, double lon1, double lat1) {
  std::string wkt = "POLYGON ((";
  const double corners[5][2] = {{lon0, lat0}, {lon1, lat0}, {lon1, lat1}, {lon0, lat1}, {lon0, lat0}};
  for (int k = 0; k < 5; ++k) {
    const auto [x, y] = utm.utm(corners[k][0], corners[k][1]);
    wkt += (k ? ", " : "") + std::to_string(x) + " " + std::to_string(y);
  }
  return wkt + "))";
}

// A zone between home (south of the meadow) and the meadow: the straight
// flight out and home would cross it. Every format's file flies round it
// both ways, the autopilot's and the app's own straight legs included, for
// one target, and with a budget each flight; a home inside the zone is
// refused with or without a budget, nothing written.
TEST(FlownMission, AZoneBetweenHomeAndFieldIsFlownRoundOutAndBack) {
  const TemporaryFolder folder;
  const std::string zones = folder / "zone.geojson";
  std::ofstream(zones) << rectangle(11.2790, 47.9030, 11.2830, 47.9040);
  const Utm utm;
  const std::string zone = utmRectangleWkt(utm, 11.2790, 47.9030, 11.2830, 47.9040);
  const At home{11.2810, 47.9020, kMeadowGround};
  // The fixture: straight from home to the meadow's middle crosses the zone.
  ASSERT_EQ(legsInZone({home, {11.2814, 47.9061, 710.0}}, zone, 10.0).size(), 1u);
  for (const Format& format : kFormats) {
    for (const bool budget : {false, true}) {
      SCOPED_TRACE(std::string(format.file) + (budget ? " with a budget" : ""));
      const std::string out = folder / format.file;
      std::vector<std::string> more = {"--home", "11.2810,47.9020,590", "--avoid", zones, "--param", "avoidMargin=10"};
      // Runs 40 m apart: more of them than one flight of 10 minutes holds.
      if (budget) more.insert(more.end(), {"--param", "maxFlightTime=10", "--param", "lineSpacing=40"});
      const Outcome outcome = planMeadow(format, out, more);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      std::vector<std::string> files{out};
      if (budget) {
        files.clear();
        const std::filesystem::path path(out);
        for (int k = 1; std::filesystem::exists(folder / (path.stem().string() + "-" + std::to_string(k) +
                                                           path.extension().string()));
             ++k)
          files.push_back(folder / (path.stem().string() + "-" + std::to_string(k) + path.extension().string()));
        ASSERT_GE(files.size(), 2u);
      }
      for (const std::string& file : files) {
        const Read read = readFlown(file, home);
        EXPECT_EQ(read.end, "rtl");
        EXPECT_THAT(legsInZone(read.path, zone, 10.0), ::testing::IsEmpty()) << file;
        std::printf("%s: %zu legs, %.0f m from home to home, none in the zone\n",
                    std::filesystem::path(file).filename().c_str(), read.path.size() - 1, [&read] {
                      double metres = 0.0;
                      for (std::size_t i = 0; i + 1 < read.path.size(); ++i)
                        metres += geodesic(read.path[i], read.path[i + 1]);
                      return metres;
                    }());
      }
    }
    for (const bool budget : {false, true}) {
      SCOPED_TRACE(std::string(format.file) + " home in the zone" + (budget ? " with a budget" : ""));
      const std::string out = folder / ("in-" + std::string(format.file));
      std::vector<std::string> more = {"--home", "11.2810,47.9035,590", "--avoid", zones};
      if (budget) more.insert(more.end(), {"--param", "maxFlightTime=6"});
      const Outcome refused = planMeadow(format, out, more);
      EXPECT_EQ(refused.status, 1);
      // Home where the user typed it, not in the planning frame.
      EXPECT_THAT(refused.err,
                  HasSubstr("home at 11.2810000, 47.9035000 (--home) lies inside the zone to avoid feature 0 of " + zones));
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// A series the same: a wall of a zone south of every plot, home south of
// it; the flight out to the first plot and home from the last go round it.
TEST(FlownMission, ASeriesFliesRoundAZoneBetweenHomeAndItsTargets) {
  const TemporaryFolder folder;
  const std::string zones = folder / "wall.geojson";
  std::ofstream(zones) << "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
                          "\"urn:ogc:def:crs:EPSG::32632\"}},\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                          "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[499700,5299700],[500700,5299700],"
                          "[500700,5299800],[499700,5299800],[499700,5299700]]]}}]}";
  const std::string wall = "POLYGON ((499700 5299700, 500700 5299700, 500700 5299800, 499700 5299800, 499700 5299700))";
  const Utm utm;
  const auto [lon, lat] = utm.lonLat(500000, 5299500);
  const At home{lon, lat, 120.0};
  char homeText[64];
  std::snprintf(homeText, sizeof homeText, "%.9f,%.9f,120", lon, lat);
  const auto [plotLon, plotLat] = utm.lonLat(500500, 5300400);
  ASSERT_EQ(legsInZone({home, {plotLon, plotLat, 180.0}}, wall, 0.0).size(), 1u);  // the fixture
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.file);
    const std::string out = folder / format.file;
    std::vector<std::string> arguments = {"plan",    kExamples + "/plots.geojson", "--features", "all",  "--param",
                                          "lineSpacing=40", "--param", "height=60", "--home", homeText, "--avoid",
                                          zones,     "--out",                      out,          "--quiet"};
    arguments.insert(arguments.end(), format.options.begin(), format.options.end());
    const Outcome outcome = runHost(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const Read read = readFlown(out, home);
    EXPECT_THAT(legsInZone(read.path, wall, 0.0), ::testing::IsEmpty());
  }
}

// Take-off well above the route with a budget: every flight's time,
// recomputed from its file (the climb to the take-off height and the way
// down to the first waypoint included), within the budget less the reserve.
TEST(FlownMission, ATakeoffAboveTheRouteCountsInEachFlightsBudget) {
  const TemporaryFolder folder;
  const At home{11.2786, 47.9049, kMeadowGround};
  for (const Format& format : kFormats) {
    if (std::string(format.file) == "m.csv") continue;  // a Litchi CSV carries no take-off
    SCOPED_TRACE(format.file);
    const Outcome outcome = planMeadow(format, folder / format.file,
                                       {"--home", "11.2786,47.9049,590", "--takeoff", "300", "--param", "maxFlightTime=10"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::filesystem::path path(format.file);
    int flights = 0;
    for (int k = 1;; ++k) {
      const std::string file = folder / (path.stem().string() + "-" + std::to_string(k) + path.extension().string());
      if (!std::filesystem::exists(file)) break;
      ++flights;
      const Read read = readFlown(file, home);
      EXPECT_GE(read.takeoffHeight, 300.0) << file;
      const double seconds = pathTime(read.path);
      EXPECT_LE(seconds, 10 * 60 * 0.8) << file;
      std::printf("%s: %.0f s from its file, %.0f %% of maxFlightTime\n", path.filename().c_str(), seconds,
                  100.0 * seconds / 600.0);
    }
    EXPECT_GE(flights, 2);
  }
}

// Split flights end where they start, whatever --end says: with --end land
// each lands at home (the MAVLink landing's position, WPML's last waypoint
// before its autoLand, Litchi's last row), not out in the field.
TEST(FlownMission, SplitFlightsLandAtHome) {
  const TemporaryFolder folder;
  const At home{11.2786, 47.9049, kMeadowGround};
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.file);
    const Outcome outcome =
        planMeadow(format, folder / format.file, {"--home", "11.2786,47.9049,590", "--end", "land", "--param", "maxFlightTime=6"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::filesystem::path path(format.file);
    int flights = 0;
    for (int k = 1;; ++k) {
      const std::string file = folder / (path.stem().string() + "-" + std::to_string(k) + path.extension().string());
      if (!std::filesystem::exists(file)) break;
      ++flights;
      const Read read = readFlown(file, home);
      // Litchi's end is the pilot's; the others say they land.
      if (std::string(format.file) != "m.csv") {
        EXPECT_EQ(read.end, "land") << file;
      }
      const At& last = read.path[read.path.size() - (std::string(format.file) == "m.csv" ? 3 : 1)];
      const double away = geodesic(last, home);
      EXPECT_LT(away, 0.01) << file;
      if (std::string(format.file) != "m.csv" && std::string(format.file) != "m.kmz") {
        EXPECT_NEAR(last.alt, kMeadowGround, 1e-6) << file;
      }
      std::printf("%s: lands %.3f m from home\n", path.filename().c_str(), away);
    }
    EXPECT_GE(flights, 2);
  }
}

// Without a DEM the default take-off climbs at least to "height" above home,
// however near home the route flies (--allow-below-home, a route 2 m above
// the take-off place); a take-off to no height at all is refused.
TEST(FlownMission, TheDefaultTakeoffClimbsToTheFlyingHeight) {
  const TemporaryFolder folder;
  const At home{11.2786, 47.9049, 708.0};
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.file);
    const std::string out = folder / format.file;
    if (std::string(format.file) != "m.csv") {
      const Outcome outcome = planMeadow(format, out, {"--home", "11.2786,47.9049,708", "--allow-below-home"});
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      const Read read = readFlown(out, home);
      EXPECT_GE(read.takeoffHeight, kHeight);
      EXPECT_NEAR(read.path[1].alt - read.path[0].alt, read.takeoffHeight, 1e-6);
      double lowest = read.path[1].alt;
      for (std::size_t i = 1; i + 1 < read.path.size(); ++i) lowest = std::min(lowest, read.path[i].alt);
      std::printf("%s: the take-off climbs to %.1f m above home, the route flies down to %.1f m above it\n",
                  format.file, read.takeoffHeight, lowest - home.alt);
      std::filesystem::remove(out);
    }
    std::vector<std::string> arguments = {"plan", kMeadow, "--ground", "590", "--param", "lineSpacing=60",
                                          "--param", "height=0", "--param", "minHeight=0", "--out", out, "--quiet"};
    arguments.insert(arguments.end(), format.options.begin(), format.options.end());
    const Outcome refused = runHost(arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("the take-off would climb 0.0 m above home, no take-off at all"));
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A ridge between home and the field, 50 m above the ground the field is
// flown 10 m over: the take-off climbs over it (--takeoff), and the way home
// clears it by minHeight in every format: the MAVLink file's return to
// launch (checked with GDAL's tools by check_mission.py), WPML's
// globalRTHHeight, Litchi's last row (home flown straight from it), each
// at least the ridge's crest plus minHeight; with a budget, every flight's
// way home the same, and its time from its file within the budget.
TEST(FlownMission, ARidgeUnderTheReturnIsClearedOnTheWayHome) {
  const TemporaryFolder folder;
  const std::string dem = folder / "ridge.asc";
  {
    std::ofstream asc(dem);
    asc << "ncols 40\nnrows 70\nxllcorner 499900\nyllcorner 5299750\ncellsize 10\nNODATA_value -9999\n";
    for (int row = 0; row < 70; ++row) {
      const double y = 5299750 + (69 - row) * 10 + 5;  // the cell's centre
      for (int column = 0; column < 40; ++column)
        asc << (y > 5299880 && y < 5299920 ? "150" : "100") << (column < 39 ? " " : "\n");
    }
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    std::ofstream(folder / "ridge.prj") << wkt;
    CPLFree(wkt);
  }
  const std::string field = folder / "field.geojson";
  std::ofstream(field) << "{\"type\":\"Polygon\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:32632\"}},"
                          "\"coordinates\":[[[500000,5300000],[500200,5300000],[500200,5300300],[500000,5300300],"
                          "[500000,5300000]]]}";
  const Utm utm;
  const auto [homeLon, homeLat] = utm.lonLat(500100, 5299800);
  char homeText[64];
  std::snprintf(homeText, sizeof homeText, "%.9f,%.9f", homeLon, homeLat);
  const At home{homeLon, homeLat, 100.0};
  constexpr double kCrest = 150.0;
  constexpr double kMinHeight = 2.0;
  // Too low a take-off is refused with the height that clears the ridge on
  // the way out; planned with it, the mission passes the checker.
  for (const char* file : {"low.plan", "low.kmz"}) {
    SCOPED_TRACE(file);
    const std::string out = folder / file;
    std::vector<std::string> arguments = {"plan",      field,    "--dem", dem, "--param", "lineSpacing=50", "--param",
                                          "height=10", "--home", homeText, "--takeoff", "40", "--out", out, "--quiet"};
    const Outcome refused = runHost(arguments);
    EXPECT_EQ(refused.status, 1);
    const std::string words = "(a take-off to ";
    const std::size_t at = refused.err.find(words);
    ASSERT_NE(at, std::string::npos) << refused.err;
    const std::string named = refused.err.substr(at + words.size(), refused.err.find(" m above home", at) - at - words.size());
    arguments[arguments.size() - 4] = named;
    const Outcome accepted = runHost(arguments);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    std::printf("%s: refused at --takeoff 40, planned at the %s m it names\n", file, named.c_str());
    if (endsWith(file, ".plan")) {
      EXPECT_EQ(checkMissionFile(out, {"--dem", dem, "--return"}).status, 0);
    }
  }
  for (const Format& format : kFormats) {
    // One flight, and flights within a budget, each with its own way home.
    for (const bool budget : {false, true}) {
      SCOPED_TRACE(std::string(format.file) + (budget ? " with a budget" : ""));
      const std::string out = folder / format.file;
      std::vector<std::string> arguments = {"plan",    field,       "--dem",    dem,      "--param",   "lineSpacing=50",
                                            "--param", "height=10", "--param",  "speed=8", "--home",   homeText,
                                            "--takeoff", "150",     "--out",    out,      "--quiet"};
      if (budget) arguments.insert(arguments.end(), {"--param", "maxFlightTime=8"});
      arguments.insert(arguments.end(), format.options.begin(), format.options.end());
      const Outcome outcome = runHost(arguments);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_THAT(outcome.err, HasSubstr("the mission climbs to"));
      std::vector<std::string> files{out};
      if (budget) {
        const std::filesystem::path path(out);
        files.clear();
        for (int k = 1;; ++k) {
          const std::string file = folder / (path.stem().string() + "-" + std::to_string(k) + path.extension().string());
          if (!std::filesystem::exists(file)) break;
          files.push_back(file);
        }
        ASSERT_GE(files.size(), 2u);
      }
      for (const std::string& file : files) {
        const Read read = readFlown(file, home);
        // The altitude the way home is flown at: over home before the descent.
        const double back = read.path[read.path.size() - 2].alt;
        EXPECT_GE(back, kCrest + kMinHeight) << file;
        if (budget) {
          EXPECT_LE(pathTime(read.path), 8 * 60 * 0.8) << file;
        }
        const std::string name = std::filesystem::path(file).filename().string();
        std::printf("%s: home at %.1f m above sea level over the %.0f m ridge, %.0f s\n", name.c_str(), back, kCrest,
                    pathTime(read.path));
        if (endsWith(file, ".plan") || endsWith(file, ".waypoints")) {
          std::string summary;
          const ReaderOutcome checked = checkMissionFile(file, {"--dem", dem, "--return"}, &summary);
          EXPECT_EQ(checked.status, 0) << checked.err;
          std::printf("%s: %s", name.c_str(), summary.c_str());
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorel::e2e
