// What Block's default layout leaves unseen, and how long it is beside the
// best covering layout of a sweep of every whole degree, measured with GEOS:
// the ground farther than 0.6 of a spacing from every sensing leg is the
// area less the legs buffered by GEOS. A layout "covers" when that ground is
// at most 0.05 % of the area.
//
// Usage: coverage_table SPACING FILE [FILE ...]
//   SPACING: metres, or "auto" for the driver's default spacing per feature.
//   Each feature of each file is laid out; a file in longitude, latitude is
//   moved to the UTM zone of its first feature first. Prints one Markdown
//   row per feature and a summary.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "block/transects.h"

namespace {

using vorel::layout::kSensing;
using vorel::layout::LayoutPoint;

constexpr double kCoveringShare = 0.0005;

double areaOf(const OGRGeometry* geometry) {
  if (geometry == nullptr) return 0.0;
  const auto flat = wkbFlatten(geometry->getGeometryType());
  if (flat == wkbPolygon) return geometry->toPolygon()->get_Area();
  if (flat == wkbMultiPolygon) return geometry->toMultiPolygon()->get_Area();
  if (flat == wkbGeometryCollection) return geometry->toGeometryCollection()->get_Area();
  return 0.0;
}

double lengthOf(const std::vector<LayoutPoint>& points) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return length;
}

// The share of `area` farther than `reach` from every sensing leg.
double unseenShare(const OGRGeometry& area, const std::vector<LayoutPoint>& points, double reach) {
  OGRMultiLineString legs;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) continue;
    OGRLineString leg;
    leg.addPoint(points[i - 1].x, points[i - 1].y);
    leg.addPoint(points[i].x, points[i].y);
    legs.addGeometry(&leg);
  }
  const std::unique_ptr<OGRGeometry> seen(legs.Buffer(reach, 8));
  const std::unique_ptr<OGRGeometry> left(area.Difference(seen.get()));
  return areaOf(left.get()) / areaOf(&area);
}

// Whether the sensing legs run at more than one heading (cells at angles of
// their own).
bool divided(const std::vector<LayoutPoint>& points) {
  double first = -1.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) continue;
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    if (std::hypot(dx, dy) == 0.0) continue;
    double heading = std::fmod(std::atan2(dx, dy) * 180.0 / M_PI + 360.0, 180.0);
    if (first < 0.0) first = heading;
    const double apart = std::abs(heading - first);
    if (std::min(apart, 180.0 - apart) > 1e-6) return true;
  }
  return false;
}

struct Row {
  std::string name;
  double unseen;
  double length;
  double bestSweep;  // the shortest covering layout of the sweep; 0: none covers
  int bestAngle;
  bool cells;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: coverage_table SPACING|auto FILE [FILE ...]\n");
    return 2;
  }
  GDALAllRegister();
  const bool automatic = std::string(argv[1]) == "auto";
  const double givenSpacing = automatic ? 0.0 : std::atof(argv[1]);
  std::vector<Row> rows;
  for (int f = 2; f < argc; ++f) {
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(argv[f], GDAL_OF_VECTOR));
    if (!dataset) {
      std::fprintf(stderr, "cannot open %s\n", argv[f]);
      return 1;
    }
    OGRLayer* layer = dataset->GetLayer(0);
    std::unique_ptr<OGRCoordinateTransformation> toMetres;
    int index = 0;
    for (const auto& feature : *layer) {
      std::unique_ptr<OGRGeometry> geometry(feature->GetGeometryRef()->clone());
      geometry->flattenTo2D();
      const auto flat = wkbFlatten(geometry->getGeometryType());
      if (flat != wkbPolygon && flat != wkbMultiPolygon) continue;
      const OGRSpatialReference* srs = layer->GetSpatialRef();
      if ((srs == nullptr || srs->IsGeographic()) && !toMetres) {
        OGREnvelope box;
        geometry->getEnvelope(&box);
        OGRSpatialReference wgs84, utm;
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        utm.SetWellKnownGeogCS("WGS84");
        const double lon = (box.MinX + box.MaxX) / 2, lat = (box.MinY + box.MaxY) / 2;
        utm.SetUTM(static_cast<int>(std::floor((lon + 180) / 6)) + 1, lat >= 0);
        utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        toMetres.reset(OGRCreateCoordinateTransformation(&wgs84, &utm));
      }
      if (toMetres) geometry->transform(toMetres.get());
      const double spacing = automatic ? vorel::block::defaultLineSpacing(*geometry) : givenSpacing;
      vorel::block::LayoutOptions options;
      options.spacing = spacing;
      Row row;
      const char* name = feature->GetFieldCount() > 0 ? feature->GetFieldAsString(0) : "";
      row.name = std::string(argv[f]).substr(std::string(argv[f]).find_last_of('/') + 1) + " " +
                 (name[0] != '\0' ? name : std::to_string(index));
      const std::vector<LayoutPoint> route = vorel::block::layoutTransects(*geometry, options, {});
      row.unseen = unseenShare(*geometry, route, 0.6 * spacing);
      row.length = lengthOf(route);
      row.cells = divided(route);
      row.bestSweep = 0.0;
      row.bestAngle = -1;
      for (int degrees = 0; degrees < 180; ++degrees) {
        options.lineAngle = degrees;
        const std::vector<LayoutPoint> swept = vorel::block::layoutTransects(*geometry, options, {});
        const double length = lengthOf(swept);
        if (row.bestSweep != 0.0 && !(length < row.bestSweep)) continue;
        if (unseenShare(*geometry, swept, 0.6 * spacing) > kCoveringShare) continue;
        row.bestSweep = length;
        row.bestAngle = degrees;
      }
      std::printf("| %s | %.0f | %.3f %% | %.3f km | %s | %.3f | %s |\n", row.name.c_str(), spacing,
                  100 * row.unseen, row.length / 1000, row.bestSweep > 0 ? std::to_string(row.bestAngle).c_str() : "none",
                  row.bestSweep > 0 ? row.length / row.bestSweep : 0.0, row.cells ? "cells" : "");
      std::fflush(stdout);
      rows.push_back(row);
      ++index;
    }
  }
  int covering = 0, within = 0, cells = 0, comparable = 0;
  double worstUnseen = 0.0, worstRatio = 0.0;
  for (const Row& row : rows) {
    covering += row.unseen <= kCoveringShare;
    worstUnseen = std::max(worstUnseen, row.unseen);
    cells += row.cells;
    if (row.bestSweep > 0) {
      ++comparable;
      within += row.length <= 1.01 * row.bestSweep;
      worstRatio = std::max(worstRatio, row.length / row.bestSweep);
    }
  }
  std::printf("\n%zu targets: %d cover (<= 0.05 %% unseen at 0.6 spacing), worst %.3f %% unseen; "
              "%d of %d within 1 %% of the best covering whole-degree angle, worst ratio %.3f; %d in cells\n",
              rows.size(), covering, 100 * worstUnseen, within, comparable, worstRatio, cells);
  return 0;
}
