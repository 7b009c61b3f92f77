// Flights within a battery and zones to avoid, as a user runs them: the
// missions read back by Python's json module (tests/app/read_mission.py),
// each flight's time recomputed from its waypoints with GeographicLib's
// geodesics, every leg judged against the zones by GEOS, the zones and legs
// moved into one coordinate system by GDAL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <cpl_json.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "geoscheck.h"
#include "hostrun.h"
#include "missionfile.h"
#include "routefile.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

const std::string kCounty = kExamples + "/county.geojson";
const std::string kCountyZones = kExamples + "/county-zones.geojson";
const std::string kPlots = kExamples + "/plots.geojson";
constexpr int kCameraTrigger = 206;  // MAV_CMD_DO_SET_CAM_TRIGG_DIST
constexpr int kWaypoint = 16;        // MAV_CMD_NAV_WAYPOINT

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A rectangle in UTM zone 32N as a GeoJSON zone file.
std::string utmZone(double minX, double minY, double maxX, double maxY) {
  char text[512];
  std::snprintf(text, sizeof text,
                "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
                "\"urn:ogc:def:crs:EPSG::32632\"}},\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],"
                "[%.3f,%.3f],[%.3f,%.3f]]]}}]}",
                minX, minY, maxX, minY, maxX, maxY, minX, maxY, minX, minY);
  return text;
}

std::string rectangleWkt(double minX, double minY, double maxX, double maxY) {
  char text[256];
  std::snprintf(text, sizeof text, "POLYGON ((%f %f, %f %f, %f %f, %f %f, %f %f))", minX, minY, maxX, minY, maxX,
                maxY, minX, maxY, minX, minY);
  return text;
}

// How many legs of the route touch the zone widened by the margin, by GEOS.
int legsTouching(const app::test::Geos& geos, const std::vector<std::pair<double, double>>& route, const std::string& zone,
                 double margin) {
  const app::test::Geos::Geometry widened = geos.buffer(geos.wkt(zone), margin);
  int touching = 0;
  for (std::size_t i = 0; i + 1 < route.size(); ++i)
    if (geos.intersects(geos.segment(route[i].first, route[i].second, route[i + 1].first, route[i + 1].second), widened))
      ++touching;
  return touching;
}

double sensingLength(const std::vector<RoutePoint>& points) {
  double length = 0.0;
  for (const Leg& leg : sensingLegs(points))
    for (std::size_t i = leg.first; i < leg.last; ++i)
      length += std::hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
  return length;
}

std::vector<std::pair<double, double>> positions(const std::vector<RoutePoint>& points) {
  std::vector<std::pair<double, double>> xy;
  for (const RoutePoint& point : points) xy.emplace_back(point.x, point.y);
  return xy;
}

// A field with a pond and a zone over the pond's north edge, beside it: the
// straight transit between the field's cells crosses both. Sensing leaves
// the zone out, transit goes round it (it may still cross the pond, which is
// no zone).
TEST(Zones, AFieldWithAHoleAndAZoneBesideIt) {
  const TemporaryFolder folder;
  const std::string zones = folder.path() + "/zones.geojson";
  writeFile(zones, utmZone(500190, 5300160, 500240, 5300195));
  const std::string zone = rectangleWkt(500190, 5300160, 500240, 5300195);
  const app::test::Geos geos;
  const std::string straight = folder.path() + "/straight.geojson";
  const Outcome before = runHost({"plan", kField, "--param", "lineSpacing=20", "--out", straight, "--quiet"});
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_GT(legsTouching(geos, positions(readPoints(straight)), zone, 10.0), 0) << "the fixture shows nothing";
  for (const char* margin : {"0", "10"}) {
    const std::string out = folder.path() + "/avoiding-" + margin + ".geojson";
    const Outcome avoided = runHost({"plan", kField, "--param", "lineSpacing=20", "--avoid", zones, "--param",
                                     std::string("avoidMargin=") + margin, "--out", out, "--quiet"});
    ASSERT_EQ(avoided.status, 0) << avoided.err;
    const std::vector<RoutePoint> points = readPoints(out);
    EXPECT_EQ(legsTouching(geos, positions(points), zone, std::stod(margin)), 0) << "margin " << margin;
    // Only the zone's share of the field is left out: the zone is 50 m
    // across, widened, on two or three of the 20 m transects.
    EXPECT_GT(sensingLength(points), sensingLength(readPoints(straight)) - 3 * (50 + 2 * std::stod(margin) + 30))
        << "margin " << margin;
  }
}

// The eight plots flown as one series with a zone across the middle of the
// farm: the transit between plots goes round it.
TEST(Zones, ASeriesTransitGoesRoundAZone) {
  const TemporaryFolder folder;
  const std::string zones = folder.path() + "/zones.geojson";
  writeFile(zones, utmZone(500900, 5300900, 501300, 5301050));
  const std::string zone = rectangleWkt(500900, 5300900, 501300, 5301050);
  const app::test::Geos geos;
  const std::string straight = folder.path() + "/straight.geojson";
  ASSERT_EQ(runHost({"plan", kPlots, "--features", "all", "--param", "lineSpacing=20", "--out", straight, "--quiet"})
                .status,
            0);
  ASSERT_GT(legsTouching(geos, positions(readPoints(straight)), zone, 25.0), 0) << "the fixture shows nothing";
  const std::string out = folder.path() + "/avoiding.geojson";
  const Outcome avoided = runHost({"plan", kPlots, "--features", "all", "--param", "lineSpacing=20", "--avoid", zones,
                                   "--param", "avoidMargin=25", "--out", out, "--quiet"});
  ASSERT_EQ(avoided.status, 0) << avoided.err;
  EXPECT_EQ(legsTouching(geos, positions(readPoints(out)), zone, 25.0), 0);
}

// A corridor of three passes along the pipeline with a zone across it: the
// passes are cut where they would enter it, each part a run of its own, and
// the way between flown round it.
TEST(Zones, CutCorridorPasses) {
  const TemporaryFolder folder;
  const std::string zones = folder.path() + "/zones.geojson";
  writeFile(zones, utmZone(501400, 5301050, 501550, 5301230));
  const std::string zone = rectangleWkt(501400, 5301050, 501550, 5301230);
  const std::vector<std::string> corridor{"plan", kExamples + "/pipeline.geojson", "--param", "corridorWidth=60",
                                          "--param", "lineSpacing=20", "--param", "pointSpacing=40", "--quiet"};
  const app::test::Geos geos;
  std::vector<std::string> straight = corridor;
  straight.insert(straight.end(), {"--out", folder.path() + "/straight.geojson"});
  ASSERT_EQ(runHost(straight).status, 0);
  const std::vector<RoutePoint> before = readPoints(folder.path() + "/straight.geojson");
  ASSERT_GT(legsTouching(geos, positions(before), zone, 5.0), 0) << "the fixture shows nothing";
  std::vector<std::string> avoiding = corridor;
  avoiding.insert(avoiding.end(),
                  {"--avoid", zones, "--param", "avoidMargin=5", "--out", folder.path() + "/avoiding.geojson"});
  const Outcome outcome = runHost(avoiding);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> after = readPoints(folder.path() + "/avoiding.geojson");
  EXPECT_EQ(legsTouching(geos, positions(after), zone, 5.0), 0);
  // Each pass of the first part crosses the zone once: three more runs.
  EXPECT_EQ(sensingLegs(after).size(), sensingLegs(before).size() + 3);
  EXPECT_GT(sensingLength(after), sensingLength(before) - 3 * (150 + 2 * 5 + 60));
}

TEST(Zones, Refusals) {
  const TemporaryFolder folder;
  const std::string around = folder.path() + "/around.geojson";
  writeFile(around, utmZone(499900, 5299900, 500500, 5300400));  // the whole field
  const std::string corner = folder.path() + "/corner.geojson";
  writeFile(corner, utmZone(499950, 5299950, 500060, 5300060));  // over the field's first corner; home at 500010, 5300010
  const std::string plan = folder.path() + "/field.plan";
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const std::vector<Case> cases{
      {{"--avoid", around}, "the target lies entirely inside the zones to avoid (feature 0 of"},
      {{"--avoid", corner, "--home", "9.0001337,47.8534319", "--out", plan, "--param", "maxFlightTime=30", "--param",
        "height=30"},
       "home at 9.0001337, 47.8534319 (--home) lies inside the zone to avoid"},
      {{"--param", "maxFlightTime=0.5"}, "does not fit in one flight"},
      {{"--avoid", folder.path() + "/none.geojson"}, "cannot read the zones to avoid"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"plan", kField, "--param", "lineSpacing=20", "--quiet"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, 1) << c.message << ": " << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/field-1.plan"));
  }
}

// A flight as its mission flies it: home, then the waypoints, then home.
struct FlownPoint {
  double latitude;
  double longitude;
  double altitude;  // above mean sea level
};

std::vector<FlownPoint> waypointsOf(const MissionFile& mission) {
  std::vector<FlownPoint> points;
  for (const MissionFileItem& item : mission.items) {
    if (item.command != kWaypoint) continue;
    const double altitude = item.frame == 3 ? item.params[6] + mission.home[2] : item.params[6];
    points.push_back({item.params[4], item.params[5], altitude});
  }
  return points;
}

// What a flight flies: up at home, its waypoints, back over home and down.
std::vector<FlownPoint> homeToHome(const MissionFile& mission) {
  std::vector<FlownPoint> path{{mission.home[0], mission.home[1], mission.home[2]}};
  const std::vector<FlownPoint> waypoints = waypointsOf(mission);
  path.push_back({mission.home[0], mission.home[1], waypoints.front().altitude});
  path.insert(path.end(), waypoints.begin(), waypoints.end());
  path.push_back({mission.home[0], mission.home[1], waypoints.back().altitude});
  path.push_back(path.front());
  return path;
}

// The time of a flight: climbing at home, each leg at the speed over the
// ground or the climb or descent rate, whichever is slower, back over home
// and down, distances the geodesics' on WGS 84.
double flightTime(const MissionFile& mission, double speed, double climbRate, double descentRate) {
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  const std::vector<FlownPoint> path = homeToHome(mission);
  double seconds = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    double across = 0.0;
    earth.Inverse(path[i].latitude, path[i].longitude, path[i + 1].latitude, path[i + 1].longitude, across);
    const double up = path[i + 1].altitude - path[i].altitude;
    seconds += std::max(across / speed, up >= 0 ? up / climbRate : -up / descentRate);
  }
  return seconds;
}

// The sensing runs of a mission: where each trigger-on and trigger-off
// follows, as the waypoints' positions.
std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> runsOf(const MissionFile& mission) {
  std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> runs;
  std::pair<double, double> last{0, 0}, start{0, 0};
  for (const MissionFileItem& item : mission.items) {
    if (item.command == kWaypoint) last = {item.params[4], item.params[5]};
    if (item.command != kCameraTrigger) continue;
    if (item.params[0] > 0) start = last;
    else runs.emplace_back(start, last);
  }
  return runs;
}

// The county, a survey no battery flies, split into flights by a fixed
// wing's budget with an airfield's zone to avoid: each flight within its
// budget, no leg into the zone, every run flown once.
TEST(Flights, TheCountySplitIntoFlights) {
  const TemporaryFolder folder;
  const std::vector<std::string> common{
      "plan",          kCounty,         "--ground",          "300", "--param", "lineSpacing=1000", "--param",
      "speed=25",      "--param",       "height=120",        "--param", "triggerDistance=200", "--avoid",
      kCountyZones,    "--param",       "avoidMargin=200",   "--home", "-81.052481,31.193066,300", "--quiet"};
  std::vector<std::string> split = common;
  split.insert(split.end(), {"--param", "maxFlightTime=150", "--out", folder.path() + "/county.plan"});
  const Outcome outcome = runHost(split);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The one flight at the angle the split chose, where it chose one for
  // fewer flights or less time.
  std::vector<std::string> whole = common;
  std::smatch angle;
  if (std::regex_search(outcome.out, angle, std::regex("\nlineAngle ([0-9.]+): ")))
    whole.insert(whole.end(), {"--param", "lineAngle=" + angle[1].str()});
  whole.insert(whole.end(), {"--out", folder.path() + "/whole.plan"});
  const Outcome one = runHost(whole);
  ASSERT_EQ(one.status, 0) << one.err;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(outcome.out, found, std::regex("\n([0-9]+) flights, ")));
  const int flights = std::stoi(found[1]);
  EXPECT_GT(flights, 5);
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/county.plan"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/county-" + std::to_string(flights + 1) + ".plan"));

  // The zone and the waypoints both in UTM zone 17N, through GDAL.
  OGRSpatialReference wgs84, utm;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.importFromEPSG(32617);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));
  OGRGeometryUniquePtr zone = readGeometry(kCountyZones);
  zone->transform(toUtm.get());
  char* zoneWkt = nullptr;
  zone->exportToWkt(&zoneWkt);
  const std::string zoneText = zoneWkt;
  CPLFree(zoneWkt);
  const app::test::Geos geos;

  // The runs in flying order; a run cut inside a flight ends where the next
  // flight's first run resumes, and is joined back here.
  std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> inOrder;
  int cuts = 0;
  for (int k = 1; k <= flights; ++k) {
    const MissionFile mission = readMissionFile(folder.path() + "/county-" + std::to_string(k) + ".plan");
    // Within 150 min less the 20 % reserve; the frame's distances are grid
    // distances of UTM, within 0.1 % of the geodesics.
    EXPECT_LE(flightTime(mission, 25.0, 2.5, 1.5), 150 * 60 * 0.8 * 1.001) << "flight " << k;
    EXPECT_EQ(mission.items.back().command, 20) << "flight " << k << " returns to launch";
    std::vector<std::pair<double, double>> legs{{mission.home[1], mission.home[0]}};
    for (const FlownPoint& point : waypointsOf(mission)) legs.emplace_back(point.longitude, point.latitude);
    legs.push_back(legs.front());
    for (auto& [x, y] : legs) toUtm->Transform(1, &x, &y);
    EXPECT_EQ(legsTouching(geos, legs, zoneText, 200.0), 0) << "flight " << k;
    for (const auto& run : runsOf(mission)) {
      if (!inOrder.empty() && inOrder.back().second == run.first) {
        inOrder.back().second = run.second;
        ++cuts;
        continue;
      }
      inOrder.push_back(run);
    }
  }
  std::multiset<std::pair<std::pair<double, double>, std::pair<double, double>>> flown(inOrder.begin(), inOrder.end());
  const auto runs = runsOf(readMissionFile(folder.path() + "/whole.plan"));
  EXPECT_EQ(flown, (std::multiset<std::pair<std::pair<double, double>, std::pair<double, double>>>(runs.begin(), runs.end())));
  EXPECT_GT(runs.size(), 50u);
  EXPECT_LT(cuts, flights);

  // Missions an earlier plan of more flights left beside these are named,
  // so that they are not loaded with them, and left as they are.
  const std::string first = "county-" + std::to_string(flights + 1) + ".plan";
  const std::string last = "county-" + std::to_string(flights + 2) + ".plan";
  for (const std::string& name : {first, last}) std::ofstream(folder.path() + "/" + name) << "earlier\n";
  const Outcome again = runHost(split);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("vorel-host: warning: " + first + " to " + last + " are left from an earlier plan of more "
                           "flights and not part of this one (" + std::to_string(flights) + " flights)"),
            std::string::npos)
      << again.err;
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/" + last));

  // The same plan unsplit, as NAME.plan beside all of NAME-k.plan: every one is named.
  std::vector<std::string> unsplit = common;
  unsplit.insert(unsplit.end(), {"--out", folder.path() + "/county.plan"});
  const Outcome alone = runHost(unsplit);
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_NE(alone.err.find("vorel-host: warning: county-1.plan to " + last + " are left from an earlier plan of more "
                           "flights and not part of this one (one flight, county.plan)"),
            std::string::npos)
      << alone.err;
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/county.plan"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/county-1.plan"));
}

// The ground speed holding a track in a wind, by the vector sum: ground
// velocity g·t = air velocity + wind velocity with |air| = v, so
// g² - 2 g (t·W) + |W|² - v² = 0, taking the root ahead.
double groundSpeed(double track, double air, double windSpeed, double windFrom) {
  const double pi = std::acos(-1.0);
  const double tx = std::sin(track * pi / 180.0), ty = std::cos(track * pi / 180.0);
  // The wind blows towards the opposite of where it comes from.
  const double wx = -windSpeed * std::sin(windFrom * pi / 180.0), wy = -windSpeed * std::cos(windFrom * pi / 180.0);
  const double along = tx * wx + ty * wy;
  return along + std::sqrt(along * along - windSpeed * windSpeed + air * air);
}

// A flight's time as flightTime() counts it, each leg across at its ground
// speed in the wind, its track GeographicLib's azimuth halfway along, and
// the speeding up out of the climb and the braking over home at 2.5 m/s²
// (each ground speed / 5 seconds beyond flying through).
double windyFlightTime(const MissionFile& mission, double air, double windSpeed, double windFrom) {
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  const std::vector<FlownPoint> path = homeToHome(mission);
  double seconds = 0.0;
  std::vector<double> speeds;  // of the legs across
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const GeographicLib::GeodesicLine line =
        earth.InverseLine(path[i].latitude, path[i].longitude, path[i + 1].latitude, path[i + 1].longitude);
    double latitude = 0.0, longitude = 0.0, track = 0.0;
    line.Position(line.Distance() / 2.0, latitude, longitude, track);
    const double up = path[i + 1].altitude - path[i].altitude;
    const double speed = groundSpeed(track, air, windSpeed, windFrom);
    if (line.Distance() > 0.0) speeds.push_back(speed);
    const double across = line.Distance() > 0.0 ? line.Distance() / speed : 0.0;
    seconds += std::max(across, up >= 0 ? up / 2.5 : -up / 1.5);
  }
  return seconds + (speeds.front() + speeds.back()) / 5.0;
}

// The field flown east and west, in a budget it fits in calm air: a wind of
// 6 m/s from the west at 10 m/s makes two flights of it, each within the
// budget by its file's waypoints and by check's reading of the file in the
// same wind; a wind of 12 m/s from the north blows harder across the
// eastward legs than the aircraft flies, and is refused.
TEST(Flights, AHeadwindSplitsWhatCalmAirFliesInOne) {
  const TemporaryFolder folder;
  const std::vector<std::string> field{"plan",   kField,   "--param", "lineSpacing=20", "--param",
                                       "lineAngle=90", "--param", "height=40", "--quiet"};
  const auto run = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> arguments = field;
    more.insert(more.end(), {"--out", folder.path() + "/" + name});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runHost(arguments);
  };
  // The budget: the calm flight's time as check gives it, with a tenth to spare.
  ASSERT_EQ(run("whole.plan", {}).status, 0);
  const Outcome calmCheck = runHost({"check", folder.path() + "/whole.plan", "--json"});
  ASSERT_EQ(calmCheck.status, 0) << calmCheck.err;
  CPLJSONDocument calmReport;
  ASSERT_TRUE(calmReport.LoadMemory(calmCheck.out));
  const double calmTime = calmReport.GetRoot().GetDouble("flight_time_s");
  const std::string minutes = std::to_string(calmTime * 1.1 / 0.8 / 60.0);

  const Outcome calm = run("calm.plan", {"--param", "maxFlightTime=" + minutes});
  ASSERT_EQ(calm.status, 0) << calm.err;
  EXPECT_THAT(calm.out, HasSubstr("\n1 flight, "));
  const std::vector<std::string> wind{"--param", "windSpeed=6", "--param", "windDirection=270"};
  std::vector<std::string> windy = wind;
  windy.insert(windy.end(), {"--param", "maxFlightTime=" + minutes});
  const Outcome split = run("windy.plan", windy);
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_THAT(split.out, HasSubstr("\n2 flights, "));
  EXPECT_THAT(split.out, HasSubstr("wind 6 m/s from 270\u00b0: "));
  EXPECT_THAT(split.out, HasSubstr("; the strongest headwind, 6.0 m/s, on the leg from waypoint "));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/windy-3.plan"));
  for (int k = 1; k <= 2; ++k) {
    const std::string file = folder.path() + "/windy-" + std::to_string(k) + ".plan";
    const MissionFile mission = readMissionFile(file);
    EXPECT_LE(windyFlightTime(mission, 10.0, 6.0, 270.0), std::stod(minutes) * 60 * 0.8) << "flight " << k;
    std::vector<std::string> arguments{"check", file, "--json", "--param", "maxFlightTime=" + minutes};
    arguments.insert(arguments.end(), wind.begin(), wind.end());
    const Outcome checked = runHost(arguments);
    EXPECT_EQ(checked.status, 0) << "flight " << k << ": " << checked.out << checked.err;
    CPLJSONDocument report;
    ASSERT_TRUE(report.LoadMemory(checked.out));
    EXPECT_NEAR(report.GetRoot().GetDouble("flight_time_s"), windyFlightTime(mission, 10.0, 6.0, 270.0), 0.01)
        << "flight " << k;
    EXPECT_NEAR(report.GetRoot().GetDouble("wind/calm_time_s"), windyFlightTime(mission, 10.0, 0.0, 0.0), 0.01)
        << "flight " << k;
  }
  // In the wind the whole flight takes more than the budget: check says so.
  std::vector<std::string> whole{"check", folder.path() + "/whole.plan", "--param", "maxFlightTime=" + minutes};
  whole.insert(whole.end(), wind.begin(), wind.end());
  EXPECT_EQ(runHost(whole).status, 1);

  const Outcome refused =
      run("refused.plan", {"--param", "windSpeed=12", "--param", "windDirection=0", "--param", "maxFlightTime=" + minutes});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("cannot be flown in a wind of 12 m/s from 0\u00b0: a crosswind of 12.0 m/s, no less "
                                     "than the air speed of 10 m/s"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/refused-1.plan"));
  const Outcome single = run("single.plan", {"--param", "windSpeed=12", "--param", "windDirection=0"});
  EXPECT_EQ(single.status, 1);
  EXPECT_THAT(single.err, HasSubstr("cannot be flown in a wind of 12 m/s from 0\u00b0: a crosswind of 12.0 m/s"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/single.plan"));
}

}  // namespace
}  // namespace vorel::e2e
