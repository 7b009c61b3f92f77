#pragma once

// Generated survey boundaries for the Block benchmarks: a detailed, jagged
// field edge of any number of vertices, like a forest edge surveyed on foot.

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>

#include <ogr_geometry.h>

namespace vorel::bench {

// A closed ring of `vertices` vertices around (500000, 5300000) at increasing
// angles, its radius `radius` give or take a sixth (slow bays), each vertex
// jittered by a third of the distance between vertices (a jagged edge), so it
// is simple and about 2 * radius across. Fixed seed: the same every run.
inline std::unique_ptr<OGRPolygon> forestEdge(std::size_t vertices, double radius) {
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  OGRLinearRing ring;
  ring.setNumPoints(static_cast<int>(vertices + 1), FALSE);
  const double pi = 3.14159265358979323846;
  const double jag = 2 * pi * radius / static_cast<double>(vertices) / 3;
  for (std::size_t i = 0; i < vertices; ++i) {
    const double angle = 2 * pi * static_cast<double>(i) / static_cast<double>(vertices);
    const double r = radius * (1 + 0.12 * std::sin(5 * angle) + 0.05 * std::sin(37 * angle)) + jag * jitter(random);
    ring.setPoint(static_cast<int>(i), 500000 + r * std::cos(angle), 5300000 + r * std::sin(angle), 100.0);
  }
  ring.setPoint(static_cast<int>(vertices), ring.getX(0), ring.getY(0), 100.0);
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRing(&ring);
  return polygon;
}

// A four-sided field about 1,400 by 1,050, its sides densified to
// `vertices` vertices in all (a boundary surveyed point by point along
// straight fences). GEOS clips lines against it fastest of the two.
inline std::unique_ptr<OGRPolygon> densifiedField(std::size_t vertices) {
  const double cornersX[] = {0, 1400, 1350, 50, 0};
  const double cornersY[] = {0, 30, 1080, 1050, 0};
  const std::size_t perSide = vertices / 4;
  OGRLinearRing ring;
  ring.setNumPoints(static_cast<int>(4 * perSide + 1), FALSE);
  int index = 0;
  for (int side = 0; side < 4; ++side) {
    for (std::size_t k = 0; k < perSide; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(perSide);
      const double x = cornersX[side] + (cornersX[side + 1] - cornersX[side]) * t;
      const double y = cornersY[side] + (cornersY[side + 1] - cornersY[side]) * t;
      ring.setPoint(index++, 500000 + x, 5300000 + y, 100.0);
    }
  }
  ring.setPoint(index, ring.getX(0), ring.getY(0), 100.0);
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRing(&ring);
  return polygon;
}

// The forest edge's radius: about 1,350 transects at a spacing of 1.
inline constexpr double kForestEdgeRadius = 600;

}  // namespace vorel::bench
