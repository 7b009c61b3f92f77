#include "output/outputformats.h"

#include "asciicase.h"

namespace vorel::app {
namespace {

const std::vector<OutputFormat> kFormats{
    {"geojson", "GeoJSON", "GeoJSON"},
    {"json", "GeoJSON", "GeoJSON"},
    {"gpkg", "GeoPackage", "GPKG"},
    {"shp", "Shapefile", "ESRI Shapefile"},
    {"kml", "KML", "KML"},
    {"csv", "CSV (geometry as WKT)", "CSV"},
    {"fgb", "FlatGeobuf", "FlatGeobuf"},
    {"gml", "GML", "GML"},
    {"tab", "MapInfo TAB", "MapInfo File"},
    {"mif", "MapInfo MIF", "MapInfo File"},
    {"sqlite", "SQLite / SpatiaLite", "SQLite"},
    // Missions, written by the mission writer, not by GDAL.
    {"plan", "mission plan file (JSON, MAVLink items)", nullptr},
    {"waypoints", "QGC WPL 110 mission (text, MAVLink items)", nullptr},
};

}  // namespace

const std::vector<OutputFormat>& outputFormats() { return kFormats; }

const OutputFormat* outputFormatFor(const std::string& path) {
  const std::string extension = lowerExtension(path);
  if (extension.size() < 2) return nullptr;
  for (const OutputFormat& format : kFormats)
    if (extension.substr(1) == format.extension) return &format;
  return nullptr;
}

std::string outputExtensions() {
  std::string list;
  for (const OutputFormat& format : kFormats) {
    if (!list.empty()) list += ", ";
    list += std::string(".") + format.extension;
  }
  return list;
}

}  // namespace vorel::app
