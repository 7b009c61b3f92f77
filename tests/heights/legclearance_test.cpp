// The lowest point of a straight leg above a DEM, against the bilinear
// ground worked out by hand: between cell centres the ground along a leg is
// a parabola, whose lowest clearance falls between any samples.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "../terrain/dems.h"
#include "frame/planningframe.h"
#include "heights/legclearance.h"
#include "msn/terrain.h"

namespace vorel::app {
namespace {

// 4 x 4 cells of 10 m in UTM 32N, centres at 500005 + 10 c, 5300035 - 10 r.
constexpr double kWest = 500000.0, kNorth = 5300040.0;

class LegClearanceTest : public ::testing::Test {
 protected:
  void open(const test::Surface& surface) {
    const test::DemShape shape{4, 4, kWest, kNorth, 10.0, 32632, 1, std::nullopt, 0};
    const std::string path = test::writeDem("leg", shape, surface);
    utm_.importFromEPSG(32632);
    utm_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRPoint centre(500020.0, 5300020.0);
    frame_ = PlanningFrame::forTarget(centre, &utm_);
    terrain_ = std::make_unique<msn::TerrainModel>(path, frame_.frameCrs());
  }

  // The leg between two points of the frame, at altitudes z0 and z1.
  LegLowest lowest(double x0, double y0, double z0, double x1, double y1, double z1) {
    frame_.toLonLat(x0, y0);
    frame_.toLonLat(x1, y1);
    return lowestAlongLeg(terrain_.get(), frame_)(x0, y0, z0, x1, y1, z1);
  }

  OGRSpatialReference utm_;
  PlanningFrame frame_;
  std::unique_ptr<msn::TerrainModel> terrain_;
};

// Cell values 100 and 110 as a chessboard: across the cell between centres
// (1, 1) and (2, 2), both 100, the ground on the diagonal is 100 + 10 (2t -
// 2t^2). Climbing from 106 to 108 the clearance is 6 - 18t + 20t^2: least,
// 1.95 m, at t = 0.45, where samples every half cell (t = 1/3, 2/3) see 2.22.
TEST_F(LegClearanceTest, TheLeastClearanceInsideACellIsFound) {
  open([](double x, double y) {
    const int column = static_cast<int>((x - kWest) / 10.0), row = static_cast<int>((kNorth - y) / 10.0);
    return (column + row) % 2 == 0 ? 100.0 : 110.0;
  });
  const LegLowest low = lowest(500015.0, 5300025.0, 106.0, 500025.0, 5300015.0, 108.0);
  EXPECT_NEAR(low.clearance, 1.95, 1e-6);
  EXPECT_NEAR(low.fraction, 0.45, 1e-6);
  EXPECT_NEAR(low.ground, 104.95, 1e-6);
}

// One cell 10 m up on flat ground at 100 m, under a level leg at 112 m that
// starts and ends off the cell centres: the cell's centre is its top.
TEST_F(LegClearanceTest, ANarrowPeakIsNotSteppedOver) {
  open([](double x, double y) { return x > 500020.0 && x < 500030.0 && y > 5300020.0 && y < 5300030.0 ? 110.0 : 100.0; });
  const LegLowest low = lowest(500003.0, 5300025.0, 112.0, 500037.0, 5300025.0, 112.0);
  EXPECT_NEAR(low.clearance, 2.0, 1e-6);
  EXPECT_NEAR(low.fraction, 22.0 / 34.0, 1e-6);
  // A leg off the DEM has no ground to be checked against.
  EXPECT_THROW(lowest(500003.0, 5300025.0, 112.0, 500090.0, 5300025.0, 112.0), std::runtime_error);
}

}  // namespace
}  // namespace vorel::app
