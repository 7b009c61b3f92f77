// Every way a vorel-host run can fail: one line on standard error naming what
// was wrong, exit status 2 for usage and 1 for the rest, nothing on standard
// output and nothing left in the output folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kPlots = kExamples + "/plots.csv";

struct ErrorCase {
  const char* label;
  std::vector<std::string> arguments;  // "{dir}" stands for the output folder
  int status;
  const char* message;  // part of the error line
  bool withOutputs = true;  // also ask for --out and --picture in the folder
  std::string pluginPath = "";  // VOREL_PLUGIN_PATH
};

void PrintTo(const ErrorCase& error, std::ostream* stream) { *stream << error.label; }

const std::vector<ErrorCase>& errorCases() {
  static const std::vector<ErrorCase> cases{
      {"no command", {}, 2, "no command given", false},
      {"unknown command", {"survey", kField}, 2, "unknown command 'survey'"},
      {"unknown option", {"plan", kField, "--spacing", "20"}, 2, "unknown option '--spacing'"},
      {"option without its value", {"plan", kField, "--out"}, 2, "--out needs a value", false},
      {"altitude not a number", {"plan", kField, "--altitude", "high"}, 2, "--altitude needs a number"},
      {"negative feature index", {"plan", kField, "--feature", "-1"}, 2, "--feature needs a feature index"},
      {"parameter without a value", {"plan", kField, "--param", "lineSpacing"}, 2, "--param needs KEY=VALUE"},
      {"flag with a value", {"plan", kField, "--last=yes"}, 2, "--last takes no value"},
      {"two targets", {"plan", kField, kPlots}, 2, "plan takes one TARGET"},
      {"no target", {"plan"}, 2, "plan needs a TARGET"},
      {"feature of WKT", {"plan", "LINESTRING Z (0 0 1, 9 0 1)", "--feature", "1"}, 2, "--layer and --feature pick from a vector file"},
      {"unknown output format", {"plan", kField, "--out", "{dir}/route.xyz"}, 2, "--out writes .geojson, .json, .gpkg, .shp, .kml, .csv, .fgb, .gml, .tab, .mif, .sqlite, .plan, .waypoints files, not '", false},
      {"unknown picture format", {"plan", kField, "--picture", "{dir}/route.jpg"}, 2, "--picture draws .png or .svg", false},
      {"drivers with an operand", {"drivers", kField}, 2, "drivers takes no operand", false},
      {"missing file", {"plan", "{dir}/nowhere.geojson"}, 1, "cannot open '"},
      {"file that is no vector file", {"plan", kHost}, 1, "as a vector file"},
      {"malformed WKT", {"plan", "POLYGON Z ((0 0 1, 10 0 1"}, 1, "malformed WKT target 'POLYGON Z ((0 0 1, 10 0 1'"},
      {"text after the WKT", {"plan", "POINT Z (1 2 3) POINT"}, 1, "malformed WKT target"},
      {"feature index out of range", {"plan", kField, "--feature", "5"}, 1, "has 1 feature; --feature 5 is out of range"},
      {"no such layer", {"plan", kField, "--layer", "fields"}, 1, "has no layer 'fields' (its layers: field)"},
      {"plug-in that will not load", {"plan", kField, "--plugin", "{dir}/librerered.so"}, 1, "cannot load plug-in '"},
      {"library without Register_Rerered", {"plan", kField, "--plugin", kNotAPlugin}, 1, "has no Register_Rerered"},
      {"VOREL_PLUGIN_PATH that will not load", {"plan", kField}, 1, "cannot load plug-in '/nowhere/librerered.so'", true, "/nowhere/librerered.so"},
      {"2-D target without --altitude", {"plan", kPlots}, 1, "cannot plan the target: Invalid geometry type."},
      {"2-D WKT target", {"plan", "POLYGON ((0 0, 10 0, 10 10, 0 0))"}, 1, "Invalid geometry type."},
      {"point target", {"plan", "POINT Z (1 2 3)"}, 1, "cannot plan the target: Invalid geometry type."},
      {"line with no length", {"plan", "LINESTRING Z (5 5 1, 5 5 1)"}, 1, "cannot plan the target: Ribbon:"},
      {"output folder missing", {"plan", kField, "--out", "{dir}/missing/route.gpkg"}, 1, "cannot write in '", false},
      // The route was written, but the picture cannot be: neither appears.
      {"picture folder missing", {"plan", kField, "--out", "{dir}/route.gpkg", "--picture", "/nowhere/route.png"}, 1, "cannot write in '/nowhere'", false},
  };
  return cases;
}

std::string replaced(std::string text, const std::string& folder) {
  const std::string mark = "{dir}";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), folder);
  return text;
}

class ErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, FailsWithOneLineAndLeavesNothing) {
  const ErrorCase& error = GetParam();
  const TemporaryFolder folder;
  std::vector<std::string> arguments;
  for (const std::string& argument : error.arguments) arguments.push_back(replaced(argument, folder.path()));
  if (error.withOutputs) {
    for (const std::string& argument :
         {std::string("--out"), folder / "route.geojson", std::string("--picture"), folder / "route.png"})
      arguments.push_back(argument);
  }
  RunOptions options;
  options.environment.emplace_back("VOREL_PLUGIN_PATH", error.pluginPath);

  const Outcome outcome = runHost(arguments, options);
  EXPECT_EQ(outcome.status, error.status);
  EXPECT_THAT(outcome.err, StartsWith("vorel-host: "));
  EXPECT_THAT(outcome.err, HasSubstr(error.message));
  EXPECT_THAT(outcome.err, EndsWith("\n"));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_THAT(folder.entries(), IsEmpty()) << "something was left in the output folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTest, ::testing::ValuesIn(errorCases()), [](const auto& info) {
  std::string name = info.param.label;
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

// A run that fails leaves a file already at the destination as it was.
TEST(ErrorTest, FailedRunKeepsAnExistingOutput) {
  const TemporaryFolder folder;
  const std::string out = folder / "route.gpkg";
  std::ofstream(out) << "yesterday's route";
  const Outcome outcome = runHost({"plan", kPlots, "--out", out});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(fileContents(out), "yesterday's route");
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"route.gpkg"});
}

}  // namespace
}  // namespace vorel::e2e
