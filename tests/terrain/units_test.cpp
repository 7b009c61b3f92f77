// A DEM's height unit: heights in feet or US survey feet are flown as metres,
// checked against GDAL's reading of the raster and the foot's definition; a
// unit that is neither is refused, not read as metres.

#include <cstdio>
#include <stdexcept>
#include <string>

#include <gdal_priv.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dems.h"
#include "msn/terrain.h"

namespace vorel::test {
namespace {

using msn::TerrainModel;
using ::testing::HasSubstr;

// A tilted plane in whatever unit the band will name, 1000 m square.
std::string demInUnit(const char* name, const char* unit) {
  const DemShape square{100, 100, 0.0, 1000.0, 10.0, 0, 1, std::nullopt, 0};
  const std::string path = writeDem(name, square, [](double x, double y) -> std::optional<double> {
    return tiltedPlane(x, y);
  });
  const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE));
  if (dataset != nullptr) dataset->GetRasterBand(1)->SetUnitType(unit);
  return path;
}

TEST(DemUnits, HeightsInFeetAreConverted) {
  const struct {
    const char* unit;
    double metres;
  } cases[] = {{"", 1.0}, {"m", 1.0}, {"metre", 1.0}, {"ft", 0.3048}, {"US survey foot", 1200.0 / 3937.0}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = demInUnit(("unit" + std::to_string(n++)).c_str(), c.unit);
    const TerrainModel model(path, nullptr);
    TerrainModel::Sampler sampler(model);
    for (const double x : {105.0, 500.0, 893.5}) {
      const double y = 1000.0 - x / 2.0;
      EXPECT_NEAR(sampler.groundAt(x, y), *gdalGround(path, x, y) * c.metres, 1e-6) << c.unit;
    }
    std::remove(path.c_str());
  }
}

TEST(DemUnits, AnotherUnitIsRefused) {
  const std::string path = demInUnit("fathoms", "fathom");
  try {
    const TerrainModel model(path, nullptr);
    ADD_FAILURE() << "a DEM in fathoms was opened";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("gives its heights in 'fathom', neither metres nor feet"));
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vorel::test
