#pragma once

#include <array>
#include <optional>
#include <string>

namespace vorel::app::serve {

// Where a vector file's features lie: west, south, east, north in WGS 84
// degrees over every layer that has a coordinate system; none when no
// layer can be placed (no coordinate system, nothing in it, not a vector
// file). The page shows the place even when the plan is refused.
std::optional<std::array<double, 4>> lonLatExtent(const std::string& path);

}  // namespace vorel::app::serve

namespace vorel::app::serve {

// The polygons of a vector file as one GeoJSON GeometryCollection in WGS 84
// longitude, latitude, for the map to draw (zones to avoid); "null" when
// none can be placed.
std::string lonLatPolygonsJson(const std::string& path);

}  // namespace vorel::app::serve
