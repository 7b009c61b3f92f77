// Writes a generated boundary (bench/boundaries.h) as GeoJSON, in UTM 32N,
// for the end-to-end benchmark: too large to keep in the repository.
//
// Usage: writeboundary forest|field VERTICES FILE

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "boundaries.h"

int main(int argc, char** argv) {
  const std::string shape = argc == 4 ? argv[1] : "";
  if (shape != "forest" && shape != "field") {
    std::fprintf(stderr, "usage: writeboundary forest|field VERTICES FILE\n");
    return 2;
  }
  const auto vertices = static_cast<std::size_t>(std::atol(argv[2]));
  const std::unique_ptr<OGRPolygon> polygon = shape == "forest"
                                                  ? vorel::bench::forestEdge(vertices, vorel::bench::kForestEdgeRadius)
                                                  : vorel::bench::densifiedField(vertices);
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GeoJSON");
  std::unique_ptr<GDALDataset> dataset(driver->Create(argv[3], 0, 0, 0, GDT_Unknown, nullptr));
  if (!dataset) return 1;
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  OGRLayer* layer = dataset->CreateLayer("boundary", &utm, wkbPolygon25D, nullptr);
  OGRFeature feature(layer->GetLayerDefn());
  feature.SetGeometry(polygon.get());
  if (layer->CreateFeature(&feature) != OGRERR_NONE) return 1;
  return 0;
}
