#pragma once

// The benchmarks' series: 1,000 generated fields in one GeoPackage (UTM zone
// 32N), written by series_bench and by bench-tools/writefields for
// bench/output.sh, so both time the same targets.

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

constexpr int kFields = 1000;

// A star-shaped field of n vertices (so always a simple polygon): a radius
// of 90 to 450 m (about 2.5 to 64 ha), wavy edges, gently sloping ground.
inline OGRPolygon makeField(std::mt19937& random, double cx, double cy, int vertices) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double radius = 90.0 + 360.0 * unit(random);
  const double stretch = 0.6 + 0.4 * unit(random);
  const double phase = 6.3 * unit(random);
  const double base = 100.0 + 200.0 * unit(random);
  OGRLinearRing ring;
  for (int k = 0; k < vertices; ++k) {
    const double angle = 2.0 * M_PI * k / vertices;
    const double r = radius * (1.0 + 0.12 * std::sin(3 * angle + phase) + 0.04 * std::sin(11 * angle));
    const double x = cx + r * std::cos(angle);
    const double y = cy + stretch * r * std::sin(angle);
    ring.addPoint(x, y, base + 0.02 * (x - cx) + 0.01 * (y - cy));
  }
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  return polygon;
}

// Writes the fields and returns the index of the one with the most area.
inline int writeFields(const std::string& path) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path);
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  OGRLayer* layer = dataset->CreateLayer("fields", &utm, wkbPolygon25D, nullptr);
  std::mt19937 random(1000);
  std::uniform_int_distribution<int> vertices(50, 500);
  int largest = 0;
  double largestArea = 0.0;
  if (dataset->StartTransaction() != OGRERR_NONE) throw std::runtime_error("no transaction");
  for (int i = 0; i < kFields; ++i) {
    OGRPolygon field = makeField(random, 500000.0 + 1200.0 * (i % 40), 5300000.0 + 1200.0 * (i / 40),
                                 vertices(random));
    if (field.get_Area() > largestArea) {
      largestArea = field.get_Area();
      largest = i;
    }
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetGeometry(&field);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) throw std::runtime_error("cannot write a field");
  }
  if (dataset->CommitTransaction() != OGRERR_NONE) throw std::runtime_error("cannot commit");
  return largest;
}

