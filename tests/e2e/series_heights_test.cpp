// A series of GeoJSON features, one of which has a height on some vertices
// only: refused naming the feature and the vertex, left out with
// --skip-invalid, and planned with --altitude, as a single target is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Three plots in UTM zone 32N; vertex 2 of the second has no height.
std::string writeMixedLayer(const TemporaryFolder& folder) {
  const std::string path = folder / "mixed.geojson";
  const auto plot = [](double x, const char* third) {
    const std::string east = std::to_string(x + 200.0);
    const std::string west = std::to_string(x);
    return std::string("{\"type\": \"Feature\", \"properties\": {}, \"geometry\": {\"type\": \"Polygon\", "
                       "\"coordinates\": [[[") +
           west + ", 5300000, 120], [" + east + ", 5300000, 120], [" + east + ", 5300150" + third + "], [" +
           west + ", 5300150, 120], [" + west + ", 5300000, 120]]]}}";
  };
  std::ofstream(path) << "{\"type\": \"FeatureCollection\", \"name\": \"mixed\", \"crs\": {\"type\": \"name\", "
                         "\"properties\": {\"name\": \"urn:ogc:def:crs:EPSG::32632\"}}, \"features\": [\n"
                      << plot(500000.0, ", 120") << ",\n"
                      << plot(500400.0, "") << ",\n"
                      << plot(500800.0, ", 120") << "]}\n";
  return path;
}

constexpr const char* kFault =
    "vertex 2 has no height (2 coordinates, where the target's vertices have 3): give every vertex a height, "
    "or none and use --ground";

TEST(SeriesHeights, AFeatureWithHeightsInPartFailsTheSeriesNamingItAndWritesNothing) {
  const TemporaryFolder input;
  const std::string layer = writeMixedLayer(input);
  const TemporaryFolder output;
  const Outcome outcome = runHost({"plan", layer, "--features", "all", "--out", output / "route.gpkg"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.err,
              StartsWith("vorel-host: feature 1 of layer 'mixed' of '" + layer + "': " + std::string(kFault)));
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_THAT(outcome.out, IsEmpty());
  EXPECT_THAT(output.entries(), IsEmpty());
}

TEST(SeriesHeights, SkipInvalidLeavesTheFeatureOutAndAltitudePlansIt) {
  const TemporaryFolder folder;
  const std::string layer = writeMixedLayer(folder);
  const Outcome skipped = runHost({"plan", layer, "--features", "all", "--skip-invalid", "--quiet"});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_THAT(skipped.err, HasSubstr("vorel-host: warning: feature 1 left out: " + std::string(kFault)));
  EXPECT_THAT(skipped.err, HasSubstr("series: 2 targets planned, 1 left out"));

  const Outcome lifted = runHost({"plan", layer, "--features", "all", "--ground", "60", "--quiet"});
  ASSERT_EQ(lifted.status, 0) << lifted.err;
  EXPECT_THAT(lifted.err, HasSubstr("series: 3 targets planned"));
}

}  // namespace
}  // namespace vorel::e2e
