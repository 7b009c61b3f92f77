// Every way a vorel-host run can fail: one line on standard error naming what
// was wrong, exit status 2 for usage and 1 for the rest, nothing on standard
// output and nothing left in the output folder.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "refusal.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

const std::string kPlots = kExamples + "/plots.csv";

const std::vector<Refusal>& errorCases() {
  static const std::vector<Refusal> cases{
      {"no command", {}, 2, "no command given", false},
      {"unknown command", {"survey", kField}, 2, "unknown command 'survey'"},
      {"unknown option", {"plan", kField, "--spacing", "20"}, 2, "unknown option '--spacing'"},
      {"misspelled option", {"plan", kField, "--qiuet"}, 2, "unknown option '--qiuet' (did you mean '--quiet'?)"},
      {"misspelled option with its value", {"plan", kField, "--feture=0"}, 2, "unknown option '--feture=0' (did you mean '--feature'?)"},
      {"parameter as an option", {"plan", kField, "--linespacing", "20"}, 2,
       "unknown option '--linespacing' (a planner parameter is set with --param lineSpacing=VALUE)"},
      {"misspelled command", {"paln", kField}, 2, "unknown command 'paln' (did you mean 'plan'?)"},
      // A slip in a parameter's name would plan with its default: refused like a slip in an option's.
      {"parameter in the wrong case", {"plan", kField, "--param", "linespacing=20"}, 2,
       "--param linespacing is no parameter (did you mean 'lineSpacing'?"},
      {"misspelled parameter", {"plan", kField, "--param", "sideoverlap=70"}, 2,
       "--param sideoverlap is no parameter (did you mean 'sideOverlap'?"},
      {"parameter two slips away", {"plan", kField, "--param", "hieght=60"}, 2,
       "--param hieght is no parameter (did you mean 'height'?"},
      {"ground given twice", {"plan", kPlots, "--altitude", "550", "--ground", "600"}, 2,
       "--altitude is the old name of --ground (the ground's height, not the flying height): give the ground once"},
      {"option before the command", {"--plugin", kPlugin, "drivers"}, 2, "the command (plan, drivers or params) comes first", false},
      {"params with an operand", {"params", "lineSpacing"}, 2, "params takes no option or operand", false},
      {"option without its value", {"plan", kField, "--out"}, 2, "--out needs a value", false},
      {"ground not a number", {"plan", kField, "--ground", "high"}, 2, "--ground needs the ground's height in metres above mean sea level, not 'high'"},
      {"ground beyond the Earth's", {"plan", kPlots, "--ground", "1e308"}, 2, "--ground 1e308 is no ground on Earth: it takes metres above mean sea level, from -500 to 9000"},
      {"negative feature index", {"plan", kField, "--feature", "-1"}, 2, "--feature needs a feature index"},
      {"parameter without a value", {"plan", kField, "--param", "lineSpacing"}, 2, "--param needs KEY=VALUE"},
      {"flag with a value", {"plan", kField, "--last=yes"}, 2, "--last takes no value"},
      {"two targets", {"plan", kField, kPlots}, 2, "plan takes one TARGET"},
      {"no target", {"plan"}, 2, "plan needs a TARGET"},
      {"feature of WKT", {"plan", "LINESTRING Z (0 0 1, 9 0 1)", "--feature", "1"}, 2, "--layer and --feature pick from a vector file"},
      {"unknown output format", {"plan", kField, "--out", "{dir}/route.xyz"}, 2, "--out writes .geojson, .json, .gpkg, .shp, .kml, .csv, .fgb, .gml, .tab, .mif, .sqlite, .plan, .waypoints, .kmz (a WPML mission) files, not '", false},
      {"unknown picture format", {"plan", kField, "--picture", "{dir}/route.jpg"}, 2, "--picture draws .png or .svg", false},
      {"drivers with an operand", {"drivers", kField}, 2, "drivers takes no operand", false},
      {"missing file", {"plan", "{dir}/nowhere.geojson"}, 1, "cannot open '"},
      {"file that is no vector file", {"plan", kHost}, 1, "as a vector file"},
      {"malformed WKT", {"plan", "POLYGON Z ((0 0 1, 10 0 1"}, 1, "malformed WKT target 'POLYGON Z ((0 0 1, 10 0 1'"},
      {"text after the WKT", {"plan", "POINT Z (1 2 3) POINT"}, 1, "malformed WKT target"},
      {"feature index out of range", {"plan", kField, "--feature", "5"}, 2, "has 1 feature; --feature 5 is out of range"},
      {"no such layer", {"plan", kField, "--layer", "fields"}, 1, "has no layer 'fields' (its layers: field)"},
      {"plug-in that will not load", {"plan", kField, "--plugin", "{dir}/librerered.so"}, 1, "cannot load plug-in '"},
      {"library without Register_Rerered", {"plan", kField, "--plugin", kNotAPlugin}, 1, "has no Register_Rerered"},
      {"VOREL_PLUGIN_PATH that will not load", {"plan", kField}, 1, "cannot load plug-in '/nowhere/librerered.so'", true, "/nowhere/librerered.so"},
      {"2-D target without --ground", {"plan", kPlots}, 2, "the target has no heights (2-D): give its ground with --ground METRES (metres above mean sea level), or fly it over a DEM with --dem FILE"},
      {"2-D WKT target", {"plan", "POLYGON ((0 0, 10 0, 10 10, 0 0))"}, 2, "the target has no heights (2-D): give its ground with --ground"},
      // A target's own heights are its ground: none on Earth lies above 9000 m or below -500 m, the ellipsoidal
      // ones counted after their move to sea level (the geoid is about 48 m above the ellipsoid there).
      {"target height beyond the Earth's", {"plan", "POLYGON Z ((8.5 47 500, 8.51 47 50000, 8.51 47.01 500, 8.5 47 500))",
                                             "--srs", "EPSG:4326"}, 1,
       "vertex 1 at (8.51, 47) is 50000 m above mean sea level, a height no ground on Earth has (from -500 to 9000 m)"},
      {"ellipsoidal target height below the Earth's",
       {"plan", "POLYGON Z ((8.5 47 -470, 8.51 47 -470, 8.51 47.01 -470, 8.5 47 -470))", "--srs", "EPSG:4979"}, 1,
       "m above mean sea level (moved from its ellipsoidal height of WGS 84), a height no ground on Earth has"},
      {"hover without photos", {"plan", kField, "--param", "hoverCapture=2"}, 2,
       "--param hoverCapture=2 holds at each photo, but the flight takes none: give a camera with --camera NAME"},
      {"point target", {"plan", "POINT Z (1 2 3)"}, 1, "the target is a point: only areas (polygons) and lines can be planned"},
      {"corridor without a spacing", {"plan", kExamples + "/pipeline.geojson", "--param", "corridorWidth=60"}, 2,
       "a corridor (corridorWidth 60 m) is flown in passes lineSpacing apart: give --param lineSpacing=METRES"},
      {"spacing in degrees", {"plan", "POLYGON Z ((9 47 300, 9.01 47 300, 9.01 47.01 300, 9 47 300))", "--srs",
                              "EPSG:4326", "--param", "lineSpacing=0.0002"}, 2,
       "; 0.0002 degrees of latitude are about 22.3 m: give lineSpacing=22.3"},
      {"line with no length", {"plan", "LINESTRING Z (5 5 1, 5 5 1)"}, 1, "cannot plan the target: Ribbon:"},
      {"output folder missing", {"plan", kField, "--out", "{dir}/missing/route.gpkg"}, 2,
       "cannot write in '{dir}/missing': it does not exist; create it first (mkdir -p '{dir}/missing')", false},
      // The route was written, but the picture cannot be: neither appears.
      {"picture folder missing", {"plan", kField, "--out", "{dir}/route.gpkg", "--picture", "/nowhere/route.png"}, 2, "cannot write in '/nowhere'", false},
  };
  return cases;
}

class ErrorTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ErrorTest, FailsWithOneLineAndLeavesNothing) { expectRefused(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTest, ::testing::ValuesIn(errorCases()),
                         [](const auto& info) { return refusalTestName(info.param); });

// A run that fails leaves a file already at the destination as it was.
TEST(ErrorTest, FailedRunKeepsAnExistingOutput) {
  const TemporaryFolder folder;
  const std::string out = folder / "route.gpkg";
  std::ofstream(out) << "yesterday's route";
  const Outcome outcome = runHost({"plan", kPlots, "--out", out});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(fileContents(out), "yesterday's route");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"route.gpkg"});
}

}  // namespace
}  // namespace vorel::e2e
