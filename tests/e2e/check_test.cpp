// vorel-host check on missions written by hand here (each with a known
// fault, or a known coverage) and on the program's own missions of every
// format. Positions are laid out with GeographicLib; the coverage is
// recomputed from the file's photo positions and the camera's geometry with
// GEOS's own union; the JSON report is read by GDAL's JSON parser.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <cpl_json.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "cs2cs.h"
#include "hostrun.h"
#include "missionfile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

// Everything here lies about this point, 500 m above sea level.
constexpr double kLatitude = 48.0, kLongitude = 11.0, kGround = 500.0;

struct LonLat {
  double longitude, latitude;
};

// Metres east and north of the point, on the ellipsoid.
LonLat at(double east, double north) {
  static const GeographicLib::LocalCartesian local(kLatitude, kLongitude, 0.0);
  double latitude = 0.0, longitude = 0.0, height = 0.0;
  local.Reverse(east, north, 0.0, latitude, longitude, height);
  return {longitude, latitude};
}

std::string text(const char* format, ...) {
  va_list arguments, again;
  va_start(arguments, format);
  va_copy(again, arguments);
  std::string buffer(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, format, arguments)) + 1, '\0');
  va_end(arguments);
  std::vsnprintf(buffer.data(), buffer.size(), format, again);
  va_end(again);
  buffer.pop_back();
  return buffer;
}

void write(const std::string& path, const std::string& contents) {
  std::ofstream file(path, std::ios::binary);
  file << contents;
  ASSERT_TRUE(file.good()) << path;
}

// A polygon of local (east, north) corners as GeoJSON in WGS 84.
std::string polygonGeoJson(const std::vector<std::pair<double, double>>& corners) {
  std::string ring;
  for (std::size_t i = 0; i <= corners.size(); ++i) {
    const LonLat p = at(corners[i % corners.size()].first, corners[i % corners.size()].second);
    ring += text("%s[%.10f,%.10f]", i == 0 ? "" : ",", p.longitude, p.latitude);
  }
  return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
         "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[" + ring + "]]}}]}";
}

// A QGC WPL 110 file: home on line 0 (above sea level), then the items.
struct Item {
  int frame, command;
  double p1, p2, p3, p4, latitude, longitude, altitude;
};
std::string waypointsFile(const LonLat& home, const std::vector<Item>& items) {
  std::string file = "QGC WPL 110\r\n";
  file += text("0\t1\t0\t16\t0\t0\t0\t0\t%.10f\t%.10f\t%.2f\t1\r\n", home.latitude, home.longitude, kGround);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    file += text("%zu\t0\t%d\t%d\t%g\t%g\t%g\t%g\t%.10f\t%.10f\t%g\t1\r\n", i + 1, item.frame, item.command, item.p1,
                 item.p2, item.p3, item.p4, item.latitude, item.longitude, item.altitude);
  }
  return file;
}

Item takeoff(double height) { return {3, 22, 0, 0, 0, NAN, 0, 0, height}; }
Item waypoint(const LonLat& p, double height) { return {3, 16, 0, 0, 0, NAN, p.latitude, p.longitude, height}; }
Item photo() { return {2, 203, 0, 0, 0, 0, 1, 0, 0}; }
Item returnToLaunch() { return {2, 20, 0, 0, 0, 0, 0, 0, 0}; }

CPLJSONObject json(const Outcome& outcome) {
  CPLJSONDocument document;
  EXPECT_TRUE(document.LoadMemory(outcome.out)) << outcome.out << outcome.err;
  return document.GetRoot();
}

Outcome check(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "check");
  return runHost(arguments);
}

// A DEM in WGS 84 degrees, flat at kGround with a north-south ridge one
// cell wide at 500 m east of the point, `crest` high.
void writeRidgeDem(const std::string& path, double crest) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  ASSERT_NE(driver, nullptr);
  const int size = 400;
  const double cell = 0.0001;  // degrees: some 7.4 m east, 11 m north
  GDALDatasetUniquePtr dem(driver->Create(path.c_str(), size, size, 1, GDT_Float32, nullptr));
  ASSERT_TRUE(dem);
  const LonLat ridge = at(500.0, 0.0);
  const double west = kLongitude - 0.02, north = kLatitude + 0.02;
  const int ridgeColumn = static_cast<int>(std::floor((ridge.longitude - west) / cell));
  double transform[6] = {west, cell, 0.0, north, 0.0, -cell};
  dem->SetGeoTransform(transform);
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  dem->SetSpatialRef(&wgs84);
  std::vector<float> row(size, static_cast<float>(kGround));
  row[static_cast<std::size_t>(ridgeColumn)] = static_cast<float>(crest);
  for (int y = 0; y < size; ++y)
    ASSERT_EQ(dem->GetRasterBand(1)->RasterIO(GF_Write, 0, y, size, 1, row.data(), size, 1, GDT_Float32, 0, 0),
              CE_None);
}

// A WPML waylines document flying `placemarks` relative to the take-off.
std::string waylines(const std::string& placemarks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
         "xmlns:wpml=\"http://www.dji.com/wpmz/1.0.2\"><Document><wpml:missionConfig>"
         "<wpml:flyToWaylineMode>safely</wpml:flyToWaylineMode><wpml:finishAction>goHome</wpml:finishAction>"
         "<wpml:takeOffSecurityHeight>30</wpml:takeOffSecurityHeight><wpml:globalRTHHeight>80</wpml:globalRTHHeight>"
         "</wpml:missionConfig><Folder><wpml:executeHeightMode>relativeToStartPoint</wpml:executeHeightMode>"
         "<wpml:autoFlightSpeed>5</wpml:autoFlightSpeed>\n" + placemarks + "</Folder></Document></kml>\n";
}

// A KMZ of one document (the waylines, or the template alone), zipped by
// Python's own zipfile.
void writeKmz(const std::string& path, const std::string& document, const std::string& entry = "waylines.wpml") {
  write(path + ".document", document);
  const Outcome zipped = run("/usr/bin/python3", {"-c",
                                                  "import sys, zipfile\n"
                                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                  "    z.write(sys.argv[2], 'wpmz/' + sys.argv[3])\n",
                                                  path, path + ".document", entry});
  ASSERT_EQ(zipped.status, 0) << zipped.err;
}

// --- hand-made faults ---

// A leg east-west through a 200 m square zone, the take-off and the return
// beside it: the leg out and the straight return both run 200 m inside (300 m
// once the zone is widened by 50 m), as the square's side says, in each
// format (a WPML return climbing to its globalRTHHeight first).
TEST(CheckTest, LegsThroughAZoneAreNamedWithTheirLengthInside) {
  TemporaryFolder folder;
  write(folder / "zone.geojson", polygonGeoJson({{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}));
  const LonLat west = at(-300.0, 0.0), east = at(300.0, 0.0);
  write(folder / "cross.waypoints",
        waypointsFile(west, {takeoff(40), waypoint(west, 40), waypoint(east, 40), returnToLaunch()}));
  write(folder / "cross.plan",
        text("{\"fileType\": \"Plan\", \"mission\": {\"items\": ["
             "{\"type\": \"SimpleItem\", \"command\": 22, \"frame\": 3, \"params\": [0,0,0,null,0,0,40]},"
             "{\"type\": \"SimpleItem\", \"command\": 16, \"frame\": 3, \"params\": [0,0,0,null,%.10f,%.10f,40]},"
             "{\"type\": \"SimpleItem\", \"command\": 16, \"frame\": 3, \"params\": [0,0,0,null,%.10f,%.10f,40]},"
             "{\"type\": \"SimpleItem\", \"command\": 20, \"frame\": 2, \"params\": [0,0,0,0,0,0,0]}],"
             "\"plannedHomePosition\": [%.10f, %.10f, 500]}}",
             west.latitude, west.longitude, east.latitude, east.longitude, west.latitude, west.longitude));
  write(folder / "cross.csv", text("latitude,longitude,altitude(m)\n%.10f,%.10f,40\n%.10f,%.10f,40\n", west.latitude,
                                   west.longitude, east.latitude, east.longitude));
  std::string placemarks;
  for (int i = 0; i < 2; ++i) {
    const LonLat& p = i == 0 ? west : east;
    placemarks += text("<Placemark><Point><coordinates>%.10f,%.10f</coordinates></Point><wpml:index>%d</wpml:index>"
                       "<wpml:executeHeight>40</wpml:executeHeight></Placemark>\n",
                       p.longitude, p.latitude, i);
  }
  writeKmz(folder / "cross.kmz", waylines(placemarks));
  const std::string home = text("--home=%.10f,%.10f,%g", west.longitude, west.latitude, kGround);
  const struct {
    std::string file, leg, back;
  } cases[] = {
      {"cross.waypoints", "leg 3 (the leg from waypoint 2 to waypoint 3)", "return to launch"},
      {"cross.plan", "leg 3 (the leg from waypoint 2 to waypoint 3)", "return to launch"},
      {"cross.csv", "leg 3 (the leg from waypoint 1 to waypoint 2)", "return home"},
      {"cross.kmz", "leg 2 (the leg from waypoint 0 to waypoint 1)", "return home (goHome)"},
  };
  for (const auto& each : cases)
    for (const double margin : {0.0, 50.0}) {
      const Outcome outcome = check({folder / each.file, home, "--avoid", folder / "zone.geojson", "--param",
                                     text("avoidMargin=%g", margin), "--json"});
      ASSERT_EQ(outcome.status, 1) << each.file << ": " << outcome.err;
      EXPECT_THAT(outcome.err, HasSubstr("check failed: zone: " + each.leg + " enters")) << each.file;
      const CPLJSONArray legs = json(outcome).GetArray("zone_legs");
      ASSERT_EQ(legs.Size(), 2) << each.file << ": " << outcome.out;
      EXPECT_THAT(legs[1].GetString("name"), HasSubstr(each.back)) << each.file;
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(legs[k].GetDouble("inside_m"), 200.0 + 2.0 * margin, 0.5) << each.file;
    }
}

// The take-off inside the zone: its climb is a leg in the zone, whatever
// the budget.
TEST(CheckTest, AHomeInAZoneFails) {
  TemporaryFolder folder;
  write(folder / "zone.geojson", polygonGeoJson({{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}));
  const LonLat home = at(0.0, 0.0), far = at(0.0, 400.0);
  write(folder / "home.waypoints", waypointsFile(home, {takeoff(40), waypoint(far, 40), returnToLaunch()}));
  const Outcome outcome = check({folder / "home.waypoints", "--avoid", folder / "zone.geojson"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("zone: leg 1 (the take-off (item 1)) enters"));
  EXPECT_THAT(outcome.err, HasSubstr("straight up or down inside it"));
}

// 150 m above home across a ridge 160 m above home's ground: the leg out
// and the return both pass 10 m under its crest, which the DEM holds at the
// cell centres the legs cross.
TEST(CheckTest, ALegIntoTheDemFailsWithItsClearance) {
  TemporaryFolder folder;
  writeRidgeDem(folder / "ridge.tif", kGround + 160.0);
  const LonLat home = at(0.0, 0.0), east = at(900.0, 0.0);
  const std::string mission = waypointsFile(home, {takeoff(150), waypoint(east, 150), returnToLaunch()});
  write(folder / "ridge.waypoints", mission);
  const Outcome outcome = check({folder / "ridge.waypoints", "--dem", folder / "ridge.tif", "--json"});
  ASSERT_EQ(outcome.status, 1) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("check failed: clearance: leg "));
  EXPECT_NEAR(json(outcome).GetDouble("least_clearance_m"), -10.0, 0.01);
  // The same file 200 m up clears it by 40 m.
  const std::string higher = waypointsFile(home, {takeoff(200), waypoint(east, 200), returnToLaunch()});
  write(folder / "high.waypoints", higher);
  const Outcome clear = check({folder / "high.waypoints", "--dem", folder / "ridge.tif", "--json"});
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_NEAR(json(clear).GetDouble("least_clearance_m"), 40.0, 0.01);
}

// Files that cannot be read as they are: each refused naming where.
TEST(CheckTest, UnreadableFilesNameTheLineOrItem) {
  TemporaryFolder folder;
  const LonLat home = at(0.0, 0.0), east = at(300.0, 0.0);
  std::string missing = waypointsFile(home, {takeoff(40), waypoint(east, 40), returnToLaunch()});
  // Drop item 2's line.
  const std::size_t start = missing.find("\r\n2\t") + 2;
  missing.erase(start, missing.find("\r\n", start) + 2 - start);
  write(folder / "missing.waypoints", missing);
  write(folder / "short.waypoints", "QGC WPL 110\n0\t1\t0\t16\t0\t0\t0\t0\t48\t11\t500\n");
  write(folder / "bad.plan", "{\"fileType\": \"Plan\", \"mission\": {\"items\": [{\"type\": \"SimpleItem\", "
                             "\"command\": 22, \"frame\": 3, \"params\": [0, 0, 0]}], "
                             "\"plannedHomePosition\": [48, 11, 500]}}");
  write(folder / "survey.plan",
        "{\"fileType\": \"Plan\", \"mission\": {\"items\": [{\"type\": \"ComplexItem\", "
        "\"complexItemType\": \"survey\"}], \"plannedHomePosition\": [48, 11, 500]}}");
  write(folder / "rows.csv", "latitude,longitude,altitude(m)\n48,11,40\n48.001,11,40\n");
  const struct {
    std::string file;
    int status;
    std::string message;
  } cases[] = {
      {"missing.waypoints", 1, "'missing.waypoints' line 4 is item 3, where item 2 should be: a line is missing"},
      {"short.waypoints", 1, "'short.waypoints' line 2 has 11 fields, not the 12 of a mission item"},
      {"bad.plan", 1, "'bad.plan' item 1 has 3 params, not 7"},
      {"survey.plan", 1, "'survey.plan' item 1 (a ComplexItem \"survey\") carries no Items"},
      {"rows.csv", 2, "'rows.csv' does not say where the aircraft takes off (a Litchi CSV never does): give --home"},
  };
  for (const auto& each : cases) {
    const Outcome outcome = check({folder / each.file});
    EXPECT_EQ(outcome.status, each.status) << each.file << ": " << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(each.message)) << each.file;
  }
  // With --json the refusal is a report too.
  const Outcome asJson = check({folder / "missing.waypoints", "--json"});
  EXPECT_EQ(asJson.status, 1);
  EXPECT_EQ(json(asJson).GetInteger("status"), 1);
  EXPECT_THAT(json(asJson).GetString("error"), HasSubstr("a line is missing"));
}

// What other tools write: a ground station's survey saved as a complex item
// with its items inside, version 1 items with a coordinate, blanks; a KMZ's
// waylines alone with --home, or its template alone; a Litchi CSV of another
// app's columns. Each flies from home, through its waypoints and back.
TEST(CheckTest, OtherToolsFilesAreRead) {
  TemporaryFolder folder;
  const LonLat a = at(100.0, 0.0), b = at(400.0, 0.0), c = at(400.0, 60.0);
  const std::string simple = "{\"type\": \"SimpleItem\", \"command\": 16, \"frame\": 3, \"autoContinue\": true, "
                             "\"params\": [0, 0, 0, null, %.10f, %.10f, 60]}";
  write(folder / "survey.plan",
        "{\"fileType\": \"Plan\", \"version\": 1, \"mission\": {\"version\": 2, \"items\": [\n"
        "{\"type\": \"SimpleItem\", \"command\": 22, \"frame\": 3, \"params\": [0, 0, 0, null],"
        " \"coordinate\": [0, 0, 60]},\n"
        "{\"type\": \"ComplexItem\", \"complexItemType\": \"survey\", \"TransectStyleComplexItem\": {\"Items\": [" +
            text(simple.c_str(), a.latitude, a.longitude) + ",\n" + text(simple.c_str(), b.latitude, b.longitude) +
            ",\n" + text(simple.c_str(), c.latitude, c.longitude) +
            "]}},\n{\"type\": \"SimpleItem\", \"command\": 20, \"frame\": 2, \"params\": [0,0,0,0,0,0,0]}],\n"
            "\"plannedHomePosition\": [" + text("%.10f, %.10f", kLatitude, kLongitude) + ", 500]}}\n");
  std::string litchi = "latitude,longitude,altitude(m),heading(deg),curvesize(m),speed(m/s)\r\n";
  for (const LonLat& p : {a, b, c}) litchi += text("%.10f,%.10f,60,90,0,5\r\n", p.latitude, p.longitude);
  write(folder / "other.csv", litchi);
  std::string placemarks;
  int index = 0;
  for (const LonLat& p : {a, b, c})
    placemarks += text("<Placemark><Point><coordinates>%.10f,%.10f</coordinates></Point><wpml:index>%d</wpml:index>"
                       "<wpml:executeHeight>60</wpml:executeHeight><wpml:waypointSpeed>5</wpml:waypointSpeed>"
                       "</Placemark>\n",
                       p.longitude, p.latitude, index++);
  writeKmz(folder / "other.kmz", waylines(placemarks));
  // The template alone, its heights above sea level (EGM96): 560 m is 60 m
  // over the take-off at 500 m, as the waylines' relative 60 m.
  std::string templatePlacemarks;
  index = 0;
  for (const LonLat& p : {a, b, c})
    templatePlacemarks += text("<Placemark><Point><coordinates>%.10f,%.10f</coordinates></Point>"
                               "<wpml:index>%d</wpml:index><wpml:height>560</wpml:height></Placemark>\n",
                               p.longitude, p.latitude, index++);
  writeKmz(folder / "template.kmz",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
           "xmlns:wpml=\"http://www.dji.com/wpmz/1.0.2\"><Document><wpml:missionConfig>"
           "<wpml:finishAction>goHome</wpml:finishAction><wpml:takeOffSecurityHeight>30</wpml:takeOffSecurityHeight>"
           "<wpml:globalRTHHeight>80</wpml:globalRTHHeight></wpml:missionConfig><Folder>"
           "<wpml:templateType>waypoint</wpml:templateType><wpml:waylineCoordinateSysParam>"
           "<wpml:coordinateMode>WGS84</wpml:coordinateMode><wpml:heightMode>EGM96</wpml:heightMode>"
           "</wpml:waylineCoordinateSysParam><wpml:autoFlightSpeed>5</wpml:autoFlightSpeed>\n" +
               templatePlacemarks + "</Folder></Document></kml>\n",
           "template.kml");
  const std::string home = text("--home=%.10f,%.10f,%g", kLongitude, kLatitude, kGround);
  // From home out to a, b, c and straight back: the geodesics' sum, with
  // the climbs and descents at each format's heights.
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  const auto distance = [&geodesic](const LonLat& p, const LonLat& q) {
    double metres = 0.0;
    geodesic.Inverse(p.latitude, p.longitude, q.latitude, q.longitude, metres);
    return metres;
  };
  const LonLat origin{kLongitude, kLatitude};
  const double around = distance(origin, a) + distance(a, b) + distance(b, c) + distance(c, origin);
  const struct {
    std::string file;
    double vertical;  // metres climbed and descended
  } cases[] = {{"survey.plan", 120.0}, {"other.csv", 120.0}, {"other.kmz", 160.0}, {"template.kmz", 160.0}};
  for (const auto& each : cases) {
    const Outcome outcome = check({folder / each.file, home, "--json"});
    ASSERT_EQ(outcome.status, 0) << each.file << ": " << outcome.err;
    const CPLJSONObject report = json(outcome);
    EXPECT_EQ(report.GetInteger("waypoints"), 3) << each.file;
    EXPECT_EQ(report.GetString("ends_at_home"), "yes") << each.file;
    EXPECT_NEAR(report.GetDouble("flight_distance_m"), around + each.vertical, 0.5) << each.file << outcome.out;
  }
}

// Holds and photos at waypoints as other tools write them (a Litchi row's
// "stay for" and "take photo" actions, a WPML group that hovers and shoots on
// reaching a point): each a photo, and its hold in the time. A Litchi
// aircraft stops for the hold, braking before it and speeding up after it,
// each v / 2a more than flying through (1 s at 5 m/s and the autopilots'
// 2.5 m/s²); a WPML one stops at every waypoint anyway.
TEST(CheckTest, HoldsAndPhotosAtWaypointsCount) {
  TemporaryFolder folder;
  const std::vector<LonLat> points{at(100.0, 0.0), at(300.0, 0.0), at(300.0, 100.0)};
  std::string plainCsv = "latitude,longitude,altitude(m),actiontype1,actionparam1,actiontype2,actionparam2,"
                         "speed(m/s)\n";
  std::string holdCsv = plainCsv;
  std::string plainWpml, holdWpml;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const LonLat& p = points[i];
    plainCsv += text("%.10f,%.10f,50,-1,0,-1,0,5\n", p.latitude, p.longitude);
    holdCsv += text("%.10f,%.10f,50,0,2000,1,0,5\n", p.latitude, p.longitude);
    const std::string placemark =
        text("<Placemark><Point><coordinates>%.10f,%.10f</coordinates></Point><wpml:index>%zu</wpml:index>"
             "<wpml:executeHeight>50</wpml:executeHeight>",
             p.longitude, p.latitude, i);
    plainWpml += placemark + "</Placemark>\n";
    holdWpml += placemark +
                text("<wpml:actionGroup><wpml:actionGroupId>%zu</wpml:actionGroupId>"
                     "<wpml:actionGroupStartIndex>%zu</wpml:actionGroupStartIndex>"
                     "<wpml:actionGroupEndIndex>%zu</wpml:actionGroupEndIndex>"
                     "<wpml:actionTrigger><wpml:actionTriggerType>reachPoint</wpml:actionTriggerType>"
                     "</wpml:actionTrigger><wpml:action><wpml:actionId>0</wpml:actionId>"
                     "<wpml:actionActuatorFunc>hover</wpml:actionActuatorFunc><wpml:actionActuatorFuncParam>"
                     "<wpml:hoverTime>2</wpml:hoverTime></wpml:actionActuatorFuncParam></wpml:action>"
                     "<wpml:action><wpml:actionId>1</wpml:actionId><wpml:actionActuatorFunc>takePhoto"
                     "</wpml:actionActuatorFunc></wpml:action></wpml:actionGroup></Placemark>\n",
                     i + 1, i, i);
  }
  write(folder / "plain.csv", plainCsv);
  write(folder / "hold.csv", holdCsv);
  writeKmz(folder / "plain.kmz", waylines(plainWpml));
  writeKmz(folder / "hold.kmz", waylines(holdWpml));
  const std::string home = text("--home=%.10f,%.10f,%g", kLongitude, kLatitude, kGround);
  const struct {
    std::string plain, hold;
    double extraSeconds;
  } cases[] = {{"plain.csv", "hold.csv", 3 * (2.0 + 5.0 / 2.5)}, {"plain.kmz", "hold.kmz", 3 * 2.0}};
  for (const auto& each : cases) {
    const Outcome plain = check({folder / each.plain, home, "--json"});
    const Outcome hold = check({folder / each.hold, home, "--json"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(hold.status, 0) << hold.err;
    EXPECT_EQ(json(plain).GetInteger("photos"), 0) << each.plain;
    EXPECT_EQ(json(hold).GetInteger("photos"), 3) << each.hold;
    EXPECT_NEAR(json(hold).GetDouble("flight_time_s") - json(plain).GetDouble("flight_time_s"), each.extraSeconds,
                1e-6)
        << each.hold;
  }
}

// A MAVLink file of any tool: "trigger once now" (param 3 = 1) on the
// DO_SET_CAM_TRIGG_DIST that turns the camera off is a photo, as both
// autopilots take one there. A 100 m run triggered every 30 m: photos at 0,
// 30, 60 and 90 m, and at 100 m with it.
TEST(CheckTest, ATriggerTurnedOffWithAPhotoNowIsCounted) {
  TemporaryFolder folder;
  const std::string home = text("--home=%.10f,%.10f,%g", kLongitude, kLatitude, kGround);
  for (const auto& [once, photos] : {std::pair<double, int>{0.0, 4}, {1.0, 5}}) {
    const std::string name = once == 1.0 ? "end.waypoints" : "plain.waypoints";
    write(folder / name, waypointsFile(at(0.0, -50.0), {takeoff(50), waypoint(at(-50.0, 0.0), 50),
                                                        {2, 206, 30, 0, 1, 0, 0, 0, 0}, waypoint(at(50.0, 0.0), 50),
                                                        {2, 206, 0, 0, once, 0, 0, 0, 0}, returnToLaunch()}));
    const Outcome checked = check({folder / name, home, "--json"});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(json(checked).GetInteger("photos"), photos) << name;
  }
}

// DO_JUMP loops flown as the autopilot flies them: a block repeated twice
// more is three passes of its legs, its photos and its length (the
// geodesics', GeographicLib); a loop that never ends, a jump to no item and
// more items flown than any flight are refused naming the jump.
TEST(CheckTest, JumpLoopsAreFlownAsManyTimesAsTheyRepeat) {
  TemporaryFolder folder;
  const LonLat home = at(0.0, 0.0), a = at(100.0, 0.0), b = at(300.0, 0.0), c = at(300.0, 100.0);
  const auto jump = [](double item, double repeats) { return Item{2, 177, item, repeats, 0, 0, 0, 0, 0}; };
  const Item triggerOn{2, 206, 40, 0, 1, 0, 0, 0, 0}, triggerOff{2, 206, 0, 0, 0, 0, 0, 0, 0};
  // Items 1 take-off, 2 a, 3 b, 4 camera on, 5 c, 6 camera off, 7 the jump, 8 the return.
  const auto mission = [&](const Item& loop) {
    return waypointsFile(home, {takeoff(40), waypoint(a, 40), waypoint(b, 40), triggerOn, waypoint(c, 40),
                                triggerOff, loop, returnToLaunch()});
  };
  write(folder / "loop.waypoints", mission(jump(3, 2)));
  const Outcome looped = check({folder / "loop.waypoints", "--json"});
  ASSERT_EQ(looped.status, 0) << looped.err;
  const CPLJSONObject report = json(looped);
  const auto across = [](const LonLat& from, const LonLat& to) {
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, metres);
    return metres;
  };
  const double expected = 40.0 + across(home, a) + across(a, b) + 3 * across(b, c) + 2 * across(c, b) +
                          across(c, home) + 40.0;
  EXPECT_NEAR(report.GetDouble("flight_distance_m"), expected, 1e-3);  // the file's 10 decimals of a degree
  // take-off, out, a-b, then b-c three times and c-b twice, home, down.
  const CPLJSONArray legs = report.GetArray("legs");
  ASSERT_EQ(legs.Size(), 10);
  EXPECT_EQ(legs[4].GetString("name"), "the leg from waypoint 5 to waypoint 3");
  EXPECT_EQ(legs[7].GetString("name"), "the leg from waypoint 3 to waypoint 5");
  // Each pass: the shot as the camera comes on at b, then every 40 m of the ~100 m to c.
  EXPECT_EQ(report.GetInteger("photos"), 3 * 3);

  const struct {
    const char* name;
    Item loop;
    const char* message;
  } refused[] = {
      {"forever", jump(3, -1), "item 7 (DO_JUMP to item 3, -1 repeats) loops forever"},
      {"no such item", jump(9, 1), "item 7 (DO_JUMP to item 9, 1 repeats) jumps to no item of the mission's 1 to 8"},
      {"too many", jump(3, 2e6),
       "the mission's DO_JUMP loops fly more than 1000000 items, far more than any flight (item 7 jumps to item 3 "
       "2000000 times)"},
  };
  for (const auto& each : refused) {
    write(folder / "refused.waypoints", mission(each.loop));
    const Outcome outcome = check({folder / "refused.waypoints"});
    EXPECT_EQ(outcome.status, 1) << each.name;
    EXPECT_THAT(outcome.err, HasSubstr(each.message)) << each.name;
  }
  // Jumping forever to an item after it skips the items between, once.
  write(folder / "skip.waypoints", waypointsFile(home, {takeoff(40), jump(4, -1), waypoint(a, 40), waypoint(b, 40),
                                                        returnToLaunch()}));
  const Outcome skipped = check({folder / "skip.waypoints", "--json"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NEAR(json(skipped).GetDouble("flight_distance_m"), 40.0 + 2 * across(home, b) + 40.0, 1e-3);
}

// A KMZ of two waylines (as the oblique template's five are): flown one
// after the other in the file's order, the first waypoint of each reached
// at globalTransitionalSpeed (from the take-off, from the wayline before),
// both ends stops; the
// whole length the geodesics' (GeographicLib), climbs included.
TEST(CheckTest, SeveralWaylinesAreFlownOneAfterTheOther) {
  TemporaryFolder folder;
  const LonLat home = at(0.0, 0.0);
  const std::vector<std::vector<LonLat>> lines{{at(100.0, 0.0), at(300.0, 0.0)}, {at(300.0, 100.0), at(100.0, 100.0)}};
  std::string folders;
  for (std::size_t w = 0; w < lines.size(); ++w) {
    folders += text("<Folder><wpml:waylineId>%zu</wpml:waylineId><wpml:executeHeightMode>relativeToStartPoint"
                    "</wpml:executeHeightMode><wpml:autoFlightSpeed>5</wpml:autoFlightSpeed>\n", w + 3);
    for (std::size_t i = 0; i < lines[w].size(); ++i)
      folders += text("<Placemark><Point><coordinates>%.10f,%.10f</coordinates></Point><wpml:index>%zu</wpml:index>"
                      "<wpml:executeHeight>50</wpml:executeHeight></Placemark>\n",
                      lines[w][i].longitude, lines[w][i].latitude, i);
    folders += "</Folder>";
  }
  writeKmz(folder / "two.kmz",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
           "xmlns:wpml=\"http://www.dji.com/wpmz/1.0.2\"><Document><wpml:missionConfig>"
           "<wpml:flyToWaylineMode>safely</wpml:flyToWaylineMode><wpml:finishAction>goHome</wpml:finishAction>"
           "<wpml:takeOffSecurityHeight>30</wpml:takeOffSecurityHeight><wpml:globalTransitionalSpeed>8"
           "</wpml:globalTransitionalSpeed><wpml:globalRTHHeight>80</wpml:globalRTHHeight></wpml:missionConfig>" +
               folders + "</Document></kml>\n");
  const Outcome outcome = check({folder / "two.kmz", text("--home=%.10f,%.10f,%g", home.longitude, home.latitude,
                                                          kGround), "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const CPLJSONObject report = json(outcome);
  EXPECT_EQ(report.GetInteger("waypoints"), 4);
  const auto across = [](const LonLat& from, const LonLat& to) {
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, metres);
    return metres;
  };
  const LonLat &a = lines[0][0], &b = lines[0][1], &c = lines[1][0], &d = lines[1][1];
  // Up to the first waypoint's 50 m, out, along both lines and across, up to 80 m, home and down.
  EXPECT_NEAR(report.GetDouble("flight_distance_m"),
              50.0 + across(home, a) + across(a, b) + across(b, c) + across(c, d) + 30.0 + across(d, home) + 80.0,
              1e-3);
  const CPLJSONArray legs = report.GetArray("legs");
  ASSERT_EQ(legs.Size(), 8);
  EXPECT_EQ(legs[2].GetString("name"), "the leg from wayline 3 waypoint 0 to wayline 3 waypoint 1");
  EXPECT_EQ(legs[3].GetString("name"), "the leg from wayline 3 waypoint 1 to wayline 4 waypoint 0");
  // At 8 m/s from rest to rest: braking and speeding up at 2.5 m/s² cost 8 / 2.5 s beyond the flight through.
  EXPECT_NEAR(legs[1].GetDouble("time_s"), across(home, a) / 8.0 + 8.0 / 2.5, 1e-3);
  EXPECT_NEAR(legs[3].GetDouble("time_s"), across(b, c) / 8.0 + 8.0 / 2.5, 1e-3);
  EXPECT_NEAR(legs[4].GetDouble("time_s"), across(c, d) / 5.0 + 5.0 / 2.5, 1e-3);

  // A waylineId twice is no file the aircraft can tell apart.
  std::string twice = folders;
  twice.replace(twice.find("<wpml:waylineId>4<"), 18, "<wpml:waylineId>3<");
  writeKmz(folder / "twice.kmz", "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\" "
                                 "xmlns:wpml=\"http://www.dji.com/wpmz/1.0.2\"><Document><wpml:missionConfig>"
                                 "</wpml:missionConfig>" + twice + "</Document></kml>\n");
  const Outcome repeated = check({folder / "twice.kmz", text("--home=%.10f,%.10f,%g", home.longitude, home.latitude,
                                                             kGround)});
  EXPECT_EQ(repeated.status, 1);
  EXPECT_THAT(repeated.err, HasSubstr("'twice.kmz/wpmz/waylines.wpml' Folder 2 repeats waylineId 3"));
}

// A budget the flight does not fit: named with the figures.
TEST(CheckTest, ABudgetTooSmallFails) {
  TemporaryFolder folder;
  const LonLat home = at(0.0, 0.0), far = at(3000.0, 0.0);
  write(folder / "far.waypoints", waypointsFile(home, {takeoff(40), waypoint(far, 40), returnToLaunch()}));
  // 6 km at 10 m/s and 40 m up and down: more than 80 % of 10 minutes.
  const Outcome outcome = check({folder / "far.waypoints", "--param", "maxFlightTime=10"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, HasSubstr("check failed: budget: the flight takes"));
  const Outcome fits = check({folder / "far.waypoints", "--param", "maxFlightTime=20"});
  EXPECT_EQ(fits.status, 0) << fits.err;
}

// --- coverage against GEOS ---

// The GEOS oracle: each photo's footprint drawn on the ellipsoid (a half
// length along the line, a half width across, by geodesics), moved into a
// transverse Mercator plane about the field, joined by GEOS and cut to the
// field; the share of the field seen, in percent.
struct Shot {
  LonLat centre;
  double azimuth;  // along the line, degrees
};
double geosCoverage(const std::vector<Shot>& shots, double along, double across,
                    const std::vector<std::pair<double, double>>& field) {
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  const GeographicLib::TransverseMercator mercator(GeographicLib::Constants::WGS84_a(),
                                                   GeographicLib::Constants::WGS84_f(), 1.0);
  GEOSContextHandle_t geos = GEOS_init_r();
  const auto polygon = [&](const std::vector<LonLat>& corners) {
    GEOSCoordSequence* ring = GEOSCoordSeq_create_r(geos, static_cast<unsigned>(corners.size() + 1), 2);
    for (std::size_t i = 0; i <= corners.size(); ++i) {
      double x = 0.0, y = 0.0;
      mercator.Forward(kLongitude, corners[i % corners.size()].latitude, corners[i % corners.size()].longitude, x, y);
      GEOSCoordSeq_setXY_r(geos, ring, static_cast<unsigned>(i), x, y);
    }
    return GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, ring), nullptr, 0);
  };
  std::vector<GEOSGeometry*> footprints;
  for (const Shot& shot : shots) {
    std::vector<LonLat> corners;
    for (const auto& [a, b] : std::vector<std::pair<double, double>>{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}) {
      double lat1 = 0.0, lon1 = 0.0, lat2 = 0.0, lon2 = 0.0, azimuth1 = 0.0;
      geodesic.Direct(shot.centre.latitude, shot.centre.longitude, shot.azimuth, a * along / 2, lat1, lon1, azimuth1);
      geodesic.Direct(lat1, lon1, azimuth1 + 90.0, b * across / 2, lat2, lon2);
      corners.push_back({lon2, lat2});
    }
    footprints.push_back(polygon(corners));
  }
  std::vector<LonLat> fieldCorners;
  for (const auto& [east, north] : field) fieldCorners.push_back(at(east, north));
  GEOSGeometry* area = polygon(fieldCorners);
  GEOSGeometry* all = GEOSGeom_createCollection_r(geos, GEOS_MULTIPOLYGON, footprints.data(),
                                                  static_cast<unsigned>(footprints.size()));
  GEOSGeometry* seen = GEOSUnaryUnion_r(geos, all);
  GEOSGeometry* seenOfField = GEOSIntersection_r(geos, seen, area);
  double seenArea = 0.0, fieldArea = 0.0;
  GEOSArea_r(geos, seenOfField, &seenArea);
  GEOSArea_r(geos, area, &fieldArea);
  for (GEOSGeometry* geometry : {seenOfField, seen, all, area}) GEOSGeom_destroy_r(geos, geometry);
  GEOS_finish_r(geos);
  return seenArea / fieldArea * 100.0;
}

// Two lines of photos 80 m apart, 50 m above the ground, over a 300 x 200 m
// field: footprints 75 m across the line and 50 m along it (a 13.2 x 8.8 mm
// sensor behind 8.8 mm), 7 photos a line, every 40 m. Each format takes
// them its own way: held at waypoints (.waypoints: a waypoint and a shot
// each), or by distance along the lines (a .plan's trigger distance with a
// photo at once, a WPML group over each line, Litchi's photo_distinterval).
TEST(CheckTest, CoverageAgreesWithTheGeosUnionOfTheFootprints) {
  TemporaryFolder folder;
  const std::vector<std::pair<double, double>> field{{-150, -100}, {150, -100}, {150, 100}, {-150, 100}};
  write(folder / "field.geojson", polygonGeoJson(field));
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  // The lines' ends, flown west to east and back; the trigger distance a
  // hair under 40 m, so that no rounding loses a line's last photo.
  const std::pair<LonLat, LonLat> lines[] = {{at(-120, -40), at(120, -40)}, {at(120, 40), at(-120, 40)}};
  const double every = 39.999;
  std::vector<Shot> held, triggered;
  for (const auto& [start, end] : lines) {
    const GeographicLib::GeodesicLine line =
        geodesic.InverseLine(start.latitude, start.longitude, end.latitude, end.longitude);
    for (int k = 0; k < 7; ++k) {
      double latitude = 0.0, longitude = 0.0, azimuth = 0.0;
      line.Position(k * every, latitude, longitude, azimuth);
      triggered.push_back({{longitude, latitude}, azimuth});
      line.Position(k * line.Distance() / 6.0, latitude, longitude, azimuth);
      held.push_back({{longitude, latitude}, azimuth});
    }
  }
  // .waypoints: a waypoint and a shot at each held photo.
  std::vector<Item> items{takeoff(50)};
  for (const Shot& shot : held) {
    items.push_back(waypoint(shot.centre, 50));
    items.push_back(photo());
  }
  items.push_back(returnToLaunch());
  const LonLat home = at(0.0, -150.0);
  write(folder / "held.waypoints", waypointsFile(home, items));
  // .plan: distance triggering along each line, a photo at its start.
  const auto planItem = [](int command, int frame, const std::string& params) {
    return text("{\"type\": \"SimpleItem\", \"command\": %d, \"frame\": %d, \"params\": [%s]},\n", command, frame,
                params.c_str());
  };
  std::string plan = "{\"fileType\": \"Plan\", \"mission\": {\"items\": [\n" + planItem(22, 3, "0,0,0,null,0,0,50");
  for (const auto& [start, end] : lines) {
    plan += planItem(16, 3, text("0,0,0,null,%.10f,%.10f,50", start.latitude, start.longitude));
    plan += planItem(206, 2, text("%g,0,1,0,0,0,0", every));
    plan += planItem(16, 3, text("0,0,0,null,%.10f,%.10f,50", end.latitude, end.longitude));
    plan += planItem(206, 2, "0,0,0,0,0,0,0");
  }
  plan += "{\"type\": \"SimpleItem\", \"command\": 20, \"frame\": 2, \"params\": [0,0,0,0,0,0,0]}],\n"
          "\"plannedHomePosition\": [" + text("%.10f, %.10f", home.latitude, home.longitude) + ", 500]}}\n";
  write(folder / "triggered.plan", plan);
  // Litchi: photo_distinterval on each line's first row.
  std::string csv = "latitude,longitude,altitude(m),speed(m/s),photo_distinterval\n";
  for (const auto& [start, end] : lines) {
    csv += text("%.10f,%.10f,50,5,%g\n", start.latitude, start.longitude, every);
    csv += text("%.10f,%.10f,50,5,-1\n", end.latitude, end.longitude);
  }
  write(folder / "triggered.csv", csv);
  // WPML: a multipleDistance group over each line.
  std::string placemarks;
  int index = 0;
  for (const auto& [start, end] : lines)
    for (const LonLat& p : {start, end}) {
      placemarks += text("<Placemark><Point><coordinates>%.10f,%.10f</coordinates></Point><wpml:index>%d"
                         "</wpml:index><wpml:executeHeight>50</wpml:executeHeight>",
                         p.longitude, p.latitude, index);
      if (index % 2 == 0)
        placemarks += text("<wpml:actionGroup><wpml:actionGroupId>%d</wpml:actionGroupId>"
                           "<wpml:actionGroupStartIndex>%d</wpml:actionGroupStartIndex>"
                           "<wpml:actionGroupEndIndex>%d</wpml:actionGroupEndIndex><wpml:actionTrigger>"
                           "<wpml:actionTriggerType>multipleDistance</wpml:actionTriggerType>"
                           "<wpml:actionTriggerParam>%g</wpml:actionTriggerParam></wpml:actionTrigger>"
                           "<wpml:action><wpml:actionId>0</wpml:actionId><wpml:actionActuatorFunc>takePhoto"
                           "</wpml:actionActuatorFunc></wpml:action></wpml:actionGroup>",
                           index / 2 + 1, index, index + 1, every);
      placemarks += "</Placemark>\n";
      ++index;
    }
  writeKmz(folder / "triggered.kmz", waylines(placemarks));

  const struct {
    std::string file;
    const std::vector<Shot>& shots;
  } cases[] = {{"held.waypoints", held}, {"triggered.plan", triggered}, {"triggered.csv", triggered},
               {"triggered.kmz", triggered}};
  for (const auto& each : cases) {
    const Outcome outcome = check(
        {folder / each.file, "--target", folder / "field.geojson", "--ground", "500",
         text("--home=%.10f,%.10f,500", home.longitude, home.latitude), "--param", "sensorWidth=13.2", "--param",
         "sensorHeight=8.8", "--param", "focalLength=8.8", "--param", "imageWidth=5472", "--param",
         "imageHeight=3648", "--param", "frontOverlap=50", "--json", "--picture", folder / (each.file + ".png")});
    const CPLJSONObject report = json(outcome);
    EXPECT_EQ(report.GetInteger("photos"), 14) << each.file;
    // Every photo 50 m above the ground: a pixel of 13.2 mm / 5472 behind
    // 8.8 mm sees 50 m x 13.2 / (5472 x 8.8), 1.37 cm, by similar triangles.
    const CPLJSONArray gsd = report.GetArray("gsd_cm");
    ASSERT_EQ(gsd.Size(), 2) << each.file;
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(gsd[k].ToDouble(), 50.0 * 1.32 / (5472.0 * 0.0088), 1e-9) << each.file;
    const double oracle = geosCoverage(each.shots, 50.0, 75.0, field);
    std::printf("%s: coverage %.6f %%, the GEOS union of its footprints %.6f %%; by two photos or more %.3f %%\n",
                each.file.c_str(), report.GetDouble("coverage_percent"), oracle,
                report.GetDouble("enough_photos_percent"));
    EXPECT_NEAR(report.GetDouble("coverage_percent"), oracle, 0.01) << each.file;
    // 72.5 % seen leaves the check failing, naming what is unseen.
    EXPECT_EQ(outcome.status, 1) << each.file;
    EXPECT_THAT(outcome.err, HasSubstr("check failed: coverage: the photos see 72.5")) << each.file;
    // 50 % front overlap asks for two photos: the 10 m each neighbour shares,
    // 12 strips of 10 x 75 m, 15 % of the field, on the overlap grid.
    EXPECT_NEAR(report.GetDouble("enough_photos_percent"), 15.0, 0.5) << each.file;
    EXPECT_FALSE(fileContents(folder / (each.file + ".png")).empty()) << each.file;
  }
}

// --- the program's own missions ---

const std::vector<std::string> kCamera = {
    "--param", "sensorWidth=13.2", "--param", "sensorHeight=8.8", "--param", "focalLength=8.8",
    "--param", "imageWidth=5472",  "--param", "imageHeight=3648", "--param", "sideOverlap=70",
    "--param", "frontOverlap=80",  "--param", "height=120"};

// A field rising 40 m over its 200 m eastwards, given by its own heights
// and no DEM: each photo's ground is the field's under it, so two photos
// 100 m above home, 50 m and 150 m east, see it from 20 m apart, each GSD the
// pinhole camera's at its height (sensor width x height / (focal length x
// image width)).
TEST(CheckTest, PhotosOverATargetWithHeightsSeeItsSlope) {
  TemporaryFolder folder;
  std::string ring;
  const double corners[][2] = {{0, -100}, {200, -100}, {200, 100}, {0, 100}, {0, -100}};
  for (const auto& corner : corners) {
    const LonLat p = at(corner[0], corner[1]);
    ring += text("%s[%.10f,%.10f,%.3f]", ring.empty() ? "" : ",", p.longitude, p.latitude, kGround + 0.2 * corner[0]);
  }
  write(folder / "slope.geojson", "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                                  "\"properties\":{},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[" +
                                      ring + "]]}}]}");
  write(folder / "slope.waypoints",
        waypointsFile(at(0.0, 0.0), {takeoff(100), waypoint(at(50.0, 0.0), 100), photo(),
                                     waypoint(at(150.0, 0.0), 100), photo(), returnToLaunch()}));
  std::vector<std::string> arguments{folder / "slope.waypoints", "--target", folder / "slope.geojson", "--json"};
  arguments.insert(arguments.end(), kCamera.begin(), kCamera.end());
  const Outcome outcome = check(arguments);
  ASSERT_NE(outcome.status, 2) << outcome.err;
  const CPLJSONObject report = json(outcome);
  ASSERT_EQ(report.GetInteger("photos"), 2);
  const CPLJSONArray gsd = report.GetArray("gsd_cm");
  ASSERT_EQ(gsd.Size(), 2);
  // GeoJSON's heights are above the ellipsoid: the ground above sea level under each photo by PROJ's cs2cs.
  const auto groundAt = [](double east) {
    const LonLat p = at(east, 0.0);
    return cs2csHeight("EPSG:4979", "EPSG:4326+5773", p.latitude, p.longitude, kGround + 0.2 * east);
  };
  const double perMetre = 13.2 * 100.0 / (8.8 * 5472.0);  // cm per pixel at 1 m
  EXPECT_NEAR(gsd[0].ToDouble(), (kGround + 100.0 - groundAt(150.0)) * perMetre, 1e-3);
  EXPECT_NEAR(gsd[1].ToDouble(), (kGround + 100.0 - groundAt(50.0)) * perMetre, 1e-3);
}

TEST(CheckTest, TheProgramsOwnMissionsPassInEveryFormat) {
  TemporaryFolder folder;
  const std::string meadow = kExamples + "/meadow.geojson";
  const std::string home = "--home=11.2786,47.9049,590";
  for (const std::string name : {"meadow.plan", "meadow.waypoints", "meadow.kmz", "meadow.csv"}) {
    std::vector<std::string> plan{"plan", meadow, "--ground", "590", home, "--out", folder / name, "--quiet"};
    plan.insert(plan.end(), kCamera.begin(), kCamera.end());
    if (name == "meadow.csv") plan.insert(plan.end(), {"--format", "litchi"});
    const Outcome planned = runHost(plan);
    ASSERT_EQ(planned.status, 0) << planned.err;
    std::vector<std::string> arguments{folder / name, "--target", meadow, "--ground", "590", home, "--json"};
    arguments.insert(arguments.end(), kCamera.begin(), kCamera.end());
    const Outcome checked = check(arguments);
    EXPECT_EQ(checked.status, 0) << name << ": " << checked.err;
    const CPLJSONObject report = json(checked);
    for (const char* key : {"status", "legs", "flight_time_s", "least_clearance_m", "zone_legs", "coverage_percent",
                            "photos"})
      EXPECT_TRUE(report.GetObj(key).IsValid()) << name << " has no " << key;
    EXPECT_GT(report.GetDouble("coverage_percent"), 99.5) << name;
    EXPECT_GT(report.GetInteger("photos"), 0) << name;
  }
}

// --- every run's end in a photo ---

// The photos a mission file takes, as Python's parsers read it: by distance
// from each sensing stretch's start every trigger distance (on the WGS 84
// geodesics, GeographicLib), and at waypoints (MAVLink's "trigger once now"
// on DO_SET_CAM_TRIGG_DIST or DIGICAM_CONTROL's shot, WPML's reachPoint
// takePhoto, Litchi's take-photo action). `atEnd` marks the ones taken at a
// stretch's last waypoint as the trigger goes off (none for holds). Each
// faces along the leg it is taken on, or arrives by at a stretch's end.
struct FilePhotos {
  std::vector<Shot> shots;
  std::vector<bool> atEnd;  // per shot
};

// Shots every `every` metres along the polyline `points` after its start
// (that one is the file's own), the last within a micrometre of its end.
void alongStretch(const std::vector<LonLat>& points, double every, FilePhotos& photos) {
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  double next = every;  // metres from the stretch's start
  double before = 0.0;  // metres to the current leg's start
  for (std::size_t i = 1; i < points.size(); ++i) {
    const GeographicLib::GeodesicLine line = geodesic.InverseLine(
        points[i - 1].latitude, points[i - 1].longitude, points[i].latitude, points[i].longitude);
    for (; next <= before + line.Distance() + 1e-6; next += every) {
      double latitude = 0.0, longitude = 0.0, azimuth = 0.0;
      line.Position(std::min(next - before, line.Distance()), latitude, longitude, azimuth);
      photos.shots.push_back({{longitude, latitude}, azimuth});
      photos.atEnd.push_back(false);
    }
    before += line.Distance();
  }
}

// The geodesic's azimuth from a to b, at a (leaving) or at b (arriving).
double leaving(const LonLat& a, const LonLat& b) {
  double distance = 0.0, azimuth = 0.0, back = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, distance, azimuth, back);
  return azimuth;
}
double arriving(const LonLat& a, const LonLat& b) {
  double distance = 0.0, azimuth = 0.0, back = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, distance, azimuth, back);
  return back;
}

FilePhotos photosOfFile(const std::string& path, double trigger) {
  FilePhotos photos;
  const auto at = [&photos](const LonLat& where, double azimuth, bool end) {
    photos.shots.push_back({where, azimuth});
    photos.atEnd.push_back(end);
  };
  const std::string ext = std::filesystem::path(path).extension().string();
  if (ext == ".plan" || ext == ".waypoints") {
    const MissionFile mission = readMissionFile(path);
    std::vector<LonLat> waypoints, stretch;
    std::vector<bool> shot;  // per waypoint, DIGICAM_CONTROL's shot after it
    double every = 0.0;
    std::optional<std::size_t> starting;  // a stretch's first photo, facing the leg still to come
    for (const MissionFileItem& item : mission.items) {
      if (item.command == 16) {
        waypoints.push_back({item.params[5], item.params[4]});
        shot.push_back(false);
        if (every > 0.0) stretch.push_back(waypoints.back());
        if (starting) photos.shots[*starting].azimuth = leaving(waypoints[waypoints.size() - 2], waypoints.back());
        starting.reset();
      } else if (item.command == 203 && item.params[4] == 1.0 && !shot.empty()) {
        shot.back() = true;
      } else if (item.command == 206 && !waypoints.empty()) {
        const std::size_t n = waypoints.size();
        if (item.params[0] > 0.0) {
          every = item.params[0];
          stretch = {waypoints.back()};
          if (item.params[2] == 1.0) {
            starting = photos.shots.size();
            at(waypoints.back(), 0.0, false);
          }
        } else {
          if (every > 0.0) alongStretch(stretch, every, photos);
          if (item.params[2] == 1.0 && n > 1) at(waypoints.back(), arriving(waypoints[n - 2], waypoints[n - 1]), true);
          every = 0.0;
        }
      }
    }
    // A photo at a waypoint faces along the line of photos it is on: the next
    // one if that is a trigger distance on, else the one it came from.
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
      if (!shot[i]) continue;
      double metres = 0.0;
      if (i + 1 < waypoints.size())
        GeographicLib::Geodesic::WGS84().Inverse(waypoints[i].latitude, waypoints[i].longitude,
                                                 waypoints[i + 1].latitude, waypoints[i + 1].longitude, metres);
      const bool ahead = i + 1 < waypoints.size() && shot[i + 1] && metres <= trigger + 0.01;
      at(waypoints[i], ahead ? leaving(waypoints[i], waypoints[i + 1]) : arriving(waypoints[i - 1], waypoints[i]),
         false);
    }
  } else if (ext == ".kmz") {
    std::vector<LonLat> placemarks;
    std::vector<std::vector<std::string>> groups;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", path)) {
      if (line[0] != "waylines") continue;
      if (line[1] == "placemark") placemarks.push_back({std::stod(line[3]), std::stod(line[4])});
      if (line[1] == "group" && line.back() == "takePhoto") groups.push_back(line);
    }
    for (const std::vector<std::string>& group : groups) {
      const std::size_t first = std::stoul(group[3]), last = std::stoul(group[4]);
      if (group[5] == "multipleDistance") {
        at(placemarks.at(first), leaving(placemarks.at(first), placemarks.at(first + 1)), false);
        alongStretch(std::vector<LonLat>(placemarks.begin() + first, placemarks.begin() + last + 1),
                     std::stod(group[6]), photos);
      } else if (group[5] == "reachPoint") {
        at(placemarks.at(first), arriving(placemarks.at(first - 1), placemarks.at(first)), true);
      }
    }
  } else {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    for (const std::vector<std::string>& line : readAircraftMission("litchi", path)) {
      if (line[0] == "header") header = std::vector<std::string>(line.begin() + 1, line.end());
      if (line[0] == "row") rows.emplace_back(line.begin() + 1, line.end());
    }
    const auto column = [&header](const std::string& name) {
      return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const auto where = [&](std::size_t i) {
      return LonLat{std::stod(rows[i][column("longitude")]), std::stod(rows[i][column("latitude")])};
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double every = std::stod(rows[i][column("photo_distinterval")]);
      const bool opens = every > 0.0 && (i == 0 || std::stod(rows[i - 1][column("photo_distinterval")]) <= 0.0);
      if (opens) {
        std::vector<LonLat> stretch{where(i)};
        for (std::size_t j = i; j + 1 < rows.size() && std::stod(rows[j][column("photo_distinterval")]) > 0.0; ++j)
          stretch.push_back(where(j + 1));
        at(stretch[0], leaving(stretch[0], stretch[1]), false);
        alongStretch(stretch, every, photos);
      }
      for (int a = 1; a <= 15; ++a)
        if (rows[i][column("actiontype" + std::to_string(a))] == "1")
          at(where(i), arriving(where(i - 1), where(i)), true);
    }
  }
  return photos;
}

// Photos every trigger distance from a run's start leave its far end in no
// photo when the footprint's half length is shorter than a trigger distance
// (below 50 % front overlap): a 590 m run at 35 m (30 %) or 50 m (0 %) has
// its last photo 30 or 40 m short of the end, which a 50 m footprint
// reaches only 25 m into. Each end takes a photo of its own, so the field is
// in photos whole in every format: the GEOS union of the footprints of the
// photos read back from the file, and the check's own; without the ends'
// photos it is not. The plan's summary, the check and the file count the
// same photos.
TEST(CheckTest, LowFrontOverlapStillPhotographsEveryRunsEnd) {
  TemporaryFolder folder;
  const std::vector<std::pair<double, double>> field{{-295, -112.5}, {295, -112.5}, {295, 112.5}, {-295, 112.5}};
  write(folder / "field.geojson", polygonGeoJson(field));
  const std::string home = text("--home=%.10f,%.10f,500", at(0, -150).longitude, at(0, -150).latitude);
  const std::vector<std::string> camera{"--param", "sensorWidth=13.2", "--param", "sensorHeight=8.8",
                                        "--param", "focalLength=8.8",  "--param", "imageWidth=5472",
                                        "--param", "imageHeight=3648", "--param", "sideOverlap=30",
                                        "--param", "height=50"};
  // The footprint: 50 m x 8.8 / 8.8 along, 50 m x 13.2 / 8.8 across.
  const double along = 50.0, across = 75.0;
  const struct {
    const char* file;
    const char* front;
    std::vector<std::string> extra;
  } cases[] = {{"low.plan", "30", {}},
               {"none.plan", "0", {}},
               {"low.kmz", "30", {}},
               {"low.csv", "30", {"--format", "litchi"}},
               {"held.waypoints", "30", {"--param", "hoverCapture=2"}}};
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.file) + " at frontOverlap " + each.front);
    std::vector<std::string> plan{"plan", folder / "field.geojson", "--ground", "500", home, "--param", "lineAngle=90",
                                  "--out", folder / each.file, "--param", std::string("frontOverlap=") + each.front};
    plan.insert(plan.end(), camera.begin(), camera.end());
    plan.insert(plan.end(), each.extra.begin(), each.extra.end());
    const Outcome planned = runHost(plan);
    ASSERT_EQ(planned.status, 0) << planned.err;
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(planned.out, summary, std::regex("(\\d+) photos every ([0-9.]+) m"))) << planned.out;
    const double trigger = std::stod(summary[2]);
    EXPECT_EQ(trigger, along * (1.0 - std::stod(each.front) / 100.0));

    std::vector<std::string> arguments{folder / each.file, "--target", folder / "field.geojson", "--ground", "500",
                                       home, "--json", "--param", std::string("frontOverlap=") + each.front};
    arguments.insert(arguments.end(), camera.begin(), camera.end());
    const CPLJSONObject report = json(check(arguments));
    EXPECT_GE(report.GetDouble("coverage_percent"), 99.9999);

    const FilePhotos photos = photosOfFile(folder / each.file, trigger);
    EXPECT_EQ(static_cast<long long>(photos.shots.size()), std::stoll(summary[1]));
    EXPECT_EQ(report.GetInteger("photos"), static_cast<int>(photos.shots.size()));
    EXPECT_GE(geosCoverage(photos.shots, along, across, field), 99.9999);
    if (each.extra == std::vector<std::string>{"--param", "hoverCapture=2"}) continue;
    std::vector<Shot> withoutEnds;
    for (std::size_t k = 0; k < photos.shots.size(); ++k)
      if (!photos.atEnd[k]) withoutEnds.push_back(photos.shots[k]);
    EXPECT_LT(withoutEnds.size(), photos.shots.size());
    EXPECT_LT(geosCoverage(withoutEnds, along, across, field), 99.9);
  }
}

// At a side overlap under about 17 %, a photo reaches less far beside its
// line than Block's default sliver allowance lets the outermost lines lie from
// the edge: a field 3.08 spacings wide got three lines 0.54 spacing in, and a
// strip along both long sides in no photo. With the spacing from the camera,
// the allowance is kept within the footprint; one typed wins.
TEST(CheckTest, LowSideOverlapStillPhotographsTheOutermostStrips) {
  TemporaryFolder folder;
  const double spacing = 75.0 * (1.0 - 0.05);  // the footprint across at 5 % side overlap
  const double half = 3.08 * spacing / 2.0;
  const std::vector<std::pair<double, double>> field{{-295, -half}, {295, -half}, {295, half}, {-295, half}};
  write(folder / "field.geojson", polygonGeoJson(field));
  const std::string home = text("--home=%.10f,%.10f,500", at(0, -150).longitude, at(0, -150).latitude);
  const std::vector<std::string> camera{"--param", "sensorWidth=13.2", "--param", "sensorHeight=8.8",
                                        "--param", "focalLength=8.8",  "--param", "imageWidth=5472",
                                        "--param", "imageHeight=3648", "--param", "sideOverlap=5",
                                        "--param", "frontOverlap=60",  "--param", "height=50"};
  const struct {
    const char* file;
    std::vector<std::string> extra;
    bool covered;
  } cases[] = {{"default.plan", {}, true}, {"typed.plan", {"--param", "sliverTolerance=7.125"}, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.file);
    std::vector<std::string> plan{"plan",         folder / "field.geojson", "--ground", "500", home, "--param",
                                  "lineAngle=90", "--out",                  folder / each.file};
    plan.insert(plan.end(), camera.begin(), camera.end());
    plan.insert(plan.end(), each.extra.begin(), each.extra.end());
    const Outcome planned = runHost(plan);
    ASSERT_EQ(planned.status, 0) << planned.err;
    // The footprint: 50 m along, 75 m across; photos every 20 m.
    const FilePhotos photos = photosOfFile(folder / each.file, 20.0);
    const double seen = geosCoverage(photos.shots, 50.0, 75.0, field);
    if (each.covered)
      EXPECT_GE(seen, 99.9999);
    else
      EXPECT_LT(seen, 99.5);
  }
}

}  // namespace
}  // namespace vorel::e2e
