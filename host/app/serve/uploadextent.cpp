#include "serve/uploadextent.h"

#include <algorithm>
#include <memory>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace vorel::app::serve {

std::optional<std::array<double, 4>> lonLatExtent(const std::string& path) {
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (dataset == nullptr) return std::nullopt;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::optional<std::array<double, 4>> extent;
  for (OGRLayer* layer : dataset->GetLayers()) {
    const OGRSpatialReference* crs = layer->GetSpatialRef();
    OGREnvelope envelope;
    if (crs == nullptr || layer->GetExtent(&envelope, TRUE) != OGRERR_NONE) continue;
    std::unique_ptr<OGRCoordinateTransformation> toLonLat(OGRCreateCoordinateTransformation(crs, &wgs84));
    double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
    if (toLonLat == nullptr ||
        !toLonLat->TransformBounds(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY, &west, &south, &east,
                                   &north, 21))
      continue;
    if (!extent) extent = std::array<double, 4>{west, south, east, north};
    else
      *extent = {std::min((*extent)[0], west), std::min((*extent)[1], south), std::max((*extent)[2], east),
                 std::max((*extent)[3], north)};
  }
  return extent;
}

std::string lonLatPolygonsJson(const std::string& path) {
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (dataset == nullptr) return "null";
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRGeometryCollection all;
  for (OGRLayer* layer : dataset->GetLayers()) {
    const OGRSpatialReference* crs = layer->GetSpatialRef();
    if (crs == nullptr) continue;
    std::unique_ptr<OGRCoordinateTransformation> toLonLat(OGRCreateCoordinateTransformation(crs, &wgs84));
    if (toLonLat == nullptr) continue;
    layer->ResetReading();
    for (auto& feature : *layer) {
      const OGRGeometry* geometry = feature->GetGeometryRef();
      if (geometry == nullptr) continue;
      const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
      if (type != wkbPolygon && type != wkbMultiPolygon) continue;
      std::unique_ptr<OGRGeometry> placed(geometry->clone());
      if (placed->transform(toLonLat.get()) != OGRERR_NONE) continue;
      all.addGeometryDirectly(placed.release());
    }
  }
  if (all.IsEmpty()) return "null";
  char* text = all.exportToJson();
  std::string json = text != nullptr ? text : "null";
  CPLFree(text);
  return json;
}

}  // namespace vorel::app::serve
