// Missions planned end to end by vorel-host and read back by Python's parsers;
// positions checked against the route table through GDAL's own
// transformation from WGS 84 back to the target's CRS, and every mission
// checked by check_mission.py, which recomputes each waypoint's height above
// the DEM with GDAL's command-line tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_conv.h>
#include <ogr_spatialref.h>

#include "cs2cs.h"
#include "hostrun.h"
#include "missionfile.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kWaypoint = 16, kReturnToLaunch = 20, kLand = 21, kTakeoff = 22, kSpeed = 178, kTriggerDistance = 206;
constexpr int kFrameGlobal = 0, kFrameMission = 2, kFrameRelative = 3, kFrameTerrain = 10;

// The published 1-inch camera at 100 m with 70 % side and 80 % front
// overlap: footprint 150 x 100 m, so 45 m between lines and 20 m between
// photos.
const std::vector<std::string> kCamera = {
    "--param", "sensorWidth=13.2", "--param", "sensorHeight=8.8", "--param", "focalLength=8.8",
    "--param", "imageWidth=5472",  "--param", "imageHeight=3648", "--param", "sideOverlap=70",
    "--param", "frontOverlap=80",  "--param", "height=100"};

// WGS 84 latitude/longitude back to the field's CRS, UTM zone 32 north.
class ToField {
 public:
  ToField() {
    wgs84_.importFromEPSG(4326);
    utm_.importFromEPSG(32632);
    wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    utm_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    transform_.reset(OGRCreateCoordinateTransformation(&wgs84_, &utm_));
  }
  void operator()(double latitude, double longitude, double& x, double& y) const {
    x = longitude;
    y = latitude;
    ASSERT_TRUE(transform_->Transform(1, &x, &y));
  }

 private:
  OGRSpatialReference wgs84_;
  OGRSpatialReference utm_;
  std::unique_ptr<OGRCoordinateTransformation> transform_;
};

// The items a route must become: a waypoint per point, 206(d, trigger now)
// after the first point of every sensing run and 206(0) after the point
// closing it, nothing else; that one triggers once now too where the run's
// last photo falls more than a centimetre short of its end (checked below,
// the run measured on the file's waypoints with GeographicLib).
struct Step {
  int command;
  std::size_t point;  // for waypoints
  double distance;    // for trigger-distance commands
};

std::vector<Step> expectedSteps(const std::vector<RoutePoint>& points, double distance) {
  const std::vector<Leg> legs = sensingLegs(points);
  std::vector<Step> steps;
  for (std::size_t i = 0; i < points.size(); ++i) {
    steps.push_back({kWaypoint, i, 0.0});
    for (const Leg& leg : legs) {
      if (leg.first == i) steps.push_back({kTriggerDistance, 0, distance});
      if (leg.last == i) steps.push_back({kTriggerDistance, 0, 0.0});
    }
  }
  return steps;
}

void expectRouteItems(const std::vector<MissionFileItem>& items, std::size_t first,
                      const std::vector<RoutePoint>& points, double distance, int frame, double altitudeOffset) {
  const std::vector<Step> steps = expectedSteps(points, distance);
  ASSERT_GE(items.size(), first + steps.size());
  const ToField toField;
  double run = 0.0;  // metres over the ground since the run's first waypoint
  const MissionFileItem* last = nullptr;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE("item " + std::to_string(first + s));
    const MissionFileItem& item = items[first + s];
    ASSERT_EQ(item.command, steps[s].command);
    EXPECT_EQ(item.autoContinue, 1);
    if (item.command == kTriggerDistance) {
      EXPECT_EQ(item.frame, kFrameMission);
      EXPECT_NEAR(item.params[0], steps[s].distance, 1e-9);
      const double shortBy = run - std::floor((run + 1e-6) / distance) * distance;
      EXPECT_EQ(item.params[2], steps[s].distance > 0.0 || shortBy > 0.01 ? 1.0 : 0.0) << "the run's last " << shortBy << " m";
      run = 0.0;
      continue;
    }
    if (last != nullptr) {
      double metres = 0.0;
      GeographicLib::Geodesic::WGS84().Inverse(last->params[4], last->params[5], item.params[4], item.params[5], metres);
      run += metres;
    }
    last = &item;
    const RoutePoint& point = points[steps[s].point];
    EXPECT_EQ(item.frame, frame);
    double x = 0.0, y = 0.0;
    toField(item.params[4], item.params[5], x, y);
    // The table prints millimetres: within 1 mm of the route point.
    EXPECT_NEAR(x, point.x, 1e-3);
    EXPECT_NEAR(y, point.y, 1e-3);
    EXPECT_NEAR(item.params[6], point.z - altitudeOffset, 1e-3);
  }
}

class MissionEndToEndTest : public ::testing::Test {
 protected:
  std::string field() const { return kExamples + "/field.geojson"; }

  Outcome plan(const std::vector<std::string>& options) {
    std::vector<std::string> arguments = {"plan", field(), "--quiet"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    return outcome;
  }

  std::vector<std::string> withCamera(std::vector<std::string> options) const {
    options.insert(options.end(), kCamera.begin(), kCamera.end());
    return options;
  }

  TemporaryFolder folder_;
};

TEST_F(MissionEndToEndTest, FieldSurveyPlanFile) {
  const std::string path = folder_ / "field.plan";
  const Outcome outcome = plan(withCamera({"--out", path, "--takeoff", "40"}));
  const std::vector<RoutePoint> points = parseTable(outcome.out);
  const MissionFile mission = readMissionFile(path);

  // Home: the first point's position, on the target's ground 100 m below it.
  double x = 0.0, y = 0.0;
  ToField()(mission.home[0], mission.home[1], x, y);
  EXPECT_NEAR(x, points.front().x, 1e-3);
  EXPECT_NEAR(y, points.front().y, 1e-3);
  const double home = points.front().z - 100.0;
  EXPECT_NEAR(mission.home[2], home, 1e-3);

  // Takeoff, speed, the route relative to home, return to launch.
  ASSERT_EQ(mission.items.size(), 2 + expectedSteps(points, 20.0).size() + 1);
  const MissionFileItem& takeoff = mission.items[0];
  EXPECT_EQ(takeoff.command, kTakeoff);
  EXPECT_EQ(takeoff.frame, kFrameRelative);
  EXPECT_EQ(takeoff.params[6], 40.0);
  EXPECT_TRUE(std::isnan(takeoff.params[3]));
  EXPECT_EQ(mission.items[1].command, kSpeed);
  EXPECT_EQ(mission.items[1].params[1], 10.0);
  expectRouteItems(mission.items, 2, points, 20.0, kFrameRelative, home);
  EXPECT_EQ(mission.items.back().command, kReturnToLaunch);
  for (std::size_t i = 0; i < mission.items.size(); ++i) EXPECT_EQ(mission.items[i].id, static_cast<int>(i) + 1);
  EXPECT_EQ(mission.altitudeMode, 1);
  EXPECT_EQ(checkMissionFile(path, {"--trigger", "yes"}).status, 0);

  EXPECT_THAT(outcome.out, HasSubstr("\n\nroute "));
  EXPECT_THAT(outcome.out, HasSubstr(" photos every 20.0 m, GSD 2.74 cm/px, "));
  EXPECT_THAT(outcome.out, HasSubstr("\nmission: altitudes relative to home (frame 3); home "));
  EXPECT_THAT(outcome.out, HasSubstr("(the first route point's position and ground); takeoff to 40.0 m above home\n"
                                     "waypoints 100.0 to 100.0 m above the ground (the target's ground), "));
}

// A mission flown without a camera takes no photo: the run says so twice,
// and the MAVLink checker finds no trigger in the file.
TEST_F(MissionEndToEndTest, MissionWithoutCameraSaysSo) {
  const std::string path = folder_ / "field.plan";
  const Outcome bare = runHost({"plan", field(), "--quiet", "--param", "height=100", "--out", path});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.err,
            "vorel-host: warning: the mission takes no photos: no camera is described; give one with --camera NAME "
            "(\"vorel-host cameras\" lists them) and --param sideOverlap, frontOverlap, or --param "
            "triggerDistance=METRES\n");
  EXPECT_THAT(bare.out, HasSubstr("\n\nroute "));
  EXPECT_THAT(bare.out, HasSubstr(", no camera: no photos, "));
  EXPECT_EQ(checkMissionFile(path, {"--trigger", "no"}).status, 0);

  const Outcome triggered = plan({"--param", "height=100", "--param", "triggerDistance=20", "--out", path});
  EXPECT_THAT(triggered.out, Not(HasSubstr("no camera")));
  EXPECT_EQ(checkMissionFile(path, {"--trigger", "yes"}).status, 0);
  // A route file is no mission: no camera is asked of it.
  const Outcome route = plan({"--out", folder_ / "route.geojson"});
  EXPECT_THAT(route.out, Not(HasSubstr("no camera")));
}

// A route split into flights keeps the pilot's check lines: the mission line
// once for every flight when they agree, and each flight's waypoint heights
// above home, which are the altitudes its own file holds.
TEST_F(MissionEndToEndTest, SplitFlightsKeepTheCheckLines) {
  const std::string path = folder_ / "f.plan";
  const Outcome outcome = plan({"--param", "lineSpacing=30", "--param", "triggerDistance=15", "--param", "height=80",
                                "--param", "maxFlightTime=5", "--takeoff", "80", "--out", path});
  EXPECT_THAT(outcome.out, HasSubstr("\nmission: altitudes relative to home (frame 3); home "));
  EXPECT_THAT(outcome.out, HasSubstr("(the first route point's position and ground); takeoff to 80.0 m above home "
                                     "(every flight)\n"));
  int flights = 0;
  for (;; ++flights) {
    const std::string file = folder_ / ("f-" + std::to_string(flights + 1) + ".plan");
    if (!std::filesystem::exists(file)) break;
    double lowest = 1e9, highest = -1e9;
    for (const MissionFileItem& item : readMissionFile(file).items) {
      if (item.command != kWaypoint) continue;
      ASSERT_EQ(item.frame, kFrameRelative);
      lowest = std::min(lowest, item.params[6]);
      highest = std::max(highest, item.params[6]);
    }
    char line[160];
    std::snprintf(line, sizeof line, "\nflight %d waypoints 80.0 to 80.0 m above the ground (the target's ground), "
                  "%.1f to %.1f m above home\n", flights + 1, lowest, highest);
    EXPECT_THAT(outcome.out, HasSubstr(line));
  }
  ASSERT_GT(flights, 1);
  // Each flight's line says why it ends where it does.
  for (int flight = 1; flight < flights; ++flight) {
    const std::size_t at = outcome.out.find("flight " + std::to_string(flight) + " of ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = outcome.out.substr(at, outcome.out.find('\n', at) - at);
    EXPECT_THAT(line, ::testing::AnyOf(HasSubstr("a flight may take"), HasSubstr("ends here for the fewest flights"))) << line;
  }
}

TEST_F(MissionEndToEndTest, CameraSpacingIsTheExplicitSpacingItDerives) {
  const Outcome fromCamera = plan(withCamera({}));
  const Outcome explicitSpacing = plan({"--param", "lineSpacing=45"});
  const std::vector<RoutePoint> camera = parseTable(fromCamera.out);
  const std::vector<RoutePoint> spacing = parseTable(explicitSpacing.out);
  ASSERT_EQ(camera.size(), spacing.size());
  for (std::size_t i = 0; i < camera.size(); ++i) {
    EXPECT_NEAR(camera[i].x, spacing[i].x, 1e-3) << i;
    EXPECT_NEAR(camera[i].y, spacing[i].y, 1e-3) << i;
  }
  // An explicit spacing wins over the camera's.
  const Outcome both = plan(withCamera({"--param", "lineSpacing=30"}));
  EXPECT_GT(parseTable(both.out).size(), camera.size());
}

TEST_F(MissionEndToEndTest, WaypointsFileWithHomeAltitudeIsRelative) {
  const std::string path = folder_ / "field.waypoints";
  const std::string planPath = folder_ / "field.plan";
  const std::vector<std::string> home = {"--home", "9.0005,47.8531,120.5"};
  std::vector<std::string> options = withCamera({"--out", path});
  options.insert(options.end(), home.begin(), home.end());
  const Outcome outcome = plan(options);
  const std::vector<RoutePoint> points = parseTable(outcome.out);
  const MissionFile waypoints = readMissionFile(path);
  EXPECT_EQ(waypoints.home, (std::vector<double>{47.8531, 9.0005, 120.5}));
  EXPECT_EQ(waypoints.items.size(), 2 + expectedSteps(points, 20.0).size() + 1);
  expectRouteItems(waypoints.items, 2, points, 20.0, kFrameRelative, 120.5);

  // The plan file of the same run holds the same items.
  options[1] = planPath;
  plan(options);
  const MissionFile planned = readMissionFile(planPath);
  EXPECT_EQ(planned.home, waypoints.home);
  ASSERT_EQ(planned.items.size(), waypoints.items.size());
  for (std::size_t i = 0; i < planned.items.size(); ++i) {
    EXPECT_EQ(planned.items[i].command, waypoints.items[i].command) << i;
    EXPECT_EQ(planned.items[i].frame, waypoints.items[i].frame) << i;
    for (std::size_t p = 0; p < 7; ++p) {
      if (std::isnan(planned.items[i].params[p]))
        EXPECT_TRUE(std::isnan(waypoints.items[i].params[p])) << i << " param " << p + 1;  // unset in both
      else
        EXPECT_EQ(planned.items[i].params[p], waypoints.items[i].params[p]) << i << " param " << p + 1;
    }
  }
}

// A target in longitude and latitude is planned in a metric frame of its
// own; the mission's positions are the table's, which prints 8 decimals of a
// degree (about a millimetre).
TEST_F(MissionEndToEndTest, LonLatTargetKeepsTheTablePositions) {
  const std::string path = folder_ / "meadow.plan";
  const Outcome outcome = runHost(
      {"plan", "POLYGON Z ((11.2787 47.9051 600,11.2835 47.9048 600,11.2840 47.9071 600,11.2791 47.9074 600,"
               "11.2787 47.9051 600))",
       "--srs", "EPSG:4326", "--param", "lineSpacing=40", "--param", "triggerDistance=15", "--param", "height=50",
       "--frame", "amsl", "--out", path, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> points = parseTable(outcome.out);
  const MissionFile mission = readMissionFile(path);
  const std::vector<Step> steps = expectedSteps(points, 15.0);
  ASSERT_EQ(mission.items.size(), 2 + steps.size() + 1);
  EXPECT_EQ(mission.altitudeMode, 2);
  EXPECT_EQ(mission.items[0].params[6], 650.0);  // the takeoff to the first waypoint, above sea level
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE("item " + std::to_string(s));
    const MissionFileItem& item = mission.items[s + 2];
    ASSERT_EQ(item.command, steps[s].command);
    if (item.command != kWaypoint) {
      EXPECT_EQ(item.params[0], steps[s].distance);
      continue;
    }
    const RoutePoint& point = points[steps[s].point];
    EXPECT_EQ(item.frame, kFrameGlobal);
    EXPECT_NEAR(item.params[4], point.y, 1e-8);
    EXPECT_NEAR(item.params[5], point.x, 1e-8);
    EXPECT_NEAR(item.params[6], point.z, 1e-3);
    EXPECT_EQ(point.z, 650.0);  // WKT heights are above sea level: the ground 600 + height 50
  }
}

// Bad input: one line, the status the README gives, nothing written.
TEST_F(MissionEndToEndTest, BadInputIsRefusedWithOneLine) {
  struct Case {
    std::vector<std::string> arguments;  // after "plan"
    int status;
    const char* message;
  };
  const std::string out = folder_ / "m.plan";
  const std::string field = kExamples + "/field.geojson";
  const auto camera = [&](const std::string& drop, const std::string& add) {
    std::vector<std::string> arguments = {field, "--out", out};
    for (std::size_t i = 0; i < kCamera.size(); i += 2)
      if (kCamera[i + 1].rfind(drop + "=", 0) != 0) arguments.insert(arguments.end(), {"--param", kCamera[i + 1]});
    if (!add.empty()) arguments.insert(arguments.end(), {"--param", add});
    return arguments;
  };
  const std::vector<Case> cases = {
      {camera("focalLength", ""), 2, "the camera needs the parameter \"focalLength\""},
      {camera("height", ""), 2, "the camera needs the parameter \"height\""},
      {camera("imageWidth", ""), 2, "the camera needs the parameter \"imageWidth\""},
      {camera("", "focalLength=0"), 2, "focalLength needs a number of millimetres from 1 to 5000, not '0'"},
      {camera("", "sideOverlap=100"), 2, "sideOverlap needs a percentage, 0 or more and below 100"},
      {camera("", "frontOverlap=120"), 2, "frontOverlap needs a percentage, 0 or more and below 100"},
      {camera("", "height=0"), 2, "the camera needs \"height\" greater than 0 metres above ground"},
      {{"POLYGON Z ((0 0 100,200 0 100,200 100 100,0 100 100,0 0 100))", "--out", out, "--param", "height=50"}, 2, "--srs"},
      {{field, "--out", out, "--home", "9.0"}, 2, "--home needs LON,LAT or LON,LAT,ALT"},
      {{field, "--out", out, "--home", "9.0,47.8,x"}, 2, "--home needs LON,LAT or LON,LAT,ALT"},
      {{field, "--out", out, "--home", "9,47,100,5"}, 2, "--home needs LON,LAT or LON,LAT,ALT"},
      {{field, "--out", out, "--home", "47.8,190"}, 2, "--home lies outside"},
      {{field, "--out", out, "--takeoff", "-5"}, 2, "--takeoff needs a height in metres above home"},
      {{field, "--out", folder_ / "m.geojson", "--takeoff", "30"}, 2, "--takeoff applies to a mission"},
      {{field, "--home", "9,47"}, 2, "--home applies to a mission"},
      {{field, "--end", "land"}, 2, "a mission option applies to a mission"},
      {{field, "--out", out, "--frame", "terrain", "--param", "height=50"}, 2, "--frame terrain writes altitudes above the ground of a DEM: it needs --dem"},
      {{field, "--out", out, "--frame", "agl"}, 2, "--frame is \"home\", \"amsl\" or \"terrain\", not 'agl'"},
      {{field, "--out", out, "--end", "loiter"}, 2, "--end is \"rtl\", \"land\" or \"none\", not 'loiter'"},
      {{field, "--out", out, "--vehicle", "boat"}, 2, "--vehicle is \"copter\", \"plane\" or \"vtol\""},
      {{field, "--out", out, "--firmware", "inav"}, 2, "--firmware is \"px4\" or \"ardupilot\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = c.arguments;
    // A mission needs its height; the cases without any parameter are about something else.
    if (std::find(arguments.begin(), arguments.end(), "--param") == arguments.end())
      arguments.insert(arguments.end(), {"--param", "height=60"});
    arguments.insert(arguments.begin(), "plan");
    const Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, StartsWith("vorel-host: "));
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(folder_.entries(), IsEmpty());
  }
}

// Over the DEM, in every frame and with every end: the checker recomputes
// each waypoint's height above the DEM with GDAL's own tools.
TEST_F(MissionEndToEndTest, OverTheDemEveryFrameAndEndPassesTheChecker) {
  const std::string dem = kExamples + "/field_dem.asc";
  struct Case {
    const char* frame;
    int mavlinkFrame;
    const char* end;
    int lastCommand;
    const char* file;
    const char* frameName;  // MAVLink's
    const char* lastName;
    const char* vehicle;
  };
  // A copter lands where it is; a plane's glide in would leave the DEM.
  const Case cases[] = {
      {"home", kFrameRelative, "rtl", kReturnToLaunch, "a.plan", "GLOBAL_RELATIVE_ALT", "NAV_RETURN_TO_LAUNCH MISSION",
       "plane"},
      {"amsl", kFrameGlobal, "land", kLand, "b.waypoints", "GLOBAL", "NAV_LAND GLOBAL", "copter"},
      {"terrain", kFrameTerrain, "none", kTriggerDistance, "c.plan", "GLOBAL_TERRAIN_ALT", "DO_SET_CAM_TRIGG_DIST MISSION",
       "plane"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const std::string path = folder_ / c.file;
    const Outcome outcome = plan({"--dem", dem, "--param", "lineSpacing=40", "--param", "height=60", "--param",
                                  "triggerDistance=25", "--frame", c.frame, "--end", c.end, "--vehicle", c.vehicle,
                                  "--firmware", "px4", "--out", path});
    const MissionFile mission = readMissionFile(path);
    ASSERT_GE(mission.items.size(), 4u);
    EXPECT_EQ(mission.items[0].frame, c.mavlinkFrame);
    EXPECT_EQ(mission.items[0].params[0], std::string(c.vehicle) == "plane" ? 15.0 : 0.0);  // a plane's takeoff pitch
    EXPECT_EQ(mission.items.back().command, c.lastCommand);
    if (std::string(c.file).find(".plan") != std::string::npos) {
      EXPECT_EQ(mission.firmwareType, 12);  // MAV_AUTOPILOT_PX4
      EXPECT_EQ(mission.vehicleType, 1);    // MAV_TYPE_FIXED_WING
    }
    // Named by MAVLink's own definitions: one frame for every altitude item.
    const std::vector<std::string> names = mavlinkNames(path);
    const bool plan = std::string(c.file).find(".plan") != std::string::npos;
    const std::size_t first = plan ? 1 : 0;
    ASSERT_GT(names.size(), first + 3);
    if (plan) {
      EXPECT_EQ(names[0], "plan PX4 FIXED_WING");
    }
    const std::string frameName = std::string(" ") + c.frameName;
    EXPECT_EQ(names[first], "NAV_TAKEOFF" + frameName);
    EXPECT_EQ(names[first + 1], "DO_CHANGE_SPEED MISSION AIRSPEED");  // the air speed the wind model flies
    EXPECT_EQ(names[first + 2], "NAV_WAYPOINT" + frameName);
    EXPECT_EQ(names.back(), c.lastName);
    for (const std::string& item : names) {
      if (item.rfind("NAV_", 0) == 0 && item.find("RETURN_TO_LAUNCH") == std::string::npos) {
        EXPECT_THAT(item, ::testing::EndsWith(frameName));
      }
    }
    // The waypoints 60 m over the DEM, the legs within terrainTolerance (10 m) of it.
    std::string summary;
    const ReaderOutcome checked =
        checkMissionFile(path, {"--dem", dem, "--min-height", "50", "--end", c.end, "--trigger", "yes"}, &summary);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_THAT(summary, HasSubstr("60.000 to 60.000 m above the DEM"));
    EXPECT_THAT(outcome.out, HasSubstr("(the first route point, on the DEM's ground)"));
  }
}

// The checker is strict: a mission whose waypoints were lowered, or that
// lost its speed command, fails it.
TEST_F(MissionEndToEndTest, TheCheckerRefusesAnUnsafeMission) {
  const std::string dem = kExamples + "/field_dem.asc";
  const std::string path = folder_ / "f.waypoints";
  plan({"--dem", dem, "--param", "lineSpacing=40", "--param", "height=60", "--param", "triggerDistance=20", "--frame",
        "amsl", "--out", path});
  std::string text = fileContents(path);
  const std::string lowered = folder_ / "lowered.waypoints";
  // Every waypoint's altitude 59 m lower: 1 m above the ground.
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() == 12 && fields[3] == "16" && fields[0] != "0")
      fields[10] = std::to_string(std::stod(fields[10]) - 59.0);
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "\t" : "") + fields[i];
    out += "\n";
  }
  std::ofstream(lowered) << out;
  const ReaderOutcome low = checkMissionFile(lowered, {"--dem", dem});
  EXPECT_EQ(low.status, 1);
  EXPECT_THAT(low.err, HasSubstr("m above the DEM's ground, under 2.000 m"));
  const std::string noSpeed = folder_ / "nospeed.waypoints";
  std::ofstream(noSpeed) << text.replace(text.find("\t178\t"), 5, "\t177\t");
  EXPECT_THAT(checkMissionFile(noSpeed, {}).err, HasSubstr("no air speed command"));
}

// The refusals that keep a mission off the ground, each with its status and
// the cause named; nothing is written.
TEST_F(MissionEndToEndTest, UnsafeMissionsAreRefused) {
  const std::string out = folder_ / "m.plan";
  const std::string field = kExamples + "/field.geojson";
  const std::string kml = folder_ / "clamped.kml";
  std::ofstream(kml) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark><Polygon>"
                        "<altitudeMode>clampToGround</altitudeMode><outerBoundaryIs><LinearRing><coordinates>"
                        "9.0,47.85,0 9.003,47.85,0 9.003,47.852,0 9.0,47.852,0 9.0,47.85,0"
                        "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></Document></kml>\n";
  // Ellipsoidal heights (RFC 7946) with PROJ's data folder lacking the geoid grid.
  const std::string geojson = folder_ / "ellipsoidal.geojson";
  std::ofstream(geojson) << "{\"type\":\"Polygon\",\"coordinates\":[[[9.0,47.85,600],[9.003,47.85,600],"
                            "[9.003,47.852,600],[9.0,47.85,600]]]}";
  const std::string noGrids = folder_ / "proj";
  std::filesystem::create_directory(noGrids);
  std::filesystem::create_symlink("/usr/share/proj/proj.db", noGrids + "/proj.db");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after "plan"
    int status;
    const char* message;
    std::string projData = "";
  };
  const std::vector<Case> cases = {
      {"no height", {field, "--out", out}, 2, "a mission needs its flying height: give --param height=METRES"},
      {"height under minHeight", {field, "--out", out, "--param", "height=1"}, 2,
       "--param height=1 is below minHeight (2.0 m)"},
      {"below home", {field, "--out", out, "--param", "height=60", "--home", "9.0005,47.8531,410"}, 1,
       "would fly 199.9 m below home (home at 410.0 m above sea level, from "
       "--home; the point at 210.1 m): check --home's altitude"},
      {"a KML on the ground without ground", {kml, "--out", out, "--param", "height=60"}, 2,
       "the target is placed on the ground (its KML altitude mode is not absolute), so it has no heights: give its "
       "ground with --ground METRES"},
      {"an unresolvable vertical datum", {geojson, "--out", out, "--param", "height=60"}, 1,
       "cannot move the target's heights (ellipsoidal height of WGS 84) to metres above mean sea level (EGM96): PROJ "
       "needs the grid us_nga_egm96_15.tif",
       noGrids},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "plan");
    RunOptions options;
    if (!c.projData.empty()) options.environment = {{"PROJ_DATA", c.projData}};
    const Outcome outcome = runHost(arguments, options);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // What the pilot may allow, or give, the same runs plan.
  const Outcome allowed = runHost({"plan", field, "--out", out, "--param", "height=60", "--home",
                                   "9.0005,47.8531,410", "--allow-below-home", "--quiet"});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(checkMissionFile(out, {"--allow-below-home"}).status, 0);
  const Outcome grounded = runHost({"plan", kml, "--ground", "500", "--out", out, "--param", "height=60", "--quiet"});
  EXPECT_EQ(grounded.status, 0) << grounded.err;
  EXPECT_EQ(readMissionFile(out).home[2], 500.0);
}

// A home altitude far from the DEM under home is said, naming both.
TEST_F(MissionEndToEndTest, HomeAltitudeFarFromTheDemIsWarnedOf) {
  const std::string dem = kExamples + "/field_dem.asc";
  const Outcome outcome = runHost({"plan", field(), "--dem", dem, "--param", "height=60", "--home", "9.0005,47.8531,410",
                                   "--allow-below-home", "--out", folder_ / "m.plan", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("vorel-host: warning: --home's altitude, 410.0 m above sea level, is "));
  EXPECT_THAT(outcome.err, HasSubstr(" above the DEM's ground under home ("));
}

// Ellipsoidal heights (a GeoJSON file in WGS 84, RFC 7946) where the geoid
// is far below the ellipsoid: the mission flies them above sea level as
// PROJ's cs2cs moves them, and the table and the route file read back with
// GDAL give them back in the target's own datum.
TEST_F(MissionEndToEndTest, EllipsoidalHeightsRoundTripAndFlyAboveSeaLevel) {
  const std::string target = folder_ / "lanka.geojson";
  std::ofstream(target) << "{\"type\":\"Polygon\",\"coordinates\":[[[80.0,7.0,100],[80.004,7.0,100],"
                           "[80.004,7.003,100],[80.0,7.003,100],[80.0,7.0,100]]]}";
  const std::string route = folder_ / "route.geojson";
  const std::string mission = folder_ / "lanka.plan";
  const Outcome table = runHost({"plan", target, "--param", "lineSpacing=100", "--param", "height=10", "--out", route,
                                 "--quiet"});
  ASSERT_EQ(table.status, 0) << table.err;
  for (const RoutePoint& point : readPoints(route)) EXPECT_NEAR(point.z, 110.0, 1e-3);  // the geoid between the vertices is not planar: micrometres
  for (const RoutePoint& point : parseTable(table.out)) EXPECT_NEAR(point.z, 110.0, 1e-3);
  const Outcome planned = runHost({"plan", target, "--param", "lineSpacing=100", "--param", "height=10", "--frame",
                                   "amsl", "--out", mission, "--quiet"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  const MissionFile file = readMissionFile(mission);
  double largest = 0.0;
  for (const MissionFileItem& item : file.items) {
    if (item.command != kWaypoint) continue;
    const double expected = cs2csHeight("EPSG:4979", "EPSG:4326+5773", item.params[4], item.params[5], 110.0);
    largest = std::fmax(largest, std::fabs(item.params[6] - expected));
    EXPECT_NEAR(item.params[6], expected, 1e-3);
    EXPECT_GT(item.params[6], 200.0);  // the geoid is some 97 m below the ellipsoid here
  }
  std::printf("ellipsoidal GeoJSON: largest waypoint difference from cs2cs %.2e m\n", largest);
}

// Route files whose format fixes the datum of heights carry them in it,
// whatever the target's: KML's "absolute" altitudes are above sea level, a
// GeoJSON file in WGS 84 has heights above the ellipsoid (RFC 7946). Each
// point is checked against cs2cs at the point, read back with GDAL.
// A GeoJSON file's heights are ellipsoidal while the table's are above sea
// level: the run says so, by the geoid's height PROJ gives there; a file in
// the table's own datum gets no note.
TEST_F(MissionEndToEndTest, EllipsoidalFileHeightsAreNoted) {
  const std::string flat = "POLYGON ((80.0 7.0,80.004 7.0,80.004 7.003,80.0 7.003,80.0 7.0))";
  const Outcome outcome =
      runHost({"plan", flat, "--srs", "EPSG:4326", "--ground", "100", "--out", folder_ / "lanka.geojson", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> table = parseTable(outcome.out);
  ASSERT_FALSE(table.empty());
  const double ellipsoidal = cs2csHeight("EPSG:4326+5773", "EPSG:4979", table.front().y, table.front().x,
                                         table.front().z);
  char note[160];
  std::snprintf(note, sizeof note,
                "lanka.geojson: heights are metres above the WGS 84 ellipsoid, as its format fixes (RFC 7946), "
                "%.1f m %s the table's at the first point\n",
                std::abs(ellipsoidal - table.front().z), ellipsoidal > table.front().z ? "above" : "below");
  EXPECT_THAT(outcome.out, HasSubstr(note));
  const Outcome same =
      runHost({"plan", flat, "--srs", "EPSG:4326", "--ground", "100", "--out", folder_ / "lanka.gpkg", "--quiet"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_THAT(same.out, Not(HasSubstr("ellipsoid")));
}

TEST_F(MissionEndToEndTest, RouteFilesCarryHeightsInTheDatumTheirFormatFixes) {
  const std::string ellipsoidal = folder_ / "lanka.geojson";  // 100 m above the ellipsoid, RFC 7946
  std::ofstream(ellipsoidal) << "{\"type\":\"Polygon\",\"coordinates\":[[[80.0,7.0,100],[80.004,7.0,100],"
                                "[80.004,7.003,100],[80.0,7.003,100],[80.0,7.0,100]]]}";
  const std::string flat = "POLYGON ((80.0 7.0,80.004 7.0,80.004 7.003,80.0 7.003,80.0 7.0))";
  struct Case {
    std::vector<std::string> target;
    std::string out;
    std::string from;  // the datum the route's heights are in, and the file's
    std::string to;
    double height;     // the route's height in `from`
  };
  const std::vector<Case> cases = {
      {{ellipsoidal}, folder_ / "lanka.kml", "EPSG:4979", "EPSG:4326+5773", 110.0},
      {{flat, "--srs", "EPSG:4326", "--ground", "500"}, folder_ / "flat.geojson", "EPSG:4326+5773", "EPSG:4979", 510.0},
      {{flat, "--srs", "EPSG:4326", "--ground", "500"}, folder_ / "flat.kml", "", "", 510.0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"plan"};
    arguments.insert(arguments.end(), c.target.begin(), c.target.end());
    for (const char* more : {"--param", "lineSpacing=100", "--param", "height=10", "--out"})
      arguments.push_back(more);
    arguments.push_back(c.out);
    arguments.push_back("--quiet");
    const Outcome outcome = runHost(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<RoutePoint> points = readPoints(c.out);
    ASSERT_FALSE(points.empty()) << c.out;
    for (const RoutePoint& point : points) {
      const double expected = c.from.empty() ? c.height : cs2csHeight(c.from, c.to, point.y, point.x, c.height);
      EXPECT_NEAR(point.z, expected, 1e-3) << c.out << " at " << point.x << ", " << point.y;
    }
  }
}

// A target in US survey feet on a vertical datum in US survey feet: the
// mission flies metres, as cs2cs converts them; the table stays in feet.
TEST_F(MissionEndToEndTest, FeetHeightsFlyInMetres) {
  const std::string horizontal = run("/bin/sh", {"-c", "projinfo EPSG:2263 -o WKT2_2019 --single-line -q"}).out;
  const std::string compound = "COMPOUNDCRS[\"NY Long Island ftUS + EGM96 height ftUS\"," +
                               horizontal.substr(0, horizontal.find_last_not_of("\n") + 1) +
                               ",VERTCRS[\"EGM96 height (ftUS)\",VDATUM[\"EGM96 geoid\",ID[\"EPSG\",5171]],"
                               "CS[vertical,1],AXIS[\"gravity-related height (H)\",up,LENGTHUNIT[\"US survey foot\","
                               "0.304800609601219]]]]";
  const std::string mission = folder_ / "ny.waypoints";
  const Outcome outcome =
      runHost({"plan", "POLYGON Z ((984000 200000 100,985000 200000 100,985000 201000 100,984000 201000 100,"
                       "984000 200000 100))",
               "--srs", compound, "--param", "lineSpacing=60", "--param", "height=30", "--frame", "amsl", "--out",
               mission, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // 30 m flown above ground at 100 ftUS: 100 + 30 / 0.3048006096 ftUS in the table.
  for (const RoutePoint& point : parseTable(outcome.out)) EXPECT_NEAR(point.z, 100.0 + 30.0 / 0.304800609601219, 1e-3);
  // The ground, 100 ftUS on EGM96, above sea level as cs2cs moves it, + 30 m.
  const double metres = cs2csHeight(compound, "EPSG:4326+5773", 984500.0, 200500.0, 100.0) + 30.0;
  EXPECT_NEAR(metres, 100.0 * 0.304800609601219 + 30.0, 1e-6);
  const MissionFile file = readMissionFile(mission);
  double largest = 0.0;
  for (const MissionFileItem& item : file.items) {
    if (item.command != kWaypoint) continue;
    largest = std::fmax(largest, std::fabs(item.params[6] - metres));
    EXPECT_NEAR(item.params[6], metres, 1e-6);
  }
  std::printf("feet compound: largest waypoint difference %.2e m\n", largest);
}

// A ridge between two waypoints: flat ground at 100 m in UTM 32N, 10 m cells,
// and one column of cells across the field's two lines, 8.5 m higher under
// the first (southern) line, 7.5 m under the second. Flown 10 m over the
// ground with terrainTolerance 9 the follow leaves the ridge under the legs,
// the first 1.5 m over it: every waypoint flies 10 m over its ground, but the
// leg is refused in every format whose legs are straight, and nothing is
// written. With terrainTolerance 3 the follow climbs over it and the same
// runs plan.
class RidgeTest : public MissionEndToEndTest {
 protected:
  RidgeTest() {
    std::ofstream asc(dem_);
    asc << "ncols 40\nnrows 30\nxllcorner 499900\nyllcorner 5299900\ncellsize 10\nNODATA_value -9999\n";
    for (int row = 0; row < 30; ++row)
      for (int column = 0; column < 40; ++column)
        asc << (column != 20 ? "100" : row >= 15 ? "108.5" : "107.5") << (column < 39 ? " " : "\n");
    std::ofstream(folder_ / "ridge.prj") << wkt();
    std::ofstream(target_) << "{\"type\":\"Polygon\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
                              "\"EPSG:32632\"}},\"coordinates\":[[[500000,5300000],[500200,5300000],[500200,5300100],"
                              "[500000,5300100],[500000,5300000]]]}";
  }

  static std::string wkt() {
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    char* text = nullptr;
    utm.exportToWkt(&text);
    std::string wkt = text;
    CPLFree(text);
    return wkt;
  }

  Outcome fly(const std::string& out, double tolerance, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"plan", target_, "--dem", dem_, "--param", "lineSpacing=50", "--param",
                                          "height=10", "--param", "terrainTolerance=" + std::to_string(tolerance),
                                          "--out", out, "--quiet"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runHost(arguments);
  }

  // The summary's "lowest along the route" figure.
  static double lowestAlongRoute(const std::string& out) {
    const std::string words = "lowest along the route ";
    const std::size_t at = out.find(words);
    return at == std::string::npos ? std::nan("") : std::stod(out.substr(at + words.size()));
  }

  const std::string dem_ = folder_ / "ridge.asc";
  const std::string target_ = folder_ / "field.geojson";
};

TEST_F(RidgeTest, ALegUnderMinHeightIsRefusedInEveryFormat) {
  struct Case {
    const char* file;
    std::vector<std::string> options;
    const char* leg;  // as the file numbers its waypoints
  };
  const Case cases[] = {
      {"a.plan", {}, "the leg from waypoint 3 to waypoint 4"},  // takeoff 1, speed 2
      {"b.waypoints", {"--frame", "amsl"}, "the leg from waypoint 3 to waypoint 4"},
      {"c.kmz", {}, "the leg from waypoint 0 to waypoint 1"},  // wpml:index from 0
      {"d.csv", {"--format", "litchi"}, "the leg from waypoint 1 to waypoint 2"},  // rows from 1
      // Litchi sets its altitudes above the ground at the waypoints and flies straight between them.
      {"e.csv", {"--format", "litchi", "--frame", "terrain"}, "the leg from waypoint 1 to waypoint 2"},
      // Holding at a photo every 30 m from the line's start (x = 500000), every
      // format has a waypoint per photo: the ridge, 105 m along, lies between
      // the photos at 90 and 120 m, the line's 4th and 5th waypoints (in a
      // .plan each followed by its shot: items 9 and 11).
      {"f.plan", {"--param", "triggerDistance=30", "--param", "hoverCapture=2"}, "the leg from waypoint 9 to waypoint 11"},
      {"g.kmz", {"--param", "triggerDistance=30", "--param", "hoverCapture=2"}, "the leg from waypoint 3 to waypoint 4"},
      {"h.csv", {"--format", "litchi", "--param", "triggerDistance=30", "--param", "hoverCapture=2"},
       "the leg from waypoint 4 to waypoint 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = folder_ / c.file;
    const Outcome refused = fly(out, 9, c.options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr(std::string(c.leg) + " would fly 1.5 m above the DEM's ground at 9.0014"));
    EXPECT_THAT(refused.err, HasSubstr("(the ground 108.5 m above sea level), 0.5 m under minHeight (2.0 m): lower "
                                       "terrainTolerance or raise --param height"));
    EXPECT_FALSE(std::filesystem::exists(out));
    const Outcome accepted = fly(out, 3, c.options);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_GE(lowestAlongRoute(accepted.out), 7.0) << accepted.out;
    std::filesystem::remove(out);
  }
}

// The checker samples the legs with GDAL's tools on its own: it finds the
// program's lowest point along the route, and fails the mission that passes
// under the ridge (written with a minHeight that lets it) at the same leg.
TEST_F(RidgeTest, TheCheckerFindsTheSameLowestLeg) {
  const std::string safe = folder_ / "safe.plan";
  const Outcome accepted = fly(safe, 3);
  ASSERT_EQ(accepted.status, 0) << accepted.err;
  std::string summary;
  ASSERT_EQ(checkMissionFile(safe, {"--dem", dem_}, &summary).status, 0);
  const std::string words = "legs at least ";
  ASSERT_NE(summary.find(words), std::string::npos) << summary;
  EXPECT_NEAR(std::stod(summary.substr(summary.find(words) + words.size())), lowestAlongRoute(accepted.out), 0.05);

  const std::string low = folder_ / "low.waypoints";
  const Outcome lowered = fly(low, 9, {"--param", "minHeight=1"});
  ASSERT_EQ(lowered.status, 0) << lowered.err;
  EXPECT_NEAR(lowestAlongRoute(lowered.out), 1.5, 0.05);
  const ReaderOutcome failed = checkMissionFile(low, {"--dem", dem_});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("the leg from item 3 to item 4 flies 1.50"));
  // With a waypoint per photo the checker names the same leg as the refusal.
  const Outcome hovering = fly(low, 9, {"--param", "minHeight=1", "--param", "triggerDistance=30", "--param",
                                        "hoverCapture=2"});
  ASSERT_EQ(hovering.status, 0) << hovering.err;
  EXPECT_THAT(checkMissionFile(low, {"--dem", dem_}).err, HasSubstr("the leg from item 9 to item 11 flies 1.50"));
  // Above the terrain the autopilot follows the ground along the legs.
  const std::string terrain = folder_ / "terrain.plan";
  const Outcome followed = fly(terrain, 9, {"--frame", "terrain"});
  EXPECT_EQ(followed.status, 0) << followed.err;
  EXPECT_THAT(checkMissionFile(terrain, {"--dem", dem_}, &summary).err, IsEmpty());
  EXPECT_THAT(summary, HasSubstr("legs follow the terrain (frame 10), not checked"));
}

// From a --home east of the ridge the take-off's flight to the first
// waypoint crosses it: a MAVLink take-off climbs to --takeoff and flies
// straight on down to the first waypoint, a WPML one flies level at the
// higher of the two. Too low a climb is refused; a higher one plans.
TEST_F(RidgeTest, TheFlightFromHomeToTheFirstWaypointIsChecked) {
  const std::vector<std::string> home = {"--home", "9.0024062,47.8537918"};
  struct Case {
    const char* file;
    const char* takeoff;
    const char* message;
  };
  const Case cases[] = {
      {"a.plan", "5", "the flight from the take-off (item 1) to waypoint 3 would fly 1.4 m below the DEM's ground"},
      {"b.kmz", "5", "the flight from the take-off to waypoint 0 would fly 1.5 m above"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = folder_ / c.file;
    std::vector<std::string> options = home;
    options.insert(options.end(), {"--takeoff", c.takeoff});
    const Outcome refused = fly(out, 3, options);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr(c.message));
    EXPECT_THAT(refused.err, HasSubstr(": raise --takeoff or --param height"));
    EXPECT_FALSE(std::filesystem::exists(out));
    options.back() = "12";
    const Outcome accepted = fly(out, 3, options);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
  }
  // The checker samples the take-off's leg too (12 m up over home, then
  // straight to the first waypoint, 2.7 m over the ridge) and the return to
  // launch (item 14), straight home from the last waypoint over the ridge at
  // its altitude, the lowest at 2.5 m.
  const Outcome accepted = fly(folder_ / "a.plan", 3, {"--home", "9.0024062,47.8537918", "--takeoff", "12"});
  std::string summary;
  EXPECT_EQ(checkMissionFile(folder_ / "a.plan", {"--dem", dem_, "--return"}, &summary).status, 0) << summary;
  EXPECT_THAT(summary, HasSubstr("(item 13 to 14)"));
  const std::string words = "legs at least ";
  ASSERT_NE(summary.find(words), std::string::npos) << summary;
  EXPECT_NEAR(std::stod(summary.substr(summary.find(words) + words.size())), lowestAlongRoute(accepted.out), 0.05);
  EXPECT_LT(lowestAlongRoute(accepted.out), 5.0);
}

}  // namespace
}  // namespace vorel::e2e
