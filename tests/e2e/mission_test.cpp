// Missions planned end to end by vorel-host and read back by Python's parsers;
// positions checked against the route table through GDAL's own
// transformation from WGS 84 back to the target's CRS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <ogr_spatialref.h>

#include "hostrun.h"
#include "missionfile.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kWaypoint = 16, kReturnToLaunch = 20, kTakeoff = 22, kTriggerDistance = 206;
constexpr int kFrameGlobal = 0, kFrameMission = 2, kFrameRelative = 3;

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
// closing it, nothing else.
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
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE("item " + std::to_string(first + s));
    const MissionFileItem& item = items[first + s];
    ASSERT_EQ(item.command, steps[s].command);
    EXPECT_EQ(item.autoContinue, 1);
    if (item.command == kTriggerDistance) {
      EXPECT_EQ(item.frame, kFrameMission);
      EXPECT_NEAR(item.params[0], steps[s].distance, 1e-9);
      EXPECT_EQ(item.params[2], steps[s].distance > 0.0 ? 1.0 : 0.0);
      continue;
    }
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
  const Outcome outcome = plan(withCamera({"--out", path, "--takeoff", "40", "--last"}));
  const std::vector<RoutePoint> points = parseTable(outcome.out);
  const MissionFile mission = readMissionFile(path);
  ASSERT_GE(mission.items.size(), points.size() + 2);

  const MissionFileItem& takeoff = mission.items.front();
  EXPECT_EQ(takeoff.command, kTakeoff);
  EXPECT_EQ(takeoff.frame, kFrameRelative);
  EXPECT_EQ(takeoff.params[6], 40.0);
  EXPECT_EQ(mission.items.back().command, kReturnToLaunch);
  EXPECT_EQ(mission.items.size(), 1 + expectedSteps(points, 20.0).size() + 1);
  expectRouteItems(mission.items, 1, points, 20.0, kFrameGlobal, 0.0);
  for (std::size_t i = 0; i < mission.items.size(); ++i) EXPECT_EQ(mission.items[i].id, static_cast<int>(i) + 1);

  // Home: the ground under the first point, 100 m below it.
  double x = 0.0, y = 0.0;
  ToField()(mission.home[0], mission.home[1], x, y);
  EXPECT_NEAR(x, points.front().x, 1e-3);
  EXPECT_NEAR(y, points.front().y, 1e-3);
  EXPECT_NEAR(mission.home[2], points.front().z - 100.0, 1e-3);

  EXPECT_THAT(outcome.out, HasSubstr("\n\nroute "));
  EXPECT_THAT(outcome.out, HasSubstr(" photos every 20.0 m, GSD 2.74 cm/px, "));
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
  EXPECT_EQ(waypoints.items.size(), expectedSteps(points, 20.0).size());
  expectRouteItems(waypoints.items, 0, points, 20.0, kFrameRelative, 120.5);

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
      if (std::isnan(planned.items[i].params[p])) continue;  // the text format writes 0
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
       "--srs", "EPSG:4326", "--param", "lineSpacing=40", "--param", "triggerDistance=15", "--out", path,
       "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> points = parseTable(outcome.out);
  const MissionFile mission = readMissionFile(path);
  const std::vector<Step> steps = expectedSteps(points, 15.0);
  ASSERT_EQ(mission.items.size(), steps.size());
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE("item " + std::to_string(s));
    const MissionFileItem& item = mission.items[s];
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
      {{"POLYGON Z ((0 0 100,200 0 100,200 100 100,0 100 100,0 0 100))", "--out", out}, 2, "--srs"},
      {{field, "--out", out, "--home", "9.0"}, 2, "--home needs LON,LAT or LON,LAT,ALT"},
      {{field, "--out", out, "--home", "9.0,47.8,x"}, 2, "--home needs LON,LAT or LON,LAT,ALT"},
      {{field, "--out", out, "--home", "9,47,100,5"}, 2, "--home needs LON,LAT or LON,LAT,ALT"},
      {{field, "--out", out, "--home", "47.8,190"}, 2, "--home lies outside"},
      {{field, "--out", out, "--takeoff", "-5"}, 2, "--takeoff needs a height in metres above home"},
      {{field, "--out", folder_ / "m.geojson", "--takeoff", "30"}, 2, "--takeoff applies to a mission"},
      {{field, "--home", "9,47"}, 2, "--home applies to a mission"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> arguments = c.arguments;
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

}  // namespace
}  // namespace vorel::e2e
