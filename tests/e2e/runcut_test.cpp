// Runs longer than a flight can fly, cut inside: every metre of the one-flight
// survey's sensing flown once across the flights (GEOS, on the legs read back
// from the written files by Python's parsers), each cut at a photo (its
// distance along the run a multiple of the trigger distance, GeographicLib),
// each flight within its budget as `vorel-host check` recomputes it from its
// file, in all four formats; ways out and back round a zone between home and
// the strip.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_json.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "hostrun.h"
#include "missionfile.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

struct LonLat {
  double lon;
  double lat;
};
using Stretch = std::vector<LonLat>;  // one sensing stretch, in flying order

// The stretches a mission file flies with the camera on, as the file says:
// MAVLink from a DO_SET_CAM_TRIGG_DIST on to the one off, WPML between a
// multipleDistance group's first and last placemark, Litchi from each row
// with a photo distance to the next.
std::vector<Stretch> sensingOf(const std::string& file) {
  std::vector<Stretch> stretches;
  const std::string ext = std::filesystem::path(file).extension().string();
  if (ext == ".plan" || ext == ".waypoints") {
    const MissionFile mission = readMissionFile(file);
    bool on = false;
    LonLat last{mission.home[1], mission.home[0]};
    for (const MissionFileItem& item : mission.items) {
      if (item.command == 16) {
        last = {item.params[5], item.params[4]};
        if (on) stretches.back().push_back(last);
      }
      if (item.command != 206) continue;
      on = item.params[0] > 0;
      if (on) stretches.push_back({last});
    }
  } else if (ext == ".kmz") {
    std::vector<LonLat> placemarks;
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", file)) {
      if (line[0] != "waylines") continue;
      if (line[1] == "placemark") placemarks.push_back({std::stod(line[3]), std::stod(line[4])});
      if (line[1] == "group" && line[5] == "multipleDistance") groups.emplace_back(std::stoul(line[3]), std::stoul(line[4]));
    }
    for (const auto& [first, last] : groups) {
      Stretch stretch;
      for (std::size_t i = first; i <= last; ++i) stretch.push_back(placemarks.at(i));
      stretches.push_back(stretch);
    }
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const std::vector<std::string>& line : readAircraftMission("litchi", file))
      if (line[0] == "row") rows.push_back(line);
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
      if (!(std::stod(rows[i].back()) > 0.0)) continue;
      const LonLat from{std::stod(rows[i][2]), std::stod(rows[i][1])};
      if (stretches.empty() || stretches.back().back().lon != from.lon || stretches.back().back().lat != from.lat)
        stretches.push_back({from});
      stretches.back().push_back({std::stod(rows[i + 1][2]), std::stod(rows[i + 1][1])});
    }
  }
  return stretches;
}

// WGS 84 to UTM zone 32N, through GDAL.
class Utm {
 public:
  Utm() {
    wgs84_.SetWellKnownGeogCS("WGS84");
    wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm_.importFromEPSG(32632);
    utm_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to_.reset(OGRCreateCoordinateTransformation(&wgs84_, &utm_));
  }
  OGRMultiLineString lines(const std::vector<Stretch>& stretches) const {
    OGRMultiLineString all;
    for (const Stretch& stretch : stretches) {
      OGRLineString line;
      for (const LonLat& at : stretch) {
        double x = at.lon, y = at.lat;
        to_->Transform(1, &x, &y);
        line.addPoint(x, y);
      }
      all.addGeometry(&line);
    }
    return all;
  }

 private:
  OGRSpatialReference wgs84_, utm_;
  std::unique_ptr<OGRCoordinateTransformation> to_;
};

double lengthOf(const OGRGeometry* geometry) {
  if (geometry == nullptr || geometry->IsEmpty()) return 0.0;
  switch (wkbFlatten(geometry->getGeometryType())) {
    case wkbLineString:
      return geometry->toLineString()->get_Length();
    case wkbMultiLineString:
      return geometry->toMultiLineString()->get_Length();
    case wkbGeometryCollection: {
      double length = 0.0;
      for (const OGRGeometry* part : *geometry->toGeometryCollection()) length += lengthOf(part);
      return length;
    }
    default:
      return 0.0;
  }
}

double metres(const LonLat& a, const LonLat& b) {
  double distance = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, distance);
  return distance;
}

std::string flightFile(const std::string& out, int k) {
  const std::filesystem::path path(out);
  return (path.parent_path() / (path.stem().string() + "-" + std::to_string(k) + path.extension().string())).string();
}

// A 9 km strip in UTM 32N: two runs 9 km long at 60 m spacing.
std::string writeStrip(const TemporaryFolder& folder) {
  const std::string path = folder.path() + "/strip.geojson";
  std::ofstream(path) << R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}},)"
                         R"("features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":)"
                         R"([[[500000,5300000],[509000,5300000],[509000,5300120],[500000,5300120],[500000,5300000]]]}}]})";
  return path;
}

// The strip's middle (UTM 32N 504500, 5300060) and a point 400 m south of it,
// by gdaltransform.
const std::string kStripMiddle = "9.06015566389529,47.8538660317041";
const std::string kSouthOfStrip = "9.06015150182939,47.8502670655991";

struct Planned {
  int flights = 0;
  std::string out;
};

Planned plan(const std::vector<std::string>& arguments) {
  const Outcome planned = runHost(arguments);
  EXPECT_EQ(planned.status, 0) << planned.err;
  std::smatch count;
  Planned result;
  if (std::regex_search(planned.out, count, std::regex("\n([0-9]+) flights?, "))) result.flights = std::stoi(count[1]);
  result.out = planned.out;
  return result;
}

TEST(RunCut, AStripLongerThanAFlightIsFlownOnceAcrossItsFlightsInEveryFormat) {
  const TemporaryFolder folder;
  const std::string strip = writeStrip(folder);
  const std::vector<std::string> survey{"plan", strip, "--ground", "100", "--param", "lineSpacing=60",
                                        "--param", "height=40", "--param", "triggerDistance=20",
                                        "--home", kStripMiddle, "--quiet"};
  const Utm utm;
  for (const std::string ext : {".plan", ".waypoints", ".kmz", ".csv"}) {
    SCOPED_TRACE(ext);
    std::vector<std::string> format;
    if (ext == ".csv") format = {"--format", "litchi"};
    std::vector<std::string> whole = survey;
    whole.insert(whole.end(), format.begin(), format.end());
    const std::string wholeOut = folder.path() + "/whole" + ext;
    whole.insert(whole.end(), {"--out", wholeOut});
    ASSERT_EQ(runHost(whole).status, 0);
    const std::vector<Stretch> wholeSensing = sensingOf(wholeOut);
    ASSERT_EQ(wholeSensing.size(), 2u);
    const OGRMultiLineString wholeLines = utm.lines(wholeSensing);
    EXPECT_NEAR(wholeLines.get_Length(), 18000.0, 1.0);

    std::vector<std::string> split = survey;
    split.insert(split.end(), format.begin(), format.end());
    const std::string out = folder.path() + "/strip" + ext;
    split.insert(split.end(), {"--param", "maxFlightTime=20", "--out", out});
    const Planned planned = plan(split);
    ASSERT_GT(planned.flights, 2);
    std::vector<std::vector<Stretch>> flights;
    OGRMultiLineString flown;
    double sum = 0.0;
    for (int k = 1; k <= planned.flights; ++k) {
      std::vector<std::string> check{"check", flightFile(out, k), "--json", "--param", "maxFlightTime=20"};
      if (ext == ".csv") check.insert(check.end(), {"--home", kStripMiddle + ",100"});
      const Outcome checked = runHost(check);
      CPLJSONDocument report;
      ASSERT_TRUE(report.LoadMemory(checked.out)) << checked.err;
      EXPECT_LE(report.GetRoot().GetDouble("flight_time_s"), 20 * 60 * 0.8) << "flight " << k;
      EXPECT_EQ(checked.status, 0) << "flight " << k << ": " << checked.err;
      flights.push_back(sensingOf(flightFile(out, k)));
      const OGRMultiLineString lines = utm.lines(flights.back());
      sum += lines.get_Length();
      for (const OGRGeometry* line : lines) flown.addGeometry(line);
    }
    // Every metre once: nothing missed, nothing added, no metre twice.
    const std::unique_ptr<OGRGeometry> nearFlown(flown.Buffer(0.001));
    const std::unique_ptr<OGRGeometry> nearWhole(wholeLines.Buffer(0.001));
    const std::unique_ptr<OGRGeometry> missed(wholeLines.Difference(nearFlown.get()));
    const std::unique_ptr<OGRGeometry> extra(flown.Difference(nearWhole.get()));
    EXPECT_LT(lengthOf(missed.get()), 0.01);
    EXPECT_LT(lengthOf(extra.get()), 0.01);
    EXPECT_NEAR(sum, wholeLines.get_Length(), 0.01);
    // Each flight resumes at the photo the one before it took last: where it
    // stopped, a multiple of the trigger distance along the run.
    int cuts = 0;
    for (std::size_t k = 0; k + 1 < flights.size(); ++k) {
      const LonLat stop = flights[k].back().back();
      const LonLat resume = flights[k + 1].front().front();
      if (metres(stop, resume) > 0.001) continue;  // cut between runs
      ++cuts;
      double nearest = 1e300;
      for (const Stretch& run : wholeSensing) nearest = std::min(nearest, std::remainder(metres(run.front(), stop), 20.0));
      EXPECT_NEAR(nearest, 0.0, 0.001) << "the cut after flight " << k + 1;
    }
    EXPECT_GE(cuts, 2);
  }
}

// The same strip with a zone between home and it: the ways out to a cut and
// back from one go round the zone, as check finds them on the files.
TEST(RunCut, WaysToAndFromACutGoRoundAZone) {
  const TemporaryFolder folder;
  const std::string strip = writeStrip(folder);
  const std::string zone = folder.path() + "/zone.geojson";
  // 600 m wide, 200 m deep, between home (400 m south) and the strip.
  std::ofstream(zone) << R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}},)"
                         R"("features":[{"type":"Feature","properties":{"name":"mast"},"geometry":{"type":"Polygon","coordinates":)"
                         R"([[[504200,5299700],[504800,5299700],[504800,5299900],[504200,5299900],[504200,5299700]]]}}]})";
  const std::string out = folder.path() + "/strip.plan";
  const Planned planned = plan({"plan", strip, "--ground", "100", "--param", "lineSpacing=60", "--param",
                                "height=40", "--param", "triggerDistance=20", "--home", kSouthOfStrip, "--avoid", zone,
                                "--param", "maxFlightTime=22", "--out", out});
  ASSERT_GT(planned.flights, 2);
  EXPECT_THAT(planned.out, HasSubstr(", cut inside run "));
  for (int k = 1; k <= planned.flights; ++k) {
    const Outcome checked =
        runHost({"check", flightFile(out, k), "--json", "--avoid", zone, "--param", "maxFlightTime=22"});
    CPLJSONDocument report;
    ASSERT_TRUE(report.LoadMemory(checked.out)) << checked.err;
    EXPECT_EQ(report.GetRoot().GetArray("zone_legs").Size(), 0) << "flight " << k << ": " << checked.out;
    EXPECT_LE(report.GetRoot().GetDouble("flight_time_s"), 22 * 60 * 0.8) << "flight " << k;
  }
}

// Hover and capture of the field, which no budget could plan while one run
// alone had to fit a flight: at 8 minutes each flight fits as check finds it,
// and a run cut inside has the photo at the cut held in both flights.
TEST(RunCut, TheFieldsHoverSurveyIsPlannedAtAShortBudget) {
  const TemporaryFolder folder;
  const std::string out = folder.path() + "/f.kmz";
  const Planned planned =
      plan({"plan", kField, "--camera", "phantom4-rtk", "--param", "sideOverlap=70", "--param", "frontOverlap=80",
            "--param", "height=40", "--dem", kExamples + "/field_dem.asc", "--param", "hoverCapture=2", "--param",
            "maxFlightTime=8", "--out", out});
  ASSERT_GT(planned.flights, 1);
  std::vector<std::vector<LonLat>> holds(planned.flights);
  for (int k = 1; k <= planned.flights; ++k) {
    const Outcome checked = runHost({"check", flightFile(out, k), "--json", "--param", "maxFlightTime=8"});
    CPLJSONDocument report;
    ASSERT_TRUE(report.LoadMemory(checked.out)) << checked.err;
    EXPECT_LE(report.GetRoot().GetDouble("flight_time_s"), 8 * 60 * 0.8) << "flight " << k;
    std::vector<LonLat> placemarks;
    std::vector<std::size_t> held;
    for (const std::vector<std::string>& line : readAircraftMission("kmz", flightFile(out, k))) {
      if (line[0] != "waylines") continue;
      if (line[1] == "placemark") placemarks.push_back({std::stod(line[3]), std::stod(line[4])});
      if (line[1] == "group" && line.size() > 7 && line[7].rfind("hover=", 0) == 0) held.push_back(std::stoul(line[3]));
    }
    for (const std::size_t i : held) holds[k - 1].push_back(placemarks.at(i));
  }
  int shared = 0;
  for (int k = 0; k + 1 < planned.flights; ++k) {
    if (holds[k].empty() || holds[k + 1].empty()) continue;
    if (metres(holds[k].back(), holds[k + 1].front()) < 0.001) ++shared;
  }
  EXPECT_GE(shared, planned.flights / 2) << "flights resuming at the photo held last";
}

}  // namespace
}  // namespace vorel::e2e

namespace vorel::e2e {
namespace {

// Given a battery and no lineAngle, the layout of the fewest flights: the
// field at 5 minutes (WPML) takes fewer flights at the angle chosen than at the
// automatic one, as many at that angle given explicitly, and no fewer at
// any multiple of 15 degrees, each planned on its own.
TEST(RunCut, TheAngleWithABudgetIsTheOneOfTheFewestFlights) {
  const TemporaryFolder folder;
  const std::vector<std::string> field{"plan", kField, "--camera", "phantom4-rtk", "--param", "sideOverlap=70",
                                       "--param", "frontOverlap=80", "--param", "height=40", "--dem",
                                       kExamples + "/field_dem.asc", "--param", "maxFlightTime=5", "--quiet"};
  const auto flightsAt = [&](const std::vector<std::string>& more, std::string* out = nullptr) {
    std::vector<std::string> arguments = field;
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), {"--out", folder.path() + "/f.kmz"});
    const Outcome planned = runHost(arguments);
    EXPECT_EQ(planned.status, 0) << planned.err;
    if (out != nullptr) *out = planned.out;
    std::smatch count;
    return std::regex_search(planned.out, count, std::regex("\n([0-9]+) flights?, ")) ? std::stoi(count[1]) : -1;
  };
  std::string summary;
  const int chosen = flightsAt({}, &summary);
  std::smatch said;
  ASSERT_TRUE(std::regex_search(summary, said, std::regex("\nlineAngle ([0-9.]+): ([0-9]+) flights against ([0-9]+) "
                                                          "at the automatic angle")))
      << summary;
  EXPECT_EQ(std::stoi(said[2]), chosen);
  EXPECT_LT(chosen, std::stoi(said[3]));
  EXPECT_EQ(flightsAt({"--param", "lineAngle=" + said[1].str()}), chosen);
  for (int angle = 0; angle < 180; angle += 15)
    EXPECT_GE(flightsAt({"--param", "lineAngle=" + std::to_string(angle)}), chosen) << angle << " degrees";
}

}  // namespace
}  // namespace vorel::e2e

namespace vorel::e2e {
namespace {

// A series is split by the same splitter: two 4 km strips as two features,
// home between them, a 12-minute battery: runs cut inside, each flight within
// its budget as check finds it on its file.
TEST(RunCut, ASeriesCutsItsRunsInsideToo) {
  const TemporaryFolder folder;
  const std::string layer = folder.path() + "/two.geojson";
  std::ofstream(layer) << R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"urn:ogc:def:crs:EPSG::32632"}},"features":[)"
                          R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[500000,5300000],[504000,5300000],[504000,5300120],[500000,5300120],[500000,5300000]]]}},)"
                          R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[500000,5300400],[504000,5300400],[504000,5300520],[500000,5300520],[500000,5300400]]]}}]})";
  const std::string out = folder.path() + "/s.plan";
  // UTM 32N 502000, 5300260 by gdaltransform: between the two.
  const Planned planned = plan({"plan", layer, "--features", "all", "--ground", "100", "--param", "lineSpacing=60",
                                "--param", "height=40", "--param", "triggerDistance=20", "--param",
                                "maxFlightTime=12", "--home", "9.02673678177374,47.8556781607874,100", "--out", out});
  ASSERT_GT(planned.flights, 1);
  EXPECT_THAT(planned.out, HasSubstr(", cut inside run "));
  for (int k = 1; k <= planned.flights; ++k) {
    const Outcome checked = runHost({"check", flightFile(out, k), "--json", "--param", "maxFlightTime=12"});
    CPLJSONDocument report;
    ASSERT_TRUE(report.LoadMemory(checked.out)) << checked.err;
    EXPECT_LE(report.GetRoot().GetDouble("flight_time_s"), 12 * 60 * 0.8) << "flight " << k;
  }
}

}  // namespace
}  // namespace vorel::e2e
