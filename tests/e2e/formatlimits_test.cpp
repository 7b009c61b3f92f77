// What each mission format and vehicle can fly, end to end, read back by
// readers no one here wrote: photo stops on the WGS 84 geodesic across the
// antimeridian and near a pole (spacing and route length by GeographicLib,
// the files by Python's zipfile, xml.etree, json and csv), the KMZ checked
// by xmllint against the WPML schema, MAVLink items named by MAVLink's own
// definitions; the limits refused with one line saying what to change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include "hostrun.h"
#include "missionfile.h"
#include "refusal.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

const GeographicLib::Geodesic& kEarth = GeographicLib::Geodesic::WGS84();

double metresBetween(double lon1, double lat1, double lon2, double lat2) {
  double metres = 0.0;
  kEarth.Inverse(lat1, lon1, lat2, lon2, metres);
  return metres;
}

// A waypoint as the file has it, and whether the aircraft holds and shoots there.
struct Stop {
  double longitude;
  double latitude;
  bool photo;
};

// The file's waypoints in flying order. KMZ: the placemarks of waylines.wpml,
// a photo where a reachPoint group hovers; .plan: each NAV_WAYPOINT, a photo
// where DO_DIGICAM_CONTROL follows; Litchi: each row, a photo where its first
// action is "stay for" (0).
std::vector<Stop> stopsOf(const std::string& kind, const std::string& path) {
  std::vector<Stop> stops;
  if (kind == "plan") {
    const MissionFile mission = readMissionFile(path);
    for (std::size_t i = 0; i < mission.items.size(); ++i) {
      const MissionFileItem& item = mission.items[i];
      if (item.command != 16) continue;  // MAV_CMD_NAV_WAYPOINT
      const bool shot = i + 1 < mission.items.size() && mission.items[i + 1].command == 203;
      stops.push_back(Stop{item.params[5], item.params[4], shot});
    }
    return stops;
  }
  for (const std::vector<std::string>& line : readAircraftMission(kind, path)) {
    if (kind == "kmz" && line[0] == "waylines" && line[1] == "placemark")
      stops.push_back(Stop{std::stod(line[3]), std::stod(line[4]), false});
    if (kind == "kmz" && line[0] == "waylines" && line[1] == "group" && line[5] == "reachPoint" && line.size() == 9)
      stops.at(std::stoul(line[3])).photo = line[7].rfind("hover=", 0) == 0;
    if (kind == "litchi" && line[0] == "row") stops.push_back(Stop{std::stod(line[2]), std::stod(line[1]), line[9] == "0"});
  }
  return stops;
}

// Within the span from `west` eastwards to `east`, the antimeridian crossed
// where it lies between them.
// Within the longitudes from west to east, or `slack` degrees beyond them.
bool withinSpan(double longitude, double west, double east, double slack) {
  const auto eastOf = [&](double lon) { return std::fmod(std::fmod(lon - (west - slack), 360.0) + 360.0, 360.0); };
  return eastOf(longitude) <= eastOf(east) + slack + 1e-7;
}

// A run goes on as far as its band (half a spacing either side of its line)
// holds ground, so a stop may lie up to 0.6 of a spacing beyond the field:
// that many degrees of longitude at its latitude.
double bandSlack(double latitude, double lineSpacing) {
  constexpr double kEarthRadius = 6371000.0;
  return 0.6 * lineSpacing / (kEarthRadius * std::cos(latitude * M_PI / 180.0)) * 180.0 / M_PI;
}

struct Site {
  const char* name;
  const char* polygon;  // GeoJSON ring
  double west, east;    // its longitudes
  double lineSpacing;
};

// A field of 2 by 2 km in Fiji, the antimeridian through its middle; and one
// 1.1 km wide 2 km from the North Pole, its legs running from 0 to 90 degrees
// east: straight in degrees there a leg bends far off its geodesic.
const Site kSites[] = {
    {"antimeridian", "[[179.99,-16.76,10],[-179.99,-16.76,10],[-179.99,-16.74,10],[179.99,-16.74,10],[179.99,-16.76,10]]",
     179.99, -179.99, 300.0},
    {"pole", "[[0,89.98,10],[90,89.98,10],[90,89.99,10],[0,89.99,10],[0,89.98,10]]", 0.0, 90.0, 250.0},
};
constexpr double kTrigger = 400.0;

// Hover and capture where raw degrees go wrong, in every format that holds:
// every photo stop within the field's longitudes (or its runs' bands beyond), each photo the trigger
// distance along the flown path (GeographicLib) after the one before but
// at a run's end and where a transit between sensing legs comes between, as many photos as the
// summary counts, and the KMZ's distance the route's geodesic length.
TEST(PhotoStopsOnTheGeodesic, AcrossTheAntimeridianAndNearAPoleEveryFormatSpacesItsPhotosByTheTriggerDistance) {
  for (const Site& site : kSites) {
    TemporaryFolder folder;
    std::ofstream(folder / "field.geojson")
        << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[)"
        << site.polygon << "]}}]}";
    for (const char* kind : {"kmz", "plan", "litchi"}) {
      SCOPED_TRACE(std::string(site.name) + ", " + kind);
      const std::string k(kind);
      const std::string out = folder / (k == "litchi" ? "field.csv" : "field." + k);
      std::vector<std::string> arguments = {"plan", folder / "field.geojson", "--param",
                                            "lineSpacing=" + std::to_string(site.lineSpacing), "--param", "height=60",
                                            "--param", "triggerDistance=400", "--param", "hoverCapture=2", "--out", out};
      if (k == "litchi") arguments.insert(arguments.end(), {"--format", "litchi"});
      const Outcome outcome = runHost(arguments);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      const std::vector<RoutePoint> table = parseTable(outcome.out);
      ASSERT_GT(table.size(), 4u);
      const std::size_t runs = sensingLegs(table).size();
      double routeLength = 0.0;
      for (std::size_t i = 1; i < table.size(); ++i)
        routeLength += metresBetween(table[i - 1].x, table[i - 1].y, table[i].x, table[i].y);

      const std::vector<Stop> stops = stopsOf(k, out);
      ASSERT_GE(stops.size(), table.size());
      std::size_t photos = 0, spaced = 0, transits = 0;
      double sinceLast = -1.0;  // metres flown since the last photo; none yet
      double flown = 0.0;
      for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_TRUE(withinSpan(stops[i].longitude, site.west, site.east,
                               bandSlack(stops[i].latitude, site.lineSpacing)))
            << "stop " << i << " at " << stops[i].longitude;
        if (i > 0) {
          const double leg =
              metresBetween(stops[i - 1].longitude, stops[i - 1].latitude, stops[i].longitude, stops[i].latitude);
          flown += leg;
          if (sinceLast >= 0.0) sinceLast += leg;
        }
        if (!stops[i].photo) continue;
        ++photos;
        if (sinceLast >= 0.0) {
          if (std::fabs(sinceLast - kTrigger) < 0.01) ++spaced;
          else ++transits;
        }
        sinceLast = 0.0;
      }
      // Off the spacing: each run's end (short of a whole trigger distance
      // past the last) and each first photo after a transit.
      EXPECT_LE(transits, 2 * runs - 1);
      EXPECT_EQ(spaced + transits + 1, photos);
      EXPECT_GT(spaced, photos / 2);
      EXPECT_THAT(outcome.out, HasSubstr(" " + std::to_string(photos) + " photos every 400.0 m held 2 s each"));
      // The stops lie on the route's legs: flying them is flying the route.
      EXPECT_NEAR(flown, routeLength, 1e-3 * routeLength);
      if (k != "kmz") continue;
      for (const std::vector<std::string>& line : readAircraftMission("kmz", out))
        if (line[0] == "waylines" && line[1] == "folder" && line[2] == "distance") {
          EXPECT_NEAR(std::stod(line[3]), routeLength, 0.01 * routeLength);
        }
    }
  }
}

// Every photo action names its file, and the KMZ stays valid to the schema.
TEST(WpmlPhotos, EveryTakePhotoHasAFileSuffixAndTheDocumentsAreSchemaValid) {
  for (const char* hover : {"0", "2"}) {
    SCOPED_TRACE(std::string("hoverCapture=") + hover);
    TemporaryFolder folder;
    const Outcome outcome =
        runHost({"plan", kExamples + "/meadow.geojson", "--quiet", "--ground", "590", "--param", "height=100", "--param",
                 "triggerDistance=30", "--param", std::string("hoverCapture=") + hover, "--out", folder / "m.kmz"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::size_t photos = 0;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", folder / "m.kmz")) {
      if (line[1] != "photo") continue;
      ++photos;
      ASSERT_EQ(line.size(), 4u);
      EXPECT_NE(line[3], "-") << "group " << line[2] << " of " << line[0];
    }
    EXPECT_GT(photos, 2u);
    ASSERT_EQ(run("/usr/bin/unzip", {"-q", folder / "m.kmz", "-d", folder.path()}).status, 0);
    for (const auto& [schema, document] :
         {std::pair{"template.xsd", "wpmz/template.kml"}, std::pair{"waylines.xsd", "wpmz/waylines.wpml"}}) {
      const Outcome valid =
          run("/usr/bin/xmllint", {"--noout", "--schema", std::string(VOREL_WPML_SCHEMAS) + "/" + schema, folder / document});
      EXPECT_EQ(valid.status, 0) << document << ": " << valid.err;
    }
  }
}

// A plane's landing: DO_LAND_START, an approach waypoint, NAV_LAND at home,
// the glide from the approach down to home no steeper than PX4's default
// landing slope (FW_LND_ANG, 5 degrees), by the file's own items.
TEST(PlaneLanding, GlidesInToHomeNoSteeperThanTheDefaultSlope) {
  for (const char* out : {"m.plan", "m.waypoints"}) {
    SCOPED_TRACE(out);
    TemporaryFolder folder;
    const Outcome outcome = runHost({"plan", kExamples + "/meadow.geojson", "--quiet", "--ground", "590", "--param",
                                     "height=120", "--param", "triggerDistance=30", "--home", "11.2786,47.9049,590",
                                     "--vehicle", "plane", "--end", "land", "--out", folder / out});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> names = mavlinkNames(folder / out);
    const MissionFile mission = readMissionFile(folder / out);
    const std::size_t n = mission.items.size();
    ASSERT_GE(n, 4u);
    ASSERT_EQ(names.size(), n + (std::string(out) == "m.plan" ? 1 : 0));
    EXPECT_EQ(names[names.size() - 3], "DO_LAND_START MISSION");
    EXPECT_EQ(names[names.size() - 2], "NAV_WAYPOINT GLOBAL_RELATIVE_ALT");
    EXPECT_EQ(names[names.size() - 1], "NAV_LAND GLOBAL_RELATIVE_ALT");
    const MissionFileItem& approach = mission.items[n - 2];
    const MissionFileItem& land = mission.items[n - 1];
    EXPECT_NEAR(land.params[4], 47.9049, 1e-12);
    EXPECT_NEAR(land.params[5], 11.2786, 1e-12);
    EXPECT_EQ(land.params[6], 0.0);  // on home's ground
    const double distance = metresBetween(approach.params[5], approach.params[4], land.params[5], land.params[4]);
    const double glide = std::atan2(approach.params[6] - land.params[6], distance) * 180.0 / M_PI;
    EXPECT_LE(glide, 5.0);
    EXPECT_GT(glide, 0.0);
    // The approach at the height the survey ends at: no climb or dive onto it.
    std::size_t last = n - 3;
    while (last > 0 && mission.items[last - 1].command != 16) --last;
    ASSERT_GT(last, 0u);
    EXPECT_EQ(approach.params[6], mission.items[last - 1].params[6]);
  }
}

// A DEM stepping from 100 m to 150 m at x = 499950 (UTM 32N), the field
// over the upper ground; home on the lower ground 50 m under the field's.
class LitchiGround : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream asc(folder_ / "step.asc");
    asc << "ncols 40\nnrows 30\nxllcorner 499900\nyllcorner 5299900\ncellsize 10\nNODATA_value -9999\n";
    for (int row = 0; row < 30; ++row)
      for (int column = 0; column < 40; ++column) asc << (column < 5 ? "100" : "150") << (column < 39 ? " " : "\n");
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    std::ofstream(folder_ / "step.prj") << wkt;
    CPLFree(wkt);
    std::ofstream(folder_ / "field.geojson")
        << "{\"type\":\"Polygon\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:32632\"}},"
           "\"coordinates\":[[[500000,5300000],[500200,5300000],[500200,5300100],[500000,5300100],[500000,5300000]]]}";
    // Home at 499910, 5300050 in WGS 84, by PROJ through GDAL.
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformation* toLonLat = OGRCreateCoordinateTransformation(&utm, &wgs84);
    double x = 499910.0, y = 5300050.0;
    ASSERT_TRUE(toLonLat->Transform(1, &x, &y));
    OGRCoordinateTransformation::DestroyCT(toLonLat);
    std::ostringstream home;
    home.precision(12);
    home << x << "," << y;
    home_ = home.str();
  }

  Outcome plan(const std::vector<std::string>& extra) const {
    std::vector<std::string> arguments = {"plan", folder_ / "field.geojson", "--dem", folder_ / "step.asc", "--param",
                                          "lineSpacing=50", "--param", "height=60", "--frame", "terrain", "--format",
                                          "litchi", "--out", folder_ / "field.csv", "--quiet"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runHost(arguments);
  }

  TemporaryFolder folder_;
  std::string home_;
};

// Litchi's "above ground" takes the take-off to stand on row 1's ground: a
// home 50 m lower would fly every waypoint 50 m low, so it is refused,
// naming both grounds and the fix; a take-off on row 1's ground flies each
// row 60 m over its ground, as Python's csv reads the file.
TEST_F(LitchiGround, AHomeOffRowOnesGroundIsRefusedAndOneOnItFliesTheHeights) {
  const Outcome refused = plan({"--home", home_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("home's ground (100.0 m above sea level) is 50.0 m below row 1's (150.0 m): every "
                                     "waypoint would fly 50.0 m lower than planned, more than terrainTolerance (10.0 m)"));
  EXPECT_THAT(refused.err, HasSubstr("or fly --frame home"));
  EXPECT_THAT(folder_.entries(), ::testing::Not(::testing::Contains("field.csv")));

  const Outcome flown = plan({});
  ASSERT_EQ(flown.status, 0) << flown.err;
  const std::vector<std::vector<std::string>> lines = readAircraftMission("litchi", folder_ / "field.csv");
  ASSERT_GT(lines.size(), 2u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NEAR(std::stod(lines[i][3]), 60.0, 0.0005) << i;  // altitude(m)
    EXPECT_EQ(lines[i][lines[i].size() - 8], "1") << i;      // altitudemode: above ground
  }
  // The same home flown over the take-off point instead.
  EXPECT_EQ(plan({"--home", home_, "--frame", "home"}).status, 0);
}

class FormatLimit : public ::testing::TestWithParam<Refusal> {};

TEST_P(FormatLimit, IsRefusedWithOneLineSayingWhatToChange) { expectRefused(GetParam()); }

std::vector<std::string> meadow(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"plan",     kExamples + "/meadow.geojson", "--quiet", "--ground", "590",
                                        "--param",  "height=120",                  "--param", "triggerDistance=24",
                                        "--home",   "11.2786,47.9049,590"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Pilots, FormatLimit,
    ::testing::Values(
        Refusal{"wpml speed 0.2", meadow({"--param", "speed=0.2", "--out", "{dir}/m.kmz"}), 1,
                "a WPML mission flies at least 1 and at most 15 m/s (waypointSpeed), not 0.2 m/s: set --param speed",
                false},
        Refusal{"wpml speed 16", meadow({"--param", "speed=16", "--out", "{dir}/m.kmz"}), 1,
                "at most 15 m/s (waypointSpeed), not 16 m/s", false},
        Refusal{"wpml index beyond 65535",
                meadow({"--param", "hoverCapture=1", "--param", "triggerDistance=0.1", "--out", "{dir}/m.kmz"}), 1,
                "a WPML mission numbers its waypoints 0 to 65535 (wpml:index), and this one would have", false},
        Refusal{"wpml hover 1e9", meadow({"--param", "hoverCapture=1e9", "--out", "{dir}/m.kmz"}), 1,
                "a WPML hover holds at most 3300 s", false},
        Refusal{"plan hover 1e9", meadow({"--param", "hoverCapture=1e9", "--out", "{dir}/m.plan"}), 1,
                "a MAVLink waypoint holds at most 65535 s (ArduPilot keeps the hold in 16 bits), not "
                "hoverCapture=1000000000 s",
                false},
        Refusal{"litchi hover 1e9",
                meadow({"--param", "hoverCapture=1e9", "--format", "litchi", "--out", "{dir}/m.csv"}), 1,
                "a Litchi waypoint stays at most 32.767 s (a \"stay for\" action of 0 to 32767 ms), not "
                "hoverCapture=1000000000 s",
                false},
        Refusal{"litchi hover 40.25",
                meadow({"--param", "hoverCapture=40.25", "--format", "litchi", "--out", "{dir}/m.csv"}), 1,
                "not hoverCapture=40.25 s", false},
        Refusal{"ardupilot whole seconds",
                meadow({"--param", "hoverCapture=2.5", "--firmware", "ardupilot", "--out", "{dir}/m.waypoints"}), 1,
                "set hoverCapture=3", false},
        Refusal{"plane holds", meadow({"--param", "hoverCapture=2", "--vehicle", "plane", "--out", "{dir}/m.plan"}), 1,
                "a plane does not hold at a waypoint (MAVLink: a waypoint's hold time is ignored by fixed wing)", false},
        Refusal{"plane landing in the terrain frame",
                {"plan", kField, "--quiet", "--dem", kExamples + "/field_dem.asc", "--param", "lineSpacing=40", "--param",
                 "height=60", "--frame", "terrain", "--vehicle", "plane", "--end", "land", "--out", "{dir}/f.plan"},
                1, "fly --frame home or amsl for --end land", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return refusalTestName(info.param); });

}  // namespace
}  // namespace vorel::e2e
