// The pilot's summary on a route whose lengths are 3-4-5 triangles.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "mission/flightsummary.h"

namespace vorel::app {
namespace {

RoutePoint at(int index, double x, double y, double z, int actionType) {
  return RoutePoint{index, x, y, z, actionType, "ENT_Actpoint"};
}

// A run of 300 + 400 m, 300 m of transit, and a run of one leg climbing
// 400 m over 300 m of ground (500 m flown).
std::vector<RoutePoint> route() {
  return {at(0, 0, 0, 100, 1), at(1, 300, 0, 100, 1), at(2, 300, 400, 100, 0), at(3, 0, 400, 100, 1),
          at(4, 0, 700, 500, 0)};
}

TEST(FlightSummaryTest, LengthsPhotosAndTime) {
  const FlightSummary summary = summarizeFlight(route(), 100.0, 2.7412, 10.0);
  EXPECT_DOUBLE_EQ(summary.routeLength, 1500.0);
  EXPECT_DOUBLE_EQ(summary.sensingLength, 1200.0);
  ASSERT_TRUE(summary.photos);
  EXPECT_EQ(*summary.photos, (1 + 7) + (1 + 3));  // the first at each run's start, then every 100 m of ground
  EXPECT_DOUBLE_EQ(summary.flightTime, 150.0);
  EXPECT_EQ(summaryLine(summary),
            "route 1.50 km, sensing 1.20 km, 12 photos every 100.0 m, GSD 2.74 cm/px, 2 min 30 s at 10 m/s");
}

// A run's end takes a photo of its own unless its last photo every trigger
// distance falls on it, within a centimetre: the 700 m and 300 m runs.
TEST(FlightSummaryTest, EachRunsEndIsPhotographedUnlessItsLastPhotoFallsOnIt) {
  const struct {
    double trigger;
    long long photos;
  } cases[] = {
      {100.0, (1 + 7) + (1 + 3)},          // both runs whole trigger distances long
      {120.0, (1 + 5 + 1) + (1 + 2 + 1)},  // 100 m and 60 m past the last photos
      {233.331, (1 + 3) + (1 + 1 + 1)},    // the first run's last 7 mm short of its end: no more
  };
  for (const auto& c : cases) {
    const FlightSummary summary = summarizeFlight(route(), c.trigger, std::nullopt, 10.0);
    ASSERT_TRUE(summary.photos) << c.trigger;
    EXPECT_EQ(*summary.photos, c.photos) << c.trigger;
  }
}

// Hover and capture: the holds add photos x seconds to the time on the
// route; without a trigger distance there is nothing to hold at.
TEST(FlightSummaryTest, HoldsAtEveryPhotoAddToTheFlightTime) {
  const FlightSummary summary = summarizeFlight(route(), 100.0, 2.7412, 10.0, 2.5);
  ASSERT_TRUE(summary.photos);
  EXPECT_EQ(*summary.photos, 12);
  EXPECT_DOUBLE_EQ(summary.flightTime, 1500.0 / 10.0 + 12 * 2.5);
  EXPECT_EQ(summaryLine(summary), "route 1.50 km, sensing 1.20 km, 12 photos every 100.0 m held 2.5 s each, GSD 2.74 "
                                  "cm/px, 3 min 00 s at 10 m/s and holding");
  const FlightSummary noTrigger = summarizeFlight(route(), std::nullopt, std::nullopt, 10.0, 2.5);
  EXPECT_DOUBLE_EQ(noTrigger.flightTime, 150.0);
  EXPECT_EQ(summaryLine(noTrigger), "route 1.50 km, sensing 1.20 km, 2 min 30 s at 10 m/s");
}

TEST(FlightSummaryTest, WithoutCameraOrTrigger) {
  struct Case {
    double speed;
    const char* line;
  };
  const Case cases[] = {
      {10.0, "route 1.50 km, sensing 1.20 km, 2 min 30 s at 10 m/s"},
      {0.1, "route 1.50 km, sensing 1.20 km, 4 h 10 min at 0.1 m/s"},
  };
  for (const Case& c : cases) {
    const FlightSummary summary = summarizeFlight(route(), 0.0, std::nullopt, c.speed);
    EXPECT_FALSE(summary.photos);
    EXPECT_EQ(summaryLine(summary), c.line);
  }
}

// Figures past any flight are printed as they are, never wrapped round; a
// length or time that is no number is refused.
TEST(FlightSummaryTest, HugeFiguresAreNeverWrapped) {
  const std::vector<RoutePoint> far = {at(0, 0, 0, 10, 1), at(1, 1e20, 0, 10, 0)};
  EXPECT_EQ(summaryLine(summarizeFlight(far, std::nullopt, std::nullopt, 10.0)),
            "route 100000000000000000.00 km, sensing 100000000000000000.00 km, 2.78e+15 h at 10 m/s");
  const std::vector<RoutePoint> days = {at(0, 0, 0, 10, 1), at(1, 3.6e7, 0, 10, 0)};
  EXPECT_EQ(summaryLine(summarizeFlight(days, std::nullopt, std::nullopt, 10.0)),
            "route 36000.00 km, sensing 36000.00 km, 1000 h 00 min at 10 m/s");

  const std::vector<std::vector<RoutePoint>> refused = {
      {at(0, 0, 0, 1e308, 1), at(1, 10, 0, -1e308, 0)},
      {at(0, -1e300, 0, 10, 1), at(1, 1e300, 0, 10, 0)},
  };
  for (const std::vector<RoutePoint>& route : refused)
    EXPECT_THROW(summarizeFlight(route, std::nullopt, std::nullopt, 10.0), std::runtime_error);
  // More photos than a count can hold.
  EXPECT_THROW(summarizeFlight({at(0, 0, 0, 10, 1), at(1, 1e300, 0, 10, 0)}, 0.1, std::nullopt, 10.0),
               std::runtime_error);
}

TEST(FlightSummaryTest, MissionHeightsForThePilot) {
  FlightSummary summary = summarizeFlight(route(), 0.0, std::nullopt, 10.0);
  MissionFigures figures;
  figures.frame = "relative to home (frame 3)";
  figures.homeLongitude = 11.2787569;
  figures.homeLatitude = 47.9051208;
  figures.homeAltitude = 590.04;
  figures.homeSource = "the first route point, on the DEM's ground";
  figures.takeoffHeight = 40.0;
  figures.lowestAboveGround = 58.04;
  figures.highestAboveGround = 61.96;
  figures.lowestAboveHome = 39.96;
  figures.highestAboveHome = 75.24;
  figures.groundSource = "the DEM";
  summary.mission = figures;
  EXPECT_EQ(summaryLine(summary),
            "route 1.50 km, sensing 1.20 km, 2 min 30 s at 10 m/s\n"
            "mission: altitudes relative to home (frame 3); home 11.2787569, 47.9051208 at 590.0 m above sea level "
            "(the first route point, on the DEM's ground); takeoff to 40.0 m above home\n"
            "waypoints 58.0 to 62.0 m above the ground (the DEM), 40.0 to 75.2 m above home");
}

TEST(FlightSummaryTest, RouteOfOnePoint) {
  const FlightSummary summary = summarizeFlight({at(0, 5, 5, 100, 0)}, 10.0, std::nullopt, 10.0);
  EXPECT_EQ(summary.routeLength, 0.0);
  ASSERT_TRUE(summary.photos);
  EXPECT_EQ(*summary.photos, 0);
}

}  // namespace
}  // namespace vorel::app
