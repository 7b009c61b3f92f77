#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string>

namespace vorel::app::serve {

// The DEM's hillshade as the page's map shows it: a PNG in web Mercator
// (EPSG:3857, the map's own projection) and the extent it covers there.
struct Hillshade {
  std::string png;
  std::array<double, 4> extent;  // min x, min y, max x, max y in EPSG:3857 metres
};

// Warps the DEM to web Mercator and shades it with GDAL's DEM processing
// (multidirectional light, the relief scaled for Mercator's stretch at the
// DEM's middle latitude), at most `largest` pixels on its longer side. A
// DEM larger than that is read at that size first (through its overviews
// where it has them), never whole. Throws std::runtime_error with GDAL's
// reason when the DEM cannot be read or has no coordinate system, and when
// `stop` is set meanwhile.
Hillshade hillshadeOf(const std::string& dem, int largest = 2048, const std::atomic<bool>* stop = nullptr);

// The extent in EPSG:3857 hillshadeOf() gives the DEM, found from its edges
// without reading its cells. Throws as hillshadeOf().
std::array<double, 4> hillshadeExtent(const std::string& dem);

}  // namespace vorel::app::serve
