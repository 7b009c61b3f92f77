// Planning frames copied for several threads: series planning gives each
// thread its own copy of a target's frame.

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "frame/planningframe.h"

namespace vorel::app {
namespace {

// Copies share nothing, so each thread may use its own.
TEST(PlanningFrameTest, CopiesWorkSideBySideInThreads) {
  OGRSpatialReference wgs84;
  wgs84.SetFromUserInput("EPSG:4326");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const OGRPoint centre(10.001, 60.001);
  const PlanningFrame frame = PlanningFrame::forTarget(centre, &wgs84);
  std::vector<std::pair<double, double>> expected;
  for (int i = 0; i < 200; ++i) {
    OGRPoint point(10.0 + i * 1e-5, 60.0 + i * 1e-5);
    frame.toFrame(point);
    expected.emplace_back(point.getX(), point.getY());
  }
  std::vector<PlanningFrame> copies(4, frame);
  std::vector<int> mismatches(copies.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < copies.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i) {
          OGRPoint point(10.0 + i * 1e-5, 60.0 + i * 1e-5);
          copies[t].toFrame(point);
          if (point.getX() != expected[i].first || point.getY() != expected[i].second) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace vorel::app
