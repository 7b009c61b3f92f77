#pragma once

#include <string>
#include <vector>

#include <ogr_geometry.h>

namespace vorel::e2e {

// A route point as vorel-host wrote or printed it.
struct RoutePoint {
  int index = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  int actionType = 0;
  std::string typeTag;
};

// The route points vorel-host wrote to `path`: its layer "points", or its only
// layer. Read back through GDAL; throws std::runtime_error when it cannot.
std::vector<RoutePoint> readPoints(const std::string& path);

// The route line vorel-host wrote to `path` (layer "route", or the only one),
// and the authority code of its spatial reference ("" when it has none).
struct RouteLine {
  OGRGeometryUniquePtr line;
  std::string authorityCode;
};
RouteLine readRouteLine(const std::string& path);

// The points of the table vorel-host prints on standard output.
std::vector<RoutePoint> parseTable(const std::string& table);

// Feature `feature` of the first layer of a vector file.
OGRGeometryUniquePtr readGeometry(const std::string& path, int feature = 0);

// The sensing legs of a route: each run of points with action type 1 with the
// point that closes it, as index ranges [first, last].
struct Leg {
  std::size_t first;
  std::size_t last;
};
std::vector<Leg> sensingLegs(const std::vector<RoutePoint>& points);

}  // namespace vorel::e2e
