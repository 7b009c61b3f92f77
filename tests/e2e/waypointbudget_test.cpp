// maxWaypoints end to end: a Litchi mission of more than its 99 waypoints
// split into flights, each CSV (read back by Python's csv module) within 99
// rows, every sensing run of the unsplit route flown by exactly one flight;
// without the option the mission is refused naming it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

// The meadow flown with transects 4 m apart: some 130 route points.
std::vector<std::string> denseMeadow(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"plan", kExamples + "/meadow.geojson", "--quiet", "--ground", "590",
                                        "--param", "height=60", "--param", "lineSpacing=4", "--param",
                                        "triggerDistance=10"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// The rows of a Litchi CSV as Python's csv module reads them: latitude, longitude.
std::vector<std::pair<double, double>> litchiRows(const std::string& path) {
  const Outcome outcome = run(VOREL_PYTHON, {VOREL_AIRCRAFT_MISSION_READER, "litchi", path});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::pair<double, double>> rows;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, latitude, longitude;
    words >> kind >> latitude >> longitude;
    if (kind == "row") rows.emplace_back(std::stod(latitude), std::stod(longitude));
  }
  return rows;
}

TEST(WaypointBudget, ALitchiMissionOfMoreThan99WaypointsIsSplitIntoFlightsOf99AtMost) {
  TemporaryFolder folder;
  // The route unsplit, as the table gives it (longitude, latitude).
  const Outcome whole = runHost(denseMeadow({}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<RoutePoint> route = parseTable(whole.out);
  ASSERT_GT(route.size(), 99u);

  // One mission of all of it is refused, naming the option that splits it.
  const Outcome refused = runHost(denseMeadow({"--out", folder / "one.csv", "--format", "litchi"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("--param maxWaypoints=99"));
  const Outcome tooMany =
      runHost(denseMeadow({"--param", "maxWaypoints=150", "--out", folder / "one.csv", "--format", "litchi"}));
  EXPECT_EQ(tooMany.status, 2);
  EXPECT_THAT(tooMany.err, HasSubstr("maxWaypoints=99 or fewer"));

  const Outcome split =
      runHost(denseMeadow({"--param", "maxWaypoints=99", "--out", folder / "meadow.csv", "--format", "litchi"}));
  ASSERT_EQ(split.status, 0) << split.err;
  std::vector<std::vector<std::pair<double, double>>> flights;
  for (int k = 1;; ++k) {
    const std::string path = folder / ("meadow-" + std::to_string(k) + ".csv");
    if (fileContents(path).empty()) break;
    flights.push_back(litchiRows(path));
  }
  ASSERT_GE(flights.size(), 2u);
  for (std::size_t k = 0; k < flights.size(); ++k) EXPECT_LE(flights[k].size(), 99u) << "flight " << k + 1;

  // Every run of the unsplit route, its first point and the point closing
  // it, is flown by one flight exactly, and within it as a run.
  const auto rowsAt = [&flights](const RoutePoint& point, std::size_t& flight) {
    int found = 0;
    for (std::size_t k = 0; k < flights.size(); ++k)
      for (const auto& [latitude, longitude] : flights[k])
        if (std::fabs(latitude - point.y) < 5.1e-9 && std::fabs(longitude - point.x) < 5.1e-9) {
          ++found;
          flight = k;
        }
    return found;
  };
  std::size_t runs = 0;
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (route[i].actionType != 1 || (i > 0 && route[i - 1].actionType == 1)) continue;
    std::size_t close = i;
    while (close < route.size() && route[close].actionType == 1) ++close;
    ASSERT_LT(close, route.size());
    SCOPED_TRACE("run from route point " + std::to_string(i));
    std::size_t startFlight = 0, closeFlight = 0;
    EXPECT_EQ(rowsAt(route[i], startFlight), 1);
    EXPECT_EQ(rowsAt(route[close], closeFlight), 1);
    EXPECT_EQ(startFlight, closeFlight);
    ++runs;
  }
  EXPECT_GT(runs, 20u);

  // With hover and capture every photo is a waypoint too: still 99 at most.
  TemporaryFolder hover;
  const Outcome held = runHost(denseMeadow({"--param", "hoverCapture=1", "--param", "maxWaypoints=99", "--out",
                                            hover / "meadow.csv", "--format", "litchi"}));
  ASSERT_EQ(held.status, 0) << held.err;
  std::size_t files = 0;
  for (const std::string& name : hover.entries()) {
    SCOPED_TRACE(name);
    EXPECT_LE(litchiRows(hover / name).size(), 99u);
    ++files;
  }
  EXPECT_GT(files, flights.size());
}

}  // namespace
}  // namespace vorel::e2e
