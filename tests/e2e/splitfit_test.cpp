// A flight budget met by the missions as written: every flight of a split
// read back by `vorel-host check` (the aircraft's flight of the file, from
// its own waypoints, stops and climbs) within the budget less the reserve,
// and as long as the split reckoned it, for each mission format, or the plan
// refused only where a piece of a run alone takes more than a flight may.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <cpl_json.h>

#include "hostrun.h"

namespace vorel::e2e {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;

struct Case {
  std::string target;
  std::string file;  // the mission's name, its extension the format
  std::vector<std::string> more;
  std::vector<double> budgets;  // minutes
};

// The field's south-west corner (UTM 32N 500000, 5300000) by gdaltransform.
const std::string kFieldCorner = "9,47.8533419456";

TEST(SplitFit, EveryFlightAsWrittenFitsItsBudget) {
  const std::string dem = kExamples + "/field_dem.asc";
  const std::string meadow = kExamples + "/meadow.geojson";
  const std::vector<std::string> survey{"--camera", "phantom4-rtk", "--param", "sideOverlap=70",
                                        "--param", "frontOverlap=80", "--param", "height=40"};
  const std::vector<Case> cases{
      {kField, "f.kmz", {"--dem", dem}, {5, 6, 7, 8, 9, 10, 11, 12}},
      {kField, "f.kmz", {"--dem", dem, "--takeoff", "30"}, {6, 7}},
      {kField, "f.kmz", {"--dem", dem, "--param", "hoverCapture=2"}, {12}},
      {kField, "f.plan", {"--dem", dem}, {5, 7, 12}},
      {kField, "f.plan", {"--dem", dem, "--param", "hoverCapture=2"}, {8, 12}},
      {kField, "f.waypoints", {"--dem", dem, "--takeoff", "30"}, {5, 9}},
      // A Litchi CSV names no home: check is given the plan's.
      {kField, "f.csv", {"--dem", dem, "--format", "litchi", "--home", kFieldCorner}, {6, 10}},
      // A waypoint a photo: each flight within Litchi's 99 too.
      {kField, "f.csv", {"--dem", dem, "--format", "litchi", "--home", kFieldCorner, "--param", "hoverCapture=2"}, {20}},
      {kField, "f.kmz", {}, {6, 8}},
      {meadow, "m.kmz", {"--ground", "100"}, {4, 6, 9}},
      {meadow, "m.plan", {"--ground", "100", "--param", "hoverCapture=1"}, {5, 8}},
  };
  for (const Case& each : cases) {
    for (const double minutes : each.budgets) {
      const TemporaryFolder folder;
      const std::string out = folder.path() + "/" + each.file;
      std::vector<std::string> plan{"plan", each.target};
      plan.insert(plan.end(), survey.begin(), survey.end());
      plan.insert(plan.end(), each.more.begin(), each.more.end());
      const std::string budget = "maxFlightTime=" + std::to_string(minutes);
      plan.insert(plan.end(), {"--param", budget, "--out", out});
      const Outcome planned = runHost(plan);
      std::string what = each.file;
      for (const std::string& argument : each.more) what += " " + argument;
      what += " at " + std::to_string(minutes) + " min";
      if (planned.status != 0) {
        // Refused only for a run no flight can hold by itself.
        EXPECT_THAT(planned.err, AnyOf(HasSubstr("does not fit in one flight: flown alone from home"),
                                       HasSubstr("no split of the runs fits: sensing run")))
            << what << ": " << planned.err;
        continue;
      }
      std::smatch count;
      ASSERT_TRUE(std::regex_search(planned.out, count, std::regex("\n([0-9]+) flights?, "))) << what;
      const int flights = std::stoi(count[1]);
      const std::filesystem::path path(out);
      const auto flightFile = [&](int k) {
        return (path.parent_path() / (path.stem().string() + "-" + std::to_string(k) + path.extension().string()))
            .string();
      };
      EXPECT_FALSE(std::filesystem::exists(flightFile(flights + 1))) << what;
      // The split's own estimate of each flight, from its summary line.
      std::vector<double> estimates;
      const std::regex line("\nflight [0-9]+ of [0-9]+: ([0-9]+) min ([0-9]+) s \\(");
      for (auto at = std::sregex_iterator(planned.out.begin(), planned.out.end(), line); at != std::sregex_iterator(); ++at)
        estimates.push_back(60.0 * std::stod((*at)[1]) + std::stod((*at)[2]));
      ASSERT_EQ(estimates.size(), static_cast<std::size_t>(flights)) << what;
      for (int k = 1; k <= flights; ++k) {
        std::vector<std::string> check{"check", flightFile(k), "--json", "--param", budget};
        if (each.file == "f.csv") check.insert(check.end(), {"--dem", dem, "--home", kFieldCorner});
        const Outcome checked = runHost(check);
        CPLJSONDocument report;
        ASSERT_TRUE(report.LoadMemory(checked.out)) << what << ", flight " << k << ": " << checked.err;
        const double flown = report.GetRoot().GetDouble("flight_time_s");
        EXPECT_LE(flown, minutes * 60.0 * 0.8) << what << ", flight " << k << " of " << flights;
        // The split counts the flight as the model of its file flies it, to
        // the summary's second and a little more.
        EXPECT_NEAR(estimates[k - 1], flown, 1.0 + 0.005 * flown) << what << ", flight " << k << " of " << flights;
      }
    }
  }
}

}  // namespace
}  // namespace vorel::e2e
