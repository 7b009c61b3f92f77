#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace vorel::app::serve {

// An offline base map: a raster GDAL reads (an orthophoto GeoTIFF, an
// MBTiles file, a VRT, ...) cut into the page's 256-pixel web Mercator
// tiles, each warped from the file as it is asked for and kept for the next
// request. Every tile is a PNG with an alpha band, transparent outside the
// raster, so the map shows what lies under it there.
class Basemap {
 public:
  // Opens the file and works out where it lies and down to which zoom its
  // pixels reach. Throws std::runtime_error naming the file when GDAL cannot
  // read it as a raster with a coordinate system.
  explicit Basemap(const std::string& file);

  const std::string& file() const { return file_; }
  // West, south, east, north in web Mercator metres (EPSG:3857).
  const std::array<double, 4>& extent() const { return extent_; }
  // The zoom whose pixels are about the file's own; deeper zooms are the
  // page's to enlarge. `minZoom` keeps a large file from being warped whole
  // into a handful of tiles.
  int maxZoom() const { return maxZoom_; }
  int minZoom() const { return minZoom_; }

  // Tile x, y (from the north-west) at zoom z, as PNG bytes. Throws
  // std::invalid_argument for a tile no zoom level has.
  std::string tile(int z, int x, int y) const;

 private:
  std::string warp(int z, int x, int y) const;

  std::string file_;
  std::string source_;  // what GDAL warps: the file, or its colours expanded
  bool sourceHasAlpha_ = false;
  std::array<double, 4> extent_{};
  int maxZoom_ = 0;
  int minZoom_ = 0;
  mutable std::mutex mutex_;
  mutable std::map<std::tuple<int, int, int>, std::string> cache_;
};

// The web Mercator bounds of tile x, y at zoom z: west, south, east, north.
std::array<double, 4> tileBounds(int z, int x, int y);

}  // namespace vorel::app::serve
