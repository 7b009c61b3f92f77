// vorel-host over a DEM: the field example (UTM zone 32 N) flown over DEMs in
// longitude, latitude that the tests write with GDAL; the table's ground
// checked against GDAL's reading of the DEM through OGR's transformation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "dems.h"
#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using test::DemShape;


// 0.0001-degree cells over 8.99..9.02 E, 47.845..47.865 N, around the field.
DemShape aroundTheField() { return {300, 200, 8.99, 47.865, 0.0001, 4326, 1, std::nullopt, 0}; }

double hill(double lon, double lat) {
  return 200.0 + 80.0 * std::exp(-(std::pow((lon - 9.003) / 0.002, 2) + std::pow((lat - 47.8546) / 0.0012, 2)));
}

std::string writeDem(const std::string& name, const DemShape& shape) {
  return test::writeDem(name, shape, [](double lon, double lat) -> std::optional<double> { return hill(lon, lat); });
}

// From the field's UTM zone 32 N to the DEMs' longitude, latitude.
std::unique_ptr<OGRCoordinateTransformation> utmToLonLat() {
  OGRSpatialReference utm;
  OGRSpatialReference wgs84;
  utm.importFromEPSG(32632);
  wgs84.importFromEPSG(4326);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&utm, &wgs84));
}

struct Row {
  double x, y, z, ground, clearance;
  int action;
};

std::vector<Row> tableRows(const std::string& table) {
  std::istringstream lines(table);
  std::string header;
  std::getline(lines, header);
  EXPECT_NE(header.find("ground  clearance"), std::string::npos) << header;
  std::vector<Row> rows;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index = 0;
    Row row{};
    fields >> index >> row.x >> row.y >> row.z >> row.ground >> row.clearance >> row.action;
    if (fields) rows.push_back(row);
  }
  return rows;
}

TEST(HostTerrain, TheRouteFliesAtHeightOverADemInAnotherCrs) {
  const std::string dem = writeDem("lonlat", aroundTheField());
  TemporaryFolder folder;
  const Outcome outcome = runHost({"plan", kField, "--param", "lineSpacing=40", "--param", "height=50",
                                   "--dem", dem, "--profile", folder / "profile.png", "--out",
                                   folder / "route.geojson"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<Row> rows = tableRows(outcome.out);
  ASSERT_GT(rows.size(), 10u);

  const std::unique_ptr<OGRCoordinateTransformation> toLonLat = utmToLonLat();
  const test::GdalGround ground(dem);
  double worst = 0.0;
  for (const Row& row : rows) {
    double lon = row.x;
    double lat = row.y;
    ASSERT_TRUE(toLonLat->Transform(1, &lon, &lat));
    const std::optional<double> expected = ground.at(lon, lat);
    ASSERT_TRUE(expected.has_value());
    worst = std::max(worst, std::abs(row.ground - *expected));
    EXPECT_NEAR(row.clearance, 50.0, 0.0015);  // the table's three decimals
    EXPECT_NEAR(row.z, *expected + 50.0, 0.01);
  }
  // Every metre along every leg, the default tolerance of 10 m.
  double lowest = INFINITY;
  double highest = -INFINITY;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const Row& from = rows[i - 1];
    const Row& to = rows[i];
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    for (double s = 0.0; s < length; s += 1.0) {
      const double t = s / length;
      double lon = from.x + t * (to.x - from.x);
      double lat = from.y + t * (to.y - from.y);
      ASSERT_TRUE(toLonLat->Transform(1, &lon, &lat));
      const double clearance = from.z + t * (to.z - from.z) - *ground.at(lon, lat);
      lowest = std::min(lowest, clearance);
      highest = std::max(highest, clearance);
    }
  }
  std::cout << rows.size() << " points; worst ground error against GDAL " << worst << " m; clearance " << lowest
            << " .. " << highest << " m\n";
  EXPECT_LE(worst, 0.01);
  EXPECT_GE(lowest, 40.0);
  EXPECT_LE(highest, 60.0);

  GDALDatasetUniquePtr picture(GDALDataset::Open((folder / "profile.png").c_str(), GDAL_OF_RASTER));
  ASSERT_NE(picture, nullptr);
  EXPECT_GT(picture->GetRasterXSize(), 500);
  std::remove(dem.c_str());
}

TEST(HostTerrain, ADemThatCannotServeFailsWithOneLineAndWritesNothing) {
  DemShape threeBands = aroundTheField();
  threeBands.bands = 3;
  DemShape elsewhere = aroundTheField();
  elsewhere.west = 10.0;  // a DEM a degree east of the field
  DemShape noCrs = aroundTheField();
  noCrs.epsg = 0;
  const std::string bands = writeDem("bands", threeBands);
  const std::string away = writeDem("away", elsewhere);
  const std::string bare = writeDem("bare", noCrs);
  const std::string local = writeDem("local", aroundTheField());
  {
    GDALDatasetUniquePtr dataset(GDALDataset::Open(local.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    dataset->SetProjection(R"(LOCAL_CS["site grid",UNIT["metre",1],AXIS["x",EAST],AXIS["y",NORTH]])");
  }
  struct Case {
    std::string dem;
    const char* says;
  };
  const Case cases[] = {
      {kField, "as a raster"},
      {bands, "has 3 bands"},
      {away, "does not cover the target: the target spans longitude 9.0"},
      {bare, "has no coordinate system"},
      {local, "cannot transform the planning frame"},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    const Outcome outcome = runHost({"plan", kField, "--param", "lineSpacing=40", "--dem", c.dem, "--out",
                                     folder / "route.geojson", "--profile", folder / "profile.svg"});
    EXPECT_EQ(outcome.status, 1) << c.dem;
    EXPECT_EQ(outcome.err.rfind("vorel-host: ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    EXPECT_TRUE(folder.entries().empty()) << c.dem;
  }
  for (const std::string& path : {bands, away, bare, local}) std::remove(path.c_str());
}

// The files a run writes carry the ground and the clearance the table shows,
// for one target and for a layer planned as one series.
TEST(HostTerrain, WrittenRoutesCarryTheGroundTheTableShows) {
  const DemShape aroundThePlots{500, 350, 8.99, 47.875, 0.0001, 4326, 1, std::nullopt, 0};
  const std::string dem = writeDem("plots", aroundThePlots);
  const std::unique_ptr<OGRCoordinateTransformation> toLonLat = utmToLonLat();
  const test::GdalGround ground(dem);
  const std::vector<std::vector<std::string>> targets = {{kField},
                                                         {kExamples + "/plots.geojson", "--features", "all"}};
  for (const std::vector<std::string>& target : targets) {
    TemporaryFolder folder;
    std::vector<std::string> arguments{"plan"};
    arguments.insert(arguments.end(), target.begin(), target.end());
    const std::vector<std::string> more{"--param", "lineSpacing=40", "--param", "height=50",
                                        "--dem",   dem,              "--out",   folder / "route.gpkg"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const Outcome outcome = runHost(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<Row> rows = tableRows(outcome.out);

    GDALDatasetUniquePtr written(GDALDataset::Open((folder / "route.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_NE(written, nullptr);
    OGRLayer* points = written->GetLayerByName("points");
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->GetFeatureCount(), static_cast<GIntBig>(rows.size())) << target[0];
    std::size_t i = 0;
    for (const auto& feature : *points) {
      const OGRPoint* at = feature->GetGeometryRef()->toPoint();
      const double under = feature->GetFieldAsDouble("ground");
      double lon = at->getX();
      double lat = at->getY();
      ASSERT_TRUE(toLonLat->Transform(1, &lon, &lat));
      EXPECT_NEAR(under, *ground.at(lon, lat), 0.01) << target[0] << ", point " << i;
      EXPECT_NEAR(under, rows[i].ground, 0.0005) << target[0] << ", point " << i;  // the table's three decimals
      EXPECT_NEAR(feature->GetFieldAsDouble("clearance"), at->getZ() - under, 1e-6);
      EXPECT_NEAR(feature->GetFieldAsDouble("clearance"), 50.0, 0.01);
      ++i;
    }
  }
  std::remove(dem.c_str());
}

TEST(HostTerrain, AProfileNeedsADem) {
  const Outcome outcome = runHost({"plan", kField, "--profile", "profile.png"});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("--profile"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace vorel::e2e
