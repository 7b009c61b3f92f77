// WPML KMZ and Litchi CSV missions planned end to end by vorel-host and read
// back by Python (zipfile, xml.etree, csv): one placemark or row per point of
// the route table, in order, at its position and its height over home; and
// the refusals a pilot meets.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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
using ::testing::IsEmpty;

const std::string kMeadow = kExamples + "/meadow.geojson";
// The meadow's ground at 590 m flown 120 m over it with the 1-inch camera
// the demo uses: 24 m between photos.
const std::vector<std::string> kSurvey = {
    "--ground", "590", "--param", "sensorWidth=13.2", "--param", "sensorHeight=8.8", "--param", "focalLength=8.8",
    "--param", "imageWidth=5472", "--param", "imageHeight=3648", "--param", "sideOverlap=70", "--param",
    "frontOverlap=80", "--param", "height=120", "--param", "speed=8", "--home", "11.2786,47.9049,590"};

Outcome planMeadow(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"plan", kMeadow, "--quiet"};
  arguments.insert(arguments.end(), kSurvey.begin(), kSurvey.end());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return runHost(arguments);
}

TEST(AircraftMission, TheMeadowAsKmzHasAPlacemarkPerRoutePointAndAPhotoGroupPerSensingLeg) {
  TemporaryFolder folder;
  const Outcome outcome = planMeadow({"--out", folder / "meadow.kmz"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> table = parseTable(outcome.out);
  std::vector<std::size_t> starts, ends;
  for (const Leg& leg : sensingLegs(table)) {
    starts.push_back(leg.first);
    ends.push_back(leg.last);
  }
  ASSERT_FALSE(starts.empty());
  for (const char* document : {"waylines", "template"}) {
    SCOPED_TRACE(document);
    std::size_t placemark = 0, run = 0;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", folder / "meadow.kmz")) {
      if (line[0] != document) continue;
      if (line[1] == "config" && line[2] == "finishAction") {
        EXPECT_EQ(line[3], "goHome");
      }
      if (line[1] == "folder" && line[2] == "executeHeightMode") {
        EXPECT_EQ(line[3], "relativeToStartPoint");
      }
      if (line[1] == "placemark") {
        ASSERT_LT(placemark, table.size());
        const RoutePoint& point = table[placemark];
        // The table prints 8 decimals.
        EXPECT_NEAR(std::stod(line[3]), point.x, 5.1e-9) << placemark;
        EXPECT_NEAR(std::stod(line[4]), point.y, 5.1e-9) << placemark;
        EXPECT_NEAR(std::stod(line[5]), point.z - 590.0, 0.0005) << placemark;
        ++placemark;
      }
      if (line[1] == "group" && line[5] == "multipleDistance") {
        ASSERT_LT(run, starts.size());
        EXPECT_EQ(std::stoul(line[3]), starts[run]);
        EXPECT_EQ(std::stoul(line[4]), ends[run]);
        EXPECT_EQ(line[6], "24.0");
        ++run;
      }
    }
    EXPECT_EQ(placemark, table.size());
    EXPECT_EQ(run, starts.size());
  }
}

TEST(AircraftMission, TheMeadowAsLitchiCsvHasARowPerRoutePointWithPhotosOnItsSensingLegs) {
  TemporaryFolder folder;
  const Outcome outcome = planMeadow({"--out", folder / "meadow.csv", "--format", "LITCHI"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(folder.entries(), ::testing::ElementsAre("meadow.csv"));  // no GIS side files
  const std::vector<RoutePoint> table = parseTable(outcome.out);
  std::vector<bool> startsLeg(table.size(), false);
  for (const Leg& leg : sensingLegs(table))
    for (std::size_t i = leg.first; i < leg.last; ++i) startsLeg[i] = true;
  const std::vector<std::vector<std::string>> lines = readAircraftMission("litchi", folder / "meadow.csv");
  ASSERT_EQ(lines.size(), table.size() + 1);
  EXPECT_EQ(lines[0].size(), 1u + 46u);  // "header" and the 46 documented columns
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::vector<std::string>& row = lines[i + 1];
    EXPECT_NEAR(std::stod(row[1]), table[i].y, 5.1e-9) << i;
    EXPECT_NEAR(std::stod(row[2]), table[i].x, 5.1e-9) << i;
    EXPECT_NEAR(std::stod(row[3]), table[i].z - 590.0, 0.0005) << i;
    EXPECT_EQ(std::stod(row.back()), startsLeg[i] ? 24.0 : -1.0) << i;
  }
}

TEST(AircraftMission, DroneAndPayloadOptionsNameTheAircraftAndCameraOfTheKmz) {
  TemporaryFolder folder;
  const Outcome outcome = planMeadow({"--out", folder / "meadow.kmz", "--drone", "67,1", "--payload", "53,0,1"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> declared;
  for (const std::vector<std::string>& line : readAircraftMission("kmz", folder / "meadow.kmz"))
    if (line[0] == "waylines" && line[1] == "config" &&
        (line[2] == "droneEnumValue" || line[2] == "droneSubEnumValue" || line[2] == "payloadEnumValue" ||
         line[2] == "payloadSubEnumValue" || line[2] == "payloadPositionIndex"))
      declared.push_back(line[2] + "=" + line[3]);
  EXPECT_THAT(declared, ::testing::ElementsAre("droneEnumValue=67", "droneSubEnumValue=1", "payloadEnumValue=53",
                                               "payloadSubEnumValue=0", "payloadPositionIndex=1"));
  // The photos are taken with the camera at that position.
  EXPECT_THAT(fileContents(folder / "meadow.kmz"), ::testing::Not(IsEmpty()));
  EXPECT_EQ(run("/usr/bin/unzip", {"-p", folder / "meadow.kmz", "wpmz/waylines.wpml"})
                .out.find("<wpml:payloadPositionIndex>0</wpml:payloadPositionIndex>"),
            std::string::npos);
}

// With a flight budget every flight is a file of its own, NAME-k.kmz or
// NAME-k.csv, holding exactly the table's points of flight k.
TEST(AircraftMission, EachFlightOfABudgetIsAFileOfItsOwnWithThatFlightsPoints) {
  for (const char* format : {"kmz", "litchi"}) {
    SCOPED_TRACE(format);
    const std::string kind(format);
    const std::string extension = kind == "kmz" ? ".kmz" : ".csv";
    TemporaryFolder folder;
    std::vector<std::string> extra = {"--param", "maxFlightTime=6", "--out", folder / ("meadow" + extension)};
    if (kind == "litchi") extra.insert(extra.end(), {"--format", "litchi"});
    const Outcome outcome = planMeadow(extra);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<RoutePoint> table = parseTable(outcome.out);
    // The flight is the table's last column.
    std::vector<int> flightOf;
    std::istringstream lines(outcome.out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty()) flightOf.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
    ASSERT_EQ(flightOf.size(), table.size());
    const int flights = flightOf.back();
    ASSERT_GE(flights, 2);
    std::vector<std::string> expectedFiles;
    for (int k = 1; k <= flights; ++k) expectedFiles.push_back("meadow-" + std::to_string(k) + extension);
    EXPECT_EQ(folder.entries(), expectedFiles);
    std::size_t next = 0;
    for (int k = 1; k <= flights; ++k) {
      for (const std::vector<std::string>& read : readAircraftMission(kind == "kmz" ? "kmz" : "litchi", folder / expectedFiles[k - 1])) {
        const bool point = kind == "kmz" ? read[0] == "waylines" && read[1] == "placemark" : read[0] == "row";
        if (!point) continue;
        ASSERT_LT(next, table.size());
        EXPECT_EQ(flightOf[next], k) << next;
        const double lon = std::stod(read[kind == "kmz" ? 3 : 2]);
        const double lat = std::stod(read[kind == "kmz" ? 4 : 1]);
        EXPECT_NEAR(lon, table[next].x, 5.1e-9) << next;
        EXPECT_NEAR(lat, table[next].y, 5.1e-9) << next;
        ++next;
      }
    }
    EXPECT_EQ(next, table.size());
  }
}

// The number before `words` in the summary, -1 when it is not there.
long photosInSummary(const std::string& out, const std::string& words) {
  const std::size_t at = out.find(words);
  if (at == std::string::npos) return -1;
  const std::size_t start = out.rfind(' ', at - 1);
  return std::stol(out.substr(start + 1, at - start - 1));
}

// Hover and capture end to end: the same photos, each held 2 s, in the .plan
// (its items named by MAVLink's own definitions), the KMZ and the Litchi CSV,
// as many as the pilot's summary counts; and a battery budget two flights
// cover without holds takes more once they (and the stop and start around
// each) are counted.
TEST(AircraftMission, HoverCaptureHoldsAtTheSamePhotosInEveryFormatAndTheSplitCountsThem) {
  TemporaryFolder folder;
  const std::vector<std::string> hover = {"--param", "hoverCapture=2"};
  std::vector<std::string> arguments = hover;
  arguments.insert(arguments.end(), {"--out", folder / "meadow.plan"});
  const Outcome plan = planMeadow(arguments);
  ASSERT_EQ(plan.status, 0) << plan.err;
  const long photos = photosInSummary(plan.out, " photos every 24.0 m held 2 s each");
  ASSERT_GT(photos, 0) << plan.out;

  const std::vector<std::string> names = mavlinkNames(folder / "meadow.plan");
  const MissionFile mission = readMissionFile(folder / "meadow.plan");
  ASSERT_EQ(names.size(), mission.items.size() + 1);  // "plan AUTOPILOT VEHICLE" first
  long shots = 0;
  for (std::size_t k = 0; k < mission.items.size(); ++k) {
    if (names[k + 1] != "DO_DIGICAM_CONTROL MISSION") continue;
    ++shots;
    ASSERT_GT(k, 0u);
    EXPECT_EQ(names[k], "NAV_WAYPOINT GLOBAL_RELATIVE_ALT") << k;
    EXPECT_EQ(mission.items[k - 1].params[0], 2.0) << k;  // held 2 s
    EXPECT_EQ(mission.items[k].params[4], 1.0) << k;      // shoot
  }
  EXPECT_EQ(shots, photos);
  for (const std::string& name : names) EXPECT_EQ(name.find("DO_SET_CAM_TRIGG_DIST"), std::string::npos);

  arguments = hover;
  arguments.insert(arguments.end(), {"--out", folder / "meadow.kmz"});
  ASSERT_EQ(planMeadow(arguments).status, 0);
  long hovers = 0;
  for (const std::vector<std::string>& line : readAircraftMission("kmz", folder / "meadow.kmz"))
    if (line[0] == "waylines" && line[1] == "group" && line.size() == 9 && line[7] == "hover=2.0" &&
        line[8] == "takePhoto")
      ++hovers;
  EXPECT_EQ(hovers, photos);

  arguments = hover;
  arguments.insert(arguments.end(), {"--out", folder / "meadow.csv", "--format", "litchi"});
  ASSERT_EQ(planMeadow(arguments).status, 0);
  long stays = 0;
  // Row fields after "row": latitude ... gimbalpitchangle (8), then actiontype1, actionparam1, ...
  for (const std::vector<std::string>& line : readAircraftMission("litchi", folder / "meadow.csv"))
    if (line[0] == "row" && line[9] == "0" && line[10] == "2000" && line[11] == "1") ++stays;
  EXPECT_EQ(stays, photos);

  std::vector<std::size_t> flights;
  for (const char* seconds : {"0", "3"}) {
    const Outcome split = planMeadow({"--param", std::string("hoverCapture=") + seconds, "--param", "maxFlightTime=8",
                                      "--out", folder / (std::string("split") + seconds + ".plan")});
    ASSERT_EQ(split.status, 0) << split.err;
    std::size_t count = 0;
    std::istringstream lines(split.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("flight ", 0) != 0) continue;
      ++count;
      // Every flight within the 80 % the default reserve leaves.
      const std::size_t share = line.find(" % of maxFlightTime");
      ASSERT_NE(share, std::string::npos) << line;
      EXPECT_LE(std::stoi(line.substr(line.rfind('(', share) + 1)), 80) << line;
    }
    flights.push_back(count);
  }
  ASSERT_EQ(flights.size(), 2u);
  EXPECT_EQ(flights[0], 2u);
  EXPECT_GT(flights[1], flights[0]);
}

// A leg too near a ridge is named by the file's own waypoint numbers when
// hover and capture puts its photo stops among them: the same mission
// written with a lower minHeight has the lowest point between the two
// waypoints named, two photo stops one after the other.
TEST(AircraftMission, HoverCaptureLegsTooNearTheGroundAreNamedAsTheFileNumbersItsWaypoints) {
  TemporaryFolder folder;
  {
    std::ofstream asc(folder / "ridge.asc");
    asc << "ncols 40\nnrows 30\nxllcorner 499900\nyllcorner 5299900\ncellsize 10\nNODATA_value -9999\n";
    for (int row = 0; row < 30; ++row)
      for (int column = 0; column < 40; ++column) asc << (column == 20 ? "108.5" : "100") << (column < 39 ? " " : "\n");
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    char* wkt = nullptr;
    utm.exportToWkt(&wkt);
    std::ofstream(folder / "ridge.prj") << wkt;
    CPLFree(wkt);
    std::ofstream(folder / "field.geojson")
        << "{\"type\":\"Polygon\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:32632\"}},"
           "\"coordinates\":[[[500000,5300000],[500200,5300000],[500200,5300100],[500000,5300100],[500000,5300000]]]}";
  }
  for (const char* kind : {"kmz", "litchi"}) {
    SCOPED_TRACE(kind);
    const bool kmz = std::string(kind) == "kmz";
    const std::string out = folder / (kmz ? "ridge.kmz" : "ridge.csv");
    const auto fly = [&](const char* minHeight) {
      std::vector<std::string> arguments = {"plan", folder / "field.geojson", "--dem", folder / "ridge.asc", "--param",
                                            "lineSpacing=50", "--param", "height=10", "--param", "terrainTolerance=9",
                                            "--param", "triggerDistance=20", "--param", "hoverCapture=1", "--param",
                                            std::string("minHeight=") + minHeight, "--out", out, "--quiet"};
      if (!kmz) arguments.insert(arguments.end(), {"--format", "litchi"});
      return runHost(arguments);
    };
    const Outcome refused = fly("2");
    ASSERT_EQ(refused.status, 1) << refused.err;
    int from = 0, to = 0;
    double longitude = 0.0;
    ASSERT_EQ(std::sscanf(refused.err.c_str(), "vorel-host: the leg from waypoint %d to waypoint %d would fly 1.5 m above "
                                                "the DEM's ground at %lf",
                          &from, &to, &longitude),
              3)
        << refused.err;
    ASSERT_EQ(fly("1").status, 0);
    // Each waypoint's longitude and whether it is a photo stop, by the file's numbering.
    std::map<int, std::pair<double, bool>> waypoints;
    int row = 0;
    for (const std::vector<std::string>& line : readAircraftMission(kmz ? "kmz" : "litchi", out)) {
      if (kmz && line[0] == "waylines" && line[1] == "placemark") waypoints[std::stoi(line[2])].first = std::stod(line[3]);
      if (kmz && line[0] == "waylines" && line[1] == "group" && line[5] == "reachPoint" && line.size() == 9)
        waypoints[std::stoi(line[3])].second = true;
      if (!kmz && line[0] == "row") waypoints[++row] = {std::stod(line[2]), line[9] == "0"};
    }
    ASSERT_TRUE(waypoints.count(from) && waypoints.count(to));
    EXPECT_EQ(to, from + 1);
    EXPECT_GT(longitude, std::min(waypoints[from].first, waypoints[to].first));
    EXPECT_LT(longitude, std::max(waypoints[from].first, waypoints[to].first));
    // The leg's ends are photo stops the route's own points would not have.
    EXPECT_TRUE(waypoints[from].second && waypoints[to].second);
  }
}

// --frame and --end as the formats have them: WPML's absolute heights are
// WGS 84 ellipsoidal (the template's above sea level), Litchi's terrain
// frame its "above ground" altitudes over the DEM.
TEST(AircraftMission, FrameAndEndChooseTheHeightModeAndTheFinishAction) {
  struct Case {
    std::vector<std::string> options;
    const char* executeHeightMode;
    const char* templateHeightMode;
    const char* finishAction;
  };
  const Case cases[] = {
      {{"--frame", "amsl", "--end", "land"}, "WGS84", "EGM96", "autoLand"},
      {{"--end", "none"}, "relativeToStartPoint", "relativeToStartPoint", "noAction"},
      {{"--frame", "home", "--end", "rtl"}, "relativeToStartPoint", "relativeToStartPoint", "goHome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.finishAction);
    TemporaryFolder folder;
    std::vector<std::string> extra = {"--out", folder / "meadow.kmz"};
    extra.insert(extra.end(), c.options.begin(), c.options.end());
    const Outcome outcome = planMeadow(extra);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<RoutePoint> table = parseTable(outcome.out);
    std::size_t placemark = 0;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", folder / "meadow.kmz")) {
      if (line[1] == "config" && line[2] == "finishAction") {
        EXPECT_EQ(line[3], c.finishAction) << line[0];
      } else if (line[0] == "waylines" && line[1] == "folder" && line[2] == "executeHeightMode") {
        EXPECT_EQ(line[3], c.executeHeightMode);
      } else if (line[0] == "template" && line[1] == "placemark") {
        const double expected = std::string(c.templateHeightMode) == "EGM96" ? table[placemark].z
                                                                             : table[placemark].z - 590.0;
        EXPECT_NEAR(std::stod(line[5]), expected, 0.0005) << placemark;
        ++placemark;
      }
    }
    EXPECT_EQ(placemark, table.size());
  }
}

TEST(AircraftMission, LitchiOverTheTerrainFliesEveryPointAtItsHeightOverTheDem) {
  TemporaryFolder folder;
  const Outcome outcome =
      runHost({"plan", kField, "--quiet", "--param", "lineSpacing=40", "--dem", kExamples + "/field_dem.asc", "--param",
               "height=60", "--frame", "terrain", "--out", folder / "field.csv", "--format", "litchi"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::vector<std::string>> lines = readAircraftMission("litchi", folder / "field.csv");
  ASSERT_GT(lines.size(), 2u);
  const std::vector<std::string>& header = lines[0];
  const auto column = [&header](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][column("altitudemode")], "1") << i;
    EXPECT_NEAR(std::stod(lines[i][column("altitude(m)")]), 60.0, 0.0005) << i;
  }
}

class AircraftMissionRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(AircraftMissionRefusal, FailsWithOneLineAndWritesNothing) { expectRefused(GetParam()); }

std::vector<std::string> survey(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"plan", kMeadow, "--quiet"};
  arguments.insert(arguments.end(), kSurvey.begin(), kSurvey.end());
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Pilots, AircraftMissionRefusal,
    ::testing::Values(
        Refusal{"litchi names a CSV", survey({"--out", "{dir}/meadow.txt", "--format", "litchi"}), 2,
                "--format litchi writes a Litchi mission CSV: name --out FILE.csv", false},
        Refusal{"litchi holds 99 waypoints",
                survey({"--out", "{dir}/meadow.csv", "--format", "litchi", "--param", "lineSpacing=5"}), 1,
                "a Litchi mission has 2 to 99 waypoints, and this route has", false},
        Refusal{"hover litchi counts its photos among the 99 waypoints",
                survey({"--out", "{dir}/meadow.csv", "--format", "litchi", "--param", "hoverCapture=2", "--param",
                        "frontOverlap=90"}),
                1, "a Litchi mission has 2 to 99 waypoints, and with hoverCapture (a waypoint per photo) this route has",
                false},
        Refusal{"hover waypoints within maxPoints",
                survey({"--out", "{dir}/meadow.plan", "--param", "hoverCapture=2", "--param", "maxPoints=50"}), 1,
                "more than the budget of 50 (\"maxPoints\"): lengthen the trigger distance", false},
        Refusal{"litchi flies at most 500 m over take-off",
                survey({"--out", "{dir}/meadow.csv", "--format", "litchi", "--param", "height=520", "--param",
                        "maxHeight=600"}),
                1,
                "outside the -200 to 500 m a Litchi mission can fly", false},
        Refusal{"wpml climbs 1.2 m at least", survey({"--out", "{dir}/meadow.kmz", "--takeoff", "1"}), 1,
                "take-off climb (--takeoff) is 1.2 to 1500 m, not 1 m", false},
        Refusal{"drone is for a kmz", survey({"--out", "{dir}/meadow.plan", "--drone", "77"}), 2,
                "--drone applies to a WPML mission: name --out FILE.kmz", false},
        Refusal{"payload position 0 to 2", survey({"--out", "{dir}/meadow.kmz", "--payload", "66,0,3"}), 2,
                "--payload needs TYPE[,SUB[,POSITION]]", false},
        Refusal{"drone is whole numbers", survey({"--out", "{dir}/meadow.kmz", "--drone", "M3E"}), 2,
                "--drone needs TYPE[,SUB]", false},
        Refusal{"wpml has no terrain frame",
                {"plan", kField, "--quiet", "--dem", kExamples + "/field_dem.asc", "--param", "height=60", "--frame",
                 "terrain", "--out", "{dir}/field.kmz"},
                2, "a WPML mission flies over the take-off point or absolute: --frame home or amsl", false},
        Refusal{"litchi has no amsl frame", survey({"--out", "{dir}/meadow.csv", "--format", "litchi", "--frame", "amsl"}),
                2, "a Litchi mission flies over the take-off point or over the ground: --frame home or terrain", false},
        Refusal{"a kmz needs a place on Earth",
                {"plan", "POLYGON Z ((0 0 10, 100 0 10, 100 100 10, 0 0 10))", "--param", "height=50", "--out", "{dir}/x.kmz"},
                2,
                "cannot place it on Earth", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return refusalTestName(info.param); });

}  // namespace
}  // namespace vorel::e2e
