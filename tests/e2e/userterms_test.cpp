// Refusals told in what the user typed: with a camera the line spacing and
// the trigger distance are the camera's, so the fix named is an overlap or
// the height; a pin in a series is said to be a pin. Each refusal's fix is then followed, and the
// plan it refused must go through.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A phone app's KML: a pin, then a field of about 300 x 220 m.
std::string writePhoneKml(const TemporaryFolder& folder) {
  const std::string kml = folder / "phone.kml";
  std::ofstream(kml) << R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>gate</name><Point><coordinates>9.0003,47.8534</coordinates></Point></Placemark>
<Placemark><name>Upper meadow</name><Polygon><outerBoundaryIs><LinearRing><coordinates>
9.0000,47.8530 9.0040,47.8530 9.0040,47.8550 9.0000,47.8550 9.0000,47.8530
</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document></kml>)";
  return kml;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(UserTerms, ASpacingRefusalNamesWhatTheUserSetAndItsFixPlans) {
  const TemporaryFolder folder;
  const std::string kml = writePhoneKml(folder);
  const std::string litchi = folder / "route.csv";
  const std::vector<std::string> camera{"--camera", "phantom4-rtk", "--param", "height=20",
                                        "--param", "frontOverlap=70"};
  const std::vector<std::string> dense = joined(camera, {"--param", "sideOverlap=80"});
  const std::vector<std::string> looser = joined(camera, {"--param", "sideOverlap=20"});
  struct Case {
    const char* name;
    std::vector<std::string> refused;  // beside the target
    std::string said;                  // the fix the refusal names
    std::string notSaid;               // the lever the user did not set
    std::vector<std::string> fixed;    // the refused run with that fix
  };
  const std::vector<std::string> toLitchi{"--out", litchi, "--format", "litchi"};
  const std::vector<std::string> budget{"--param", "maxPoints=60"};
  const std::vector<std::string> split{"--out", folder / "m.plan", "--param", "hoverCapture=2", "--param",
                                       "maxWaypoints=60", "--param", "height=20"};
  const std::vector<std::string> camera30{"--camera", "phantom4-rtk", "--param", "sideOverlap=30"};
  const std::vector<Case> cases{
      {"camera, Litchi's 99 waypoints", joined(dense, toLitchi),
       ": lower sideOverlap (or fly higher, height), or split the route", "lineSpacing", joined(looser, toLitchi)},
      {"typed spacing, Litchi's 99 waypoints", joined({"--param", "lineSpacing=2", "--param", "height=20"}, toLitchi),
       ": widen lineSpacing, or split the route", "sideOverlap",
       joined({"--param", "lineSpacing=8", "--param", "height=20"}, toLitchi)},
      {"camera, the point budget", joined(dense, budget),
       "raise the planner parameter \"maxPoints\" (vorel-host needs about 470 bytes a point) or lower "
       "\"sideOverlap\" (or fly higher, \"height\")",
       "lineSpacing", joined(looser, budget)},
      {"typed spacing, the point budget", joined({"--param", "lineSpacing=2"}, budget),
       "raise the planner parameter \"maxPoints\" (vorel-host needs about 470 bytes a point) or widen "
       "\"lineSpacing\"",
       "sideOverlap", joined({"--param", "lineSpacing=20"}, budget)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome refused =
        runHost(joined({"plan", kml, "--feature", "1", "--ground", "400", "--quiet"}, c.refused));
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr(c.said));
    EXPECT_THAT(refused.err, Not(HasSubstr(c.notSaid)));
    const Outcome fixed = runHost(joined({"plan", kml, "--feature", "1", "--ground", "400", "--quiet"}, c.fixed));
    EXPECT_EQ(fixed.status, 0) << fixed.err;
  }
  // A run over maxWaypoints with hoverCapture is no longer refused: it is
  // cut inside, at a photo.
  for (const std::vector<std::string>& runOver :
       {joined(joined(camera30, split), {"--param", "frontOverlap=90"}),
        joined(split, {"--param", "lineSpacing=20", "--param", "triggerDistance=2"})}) {
    const Outcome planned = runHost(joined({"plan", kml, "--feature", "1", "--ground", "400"}, runOver));
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_THAT(planned.out + planned.err, HasSubstr(", cut inside run "));
  }
  // A series' skipped target is warned in the same terms.
  const Outcome series = runHost(joined({"plan", kml, "--features", "all", "--skip-invalid", "--ground", "400",
                                         "--quiet"}, joined(dense, budget)));
  EXPECT_THAT(series.err, HasSubstr("feature 1 left out: cannot plan the target: Block: the route would need"));
  EXPECT_THAT(series.err, HasSubstr("or lower \"sideOverlap\" (or fly higher, \"height\")"));
  EXPECT_THAT(series.err, Not(HasSubstr("lineSpacing")));
}

TEST(UserTerms, APinInASeriesIsSaidToBeAPin) {
  const TemporaryFolder folder;
  const std::string kml = writePhoneKml(folder);
  const std::string pin = "is a point (a pin): only areas (polygons) and lines can be planned";
  const Outcome skipped = runHost({"plan", kml, "--features", "all", "--skip-invalid", "--ground", "400", "--quiet"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_THAT(skipped.err, HasSubstr("warning: feature 0 left out: it " + pin + "\n"));
  EXPECT_THAT(skipped.err, HasSubstr("1 target planned, 1 left out"));
  EXPECT_THAT(skipped.err, Not(HasSubstr("Invalid geometry type")));
  const Outcome refused = runHost({"plan", kml, "--features", "all", "--ground", "400", "--quiet"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("feature 0 of layer 'phone' of '" + kml + "' " + pin +
                                     ": leave it out with --skip-invalid"));
  EXPECT_THAT(refused.err, Not(HasSubstr("Invalid geometry type")));
}

}  // namespace
}  // namespace vorel::e2e
