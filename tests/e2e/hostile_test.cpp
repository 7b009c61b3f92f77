// vorel-host used as a careless or hostile user would use it: values no
// planner can use, outputs that cannot be written whole, files it must not
// touch. Every failure is one line, the right status and nothing written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "hostrun.h"
#include "refusal.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::vector<Refusal>& refusals() {
  static const std::vector<Refusal> cases{
      {"spacing zero", {kField, "--param", "lineSpacing=0"}, 2, "--param lineSpacing needs a number of metres greater than 0, not '0'"},
      {"spacing negative", {kField, "--param", "lineSpacing=-5"}, 2, "--param lineSpacing needs a number of metres greater than 0, not '-5'"},
      {"spacing nan", {kField, "--param", "lineSpacing=nan"}, 2, "not 'nan'"},
      {"spacing inf", {kField, "--param", "lineSpacing=inf"}, 2, "not 'inf'"},
      {"spacing text", {kField, "--param", "lineSpacing=abc"}, 2, "not 'abc'"},
      {"spacing empty", {kField, "--param", "lineSpacing="}, 2, "not ''"},
      {"spacing beyond double", {kField, "--param", "lineSpacing=1e309"}, 2, "not '1e309'"},
      {"spacing with a unit", {kField, "--param", "lineSpacing=20ft"}, 2, "not '20ft'"},
      {"spacing in hexadecimal", {kField, "--param", "lineSpacing=0x10"}, 2, "not '0x10'"},
      {"point spacing zero", {kField, "--param", "pointSpacing=0"}, 2, "--param pointSpacing needs a number of metres greater than 0"},
      {"angle infinite", {kField, "--param", "lineAngle=-inf"}, 2, "--param lineAngle needs a finite number of degrees"},
      {"entry out of range", {kField, "--param", "entry=4"}, 2, "--param entry needs an integer from 0 to 3, not '4'"},
      {"entry not whole", {kField, "--param", "entry=1.5"}, 2, "--param entry needs an integer from 0 to 3, not '1.5'"},
      {"budget zero", {kField, "--param", "maxPoints=0"}, 2, "--param maxPoints needs an integer, 1 or more"},
      {"budget beyond int", {kField, "--param", "maxPoints=99999999999"}, 2, "--param maxPoints needs an integer, 1 or more"},
      {"overlap of 100 percent", {kField, "--param", "sideOverlap=100"}, 2, "--param sideOverlap needs a percentage, 0 or more and below 100"},
      {"height below ground", {kField, "--param", "height=-1"}, 2, "--param height needs a number of metres above ground from 0 to 10000, not '-1'"},
      // Heights bounded to what a mission carries and a flight reaches.
      {"height of 1e308", {kField, "--param", "height=1e308", "--out", "{dir}/f.plan"}, 2, "--param height needs a number of metres above ground from 0 to 10000, not '1e308'", false},
      {"takeoff of 1e308", {kField, "--param", "height=60", "--takeoff", "1e308", "--out", "{dir}/f.plan"}, 2, "--takeoff needs a height in metres above home, greater than 0 and at most 10000, not '1e308'", false},
      {"home far below the sea", {kField, "--param", "height=60", "--home", "9.0,47.853,-1e308", "--out", "{dir}/f.plan"}, 2, "--home's altitude is metres above mean sea level, from -500 to 9000, not -1e308", false},
      {"minHeight beyond a flight", {kField, "--param", "minHeight=20000"}, 2, "--param minHeight needs a number of metres above ground from 0 to 10000"},
      {"maxHeight of 0", {kField, "--param", "maxHeight=0"}, 2, "--param maxHeight needs a number of metres above ground greater than 0, at most 10000"},
      {"flag of 2", {kField, "--param", "isLastOne=2"}, 2, "--param isLastOne needs 0 or 1, not '2'"},
      {"output format not listed", {kField, "--out", "{dir}/route.txt"}, 2,
       "--out writes .geojson, .json, .gpkg, .shp, .kml, .csv, .fgb, .gml, .tab, .mif, .sqlite, .plan, .waypoints, .kmz (a WPML mission) files, not '{dir}/route.txt'; name another vector format with --format NAME, or FILE.csv --format litchi for a Litchi mission", false},
      {"format GDAL cannot write", {kField, "--out", "{dir}/route.txt", "--format", "NoSuchDriver"}, 2,
       "--format NoSuchDriver is no vector format GDAL can write", false},
      {"format without an output", {kField, "--format", "GPKG"}, 2, "--format names the format of --out, and there is no --out", false},
      {"two outputs in one file", {kField, "--out", "{dir}/route.svg", "--format", "GeoJSON", "--picture", "{dir}/route.svg"}, 2,
       "two outputs are the same file, '{dir}/route.svg'", false},
      // Checked before the target is read: planning this one would fail.
      {"output folder missing", {kExamples + "/plots.csv", "--out", "{dir}/missing/route.gpkg"}, 2,
       "cannot write in '{dir}/missing': it does not exist; create it first", false},
      {"output folder is a file", {kField, "--out", kField + "/route.gpkg"}, 2,
       "it is not a folder", false},
      {"WKT vertex without height", {"POLYGON Z ((0 0 10, 100 0 10, 100 100, 0 100 10, 0 0 10))"}, 1,
       "the WKT target: vertex 2 has no height (2 coordinates, where the target's vertices have 3): give every vertex a height, or none and use --ground"},
      {"GeoJSON vertex without height", {VOREL_E2E_DATA "/mixed_heights.geojson", "--feature", "1"}, 1,
       "feature 1 of '" VOREL_E2E_DATA "/mixed_heights.geojson': vertex 2 has no height"},
      // Finite points, but a route whose figures are not: refused as a
      // point that is not finite is, and no staged folder is left.
      {"target heights beyond a double's half", {"LINESTRING Z (0 0 1e308, 10 0 -1e308)"}, 1,
       "vertex 0 at (0, 0) is 1e+308 m above mean sea level, a height no ground on Earth has"},
      {"route length beyond a double", {"LINESTRING Z (-1e300 0 10, 1e300 0 10)"}, 1,
       "cannot plan the target: the route's length is not a finite number"},
      {"speed too slow to sum up", {"LINESTRING Z (0 0 10, 1000 0 10)", "--param", "speed=1e-300"}, 2,
       "--param speed needs a number of metres per second from 0.1 to 100, not '1e-300'"},
      {"trigger too fine to count", {kField, "--param", "triggerDistance=1e-300"}, 2,
       "--param triggerDistance needs 0 (no triggering) or a number of metres, at least 0.1, not '1e-300'"},
      {"camera spacing rounding to nothing",
       {kField, "--param", "sensorWidth=13.2", "--param", "focalLength=8.8", "--param", "imageWidth=5472",
        "--param", "imageHeight=3648", "--param", "sideOverlap=99.9999", "--param", "frontOverlap=80",
        "--param", "height=100"}, 2,
       "the camera's line spacing would be 0.000 m, under the finest of 0.1 m a camera survey flies: lower \"sideOverlap\""},
      {"camera sensor beyond any camera",
       {kField, "--param", "sensorWidth=1e308", "--param", "focalLength=8.8", "--param", "imageWidth=5472",
        "--param", "imageHeight=3648", "--param", "sideOverlap=70", "--param", "frontOverlap=80",
        "--param", "height=100"}, 2,
       "--param sensorWidth needs a number of millimetres greater than 0 and at most 300, not '1e308'"},
      {"route point not finite", {kField, "--plugin", VOREL_NONFINITE_PLANNER}, 1,
       "cannot plan the target: route point 1 is (5, nan, 10), not finite: the target's coordinates or heights are too large to plan with"},
      {"entry point that throws", {kField, "--plugin", VOREL_THROWING_REGISTER}, 1,
       "plug-in '" VOREL_THROWING_REGISTER "': cannot register: it threw something that is not a std::exception"},
      {"entry point that is data", {kField, "--plugin", VOREL_DATA_ENTRY}, 1,
       "'" VOREL_DATA_ENTRY "' is not the Rerered plug-in: its Register_Rerered is not a function"},
      {"planner that throws", {kField, "--plugin", VOREL_THROWING_PLANNER}, 1,
       "plug-in '" VOREL_THROWING_PLANNER "': cannot plan the target: it threw something that is not a std::exception"},
  };
  return cases;
}

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

// The table's arguments are those after "plan".
TEST_P(RefusalTest, OneLineTheStatusAndNothingWritten) {
  Refusal refusal = GetParam();
  refusal.arguments.insert(refusal.arguments.begin(), "plan");
  expectRefused(refusal);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return refusalTestName(info.param); });

// A key no planner reads is passed on with one warning, however often it is
// given; the route is the one planned without it.
TEST(ParameterTest, UnknownKeyWarnsOnceAndChangesNothing) {
  const Outcome plain = runHost({"plan", kField});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Outcome unknown = runHost({"plan", kField, "--param", "swathColour=5", "--param", "swathColour=7"});
  ASSERT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_EQ(unknown.err,
            "vorel-host: warning: no planner of this host reads the parameter 'swathColour'; it is passed on as it "
            "is\n");
  EXPECT_EQ(unknown.out, plain.out);
}

// A known real parameter given as an integer is the same number: the route
// with lineSpacing=40 equals the one with 40.0, and differs from the default.
TEST(ParameterTest, KnownValuesReachThePlanner) {
  const Outcome whole = runHost({"plan", kField, "--param", "lineSpacing=40"});
  const Outcome real = runHost({"plan", kField, "--param", "lineSpacing=40.0"});
  const Outcome plain = runHost({"plan", kField});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(whole.out, real.out);
  EXPECT_NE(parseTable(whole.out).size(), parseTable(plain.out).size());

  // A whole number in a real number's notation is still the integer.
  const Outcome budget = runHost({"plan", kField, "--param", "maxPoints=1e7", "--param", "entry=0.0"});
  ASSERT_EQ(budget.status, 0) << budget.err;
  EXPECT_EQ(budget.err, "");
}

// A plug-in named without a folder is a file in the current folder, as any
// other file argument is; the loader's library search (where the built
// plug-in lies) is never asked.
TEST(PluginPathTest, BareNameIsAFileInTheCurrentFolder) {
  const TemporaryFolder folder;
  RunOptions options;
  options.workingDirectory = folder.path();
  const Outcome outcome = runHost({"drivers", "--plugin", "librerered.so"}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err, StartsWith("vorel-host: cannot load plug-in '" + (folder / "librerered.so") + "'"));
  EXPECT_EQ(outcome.out, "");
}

// Heights that are all there, or all replaced by --altitude, plan.
TEST(HeightTest, WholeOrReplacedHeightsPlan) {
  const std::string mixed = VOREL_E2E_DATA "/mixed_heights.geojson";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"plan", mixed}, {"plan", mixed, "--feature", "1", "--ground", "30"}}) {
    const Outcome outcome = runHost(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<RoutePoint> points = parseTable(outcome.out);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().z, arguments.size() == 2 ? 10.0 : 30.0);
  }
}

// The route never overwrites the target, however the name is spelt.
TEST(OutputTest, TargetIsNeverAnOutput) {
  const TemporaryFolder folder;
  const std::string target = folder / "field.geojson";
  fs::copy_file(kField, target);
  fs::create_symlink(target, folder / "link.geojson");
  const std::string routeTarget = folder / "r_route.geojson";  // the second file of --out r.geojson
  fs::copy_file(kField, routeTarget);
  const std::string original = fileContents(target);
  const struct {
    std::string target;
    std::string out;
  } cases[] = {{target, target},
               {target, folder.path() + "/./field.geojson"},
               {target, folder / "link.geojson"},
               {routeTarget, folder / "r.geojson"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const Outcome outcome = runHost({"plan", c.target, "--out", c.out});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("' is the target: choose another output name"));
    EXPECT_EQ(fileContents(c.target), original);
    EXPECT_THAT(folder.entries(), ElementsAre("field.geojson", "link.geojson", "r_route.geojson"));
  }
}

// Any vector format GDAL writes, by an explicit driver name; the file reads
// back through GDAL with every point.
TEST(OutputTest, ExplicitFormatWritesWhatTheExtensionDoesNotName) {
  const TemporaryFolder folder;
  const Outcome outcome = runHost({"plan", kField, "--out", folder / "route.txt", "--format", "GeoJSONSeq"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readPoints(folder / "route.txt").size(), parseTable(outcome.out).size());
  EXPECT_THAT(folder.entries(), ElementsAre("route.txt", "route_route.txt"));
}

// A target in a folder the user may not enter is refused for that reason.
TEST(OutputTest, UnreachableTargetSaysPermissionDenied) {
  if (!canRunAsNobody()) GTEST_SKIP() << "needs root and setpriv to run as another user";
  const TemporaryFolder folder;  // mode 0700, root's
  fs::copy_file(kField, folder / "field.geojson");
  const Outcome outcome = run(kSetpriv, asNobody({"plan", folder / "field.geojson"}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "vorel-host: cannot open '" + (folder / "field.geojson") + "': Permission denied\n");
}

// Numbers near the largest double: the run plans a finite route or fails
// with the reason, and never writes a coordinate that is not a number.
TEST(HugeInputTest, NeverOutputsANonFiniteCoordinate) {
  const std::vector<std::vector<std::string>> runs{
      {"plan", "LINESTRING Z (0 0 1e308, 10 0 -1e308)"},
      {"plan", "POLYGON Z ((0 0 1, 1e308 0 1, 1e308 1e308 1, 0 1e308 1, 0 0 1))"},
  };
  for (std::vector<std::string> arguments : runs) {
    SCOPED_TRACE(arguments[1]);
    const TemporaryFolder folder;
    arguments.insert(arguments.end(), {"--quiet", "--out", folder / "route.gpkg"});
    const Outcome outcome = runHost(arguments);
    if (outcome.status != 0) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_THAT(outcome.err, ::testing::AnyOf(HasSubstr("too large to plan with"),
                                                HasSubstr("a height no ground on Earth has")));
      EXPECT_THAT(folder.entries(), IsEmpty());
      continue;
    }
    for (const RoutePoint& point : readPoints(folder / "route.gpkg")) {
      EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
          << "point " << point.index << " (" << point.x << ", " << point.y << ", " << point.z << ")";
    }
  }
}

// The command line and the drawing read a picture's format from its name by
// one rule, so the file holds what its name says: PNG's signature or SVG's
// XML.
TEST(PictureTest, FileHoldsTheFormatItsNameSays) {
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  const struct {
    const char* name;
    std::string starts;
  } cases[] = {{".svg", "<?xml"}, {".png", png}, {"route.SVG", "<?xml"}, {"route.v2.Png", png}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryFolder folder;
    const Outcome outcome = runHost({"plan", kField, "--picture", folder / c.name});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::ifstream picture(folder / c.name, std::ios::binary);
    std::string head(c.starts.size(), '\0');
    picture.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, c.starts);
  }
}

// No output may replace a file a run reads, nor a side file of one (as GDAL
// lists them): the DEM itself, or the DEM's .prj that a shapefile of the
// same name would write beside it. Refused as usage, with every input kept.
TEST(InputFilesTest, OutputsNeverReplaceAnInputOrItsSideFiles) {
  const TemporaryFolder folder;
  for (const char* name : {"field_dem.asc", "field_dem.prj", "field.geojson"})
    fs::copy_file(kExamples + "/" + name, folder / name);
  const std::string asc = folder / "field_dem.asc";
  for (const auto& [driver, name] : {std::pair{"GPKG", "dem.gpkg"}, std::pair{"PNG", "dem.png"}}) {
    const Outcome made = run("/usr/bin/gdal_translate", {"-q", "-of", driver, "-ot", "UInt16", asc, folder / name});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  const std::vector<std::string> before = folder.entries();
  std::vector<std::string> contents;
  for (const std::string& entry : before) contents.push_back(fileContents(folder / entry));

  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--dem", folder / "dem.gpkg", "--out", folder / "dem.gpkg"}, "'" + (folder / "dem.gpkg") + "' is a file of the DEM"},
      {{"--dem", folder / "dem.png", "--profile", folder / "dem.png"}, "'" + (folder / "dem.png") + "' is a file of the DEM"},
      {{"--dem", folder / "dem.png", "--out", folder / "dem.png.aux.xml", "--format", "GeoJSON"}, "is a file of the DEM"},
      {{"--dem", asc, "--out", folder / "field_dem.shp"},
       "'" + (folder / "field_dem.shp") + "' would write '" + (folder / "field_dem.prj") + "' beside it, a file of the DEM '" + asc + "'"},
      {{"--dem", asc, "--out", folder / "field_dem.prj", "--format", "GeoJSON"}, "is a file of the DEM"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"plan", folder / "field.geojson", "--quiet"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(arguments.back());
    const Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_THAT(outcome.err, HasSubstr("choose another output name"));
    ASSERT_EQ(folder.entries(), before);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(fileContents(folder / before[i]), contents[i]) << before[i];
  }
  // A shapefile of another name beside the DEM is fine.
  const Outcome beside = runHost({"plan", folder / "field.geojson", "--quiet", "--dem", asc, "--out", folder / "route.shp"});
  EXPECT_EQ(beside.status, 0) << beside.err;
}

}  // namespace
}  // namespace vorel::e2e
