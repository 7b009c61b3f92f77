// The end-to-end baseline: what a GIS user's program does with a boundary
// file, and nothing more. Reads the first feature of FILE with GDAL, lays the
// transects SPACING apart along the longest exterior edge, as Block does,
// clips them all in one GEOS intersection through OGR and prints the number
// of pieces.
//
// Usage: oneclip FILE SPACING

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "block/transects.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: oneclip FILE SPACING\n");
    return 2;
  }
  GDALAllRegister();
  std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(argv[1], GDAL_OF_VECTOR));
  if (!dataset) return 1;
  const OGRFeatureUniquePtr feature(dataset->GetLayer(0)->GetNextFeature());
  const OGRPolygon& polygon = *feature->GetGeometryRef()->toPolygon();
  const vorel::block::TransectFrame frame = vorel::block::frameAlongLongestEdge(polygon);
  const vorel::block::FrameExtent extent = vorel::block::extentIn(frame, polygon);
  const double margin = 0.01 * (extent.alongMax - extent.alongMin);
  OGRMultiLineString lines;
  for (const double offset : vorel::block::transectOffsets(extent.acrossMin, extent.acrossMax, std::atof(argv[2]))) {
    OGRLineString line;
    const auto from = frame.point(extent.alongMin - margin, offset);
    const auto to = frame.point(extent.alongMax + margin, offset);
    line.addPoint(from.x, from.y);
    line.addPoint(to.x, to.y);
    lines.addGeometry(&line);
  }
  const std::unique_ptr<OGRGeometry> clipped(polygon.Intersection(&lines));
  if (!clipped) return 1;
  std::printf("%d pieces\n", clipped->toGeometryCollection()->getNumGeometries());
  return 0;
}
