// Wind end to end, against times worked by hand: two 600 m runs, east then
// west, 50 m apart, at 10 m/s through the air in 4 m/s of wind from the east:
// the summary's time, its headwind leg, the split it forces, and a wind the
// aircraft cannot fly against.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

Outcome planStrip(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments = {"plan", "POLYGON((0 0,600 0,600 100,0 100,0 0))", "--ground", "0",
                                        "--param", "lineSpacing=50", "--param", "height=30", "--quiet"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return runHost(arguments);
}

TEST(WindWorkedByHand, HeadwindAndTailwindLegsTimeTheRouteAndTheSplit) {
  const std::vector<std::string> easterly = {"--param", "windSpeed=4", "--param", "windDirection=90"};
  // Eastbound into the wind at 10 - 4 = 6 m/s: 600 m in 100 s. The hop north
  // across it at sqrt(10^2 - 4^2) = 9.165 m/s: 50 m in 5.46 s. Westbound with
  // it at 14 m/s: 600 m in 42.86 s. In all 148.3 s; calm air 1250 m at 10 m/s.
  const Outcome windy = planStrip(easterly);
  ASSERT_EQ(windy.status, 0) << windy.err;
  EXPECT_THAT(windy.out, HasSubstr(": 2 min 28 s against 2 min 05 s in calm air"));
  EXPECT_THAT(windy.out, HasSubstr("the strongest headwind, 4.0 m/s, on the leg from route point 0 to route point 1"));
  EXPECT_THAT(planStrip({}).out, Not(HasSubstr("wind ")));

  // A 3.9 minute battery (187.2 s with the reserve) flies the strip in one
  // go in calm air (166 s: 125 s of route, the climb to 30 m at 2.5 m/s
  // 12 s, the descent at 1.5 m/s 20 s, 50 m home 5 s, speeding up after the
  // climb and braking over home 2 s each at 2.5 m/s²), and needs two flights
  // in the wind (188.8 s: 148.3 s of route, the same 32 s up and down, 50 m
  // home across the wind 5.46 s, speeding up to 6 m/s 1.2 s and braking from
  // 9.165 m/s 1.83 s).
  const std::vector<std::string> battery = {"--param", "maxFlightTime=3.9"};
  const Outcome calmSplit = planStrip(battery);
  ASSERT_EQ(calmSplit.status, 0) << calmSplit.err;
  EXPECT_THAT(calmSplit.out, HasSubstr("\n1 flight, "));
  std::vector<std::string> both = battery;
  both.insert(both.end(), easterly.begin(), easterly.end());
  const Outcome windySplit = planStrip(both);
  ASSERT_EQ(windySplit.status, 0) << windySplit.err;
  EXPECT_THAT(windySplit.out, HasSubstr("\n2 flights, "));

  // A headwind as fast as the aircraft leaves the eastbound run unflyable: refused.
  const Outcome gale = planStrip({"--param", "windSpeed=10", "--param", "windDirection=90"});
  EXPECT_NE(gale.status, 0);
  EXPECT_THAT(gale.err, HasSubstr("the leg from route point 0 to route point 1 (track 90°) cannot be flown"));
}

}  // namespace
}  // namespace vorel::e2e
