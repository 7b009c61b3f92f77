// Slips a surveyor makes and outputs a user opens elsewhere, run through the
// built vorel-host: what another program reads from the files, and what the
// host says when the command line cannot be what was meant.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "dems.h"
#include "picturepixels.h"
#include "hostrun.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kMeadow = kExamples + "/meadow.geojson";

// A KML route flies at its heights above mean sea level: a viewer clamps a
// geometry without an altitude mode to the ground. Read with GDAL's LIBKML
// driver, which reports each placemark's mode.
TEST(KmlOutput, EveryPlacemarkIsAtAbsoluteAltitude) {
  GDALAllRegister();
  const TemporaryFolder folder;
  const std::string kml = folder / "meadow.kml";
  const Outcome outcome = runHost({"plan", kMeadow, "--ground", "120", "--param", "lineSpacing=25", "--out", kml});
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  const char* const drivers[] = {"LIBKML", nullptr};
  const GDALDatasetUniquePtr dataset(GDALDataset::Open(kml.c_str(), GDAL_OF_VECTOR, drivers));
  ASSERT_NE(dataset, nullptr);
  for (const char* name : {"points", "route"}) {
    OGRLayer* layer = dataset->GetLayerByName(name);
    ASSERT_NE(layer, nullptr) << name;
    GIntBig features = 0;
    for (const auto& feature : *layer) {
      EXPECT_STREQ(feature->GetFieldAsString("altitudeMode"), "absolute") << name << " " << feature->GetFID();
      const OGRGeometry* geometry = feature->GetGeometryRef();
      ASSERT_NE(geometry, nullptr);
      const double z = wkbFlatten(geometry->getGeometryType()) == wkbPoint ? geometry->toPoint()->getZ()
                                                                            : geometry->toLineString()->getZ(0);
      EXPECT_DOUBLE_EQ(z, 120.0);
      ++features;
    }
    EXPECT_GT(features, 0) << name;
  }
}

// A route file lists its points in route order in every format, each at the
// table's position and height (MapInfo, without heights, in a field "z"),
// read back through GDAL.
struct WrittenPoint {
  int index;
  double x, y, z;
};

std::vector<WrittenPoint> readWrittenPoints(const std::string& path) {
  const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
  if (dataset == nullptr) return {};
  OGRLayer* layer = dataset->GetLayerCount() == 1 ? dataset->GetLayer(0) : dataset->GetLayerByName("points");
  std::vector<WrittenPoint> points;
  if (layer == nullptr) return points;
  for (const auto& feature : *layer) {
    const OGRPoint* point = feature->GetGeometryRef()->toPoint();
    const double z = point->Is3D() ? point->getZ() : feature->GetFieldAsDouble("z");
    points.push_back({feature->GetFieldAsInteger("index"), point->getX(), point->getY(), z});
  }
  return points;
}

class RouteOrderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RouteOrderTest, PointsAreInRouteOrderAtTheirHeights) {
  GDALAllRegister();
  const TemporaryFolder folder;
  const std::string out = folder / (std::string("meadow.") + GetParam());
  const Outcome outcome = runHost({"plan", kMeadow, "--ground", "123.25", "--out", out, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> table = parseTable(outcome.out);
  const std::vector<WrittenPoint> written = readWrittenPoints(out);
  ASSERT_EQ(written.size(), table.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(written[i].index, static_cast<int>(i));
    EXPECT_NEAR(written[i].x, table[i].x, 1e-7) << i;
    EXPECT_NEAR(written[i].y, table[i].y, 1e-7) << i;
    EXPECT_DOUBLE_EQ(written[i].z, 123.25) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RouteOrderTest,
                         ::testing::Values("fgb", "gpkg", "sqlite", "shp", "tab", "mif", "csv", "kml", "gml"));

// The pale strip behind a corridor's passes is named in the legend, so that
// a reader of the picture knows what it is. The legend is the picture's
// bottom 64 rows; the strip's colour is looked for there through GDAL's PNG
// reader, with and without a corridor.
int corridorPixelsInLegend(const std::string& png) {
  const Pixels pixels = readPixels(png);
  int found = 0;
  for (int row = std::max(legendRuleRow(pixels), 0); row < pixels.height; ++row)
    for (int column = 0; column < pixels.width; ++column) {
      const unsigned char* p = pixels.at(column, row);
      if (std::abs(p[0] - 241) <= 3 && std::abs(p[1] - 229) <= 3 && std::abs(p[2] - 177) <= 3) ++found;
    }
  return found;
}

TEST(CorridorPicture, LegendNamesTheStrip) {
  GDALAllRegister();
  const TemporaryFolder folder;
  const std::string pipeline = kExamples + "/pipeline.geojson";
  const std::string corridor = folder / "corridor.png";
  const std::string line = folder / "line.png";
  ASSERT_EQ(runHost({"plan", pipeline, "--param", "corridorWidth=60", "--param", "lineSpacing=20", "--picture",
                     corridor, "--quiet"})
                .status,
            0);
  ASSERT_EQ(runHost({"plan", pipeline, "--picture", line, "--quiet"}).status, 0);
  EXPECT_GT(corridorPixelsInLegend(corridor), 100);
  EXPECT_EQ(corridorPixelsInLegend(line), 0);
}

// The scale bar has a strip of its own under the drawing: no target is drawn
// under its label. The strip is the 30 rows above the legend's rule (a grey
// line across the picture); the meadow fills the drawing from top to bottom.
TEST(RoutePicture, ScaleBarCoversNoTarget) {
  GDALAllRegister();
  const TemporaryFolder folder;
  const std::string png = folder / "meadow.png";
  ASSERT_EQ(runHost({"plan", kMeadow, "--ground", "100", "--picture", png, "--quiet"}).status, 0);
  const Pixels pixels = readPixels(png);
  const int width = pixels.width;
  const auto pixel = [&](int column, int row) { return pixels.at(column, row); };
  const int rule = legendRuleRow(pixels);
  ASSERT_GT(rule, 30) << "no legend rule found";
  int targetFill = 0;
  for (int row = rule - 30; row < rule; ++row)
    for (int column = 0; column < width; ++column) {
      const unsigned char* p = pixel(column, row);
      if (std::abs(p[0] - 209) <= 3 && std::abs(p[1] - 232) <= 3 && std::abs(p[2] - 199) <= 3) ++targetFill;
    }
  EXPECT_EQ(targetFill, 0);
  // Just above the strip, the meadow is drawn.
  int above = 0;
  for (int column = 0; column < width; ++column) {
    const unsigned char* p = pixel(column, rule - 40);
    if (std::abs(p[0] - 209) <= 3 && std::abs(p[1] - 232) <= 3 && std::abs(p[2] - 199) <= 3) ++above;
  }
  EXPECT_GT(above, 0);
}

// A home far from the field is refused before anything is written, with the
// swap named when LAT,LON was typed for LON,LAT; a home beside the field, if
// tens of kilometres off, is a pilot's choice.
struct HomeCase {
  const char* home;
  int status;
  const char* message;
};

std::ostream& operator<<(std::ostream& stream, const HomeCase& c) { return stream << "--home " << c.home; }

class HomeDistanceTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeDistanceTest, FarHomeIsRefused) {
  const HomeCase& c = GetParam();
  const TemporaryFolder folder;
  const std::string plan = folder / "meadow.plan";
  const Outcome outcome =
      runHost({"plan", kMeadow, "--ground", "600", "--param", "height=60", "--home", c.home, "--out", plan, "--quiet"});
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  if (c.status == 0) {
    EXPECT_TRUE(std::filesystem::exists(plan));
    return;
  }
  EXPECT_THAT(outcome.err, HasSubstr(c.message));
  EXPECT_THAT(outcome.out, IsEmpty());
  EXPECT_THAT(folder.entries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Homes, HomeDistanceTest,
    ::testing::Values(HomeCase{"47.9049,11.2786", 2, "did you mean --home 11.2786,47.9049?"},
                      HomeCase{"47.9049,11.2786,590", 2, "did you mean --home 11.2786,47.9049?"},
                      HomeCase{"-73.97,40.77", 2, "km from the route's first point"},
                      HomeCase{"12.2,47.9", 0, ""}, HomeCase{"11.2786,47.9049", 0, ""}));

// --ground is the ground the route flies over, not the flight: given as a
// flying height under a home at its altitude above sea level, the mission
// would fly hundreds of metres below home, and it is refused, naming the
// point and by how much; the old name --altitude says what it now means.
TEST(MissionBelowHome, IsRefusedNamingThePoint) {
  const TemporaryFolder folder;
  const std::string mission = folder / "meadow.waypoints";
  const Outcome below = runHost({"plan", kMeadow, "--altitude", "120", "--param", "height=10", "--home",
                                 "11.2786,47.9049,590", "--out", mission, "--quiet"});
  EXPECT_EQ(below.status, 1);
  EXPECT_THAT(below.err, HasSubstr("vorel-host: warning: --altitude is now --ground: it gives the ground's height"));
  EXPECT_THAT(below.err, HasSubstr("vorel-host: route point 0 (11.27"));
  EXPECT_THAT(below.err, HasSubstr("would fly 460.0 m below home (home at 590.0 m above sea level, from --home"));
  EXPECT_FALSE(std::filesystem::exists(mission));

  const Outcome above = runHost({"plan", kMeadow, "--ground", "590", "--param", "height=120", "--param",
                                 "triggerDistance=30", "--home", "11.2786,47.9049,590", "--out", mission, "--quiet"});
  ASSERT_EQ(above.status, 0) << above.err;
  EXPECT_THAT(above.err, IsEmpty());
}

// Over a DEM a 2-D target needs nothing more: the DEM gives the ground, and
// a --ground of any value flies the same route.
TEST(FlatTargetOverDem, NeedsNoGroundAndAnyGroundFliesTheSameRoute) {
  const test::DemShape shape{60, 30, 11.27, 47.915, 0.0005, 4326, 1, std::nullopt, 0};
  const std::string dem = test::writeDem("flat_target_dem", shape, [](double x, double y) -> std::optional<double> {
    return 500.0 + 3000.0 * (x - 11.27) + 10.0 * std::sin(y * 2000.0);
  });
  const std::vector<std::string> plan = {"plan", kMeadow, "--dem", dem, "--param", "height=80", "--quiet"};
  const Outcome bare = runHost(plan);
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_THAT(bare.out, HasSubstr("clearance"));

  std::vector<std::string> low = plan, high = plan;
  low.insert(low.end(), {"--ground", "0"});
  high.insert(high.end(), {"--ground", "5000"});
  const Outcome fromLow = runHost(low), fromHigh = runHost(high);
  ASSERT_EQ(fromLow.status, 0) << fromLow.err;
  EXPECT_EQ(fromLow.out, bare.out);
  EXPECT_EQ(fromLow.out, fromHigh.out);
}

// Longitude, latitude read without a coordinate system plan as a field a few
// millimetres wide: the run says so. Metres in a local plane, or degrees with
// their CRS, get no word.
TEST(DegreesWithoutCrs, AreWarnedOf) {
  const TemporaryFolder folder;
  const std::string csv = folder / "meadow.csv";
  std::ofstream(csv) << "WKT,name\n\"POLYGON((11.278756 47.9051208,11.2835762 47.904851,11.2840449 "
                        "47.9071893,11.2791577 47.9074141,11.278756 47.9051208))\",meadow\n";
  const std::string warning = "no coordinate system, so it is taken as metres, and it is 0.00529 m across";
  const struct {
    std::vector<std::string> arguments;
    bool warned;
  } cases[] = {
      {{"plan", csv, "--ground", "100"}, true},
      {{"plan", csv, "--ground", "100", "--srs", "EPSG:4326"}, false},
      {{"plan", kExamples + "/plots.csv", "--feature", "0", "--ground", "100"}, false},
  };
  for (const auto& c : cases) {
    const Outcome outcome = runHost(c.arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    if (c.warned)
      EXPECT_THAT(outcome.err, HasSubstr(warning)) << c.arguments.back();
    else
      EXPECT_THAT(outcome.err, IsEmpty()) << c.arguments.back();
  }
}

}  // namespace
}  // namespace vorel::e2e
