// Fixed-wing turns end to end: the route written with turnRadius turns no
// tighter than the radius anywhere between its runs (the circle through
// every three points of the file, read back by GDAL), covers the ground the
// planner's own route covers (GEOS: the sensing legs widened by half a line
// spacing), and flies no farther than the runs in the planner's order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "geoscheck.h"
#include "hostrun.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

const std::string kOutline = "POLYGON((500000 5300000,500420 5300030,500390 5300280,500020 5300250,500000 5300000))";

std::vector<RoutePoint> planned(const TemporaryFolder& folder, const std::string& name,
                                const std::vector<std::string>& extra, std::string* out = nullptr) {
  std::vector<std::string> arguments = {"plan", kOutline, "--srs", "EPSG:32632", "--ground", "150", "--param",
                                        "lineSpacing=25", "--param", "height=100", "--quiet", "--out",
                                        folder / (name + ".gpkg")};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  const Outcome outcome = runHost(arguments);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  if (out != nullptr) *out = outcome.out;
  return readPoints(folder / (name + ".gpkg"));
}

// The sharpest turn between the first sensing point and the last run's end:
// at every point, the radius of the circle that turns through its deflection
// within the shorter of its two legs, min(in, out) / (2 sin(deflection / 2)):
// an arc sampled in equal chords gives its own radius, a corner far less.
double sharpest(const std::vector<RoutePoint>& route) {
  std::size_t first = 0, last = route.size() - 1;
  while (first < route.size() && route[first].actionType != 1) ++first;
  while (last > 0 && route[last - 1].actionType != 1) --last;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t i = first + 1; i < last; ++i) {
    const RoutePoint& a = route[i - 1];
    const RoutePoint& b = route[i];
    const RoutePoint& c = route[i + 1];
    const double in = std::hypot(b.x - a.x, b.y - a.y), out = std::hypot(c.x - b.x, c.y - b.y);
    if (in < 1e-6 || out < 1e-6) continue;
    const double turn = std::fabs(std::remainder(std::atan2(c.y - b.y, c.x - b.x) - std::atan2(b.y - a.y, b.x - a.x),
                                                 2.0 * 3.14159265358979323846));
    if (turn < 1e-9) continue;
    least = std::min(least, std::min(in, out) / (2.0 * std::sin(turn / 2.0)));
  }
  return least;
}

std::string sensingLegsWkt(const std::vector<RoutePoint>& route) {
  std::string wkt = "MULTILINESTRING (";
  bool any = false;
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    if (route[i].actionType != 1) continue;
    char leg[160];
    std::snprintf(leg, sizeof leg, "%s(%.6f %.6f, %.6f %.6f)", any ? ", " : "", route[i].x, route[i].y,
                  route[i + 1].x, route[i + 1].y);
    wkt += leg;
    any = true;
  }
  return wkt + ")";
}

double length(const std::vector<RoutePoint>& route) {
  double metres = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i)
    metres += std::hypot(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
  return metres;
}

TEST(FixedWingTurns, NoTurnTighterThanTheRadiusTheSameCoverageAndNoLongerThanThePlannersOrder) {
  TemporaryFolder folder;
  const std::vector<RoutePoint> plain = planned(folder, "plain", {});
  ASSERT_LT(sharpest(plain), 40.0);  // the planner's turns are tighter than a plane flies

  for (const double radius : {30.0, 40.0, 70.0}) {
    SCOPED_TRACE(radius);
    std::string out;
    const std::string name = "turns" + std::to_string(static_cast<int>(radius));
    const std::vector<RoutePoint> turned =
        planned(folder, name, {"--param", "turnRadius=" + std::to_string(radius)}, &out);
    EXPECT_GE(sharpest(turned), radius * (1.0 - 1e-6));

    const app::test::Geos geos;
    const auto a = geos.buffer(geos.wkt(sensingLegsWkt(plain)), 12.5);
    const auto b = geos.buffer(geos.wkt(sensingLegsWkt(turned)), 12.5);
    const double both = geos.area(geos.intersection(a, b));
    EXPECT_NEAR(both / geos.area(a), 1.0, 1e-6);
    EXPECT_NEAR(both / geos.area(b), 1.0, 1e-6);

    // The summary's figures: the route as written, against the planner's order.
    double km = 0.0, naive = 0.0;
    const std::size_t at = out.find("km against ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + out.rfind("route ", at), "route %lf km against %lf km", &km, &naive), 2);
    EXPECT_NEAR(km, length(turned) / 1000.0, 0.006);
    EXPECT_LE(km, naive);
    EXPECT_GT(km, length(plain) / 1000.0);  // arcs are longer than the planner's corners
  }
}

TEST(FixedWingTurns, APlaneMissionFliesTheArcs) {
  TemporaryFolder folder;
  const Outcome outcome =
      runHost({"plan", kOutline, "--srs", "EPSG:32632", "--ground", "150", "--param", "lineSpacing=25", "--param",
               "height=100", "--param", "turnRadius=40", "--vehicle", "plane", "--quiet", "--out", folder / "plane.plan"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Outcome check = runHost({"check", folder / "plane.plan"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_THAT(outcome.out, HasSubstr("turns: no tighter than turnRadius 40 m"));
  // Its survey item says the runs are flown out of order, as the ground
  // station's alternate transects are.
  EXPECT_THAT(fileContents(folder / "plane.plan"), HasSubstr("\"flyAlternateTransects\": true"));
}

}  // namespace
}  // namespace vorel::e2e
