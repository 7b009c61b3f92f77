// The terrain model: its sampling checked against GDAL's own reading of the
// raster and against the surface written into it, and what it refuses.

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <unistd.h>
#include <cpl_string.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "dems.h"
#include "msn/terrain.h"

namespace vorel::test {
namespace {

using msn::TerrainModel;
using ::testing::AllOf;
using ::testing::HasSubstr;

// 1000 m square, cells of 10 m, no coordinate system.
const DemShape kSquare{100, 100, 0.0, 1000.0, 10.0, 0, 1, std::nullopt, 0};

struct NamedSurface {
  const char* name;
  double (*height)(double, double);
};

const NamedSurface kSurfaces[] = {
    {"plane", &tiltedPlane}, {"hill", &gaussianHill}, {"cliff", &cliffStep}};

Surface everywhere(double (*height)(double, double)) {
  return [height](double x, double y) -> std::optional<double> { return height(x, y); };
}

SpatialReference epsg(int code) {
  SpatialReference crs(new OGRSpatialReference());
  crs->importFromEPSG(code);
  crs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

TEST(TerrainModel, SamplesAsGdalReadsTheRaster) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> inside(5.0, 995.0);  // between the outer cell centres
  for (const NamedSurface& surface : kSurfaces) {
    const std::string path = writeDem(surface.name, kSquare, everywhere(surface.height));
    const TerrainModel model(path, nullptr);
    TerrainModel::Sampler sampler(model);
    EXPECT_EQ(model.cellSize(), 10.0);
    double worst = 0.0;
    for (int i = 0; i < 2000; ++i) {
      const double x = inside(random);
      const double y = inside(random);
      const double ground = sampler.groundAt(x, y);
      worst = std::max(worst, std::abs(ground - *gdalGround(path, x, y)));
      // A plane is what bilinear blending reproduces exactly.
      if (surface.height == &tiltedPlane) {
        ASSERT_NEAR(ground, tiltedPlane(x, y), 1e-4) << x << ", " << y;
      }
    }
    EXPECT_LE(worst, 1e-6) << surface.name;
    std::remove(path.c_str());
  }
}

// Samples taken one after the other along a route, as the follow operations
// take them, over a raster of small tiles with a nodata hole: every sample,
// read either way, is GDAL's reading, and over the hole there is none.
TEST(TerrainModel, SamplesAlongARouteAsGdalReadsTheRasterEitherWay) {
  DemShape shape = kSquare;
  shape.block = 16;
  shape.nodata = -9999.0;
  const std::string path = writeDem("tiles", shape, [](double x, double y) -> std::optional<double> {
    if (std::hypot(x - 620.0, y - 410.0) < 40.0) return std::nullopt;
    return gaussianHill(x, y);
  });
  const GdalGround gdal(path);
  for (const TerrainModel::Reading reading :
       {TerrainModel::Reading::keptBlocks, TerrainModel::Reading::windowPerSample}) {
    const TerrainModel model(path, nullptr, reading);
    TerrainModel::Sampler sampler(model);
    int sampled = 0;
    int refused = 0;
    // Back and forth across the raster, 1.3 m apart, rows 37 m apart.
    for (double y = 20.0; y < 990.0; y += 37.0)
      for (double t = 0.0; t <= 1.0; t += 1.3 / 980.0) {
        const double x = static_cast<int>(y) % 2 == 0 ? 10.0 + 980.0 * t : 990.0 - 980.0 * t;
        const std::optional<double> expected = gdal.at(x, y);
        if (!expected) {
          EXPECT_THROW(sampler.groundAt(x, y), std::runtime_error) << x << ", " << y;
          ++refused;
          continue;
        }
        ASSERT_NEAR(sampler.groundAt(x, y), *expected, 1e-6) << x << ", " << y;
        ++sampled;
      }
    EXPECT_GT(refused, 0);
    EXPECT_GT(sampled, 10000);
  }
  std::remove(path.c_str());
}

TEST(TerrainModel, TheOuterHalfCellHasTheEdgeCellsHeight) {
  const std::string path = writeDem("plane", kSquare, everywhere(&tiltedPlane));
  const TerrainModel model(path, nullptr);
  EXPECT_NEAR(model.groundAt(0.0, 1000.0), tiltedPlane(5.0, 995.0), 1e-4);
  EXPECT_NEAR(model.groundAt(1000.0, 500.0), *gdalGround(path, 995.0, 500.0), 1e-4);
  std::remove(path.c_str());
}

TEST(TerrainModel, ADemInAnotherCrsIsSampledThroughThePlanningFrame) {
  // Lon/lat cells of 0.0005 degrees over 7..7.1 E, 46..46.1 N; the planning
  // frame is UTM zone 32 N. A plane in degrees blends exactly.
  const auto plane = [](double lon, double lat) { return 1000.0 + 2000.0 * (lon - 7.0) - 3000.0 * (lat - 46.0); };
  const DemShape shape{200, 200, 7.0, 46.1, 0.0005, 4326, 1, std::nullopt, 0};
  const std::string path = writeDem("lonlat", shape, [&](double lon, double lat) -> std::optional<double> {
    return plane(lon, lat);
  });
  const SpatialReference utm = epsg(32632);
  const SpatialReference wgs84 = epsg(4326);
  const TerrainModel model(path, utm.get());
  std::unique_ptr<OGRCoordinateTransformation> toLonLat(OGRCreateCoordinateTransformation(utm.get(), wgs84.get()));
  std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(wgs84.get(), utm.get()));
  ASSERT_NE(toLonLat, nullptr);
  ASSERT_NE(toUtm, nullptr);

  std::mt19937 random(3);
  std::uniform_real_distribution<double> lon(7.01, 7.09);
  std::uniform_real_distribution<double> lat(46.01, 46.09);
  for (int i = 0; i < 200; ++i) {
    double x = lon(random);
    double y = lat(random);
    ASSERT_TRUE(toUtm->Transform(1, &x, &y));
    const double ground = model.groundAt(x, y);
    ASSERT_TRUE(toLonLat->Transform(1, &x, &y));
    ASSERT_NEAR(ground, plane(x, y), 1e-3) << "at lon " << x << ", lat " << y;
  }
  // A cell is 0.0005 degrees of longitude at 46.05 N across, the shorter side.
  EXPECT_NEAR(model.cellSize(), 0.0005 * 111320.0 * std::cos(46.05 * M_PI / 180.0), 0.5);
  std::remove(path.c_str());
}

TEST(TerrainModel, NoGroundOutsideTheRasterOrOverNodataNamingThePoint) {
  DemShape shape = kSquare;
  shape.nodata = -32768.0;
  const std::string path = writeDem("hole", shape, [](double x, double y) -> std::optional<double> {
    if (std::hypot(x - 300.0, y - 300.0) < 50.0) return std::nullopt;
    return tiltedPlane(x, y);
  });
  const TerrainModel model(path, nullptr);
  struct Case {
    double x, y;
    const char* why;
  };
  for (const Case& c : {Case{300.0, 300.0, "there is no data there"}, Case{-0.5, 500.0, "outside"},
                        Case{500.0, 1000.5, "outside"}, Case{NAN, 500.0, "outside"}}) {
    try {
      model.groundAt(c.x, c.y);
      ADD_FAILURE() << "ground at " << c.x << ", " << c.y;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), AllOf(HasSubstr(c.why), HasSubstr(path))) << c.x << ", " << c.y;
      if (std::isfinite(c.x)) {
        EXPECT_THAT(error.what(), HasSubstr(CPLSPrintf("(%.3f, %.3f)", c.x, c.y)));
      }
    }
  }
  // Beside the hole the blend needs no missing cell.
  EXPECT_NEAR(model.groundAt(300.0, 360.0), tiltedPlane(300.0, 360.0), 1e-4);
  std::remove(path.c_str());
}

TEST(TerrainModel, RefusesWhatCannotServeAsADem) {
  const SpatialReference utm = epsg(32632);
  const std::string vector = ::testing::TempDir() + "terrain_not_a_raster.geojson";
  std::ofstream(vector) << R"({"type": "FeatureCollection", "features": []})";
  DemShape threeBands = kSquare;
  threeBands.bands = 3;
  const std::string bands = writeDem("bands", threeBands, everywhere(&tiltedPlane));
  const std::string noCrs = writeDem("nocrs", kSquare, everywhere(&tiltedPlane));
  const std::string local = writeDem("local", kSquare, everywhere(&tiltedPlane));
  {
    GDALDatasetUniquePtr dataset(GDALDataset::Open(local.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
    dataset->SetProjection(R"(LOCAL_CS["site grid",UNIT["metre",1],AXIS["x",EAST],AXIS["y",NORTH]])");
  }
  struct Case {
    std::string path;
    const OGRSpatialReference* frame;
    const char* says;
  };
  const Case cases[] = {
      {vector, nullptr, "as a raster"},
      {"/nonexistent/dem.tif", nullptr, "as a raster"},
      {bands, nullptr, "has 3 bands"},
      {noCrs, utm.get(), "has no coordinate system"},
      {local, utm.get(), "cannot transform the planning frame"},
  };
  for (const Case& c : cases) {
    try {
      TerrainModel model(c.path, c.frame);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), AllOf(HasSubstr(c.says), HasSubstr(c.path)));
    }
  }
  for (const std::string& path : {vector, bands, noCrs, local}) std::remove(path.c_str());
}

// A copy of a raster through a VRT whose band says `bandExtra` (a scale) and
// whose dataset says `srs`, written beside the test's files.
std::string vrtOver(const std::string& name, const std::string& source, const std::string& srs,
                    const std::string& bandExtra, const std::string& geotransform = "0, 10, 0, 1000, 0, -10") {
  const std::string path = ::testing::TempDir() + "terrain_" + name + "_" + std::to_string(getpid()) + ".vrt";
  std::ofstream(path) << "<VRTDataset rasterXSize=\"100\" rasterYSize=\"100\">"
                      << (srs.empty() ? "" : "<SRS>" + srs + "</SRS>") << "<GeoTransform>" << geotransform
                      << "</GeoTransform><VRTRasterBand dataType=\"Float32\" band=\"1\">" << bandExtra
                      << "<SimpleSource><SourceFilename relativeToVRT=\"0\">" << source
                      << "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>";
  return path;
}

// Heights no ground has are data errors named at the point sampled, never a
// ground to fly over: an infinite cell, an unset nodata of -1e38, a scale
// that makes every cell 1e300 m.
TEST(TerrainModel, AGroundNoPlaceOnEarthHasIsADataError) {
  const auto with = [](double value) {
    return [value](double x, double) -> std::optional<double> { return x > 500.0 ? value : 100.0; };
  };
  const std::string infinite = writeDem("infinite", kSquare, with(INFINITY));
  const std::string unset = writeDem("unset", kSquare, with(-1e38));
  const std::string summit = writeDem("summit", kSquare, with(8900.0));
  const std::string scaled = vrtOver("scaled", summit, "", "<Scale>1e300</Scale>");
  struct Case {
    std::string path;
    const char* says;  // nullptr: a ground
  };
  const Case cases[] = {
      {infinite, "the ground there is inf m"},
      {unset, "the ground there is -1e+38 m"},
      {scaled, "the ground there is 8.9e+303 m"},
      {summit, nullptr},
  };
  for (const Case& c : cases) {
    const TerrainModel model(c.path, nullptr);
    TerrainModel::Sampler sampler(model);
    if (c.path != scaled) {
      EXPECT_NEAR(sampler.groundAt(200.0, 500.0), 100.0, 1e-6) << c.path;
    }
    try {
      const double ground = sampler.groundAt(750.0, 500.0);
      if (c.says != nullptr) {
        ADD_FAILURE() << c.path << " gave a ground of " << ground;
      } else {
        EXPECT_NEAR(ground, 8900.0, 1e-3);
      }
    } catch (const std::runtime_error& error) {
      if (c.says == nullptr) {
        ADD_FAILURE() << error.what();
      } else {
        EXPECT_THAT(error.what(), AllOf(HasSubstr("(750.000, 500.000)"), HasSubstr(c.says),
                                        HasSubstr("-500 to 9000 m"), HasSubstr(c.path)));
      }
    }
  }
  for (const std::string& path : {infinite, unset, summit, scaled}) std::remove(path.c_str());
}

// What breaks the model's bounds is refused when it opens: a geocentric
// raster (its X, Y are no place on the ground), a geotransform that is NaN
// or whose cells are 1e-300 m, blocks of its own larger than the model may
// read (a sparse GeoTIFF of 32768^2 tiles takes 774 bytes on disk and GBs
// to sample).
TEST(TerrainModel, RefusesWhatWouldBreakItsBounds) {
  const std::string plane = writeDem("plane", kSquare, everywhere(&tiltedPlane));
  const std::string geocentric = vrtOver("geocentric", plane, "EPSG:4978", "");
  const std::string notANumber = vrtOver("nan", plane, "", "", "0, nan, 0, 1000, 0, -10");
  const std::string tiny = vrtOver("tiny", plane, "", "", "0, 1e-300, 0, 1000, 0, -1e-300");
  const std::string sparse = ::testing::TempDir() + "terrain_sparse_" + std::to_string(getpid()) + ".tif";
  {
    CPLStringList options;
    for (const char* option : {"TILED=YES", "BLOCKXSIZE=32768", "BLOCKYSIZE=32768", "SPARSE_OK=TRUE",
                               "COMPRESS=DEFLATE"})
      options.AddString(option);
    GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        sparse.c_str(), 100000, 100000, 1, GDT_Float32, options.List()));
    ASSERT_NE(dataset, nullptr);
    double geotransform[6] = {0.0, 1.0, 0.0, 100000.0, 0.0, -1.0};
    dataset->SetGeoTransform(geotransform);
  }
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {geocentric, "geocentric"},
      {notANumber, "has a geotransform that places no cell"},
      {tiny, "(0, 1e-300, 0, 1000, 0, -1e-300)"},
      {sparse, "blocks of 32768 x 32768 cells (4096 MB each), more than the 64 MB"},
  };
  for (const Case& c : cases) {
    try {
      TerrainModel model(c.path, nullptr);
      ADD_FAILURE() << "opened " << c.path;  // not sampled: the sparse one would take GBs
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), AllOf(HasSubstr(c.says), HasSubstr(c.path)));
    }
  }
  for (const std::string& path : {plane, geocentric, notANumber, tiny, sparse}) std::remove(path.c_str());
}

TEST(TerrainModel, TheHostWideModelChangesOnlyWhenTheNewOneOpens) {
  const std::string path = writeDem("plane", kSquare, everywhere(&tiltedPlane));
  msn::clearTerrainModel();
  EXPECT_EQ(msn::terrainModel(), nullptr);
  EXPECT_EQ(msn::defaultTerrainStep(), msn::kDefaultTerrainStep);

  msn::setTerrainModel(path, nullptr);
  const std::shared_ptr<const TerrainModel> set = msn::terrainModel();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->path(), path);
  EXPECT_EQ(msn::defaultTerrainStep(), 10.0);

  EXPECT_THROW(msn::setTerrainModel("/nonexistent/dem.tif", nullptr), std::runtime_error);
  EXPECT_EQ(msn::terrainModel(), set);

  msn::clearTerrainModel();
  EXPECT_EQ(msn::terrainModel(), nullptr);
  EXPECT_NEAR(set->groundAt(500.0, 500.0), tiltedPlane(500.0, 500.0), 1e-4) << "a holder keeps its model";
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vorel::test
