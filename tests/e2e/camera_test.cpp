// --camera as a user types it: the preset's figures in the flight's spacing
// and GSD, a --param of the camera winning wherever it stands, the slip to a
// 35 mm-equivalent focal length warned of, and `vorel-host cameras`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

std::vector<std::string> withFlight(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"plan", kField, "--quiet"});
  arguments.insert(arguments.end(), {"--param", "sideOverlap=70", "--param", "frontOverlap=80", "--param", "height=100"});
  return arguments;
}

TEST(CameraOptionTest, PresetFiguresFlyAndGivenOnesWin) {
  struct Case {
    std::vector<std::string> arguments;
    const char* summary;  // by hand from the data sheet
    const char* warning;  // nullptr: none
  };
  const std::vector<Case> cases{
      // 13.2 x 8.8 mm, 8.8 mm lens, 5472 px at 100 m: a 100 m footprint along
      // the line, a photo every 20 m at 80 %; 13.2 / 5472 * 100 / 8.8 = 2.74 cm.
      {{"--camera", "phantom4-rtk"}, "photos every 20.0 m, GSD 2.74 cm/px", nullptr},
      // The lens given before the preset still wins: 50 m footprint, 1.37 cm.
      {{"--param", "focalLength=17.6", "--camera", "PHANTOM4-RTK"}, "photos every 10.0 m, GSD 1.37 cm/px", nullptr},
      // A later --camera replaces the earlier one's figures: 5460 px of 24 mm
      // on a 35 mm lens at 100 m give 68.6 m, so 13.7 m; GSD by the coarser
      // side of the pixel, 24 / 5460 * 100 / 35.
      {{"--camera", "phantom4-rtk", "--camera", "zenmuse-p1-35"}, "photos every 13.7 m, GSD 1.26 cm/px", nullptr},
      // The 24 mm equivalent typed for the 12.29 mm lens: warned, and flown as given.
      {{"--camera", "mavic3-enterprise", "--param", "focalLength=24"}, "GSD", "35 mm-equivalent focal length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Outcome outcome = runHost(withFlight(c.arguments));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(c.summary));
    if (c.warning == nullptr) EXPECT_EQ(outcome.err, "");
    else EXPECT_THAT(outcome.err, HasSubstr(c.warning));
  }
}

TEST(CameraOptionTest, UnknownPresetIsRefusedAndTheListCitesSources) {
  const Outcome unknown = runHost(withFlight({"--camera", "phantom4rtk"}));
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("did you mean 'phantom4-rtk'?"));
  const Outcome list = runHost({"cameras"});
  ASSERT_EQ(list.status, 0);
  EXPECT_THAT(list.out, HasSubstr("zenmuse-p1-35\n"));
  EXPECT_THAT(list.out, HasSubstr("source: DJI's published figures for the Zenmuse P1"));
  EXPECT_EQ(runHost({"cameras", "extra"}).status, 2);
}

}  // namespace
}  // namespace vorel::e2e
