#pragma once

#include <string>
#include <vector>

#include <ogr_spatialref.h>

#include "output/routetable.h"

namespace vorel::app {

class OutputStaging;

// Writes a planned route with OGR, in the vector format that the file name's
// extension names among outputFormats() (.geojson, .gpkg, .csv, .shp, .kml,
// .fgb, ...), or in any vector format GDAL writes, named by its driver.
//
// Layer "points" holds one 2.5-D point per route point with the fields
// "index", "action_type", "type_tag" and "target" (the feature of the target
// layer the point serves); layer "route" holds the route as one
// 2.5-D line through all points (no feature for fewer than two points), with
// the field "points", the number of points. A format that keeps several layers
// in one file gets both layers; a format with one layer per file (GeoJSON, CSV,
// Shapefile, FlatGeobuf) gets "points" in the file and "route" in a second
// file beside it, NAME_route.EXT. Both carry the target's spatial reference:
// coordinates are in the target's CRS, heights in the datum heightsInFile()
// says. GeoJSON names its CRS only when it is not WGS 84, which GeoJSON
// implies.
class RouteWriter {
 public:
  // Chooses the format: the GDAL driver `format` when given, else the one
  // the extension names. Throws UsageError when `format` is no vector driver
  // that creates files, or when there is no `format` and the extension is
  // not one of outputFormats().
  explicit RouteWriter(const std::string& path, const std::string& format = "");

  // The files a successful write produces: the file, and the route file for
  // a format with one layer per file.
  std::vector<std::string> outputs() const;

  // The datum a reader takes the file's heights in. Some formats fix it:
  // KML's "absolute" altitudes are above mean sea level, and GeoJSON in WGS
  // 84 (written without a "crs" member) has RFC 7946's heights above the WGS
  // 84 ellipsoid. Every other file carries the target's own heights.
  enum class Heights { TargetsOwn, AboveSeaLevel, AboveEllipsoid };
  Heights heightsInFile(const OGRSpatialReference* spatialReference) const;

  // Writes the route through `staging`, so nothing appears at the
  // destination until the staging is committed. Throws std::runtime_error
  // with GDAL's reason when a file cannot be written.
  void write(OutputStaging& staging, const std::vector<RoutePoint>& points,
             const OGRSpatialReference* spatialReference) const;

 private:
  std::string path_;
  std::string driverName_;
  bool oneLayerPerFile_;
};

}  // namespace vorel::app
