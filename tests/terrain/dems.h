#pragma once

// DEMs the terrain tests write with GDAL, and GDAL's own reading of them: the
// oracle the terrain model is checked against.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace vorel::test {

// A north-up raster: cell (column, row) has its centre at
// (west + (column + 0.5) * cell, north - (row + 0.5) * cell).
struct DemShape {
  int width;
  int height;
  double west;
  double north;
  double cell;
  int epsg = 0;  // 0: no coordinate system
  int bands = 1;
  std::optional<double> nodata;
  int block = 0;  // > 0: tiles of block x block cells, else GDAL's strips
};

// The height of the cell centred at (x, y); nullopt writes nodata.
using Surface = std::function<std::optional<double>(double x, double y)>;

// Writes a GeoTIFF under the test's temporary directory, named after the test
// and the process so that tests may run side by side; returns its path.
std::string writeDem(const std::string& name, const DemShape& shape, const Surface& surface);

// GDAL's reading of the raster at (x, y) in its own coordinates: the four
// cell values around the point, each read through RasterIO as
// gdallocationinfo reads them, blended bilinearly. nullopt outside the cell
// centres or where a cell is nodata.
class GdalGround {
 public:
  explicit GdalGround(const std::string& path);
  std::optional<double> at(double x, double y) const;

 private:
  GDALDatasetUniquePtr dataset_;
  double toPixel_[6];
};

inline std::optional<double> gdalGround(const std::string& path, double x, double y) {
  return GdalGround(path).at(x, y);
}

// Surfaces with a known answer.
inline double tiltedPlane(double x, double y) { return 100.0 + 0.2 * x - 0.1 * y; }
// A 300 m hill, 150 m wide (sigma), centred on (500, 500).
double gaussianHill(double x, double y);
// 50 m up on the east of x = 500.
inline double cliffStep(double x, double) { return x < 500.0 ? 20.0 : 70.0; }

struct ReleaseReference {
  void operator()(OGRSpatialReference* reference) const { reference->Release(); }
};
using SpatialReference = std::unique_ptr<OGRSpatialReference, ReleaseReference>;

}  // namespace vorel::test
