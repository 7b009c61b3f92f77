#include "dems.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <unistd.h>

namespace vorel::test {

double gaussianHill(double x, double y) {
  const double dx = x - 500.0;
  const double dy = y - 500.0;
  return 50.0 + 300.0 * std::exp(-(dx * dx + dy * dy) / (2 * 150.0 * 150.0));
}

std::string writeDem(const std::string& name, const DemShape& shape, const Surface& surface) {
  GDALAllRegister();
  const std::string path = ::testing::TempDir() + "terrain_" + name + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(getpid()) + ".tif";
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLStringList options;
  if (shape.block > 0) {
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", std::to_string(shape.block).c_str());
    options.SetNameValue("BLOCKYSIZE", std::to_string(shape.block).c_str());
  }
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), shape.width, shape.height, shape.bands,
                                              GDT_Float32, options.List()));
  if (dataset == nullptr) throw std::runtime_error("cannot write " + path);
  double geotransform[6] = {shape.west, shape.cell, 0.0, shape.north, 0.0, -shape.cell};
  dataset->SetGeoTransform(geotransform);
  if (shape.epsg != 0) {
    OGRSpatialReference crs;
    crs.importFromEPSG(shape.epsg);
    dataset->SetSpatialRef(&crs);
  }
  const double nodata = shape.nodata.value_or(-9999.0);
  std::vector<float> heights(static_cast<std::size_t>(shape.width) * shape.height);
  for (int row = 0; row < shape.height; ++row)
    for (int column = 0; column < shape.width; ++column) {
      const std::optional<double> value =
          surface(shape.west + (column + 0.5) * shape.cell, shape.north - (row + 0.5) * shape.cell);
      heights[static_cast<std::size_t>(row) * shape.width + column] = static_cast<float>(value.value_or(nodata));
    }
  for (int band = 1; band <= shape.bands; ++band) {
    GDALRasterBand* raster = dataset->GetRasterBand(band);
    if (shape.nodata) raster->SetNoDataValue(*shape.nodata);
    if (raster->RasterIO(GF_Write, 0, 0, shape.width, shape.height, heights.data(), shape.width, shape.height,
                         GDT_Float32, 0, 0, nullptr) != CE_None)
      throw std::runtime_error("cannot write " + path);
  }
  return path;
}

GdalGround::GdalGround(const std::string& path) : dataset_(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER)) {
  double toWorld[6];
  if (dataset_ == nullptr || dataset_->GetGeoTransform(toWorld) != CE_None || !GDALInvGeoTransform(toWorld, toPixel_))
    throw std::runtime_error("cannot read " + path);
}

std::optional<double> GdalGround::at(double x, double y) const {
  double column = 0;
  double row = 0;
  GDALApplyGeoTransform(const_cast<double*>(toPixel_), x, y, &column, &row);
  GDALRasterBand* band = dataset_->GetRasterBand(1);
  const double u = column - 0.5;
  const double v = row - 0.5;
  if (u < 0 || v < 0 || u > band->GetXSize() - 1 || v > band->GetYSize() - 1) return std::nullopt;
  const int c0 = static_cast<int>(std::floor(u));
  const int r0 = static_cast<int>(std::floor(v));
  int hasNodata = 0;
  const double nodata = band->GetNoDataValue(&hasNodata);
  double corner[2][2];
  for (int dr = 0; dr < 2; ++dr)
    for (int dc = 0; dc < 2; ++dc) {
      const int c = std::min(c0 + dc, band->GetXSize() - 1);
      const int r = std::min(r0 + dr, band->GetYSize() - 1);
      if (band->RasterIO(GF_Read, c, r, 1, 1, &corner[dr][dc], 1, 1, GDT_Float64, 0, 0, nullptr) != CE_None)
        throw std::runtime_error("cannot read a cell");
      if (hasNodata && corner[dr][dc] == nodata) return std::nullopt;
    }
  const double fu = u - c0;
  const double fv = v - r0;
  return (corner[0][0] * (1 - fu) + corner[0][1] * fu) * (1 - fv) + (corner[1][0] * (1 - fu) + corner[1][1] * fu) * fv;
}

}  // namespace vorel::test
