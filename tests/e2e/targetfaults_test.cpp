// Targets GDAL reads but that cannot be planned as they are: a vertex that is
// not a finite number, a geometry blob GDAL cannot read, a GeoJSON object past
// GDAL's size limit. Each is named as what it is, for one target and for a
// series, where --skip-invalid leaves it out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::HasSubstr;

// Three squares of 100 m in UTM 32N; the second has a vertex at x = inf, the
// third one at y = NaN.
void writeSquares(const std::string& path) {
  GDALAllRegister();
  GDALDatasetUniquePtr dataset(
      GetGDALDriverManager()->GetDriverByName("GPKG")->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_NE(dataset, nullptr);
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  OGRLayer* layer = dataset->CreateLayer("squares", &utm, wkbPolygon25D, nullptr);
  ASSERT_NE(layer, nullptr);
  CPLPushErrorHandler(CPLQuietErrorHandler);  // the GeoPackage's extent cannot hold inf
  for (int k = 0; k < 3; ++k) {
    const double x = 500000.0 + 200.0 * k;
    OGRLinearRing ring;
    ring.addPoint(x, 5300000.0, 10.0);
    ring.addPoint(x + 100.0, 5300000.0, 10.0);
    ring.addPoint(k == 1 ? INFINITY : x + 100.0, k == 2 ? NAN : 5300100.0, 10.0);
    ring.addPoint(x, 5300100.0, 10.0);
    ring.addPoint(x, 5300000.0, 10.0);
    OGRPolygon square;
    square.addRing(&ring);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetGeometry(&square);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
  dataset.reset();
  CPLPopErrorHandler();
}

TEST(TargetFaultTest, AVertexThatIsNotANumberIsNamedAndASeriesMayLeaveItOut) {
  const TemporaryFolder folder;
  const std::string squares = folder / "squares.gpkg";
  writeSquares(squares);
  const std::string where = "of layer 'squares' of '" + squares + "': ";

  const Outcome nan = runHost({"plan", squares, "--feature", "2", "--quiet"});
  EXPECT_EQ(nan.status, 1);
  EXPECT_THAT(nan.err, HasSubstr("feature 2 " + where + "vertex 2 is (500500, nan, 10): not a finite number"));
  EXPECT_THAT(nan.err, ::testing::Not(HasSubstr("inf, inf")));

  const Outcome series = runHost({"plan", squares, "--features", "all", "--quiet"});
  EXPECT_EQ(series.status, 1);
  EXPECT_THAT(series.err, HasSubstr("feature 1 " + where + "vertex 2 is (inf, 5300100, 10): not a finite number"));

  const Outcome skipped = runHost({"plan", squares, "--features", "all", "--skip-invalid", "--quiet"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_THAT(skipped.err, HasSubstr("feature 1 left out: vertex 2 is (inf, 5300100, 10)"));
  EXPECT_THAT(skipped.err, HasSubstr("feature 2 left out: vertex 2 is (500500, nan, 10)"));
  EXPECT_THAT(skipped.err, HasSubstr("1 target planned, 2 left out"));
}

TEST(TargetFaultTest, AGeometryGdalCannotReadIsNotAMissingOne) {
  const TemporaryFolder folder;
  const std::string squares = folder / "squares.gpkg";
  writeSquares(squares);
  {
    // Through GDAL, which knows the functions the GeoPackage's triggers call.
    GDALDatasetUniquePtr dataset(GDALDataset::Open(squares.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    ASSERT_NE(dataset, nullptr);
    dataset->ExecuteSQL("UPDATE squares SET geom = X'4750000100000000DEADBEEF0102030405' WHERE fid = 1", nullptr,
                        nullptr);
  }
  const Outcome one = runHost({"plan", squares, "--feature", "0", "--quiet"});
  EXPECT_EQ(one.status, 1);
  EXPECT_THAT(one.err, HasSubstr("feature 0 of layer 'squares' of '" + squares + "': its geometry cannot be read"));
  EXPECT_THAT(one.err, ::testing::Not(HasSubstr("has no geometry")));

  const Outcome series = runHost({"plan", squares, "--features", "0", "--skip-invalid", "--quiet"});
  EXPECT_EQ(series.status, 1);  // the one target left out: nothing to plan
  EXPECT_THAT(series.err, HasSubstr("feature 0 left out: its geometry cannot be read"));
}

// GDAL's GeoJSON reader refuses an object past OGR_GEOJSON_MAX_OBJ_SIZE
// megabytes (here set to 1 for a 2 MB polygon); its reason and how to lift the
// limit come with the failure.
TEST(TargetFaultTest, AGeoJsonPastGdalsSizeLimitSaysSoAndHowToLiftIt) {
  const TemporaryFolder folder;
  const std::string large = folder / "large.geojson";
  {
    std::ofstream out(large);
    out << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, )"
        << R"("geometry": {"type": "Polygon", "coordinates": [[)";
    const int vertices = 70000;
    for (int i = 0; i < vertices; ++i) {
      const double angle = 2.0 * M_PI * i / vertices;
      out << "[" << 11.0 + 0.01 * std::cos(angle) << ", " << 47.0 + 0.01 * std::sin(angle) << ", 100.0], ";
    }
    out << "[11.01, 47.0, 100.0]]]}}]}";
  }
  RunOptions limited;
  limited.environment = {{"OGR_GEOJSON_MAX_OBJ_SIZE", "1"}};
  RunOptions unlimited;
  unlimited.environment = {{"OGR_GEOJSON_MAX_OBJ_SIZE", "0"}};
  for (const bool series : {false, true}) {
    std::vector<std::string> arguments{"plan", large, "--quiet"};
    if (series) arguments.insert(arguments.end(), {"--features", "all"});
    const Outcome refused = runHost(arguments, limited);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("GeoJSON object too complex/large"));
    EXPECT_THAT(refused.err, HasSubstr("OGR_GEOJSON_MAX_OBJ_SIZE=0 vorel-host plan"));
  }
  EXPECT_EQ(runHost({"plan", large, "--quiet"}, unlimited).status, 0);
}

}  // namespace
}  // namespace vorel::e2e
