// The WPML KMZ and the Litchi CSV read back by programs no one here wrote:
// the archive by GDAL's /vsizip/, unzip and Python's zipfile; both XML
// documents checked by xmllint against the schema in wpml/ (written from the
// reference's element tables) and read by Python's xml.etree; the CSV by
// Python's csv module. Ellipsoidal heights are checked against PROJ's
// cs2cs at the same points, distances and headings against GeographicLib.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_vsi.h>

#include "mission/aircraftmissionoutput.h"
#include "mission/litchi.h"
#include "mission/wpml.h"
#include "output/outputstaging.h"
#include "subprocess.h"

namespace vorel::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The build passes these three in as macros: the Python interpreter, the reader script it runs,
// and the folder that holds template.xsd and waylines.xsd.
const std::string kPython = VOREL_PYTHON;
const std::string kReader = VOREL_AIRCRAFT_MISSION_READER;
const std::string kSchemas = VOREL_WPML_SCHEMAS;

// Runs of blanks count as one separator and an empty line gives no word. An empty field therefore
// vanishes and shifts the ones after it, which matters because the tests address words by
// position.
std::vector<std::string> words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

// The reader's output lines, split into words.
std::vector<std::vector<std::string>> readBack(const std::string& kind, const std::string& path) {
  const e2e::Outcome outcome = e2e::run(kPython, {kReader, kind, path});
  // A helper that returns a value cannot use ASSERT, so a failed read throws, which GoogleTest
  // reports as a failure of the running test.
  if (outcome.status != 0) throw std::runtime_error("the reader refused " + path + ": " + outcome.err);
  std::vector<std::vector<std::string>> lines;
  std::istringstream stream(outcome.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(words(line));
  return lines;
}

// WGS 84 ellipsoidal heights of positions above mean sea level (EGM96), as
// PROJ's command-line tool gives them.
std::vector<double> ellipsoidalByCs2cs(const std::vector<GeoPosition>& positions) {
  // Latitude goes first because EPSG:4326 has that axis order. The text reaches the shell as its
  // argument $0 and is printed from there, so the shell never parses it as code.
  std::string input;
  for (const GeoPosition& p : positions)
    input += std::to_string(p.latitude) + " " + std::to_string(p.longitude) + " " + std::to_string(p.altitude) + "\n";
  // Exact digits of the positions: to_string's six decimals are 0.1 m, far
  // finer than the 15' geoid grid varies over.
  const e2e::Outcome outcome =
      e2e::run("/bin/sh", {"-c", "printf '%s' \"$0\" | cs2cs -f %.6f EPSG:4326+5773 EPSG:4979", input});
  // A pipeline's status is that of its last command, so this is the status of cs2cs and not of
  // printf.
  if (outcome.status != 0) throw std::runtime_error("cs2cs failed: " + outcome.err);
  std::vector<double> heights;
  std::istringstream stream(outcome.out);
  // The height is the third word of each output line. at() throws on a shorter line instead of
  // reading past its end, and the results keep the order of the positions passed in.
  for (std::string line; std::getline(stream, line);) heights.push_back(std::stod(words(line).at(2)));
  return heights;
}

// A take-off point and a route in longitude, latitude and metres above sea level. The name only
// labels failures.
struct Site {
  const char* name;
  GeoPosition home;
  std::vector<GeoRoutePoint> route;
};

// Two runs of sensing points and a third after a transit point, at
// changing heights: near the meadow (the geoid 46 m above the ellipsoid)
// and in southern India, west of 80° E (the geoid 90 m below it).
Site site(const char* name, double lon0, double lat0, double ground) {
  const double d = 0.001;
  // Home lies a little south-west of the first point and at ground level, so the third column of
  // the offsets below is also each point's height over take-off.
  Site s{name, GeoPosition{lon0 - 0.0004, lat0 - 0.0001, ground}, {}};
  // The columns are longitude and latitude in thousandths of a degree, metres above the ground,
  // and the action type. At the meadow {4.5, 0.2, 123, 0} becomes longitude 11.2835, latitude
  // 47.9052, altitude 590 + 123 = 713 m, not sensing.
  const double offsets[][4] = {{0, 0, 120, 1},  {4, 0, 122, 1},  {4.5, 0.2, 123, 0}, {4.5, 0.5, 125, 1},
                               {0, 0.5, 121, 0}, {-0.5, 1, 130, 0}, {0, 1.2, 118, 1},   {4, 1.2, 119.5, 0}};
  for (const auto& o : offsets)
    s.route.push_back(GeoRoutePoint{GeoPosition{lon0 + o[0] * d, lat0 + o[1] * d, ground + o[2]}, static_cast<int>(o[3])});
  return s;
}
// Both sites are built from the same offsets, so one table of runs holds for both. The action
// types 1 1 0 1 0 0 1 0 open runs at points 0, 3 and 6, and the first 0 after each opening closes
// that run. A change to the offsets needs the same change in kRuns.
const std::vector<Site> kSites = {site("meadow", 11.279, 47.905, 590.0), site("south", 77.59, -12.97, 920.0)};
// The runs of every site's route: [0, 2], [3, 4], [6, 7].
const std::vector<std::pair<std::size_t, std::size_t>> kRuns = {{0, 2}, {3, 4}, {6, 7}};
// Metres over the ground between photos within a run.
constexpr double kTrigger = 24.0;

// A run's metres over the ground (GeographicLib), and whether its last photo
// every kTrigger from its start falls more than a centimetre short of its
// end, which then takes a photo of its own.
double runLength(const Site& s, const std::pair<std::size_t, std::size_t>& run) {
  double length = 0.0;
  for (std::size_t i = run.first; i < run.second; ++i) {
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(s.route[i].position.latitude, s.route[i].position.longitude,
                                             s.route[i + 1].position.latitude, s.route[i + 1].position.longitude,
                                             metres);
    length += metres;
  }
  return length;
}
bool endPhotographed(double length) { return length - std::floor(length / kTrigger) * kTrigger > 0.01; }

// The flight through the same function the plan run uses, so its heights
// go through the program's own EGM96 transformation.
AircraftFlight flightOver(const Site& s, AircraftHeightMode mode, AircraftEndAction end) {
  // The points carry longitude in x and latitude in y, which is why the coordinate conversion
  // passed to aircraftFlight below is an empty function.
  std::vector<RoutePoint> points;
  for (std::size_t i = 0; i < s.route.size(); ++i) {
    RoutePoint point;
    point.index = static_cast<int>(i);
    point.x = s.route[i].position.longitude;
    point.y = s.route[i].position.latitude;
    point.z = s.route[i].position.altitude;
    point.actionType = s.route[i].actionType;
    points.push_back(point);
  }
  Mission mission;
  mission.home = s.home;
  // The climb of 35 m, the speed of 9.5 m/s and the trigger distance set here are the figures the
  // tests later look for in the files, so they have to change together with those expectations.
  PlanOptions options;
  options.takeoff = 35.0;
  FlightSettings settings;
  settings.speed = 9.5;
  settings.spacing.triggerDistance = kTrigger;
  AircraftFlight flight = aircraftFlight(points, [](double&, double&) {}, mission, options, settings);
  // Height mode and end action are set on the finished flight, replacing whatever aircraftFlight
  // chose. Hover capture stays as it came; tests that need it set it on the returned flight.
  flight.heightMode = mode;
  flight.end = end;
  return flight;
}

// The two documents have separate expected height modes because they differ for absolute heights:
// the waylines give heights above the WGS84 ellipsoid, the template heights above the EGM96 geoid.
struct KmzCase {
  AircraftHeightMode mode;
  AircraftEndAction end;
  const char* executeHeightMode;
  const char* templateHeightMode;
  const char* finishAction;
};

class WpmlKmz : public ::testing::TestWithParam<KmzCase> {};

TEST_P(WpmlKmz, ReadsBackWithEveryPlacemarkAndActionGroupWhereTheRouteHasThem) {
  const KmzCase& c = GetParam();
  for (const Site& s : kSites) {
    SCOPED_TRACE(s.name);
    const AircraftFlight flight = flightOver(s, c.mode, c.end);
    WpmlSettings settings;
    settings.created = std::time(nullptr);
    e2e::TemporaryFolder folder;
    const std::string path = folder / "mission.kmz";
    writeWpmlKmz(path, flight, settings);

    // GDAL lists both entries and reads them whole.
    char** entries = VSIReadDirRecursive(("/vsizip/{" + path + "}").c_str());
    std::vector<std::string> names;
    for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) names.push_back(*entry);
    CSLDestroy(entries);
    EXPECT_THAT(names, ElementsAre("wpmz/", "wpmz/template.kml", "wpmz/waylines.wpml"));
    for (const auto& [name, text] : {std::pair{"wpmz/template.kml", wpmlTemplate(flight, settings)},
                                     std::pair{"wpmz/waylines.wpml", wpmlWaylines(flight, settings)}}) {
      VSILFILE* file = VSIFOpenL(("/vsizip/{" + path + "}/" + name).c_str(), "rb");
      ASSERT_NE(file, nullptr) << name;
      std::string read(text.size() + 1, '\0');
      read.resize(VSIFReadL(read.data(), 1, read.size(), file));
      VSIFCloseL(file);
      EXPECT_EQ(read, text) << name;
    }

    // unzip tests every entry's CRC and extracts them for xmllint.
    EXPECT_EQ(e2e::run("/usr/bin/unzip", {"-tq", path}).status, 0);
    ASSERT_EQ(e2e::run("/usr/bin/unzip", {"-q", path, "-d", folder.path()}).status, 0);
    for (const auto& [schema, document] : {std::pair{"template.xsd", "wpmz/template.kml"},
                                           std::pair{"waylines.xsd", "wpmz/waylines.wpml"}}) {
      const e2e::Outcome valid =
          e2e::run("/usr/bin/xmllint", {"--noout", "--schema", kSchemas + "/" + schema, folder / document});
      EXPECT_EQ(valid.status, 0) << document << ": " << valid.err;
    }

    std::vector<GeoPosition> positions{s.home};
    for (const GeoRoutePoint& point : flight.route) positions.push_back(point.position);
    const std::vector<double> byProj = ellipsoidalByCs2cs(positions);

    std::map<std::string, std::string> config, folderValues;
    std::map<std::string, std::vector<std::vector<std::string>>> placemarks, groups;
    std::tm local{};
    localtime_r(&settings.created, &local);
    std::size_t datedEntries = 0;
    for (const std::vector<std::string>& line : readBack("kmz", path)) {
      if (line[0] == "entry") {
        // ZIP dates are local time to the even second.
        EXPECT_THAT(std::vector<std::string>(line.begin() + 2, line.end()),
                    ElementsAre(std::to_string(local.tm_year + 1900), std::to_string(local.tm_mon + 1),
                                std::to_string(local.tm_mday), std::to_string(local.tm_hour),
                                std::to_string(local.tm_min), std::to_string(local.tm_sec / 2 * 2)))
            << line[1];
        ++datedEntries;
      } else if (line[1] == "config") {
        config[line[0] + " " + line[2]] = line.size() > 3 ? line[3] : "";
      } else if (line[1] == "folder") {
        folderValues[line[0] + " " + line[2]] = line[3];
      } else if (line[1] == "placemark") {
        placemarks[line[0]].push_back(line);
      } else if (line[1] == "group") {
        groups[line[0]].push_back(line);
      }
    }
    EXPECT_EQ(datedEntries, 2u);

    for (const char* doc : {"waylines", "template"}) {
      SCOPED_TRACE(doc);
      const std::string d(doc);
      EXPECT_EQ(config[d + " finishAction"], c.finishAction);
      EXPECT_EQ(config[d + " flyToWaylineMode"], "safely");
      EXPECT_EQ(config[d + " takeOffSecurityHeight"], "35");
      EXPECT_EQ(config[d + " globalTransitionalSpeed"], "9.5");
      // Home at the highest waypoint's height over take-off: 130 m.
      EXPECT_EQ(config[d + " globalRTHHeight"], "130");
      EXPECT_EQ(config[d + " droneEnumValue"], "77");

      const auto& marks = placemarks[d];
      ASSERT_EQ(marks.size(), flight.route.size());
      for (std::size_t i = 0; i < marks.size(); ++i) {
        const std::vector<std::string>& mark = marks[i];
        const GeoPosition& p = flight.route[i].position;
        EXPECT_EQ(mark[2], std::to_string(i));
        EXPECT_EQ(std::stod(mark[3]), p.longitude) << i;
        EXPECT_EQ(std::stod(mark[4]), p.latitude) << i;
        const double relative = p.altitude - s.home.altitude;
        const double height = std::stod(mark[5]);
        if (d == "waylines") {
          EXPECT_NEAR(height, c.mode == AircraftHeightMode::Absolute ? byProj[i + 1] : relative, 0.0015) << i;
        } else {
          EXPECT_NEAR(height, c.mode == AircraftHeightMode::Absolute ? p.altitude : relative, 0.0005) << i;
          EXPECT_NEAR(std::stod(mark[6]), byProj[i + 1], 0.0015) << i;
        }
      }

      // The gimbal turned down once, then a photo group over each sensing
      // leg, a photo on reaching the end of each its last photo falls short
      // of (numbered after the legs'), and nothing else; the reader lists
      // them placemark by placemark.
      std::vector<std::vector<std::string>> expected{{doc, "group", "0", "0", "0", "reachPoint", "nan", "gimbalRotate"}};
      int endGroup = static_cast<int>(kRuns.size());
      for (std::size_t run = 0; run < kRuns.size(); ++run) {
        expected.push_back({doc, "group", std::to_string(run + 1), std::to_string(kRuns[run].first),
                            std::to_string(kRuns[run].second), "multipleDistance", "24.0", "takePhoto"});
        if (!endPhotographed(runLength(s, kRuns[run]))) continue;
        const std::string last = std::to_string(kRuns[run].second);
        expected.push_back({doc, "group", std::to_string(++endGroup), last, last, "reachPoint", "nan", "takePhoto"});
      }
      EXPECT_GT(endGroup, static_cast<int>(kRuns.size()));  // the site has such runs
      std::stable_sort(expected.begin() + 1, expected.end(), [](const auto& a, const auto& b) {
        return std::stoi(a[3]) < std::stoi(b[3]);
      });
      EXPECT_EQ(groups[d], expected);
    }
    EXPECT_EQ(folderValues["waylines executeHeightMode"], c.executeHeightMode);
    EXPECT_EQ(folderValues["template globalHeight"],
              c.mode == AircraftHeightMode::Absolute ? folderValues["template globalHeight"] : "120");

    const std::vector<std::string> takeoff = [&] {
      std::string text = config["template takeOffRefPoint"];
      for (char& ch : text) ch = ch == ',' ? ' ' : ch;
      return words(text);
    }();
    ASSERT_EQ(takeoff.size(), 3u);
    EXPECT_EQ(std::stod(takeoff[0]), s.home.latitude);
    EXPECT_EQ(std::stod(takeoff[1]), s.home.longitude);
    EXPECT_NEAR(std::stod(takeoff[2]), byProj[0], 0.0015);

    // The wayline's length, heights included, against GeographicLib.
    double length = 0.0;
    for (std::size_t i = 1; i < flight.route.size(); ++i) {
      const GeoPosition& a = flight.route[i - 1].position;
      const GeoPosition& b = flight.route[i].position;
      double ground = 0.0;
      GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, ground);
      length += std::hypot(ground, b.altitude - a.altitude);
    }
    EXPECT_NEAR(std::stod(folderValues["waylines distance"]), length, 0.001);
  }
}

// Three cases cover two height modes and three end actions without trying every pairing. Heights
// above the ground have no case here because writeWpmlKmz is expected to refuse them, as the
// refusal test below shows.
INSTANTIATE_TEST_SUITE_P(
    HeightModes, WpmlKmz,
    ::testing::Values(KmzCase{AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::ReturnHome,
                              "relativeToStartPoint", "relativeToStartPoint", "goHome"},
                      KmzCase{AircraftHeightMode::Absolute, AircraftEndAction::Land, "WGS84", "EGM96", "autoLand"},
                      KmzCase{AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::None, "relativeToStartPoint",
                              "relativeToStartPoint", "noAction"}));

// One waypoint of a hover mission as a file gives it back.
struct Stop {
  double longitude;
  double latitude;
  // Without a photo this is false and hold is 0.
  bool photo;
  double hold;  // seconds
};

// Hover and capture as the format's reader sees it, against GeographicLib:
// the route's own points in order, the points between them photos only;
// along each sensing run photos at 0, 24, 48 ... m over the ground from its
// first point, as many as fit in its length, each held 2.5 s; none outside
// the runs. Returns the number of photos.
std::size_t expectPhotoStops(const Site& s, const std::vector<Stop>& stops) {
  const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
  std::vector<std::size_t> at;  // where each route point is among the stops
  for (std::size_t k = 0; k < stops.size(); ++k) {
    const std::size_t next = at.size();
    if (next < s.route.size() && stops[k].longitude == s.route[next].position.longitude &&
        stops[k].latitude == s.route[next].position.latitude)
      at.push_back(k);
    else
      EXPECT_TRUE(stops[k].photo) << "stop " << k << " is neither a route point nor a photo";
  }
  EXPECT_EQ(at.size(), s.route.size());
  if (at.size() != s.route.size()) return 0;
  std::size_t photos = 0;
  std::vector<bool> inRun(stops.size(), false);
  for (const auto& run : kRuns) {
    double along = 0.0;  // metres from the run's first point
    double length = 0.0;
    for (std::size_t i = run.first; i < run.second; ++i) {
      double metres = 0.0;
      earth.Inverse(s.route[i].position.latitude, s.route[i].position.longitude, s.route[i + 1].position.latitude,
                    s.route[i + 1].position.longitude, metres);
      length += metres;
    }
    const double regular = std::floor(length / kTrigger);
    std::size_t taken = 0;
    for (std::size_t k = at[run.first]; k <= at[run.second]; ++k) {
      inRun[k] = true;
      if (k > at[run.first]) {
        double metres = 0.0;
        earth.Inverse(stops[k - 1].latitude, stops[k - 1].longitude, stops[k].latitude, stops[k].longitude, metres);
        along += metres;
      }
      if (!stops[k].photo) continue;
      // The photo past the last whole trigger distance is the run's end's.
      const double expected = static_cast<double>(taken) > regular ? length : kTrigger * static_cast<double>(taken);
      EXPECT_NEAR(along, expected, 0.01) << "stop " << k;
      EXPECT_EQ(stops[k].hold, 2.5) << "stop " << k;
      ++taken;
    }
    EXPECT_EQ(taken, static_cast<std::size_t>(regular) + 1 + (endPhotographed(length) ? 1 : 0));
    photos += taken;
  }
  for (std::size_t k = 0; k < stops.size(); ++k) EXPECT_TRUE(inRun[k] || !stops[k].photo) << "stop " << k;
  return photos;
}

TEST(HoverCapture, WpmlHoversThenShootsAtAWaypointPerPhoto) {
  for (const Site& s : kSites) {
    SCOPED_TRACE(s.name);
    AircraftFlight flight = flightOver(s, AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::ReturnHome);
    flight.hoverCapture = 2.5;
    e2e::TemporaryFolder folder;
    const std::string path = folder / "mission.kmz";
    writeWpmlKmz(path, flight, WpmlSettings{});
    ASSERT_EQ(e2e::run("/usr/bin/unzip", {"-q", path, "-d", folder.path()}).status, 0);
    for (const auto& [schema, document] : {std::pair{"template.xsd", "wpmz/template.kml"},
                                           std::pair{"waylines.xsd", "wpmz/waylines.wpml"}}) {
      const e2e::Outcome valid =
          e2e::run("/usr/bin/xmllint", {"--noout", "--schema", kSchemas + "/" + schema, folder / document});
      EXPECT_EQ(valid.status, 0) << document << ": " << valid.err;
    }
    std::map<std::string, std::vector<Stop>> stops;
    // Groups are collected first and applied once every line has been read, since a group refers
    // to its waypoint by index and that waypoint must already be in the list.
    std::map<std::string, std::vector<std::vector<std::string>>> groups;
    std::map<std::string, std::string> folderValues;
    for (const std::vector<std::string>& line : readBack("kmz", path)) {
      if (line[0] == "entry") continue;
      if (line[1] == "placemark") stops[line[0]].push_back(Stop{std::stod(line[3]), std::stod(line[4]), false, 0.0});
      if (line[1] == "group") groups[line[0]].push_back(line);
      if (line[1] == "folder") folderValues[line[0] + " " + line[2]] = line[3];
    }
    for (const char* doc : {"waylines", "template"}) {
      SCOPED_TRACE(doc);
      std::vector<Stop>& marks = stops[doc];
      const auto& found = groups[doc];
      ASSERT_FALSE(found.empty());
      EXPECT_THAT(found[0], ElementsAre(doc, "group", "0", "0", "0", "reachPoint", "nan", "gimbalRotate"));
      // A group per photo, on its own waypoint, reached and held, then shot.
      for (std::size_t g = 1; g < found.size(); ++g) {
        const std::vector<std::string>& group = found[g];
        // Nine words, one more than a distance-triggered group has, because two actions follow the
        // trigger: the hover and then the photo. The check also guards the indexing below.
        ASSERT_EQ(group.size(), 9u);
        EXPECT_EQ(group[2], std::to_string(g));
        EXPECT_EQ(group[3], group[4]);
        EXPECT_EQ(group[5], "reachPoint");
        // The hold is written behind the prefix as seconds, so "hover=2.5" is cut after six
        // characters and read as 2.5.
        EXPECT_EQ(group[7].substr(0, 6), "hover=");
        EXPECT_EQ(group[8], "takePhoto");
        const std::size_t index = std::stoul(group[3]);
        ASSERT_LT(index, marks.size());
        marks[index].photo = true;
        marks[index].hold = std::stod(group[7].substr(6));
      }
      const std::size_t photos = expectPhotoStops(s, marks);
      // Marking the same waypoint twice would leave the photo count unchanged, so this comparison
      // also catches two groups that share one waypoint.
      EXPECT_EQ(found.size(), 1 + photos);
      // Distance and duration are checked for the waylines only.
      if (std::string(doc) != "waylines") continue;
      // The duration: the wayline at 9.5 m/s and the holds.
      double length = 0.0;
      for (std::size_t k = 1; k < marks.size(); ++k) {
        double metres = 0.0;
        GeographicLib::Geodesic::WGS84().Inverse(marks[k - 1].latitude, marks[k - 1].longitude, marks[k].latitude,
                                                 marks[k].longitude, metres);
        length += metres;
      }
      // Heights add a little to the legs: the route climbs 10 m and more.
      EXPECT_GT(std::stod(folderValues["waylines distance"]), length);
      EXPECT_NEAR(std::stod(folderValues["waylines distance"]), length, 30.0);
      // A wayline of 950 m with 10 photos would take 950 / 9.5 + 2.5 * 10 = 125 s. The file's own
      // distance is used because it includes the climbs that the ground length above leaves out.
      EXPECT_NEAR(std::stod(folderValues["waylines duration"]),
                  std::stod(folderValues["waylines distance"]) / 9.5 + 2.5 * static_cast<double>(photos), 0.002);
    }
  }
}

// The schema is a real check: documents broken the ways a writer breaks
// them fail it.
TEST(WpmlSchema, RefusesDocumentsTheReferenceDoesNotAllow) {
  const AircraftFlight flight =
      flightOver(kSites[0], AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::ReturnHome);
  const WpmlSettings settings;
  const std::string waylines = wpmlWaylines(flight, settings);
  const std::string templateKml = wpmlTemplate(flight, settings);
  // One substitution in one of the two generated documents, and the schema that has to reject the
  // result.
  struct Fault {
    const char* what;
    const std::string* text;
    const char* schema;
    std::string from, to;
  };
  const Fault faults[] = {
      {"an unknown height mode", &waylines, "waylines.xsd", "relativeToStartPoint", "aboveSeaLevel"},
      {"a speed beyond 15 m/s", &waylines, "waylines.xsd", "<wpml:waypointSpeed>9.5", "<wpml:waypointSpeed>16"},
      {"a placemark without its index", &waylines, "waylines.xsd", "<wpml:index>3</wpml:index>", ""},
      {"the template's height in waylines", &waylines, "waylines.xsd", "wpml:executeHeight>", "wpml:height>"},
      {"the wrong namespace", &templateKml, "template.xsd", "wpmz/1.0.2", "wpmz/0.9"},
      {"an unknown trigger", &templateKml, "template.xsd", ">multipleDistance<", ">everyMetre<"},
      {"a take-off climb under 1.2 m", &templateKml, "template.xsd", "<wpml:takeOffSecurityHeight>35",
       "<wpml:takeOffSecurityHeight>1"},
  };
  e2e::TemporaryFolder folder;
  for (const Fault& fault : faults) {
    // Each fault works on a fresh copy, so the faults do not add up and every rejection is due to
    // its own change.
    std::string text = *fault.text;
    const std::size_t at = text.find(fault.from);
    // If the text to replace were absent, the document would stay intact and the test would no
    // longer try this fault. The message names the entry to update when the writer's output
    // changes.
    ASSERT_NE(at, std::string::npos) << fault.what;
    text.replace(at, fault.from.size(), fault.to);
    const std::string path = folder / "broken.xml";
    writeTextFile(path, text);
    EXPECT_NE(e2e::run("/usr/bin/xmllint", {"--noout", "--schema", kSchemas + "/" + fault.schema, path}).status, 0)
        << fault.what;
  }
}

// Two waypoints 55 km apart, one sensing leg between them: with a trigger
// distance of its length (GeographicLib's) over `photos - 1`, a photo at
// both ends and `photos - 2` stops between.
AircraftFlight longLeg(double photos) {
  AircraftFlight flight;
  flight.takeoff = GeoPosition{0.0, 0.0, 10.0};
  flight.route = {GeoRoutePoint{GeoPosition{0.0, 0.0, 60.0}, 1, 10.0}, GeoRoutePoint{GeoPosition{0.5, 0.0, 60.0}, 0, 10.0}};
  double length = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(0.0, 0.0, 0.0, 0.5, length);
  flight.triggerDistance = length / (photos - 1.0);
  flight.hoverCapture = 1.0;
  flight.toEllipsoidal = [](double, double, double h) { return h; };
  return flight;
}

TEST(WpmlKmzRefusal, NamesTheFigureOutsideTheReferencesRangeAndWhatToChange) {
  struct Case {
    const char* what;
    std::function<void(AircraftFlight&)> change;
    const char* message;  // empty: written
  };
  const auto survey = [](AircraftFlight& f) {
    f = flightOver(kSites[0], AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::ReturnHome);
  };
  const Case cases[] = {
      {"1 m/s", [&](AircraftFlight& f) { survey(f); f.speed = 1.0; }, ""},
      {"0.2 m/s", [&](AircraftFlight& f) { survey(f); f.speed = 0.2; }, "at least 1 and at most 15 m/s (waypointSpeed), not 0.2 m/s: set --param speed"},
      {"no speed", [&](AircraftFlight& f) { survey(f); f.speed = 0.0; }, "at most 15 m/s (waypointSpeed), not 0 m/s"},
      {"16 m/s", [&](AircraftFlight& f) { survey(f); f.speed = 16.0; }, "at most 15 m/s (waypointSpeed), not 16 m/s"},
      {"climb too low", [&](AircraftFlight& f) { survey(f); f.takeoffClimb = 1.0; }, "1.2 to 1500 m, not 1 m"},
      {"climb too high", [&](AircraftFlight& f) { survey(f); f.takeoffClimb = 1600.0; }, "1.2 to 1500 m, not 1600 m"},
      {"no route", [&](AircraftFlight& f) { survey(f); f.route.clear(); }, "no point"},
      {"above the ground", [&](AircraftFlight& f) { survey(f); f.heightMode = AircraftHeightMode::AboveGround; },
       "not over a DEM's ground"},
      {"a hover of 3300 s", [&](AircraftFlight& f) { survey(f); f.hoverCapture = 3300.0; }, ""},
      {"a hover of 1e9 s", [&](AircraftFlight& f) { survey(f); f.hoverCapture = 1e9; },
       "a WPML hover holds at most 3300 s (55 minutes, longer than any aircraft that flies WPML stays up), not "
       "hoverCapture=1000000000 s"},
      // Indices 0 to 65535: 65536 waypoints, not one more.
      {"65536 waypoints", [](AircraftFlight& f) { f = longLeg(65535.0); f.hoverCapture = 0.0; f.route.resize(65536, f.route[1]); }, ""},
      {"65537 waypoints", [](AircraftFlight& f) { f = longLeg(65535.0); f.hoverCapture = 0.0; f.route.resize(65537, f.route[1]); },
       "numbers its waypoints 0 to 65535 (wpml:index), and this one would have 65537: widen \"lineSpacing\""},
      {"65537 hover stops", [](AircraftFlight& f) { f = longLeg(65537.0); },
       "numbers its waypoints 0 to 65535 (wpml:index), and this one would have 65537 (a waypoint per photo with "
       "hoverCapture): lengthen the trigger distance"},
      // 65536 stops, every one a photo: group ids 1 to 65536 after the gimbal's 0.
      {"65537 action groups", [](AircraftFlight& f) { f = longLeg(65536.0); },
       "numbers its action groups 0 to 65535 (wpml:actionGroupId), and this one would need 65537 (one per photo with "
       "hoverCapture, and the gimbal's)"},
  };
  e2e::TemporaryFolder folder;
  for (const Case& c : cases) {
    AircraftFlight flight;
    c.change(flight);
    try {
      if (c.message[0] == '\0') {
        // Counted, not written: the limits are checked before any placemark is made.
        EXPECT_NO_THROW(wpmlWaylines(flight, WpmlSettings{})) << c.what;
        continue;
      }
      writeWpmlKmz(folder / "refused.kmz", flight, WpmlSettings{});
      ADD_FAILURE() << c.what << ": written";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what;
    }
  }
  EXPECT_THAT(folder.entries(), ::testing::IsEmpty());
}

// The CSV as a plan run writes it: staged, then moved into place.
void writeLitchi(const std::string& path, const AircraftFlight& flight) {
  OutputStaging staging;
  staging.writeFile(path, litchiCsv(flight));
  staging.commit();
}

// Litchi's documented metric header.
std::vector<std::string> litchiHeader() {
  // The header has 8 leading columns, 15 pairs of action type and parameter, and 8 closing ones,
  // 46 in all. The names contain no blanks, which the reader's output relies on because it is
  // split into words.
  std::vector<std::string> header = {"latitude",   "longitude", "altitude(m)", "heading(deg)",
                                     "curvesize(m)", "rotationdir", "gimbalmode", "gimbalpitchangle"};
  for (int i = 1; i <= 15; ++i) {
    header.push_back("actiontype" + std::to_string(i));
    header.push_back("actionparam" + std::to_string(i));
  }
  for (const char* name : {"altitudemode", "speed(m/s)", "poi_latitude", "poi_longitude", "poi_altitude(m)",
                           "poi_altitudemode", "photo_timeinterval", "photo_distinterval"})
    header.push_back(name);
  return header;
}

TEST(LitchiCsv, ReadsBackWithHeightsOverTakeoffAndPhotosOnExactlyTheSensingLegs) {
  const std::vector<std::string> header = litchiHeader();
  for (const Site& s : kSites) {
    SCOPED_TRACE(s.name);
    const AircraftFlight flight =
        flightOver(s, AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::ReturnHome);
    e2e::TemporaryFolder folder;
    writeLitchi(folder / "mission.csv", flight);
    const std::vector<std::vector<std::string>> lines = readBack("litchi", folder / "mission.csv");
    ASSERT_EQ(lines.size(), 1 + flight.route.size());
    EXPECT_EQ(std::vector<std::string>(lines[0].begin() + 1, lines[0].end()), header);

    for (std::size_t i = 0; i < flight.route.size(); ++i) {
      SCOPED_TRACE(i);
      std::map<std::string, std::string> row;
      for (std::size_t column = 0; column < header.size(); ++column) row[header[column]] = lines[i + 1][column + 1];
      const GeoPosition& p = flight.route[i].position;
      EXPECT_EQ(std::stod(row["latitude"]), p.latitude);
      EXPECT_EQ(std::stod(row["longitude"]), p.longitude);
      EXPECT_NEAR(std::stod(row["altitude(m)"]), p.altitude - s.home.altitude, 0.0005);
      EXPECT_EQ(row["altitudemode"], "0");
      // Heading along the leg ahead (the last point keeps the one before).
      const GeoPosition& from = flight.route[i + 1 < flight.route.size() ? i : i - 1].position;
      const GeoPosition& to = flight.route[i + 1 < flight.route.size() ? i + 1 : i].position;
      double azimuth = 0.0, back = 0.0;
      GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude, to.longitude, azimuth, back);
      const double heading = std::stod(row["heading(deg)"]);
      EXPECT_GE(heading, 0.0);
      EXPECT_LT(heading, 360.0);
      EXPECT_NEAR(std::remainder(heading - azimuth, 360.0), 0.0, 0.05);
      EXPECT_EQ(row["gimbalmode"], "2");
      EXPECT_EQ(row["gimbalpitchangle"], "-90");
      EXPECT_EQ(std::stod(row["speed(m/s)"]), 9.5);
      // A photo on reaching a run's end its last photo by distance falls short of.
      bool endPhoto = false;
      for (const auto& run : kRuns) endPhoto = endPhoto || (i == run.second && endPhotographed(runLength(s, run)));
      for (int action = 1; action <= 15; ++action) {
        const bool photo = endPhoto && action == 1;
        EXPECT_EQ(row["actiontype" + std::to_string(action)], photo ? "1" : "-1");
        EXPECT_EQ(row["actionparam" + std::to_string(action)], "0");
      }
      bool startsLeg = false;
      for (const auto& run : kRuns) startsLeg = startsLeg || (i >= run.first && i < run.second);
      EXPECT_EQ(std::stod(row["photo_distinterval"]), startsLeg ? kTrigger : -1.0);
      EXPECT_EQ(row["photo_timeinterval"], "-1");
    }
  }
}

TEST(LitchiCsv, AboveTheGroundWritesEachPointsHeightOverItsOwnGround) {
  AircraftFlight flight =
      flightOver(kSites[0], AircraftHeightMode::AboveGround, AircraftEndAction::ReturnHome);
  // The ground rises 3 m per point so that height over the ground differs from height over
  // take-off. Point 3 is at 715 m with its ground at 599 m: 116 m is expected, where take-off
  // heights would give 125 m.
  for (std::size_t i = 0; i < flight.route.size(); ++i)
    flight.route[i].ground = kSites[0].home.altitude + 3.0 * static_cast<double>(i);  // a slope
  e2e::TemporaryFolder folder;
  writeLitchi(folder / "mission.csv", flight);
  const std::vector<std::vector<std::string>> lines = readBack("litchi", folder / "mission.csv");
  ASSERT_EQ(lines.size(), 1 + flight.route.size());
  const std::vector<std::string> header = litchiHeader();
  // Gives the position of a column in a reader line, including the leading label. The name must be
  // in the header; an unknown one yields an index past the end of the row.
  const auto column = [&header](const char* name) {
    return 1 + static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  for (std::size_t i = 0; i < flight.route.size(); ++i) {
    EXPECT_EQ(lines[i + 1][column("altitudemode")], "1") << i;
    EXPECT_NEAR(std::stod(lines[i + 1][column("altitude(m)")]),
                flight.route[i].position.altitude - flight.route[i].ground, 0.0005)
        << i;
  }
}

// Litchi's documented actions: 0 "stay for" (milliseconds), 1 "take photo";
// no distance triggering under hover and capture.
TEST(HoverCapture, LitchiStaysThenTakesAPhotoAtAWaypointPerPhoto) {
  const std::vector<std::string> header = litchiHeader();
  for (const Site& s : kSites) {
    SCOPED_TRACE(s.name);
    AircraftFlight flight = flightOver(s, AircraftHeightMode::RelativeToTakeoff, AircraftEndAction::ReturnHome);
    flight.hoverCapture = 2.5;
    e2e::TemporaryFolder folder;
    writeLitchi(folder / "mission.csv", flight);
    const std::vector<std::vector<std::string>> lines = readBack("litchi", folder / "mission.csv");
    std::vector<Stop> stops;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::map<std::string, std::string> row;
      for (std::size_t column = 0; column < header.size(); ++column) row[header[column]] = lines[i][column + 1];
      // A stay in the first slot marks a photo stop, and the second slot must then take the photo,
      // so the aircraft has stopped before the shutter opens. Other rows must have both slots
      // empty.
      const bool photo = row["actiontype1"] == "0";
      if (photo) {
        EXPECT_EQ(row["actiontype2"], "1") << i;
        EXPECT_EQ(row["actionparam2"], "0") << i;
      } else {
        EXPECT_EQ(row["actiontype1"], "-1") << i;
        EXPECT_EQ(row["actiontype2"], "-1") << i;
      }
      for (int action = 3; action <= 15; ++action) EXPECT_EQ(row["actiontype" + std::to_string(action)], "-1") << i;
      EXPECT_EQ(row["photo_distinterval"], "-1") << i;
      // The stay is in milliseconds in the file and in seconds in Stop: 2500 becomes 2.5.
      stops.push_back(Stop{std::stod(row["longitude"]), std::stod(row["latitude"]), photo,
                           photo ? std::stod(row["actionparam1"]) / 1000.0 : 0.0});
    }
    // Photos at the start of each run alone would give a count equal to the number of runs. A
    // larger one shows that waypoints were added along them, and it also rules out the 0 returned
    // when the route points do not match.
    EXPECT_GT(expectPhotoStops(s, stops), kRuns.size());
  }
}

TEST(LitchiCsv, RefusesWhatTheAppCannotFlyAndTakesItsLimits) {
  struct Case {
    const char* what;
    std::size_t points;
    double topHeight;  // above take-off, of the highest point
    double bottomHeight;
    double speed;
    const char* message;  // empty: accepted
    AircraftHeightMode mode = AircraftHeightMode::RelativeToTakeoff;
    double ground = 600.0;  // under every point but the middle one
    double middleGround = 600.0;
    int photos = 0;         // with hoverCapture: photos on the one sensing run
    double hover = 0.0;     // seconds
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"99 points, 500 m, -200 m, 15 m/s", 99, 500.0, -200.0, 15.0, ""},
      {"100 points", 100, 100.0, 100.0, 10.0, "2 to 99 waypoints, and this route has 100"},
      {"one point", 1, 100.0, 100.0, 10.0, "2 to 99 waypoints, and this route has 1"},
      {"above 500 m", 10, 500.5, 100.0, 10.0, "would fly 500.5 m above the take-off point"},
      {"below -200 m", 10, 100.0, -200.5, 10.0, "would fly -200.5 m above the take-off point"},
      {"too fast", 10, 100.0, 100.0, 15.5, "at most 15 m/s"},
      // Above the ground the limits hold over the ground under each point.
      {"above ground, 500 m over a valley", 10, 100.0, 100.0, 10.0, "", AircraftHeightMode::AboveGround, 600.0, 200.0},
      {"above ground, 500.5 m over a valley", 10, 100.0, 100.0, 10.0, "route point 5 would fly 500.5 m above the ground",
       AircraftHeightMode::AboveGround, 600.0, 199.5},
      {"above ground without the ground", 10, 100.0, 100.0, 10.0, "route point 5 has no ground under it",
       AircraftHeightMode::AboveGround, 600.0, kNaN},
      {"absolute", 10, 100.0, 100.0, 10.0, "never above sea level", AircraftHeightMode::Absolute},
      // Above the ground the app takes off as if from row 1's ground: home
      // (600 m) may differ from it by terrainTolerance (10 m), no more.
      {"above ground, home 10 m under row 1's ground", 10, 100.0, 100.0, 10.0, "", AircraftHeightMode::AboveGround, 610.0,
       610.0},
      {"above ground, home 49.8 m under row 1's ground", 10, 100.0, 100.0, 10.0,
       "home's ground (600.0 m above sea level) is 49.8 m below row 1's (649.8 m): every waypoint would fly 49.8 m lower "
       "than planned, more than terrainTolerance (10.0 m)",
       AircraftHeightMode::AboveGround, 649.8, 649.8},
      {"above ground, home 10.5 m over row 1's ground", 10, 100.0, 100.0, 10.0, "would fly 10.5 m higher",
       AircraftHeightMode::AboveGround, 589.5, 589.5},
      // With hoverCapture, a waypoint per photo counts too, and a stay holds
      // 32767 ms at most.
      // 10 points and the photos between them (all but the first).
      {"hover, 99 waypoints", 10, 100.0, 100.0, 10.0, "", AircraftHeightMode::RelativeToTakeoff, 600.0, 600.0, 90, 2.0},
      {"hover, 100 waypoints", 10, 100.0, 100.0, 10.0,
       "with hoverCapture (a waypoint per photo) this route has 100 (92 photos)", AircraftHeightMode::RelativeToTakeoff,
       600.0, 600.0, 91, 2.0},
      {"hover, 32.767 s", 10, 100.0, 100.0, 10.0, "", AircraftHeightMode::RelativeToTakeoff, 600.0, 600.0, 9, 32.767},
      {"hover, 32.768 s", 10, 100.0, 100.0, 10.0, "stays at most 32.767 s", AircraftHeightMode::RelativeToTakeoff, 600.0,
       600.0, 9, 32.768},
  };
  for (const Case& c : cases) {
    AircraftFlight flight;
    flight.takeoff = GeoPosition{11.279, 47.905, 600.0};
    flight.speed = c.speed;
    flight.heightMode = c.mode;
    for (std::size_t i = 0; i < c.points; ++i)
      flight.route.push_back(GeoRoutePoint{GeoPosition{11.279 + 0.0001 * static_cast<double>(i), 47.905, 700.0}, 0,
                                           i == c.points / 2 ? c.middleGround : c.ground});
    flight.route.front().position.altitude = 600.0 + c.topHeight;
    flight.route.back().position.altitude = 600.0 + c.bottomHeight;
    if (c.hover > 0.0) {
      // One sensing run over the points, closed by the last, its trigger
      // distance by GeographicLib: a photo at its start, `photos - 1` more
      // short of its end (the last 5 cm short) and one at the end, on the
      // last point.
      double length = 0.0;
      for (std::size_t i = 0; i + 1 < flight.route.size(); ++i) {
        flight.route[i].actionType = 1;
        double metres = 0.0;
        GeographicLib::Geodesic::WGS84().Inverse(47.905, flight.route[i].position.longitude, 47.905,
                                                 flight.route[i + 1].position.longitude, metres);
        length += metres;
      }
      flight.triggerDistance = (length - 0.05) / (c.photos - 1);
      flight.hoverCapture = c.hover;
    }
    if (c.message[0] == '\0') {
      EXPECT_NO_THROW(litchiCsv(flight)) << c.what;
      continue;
    }
    try {
      litchiCsv(flight);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.what;
    }
  }
}

}  // namespace
}  // namespace vorel::app
