// The sweep cells Block divides a part into, checked by GEOS: the cells must
// tile the polygon (their union is it, no two overlap) and have no holes.

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include "block/division.h"
#include "block/transects.h"
#include "geometry_support.h"

namespace vorel::test {
namespace {

// Points and lines count as zero area, so two cells that only share an edge, whose intersection is
// a line, pass the overlap check below. A collection counts just the polygons in it.
double areaOf(const OGRGeometry& geometry) {
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPolygon: return geometry.toPolygon()->get_Area();
    case wkbMultiPolygon: return geometry.toMultiPolygon()->get_Area();
    case wkbGeometryCollection: return geometry.toGeometryCollection()->get_Area();
    default: return 0.0;
  }
}

// Turns every vertex by `degrees` counter-clockwise about the origin.
std::unique_ptr<OGRGeometry> turnedBy(const std::string& wkt, double degrees) {
  auto geometry = geometryFromWkt(wkt);
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  // The loop visits the outer ring and the holes alike, so a pond turns with its field. Both new
  // coordinates are worked out before setPoint stores them, and the repeated closing point gets
  // the same result as the first, which keeps the ring closed.
  for (OGRLinearRing* ring : *geometry->toPolygon()) {
    for (int i = 0; i < ring->getNumPoints(); ++i)
      ring->setPoint(i, c * ring->getX(i) - s * ring->getY(i), s * ring->getX(i) + c * ring->getY(i));
  }
  return geometry;
}

TEST(SweepCells, TileThePolygonAtEveryReflexTurnOfTheSweep) {
  struct Case {
    const char* name;
    std::string wkt;
    double turn;   // the polygon turned by this, counter-clockwise
    double sweep;  // the transects' heading
    // Zero means sweepCells returns nothing and the part stays whole.
    std::size_t cells;
  };
  const std::string u = "POLYGON ((0 0,1000 0,1000 1000,900 1000,900 100,100 100,100 1000,0 1000,0 0))";
  // A sweep at 90 meets ground below the pond, left of it, right of it and above it: four cells.
  const std::string pond = "POLYGON ((0 0,200 0,200 200,0 200,0 0),(60 60,140 60,140 140,60 140,60 60))";
  const std::string notch = "POLYGON ((0 0,300 0,300 200,150 50,0 200,0 0))";  // one reflex vertex
  // Both gaps have their floor at y = 50, so the base is one cell and each of the three teeth
  // another.
  const std::string comb = "POLYGON ((0 0,500 0,500 300,400 300,400 50,300 50,300 300,200 300,200 50,"
                           "100 50,100 300,0 300,0 0))";
  const std::string clockwiseU = "POLYGON ((0 0,0 1000,100 1000,100 100,900 100,900 1000,1000 1000,1000 0,0 0))";
  const Case cases[] = {
      {"a U, swept up its arms", u, 0, 90, 3},
      {"a U, swept across them", u, 0, 0, 0},  // no reflex vertex is lowest or highest
      {"a U drawn clockwise", clockwiseU, 0, 90, 3},
      {"a U turned 30 degrees", u, 30, 60, 3},
      {"a square with a pond", pond, 0, 90, 4},
      {"a square with a pond, swept at 45", pond, 0, 45, 4},
      {"a notch", notch, 0, 90, 3},
      {"a comb of three teeth", comb, 0, 90, 4},
      {"a plain square", "POLYGON ((0 0,10 0,10 10,0 10,0 0))", 0, 33, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto polygon = turnedBy(c.wkt, c.turn);
    const auto cells = block::sweepCells(*polygon->toPolygon(), block::frameAtAngle(*polygon->toPolygon(), c.sweep), 24);
    ASSERT_EQ(cells.size(), c.cells);
    // With no cells the union would be empty and the tiling check would fail on the whole polygon.
    if (cells.empty()) continue;
    OGRMultiPolygon all;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i]->getNumInteriorRings(), 0);
      EXPECT_TRUE(cells[i]->IsValid());
      all.addGeometry(cells[i].get());
      // The union below hides overlaps, so each pair is checked once here.
      for (std::size_t j = i + 1; j < cells.size(); ++j) {
        const std::unique_ptr<OGRGeometry> both(cells[i]->Intersection(cells[j].get()));
        EXPECT_NEAR(areaOf(*both), 0.0, 1e-6) << i << " and " << j << " overlap";
      }
    }
    const std::unique_ptr<OGRGeometry> covered(all.UnionCascaded());
    // The symmetric difference shows both ground the cells miss and ground they add outside the
    // polygon.
    const std::unique_ptr<OGRGeometry> difference(covered->SymDifference(polygon.get()));
    EXPECT_NEAR(areaOf(*difference), 0.0, 1e-6 * areaOf(*polygon));
  }
}

TEST(SweepCells, LeavesWholeWhatWouldGiveTooManyCellsOrTooManyVertices) {
  const std::string comb = "POLYGON ((0 0,500 0,500 300,400 300,400 50,300 50,300 300,200 300,200 50,"
                           "100 50,100 300,0 300,0 0))";
  const auto polygon = geometryFromWkt(comb);
  // The comb needs four cells; a limit of three gives none at all, not a partial division.
  EXPECT_EQ(block::sweepCells(*polygon->toPolygon(), block::frameAtAngle(*polygon->toPolygon(), 90), 3).size(), 0u);

  // A U whose base is drawn with more vertices than are divided.
  std::string dense = "POLYGON ((0 0,";
  // These points lie on the straight base, so the shape is still the U that divides into three
  // cells, but with kMostDividedVertices + 7 distinct vertices.
  for (int k = 1; k < block::kMostDividedVertices; ++k) dense += std::to_string(k * 1000.0 / block::kMostDividedVertices) + " 0,";
  dense += "1000 0,1000 1000,900 1000,900 100,100 100,100 1000,0 1000,0 0))";
  const auto many = geometryFromWkt(dense);
  EXPECT_EQ(block::sweepCells(*many->toPolygon(), block::frameAtAngle(*many->toPolygon(), 90), 24).size(), 0u);
}

}  // namespace
}  // namespace vorel::test
