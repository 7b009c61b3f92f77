// A route across the antimeridian, written: its line is cut where a leg
// meets it, so that no part runs the long way round the Earth, and the parts
// cover exactly the legs flown (lengths measured with GeographicLib).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

const GeographicLib::Geodesic& kEarth = GeographicLib::Geodesic::WGS84();

double geodesic(double lon1, double lat1, double lon2, double lat2) {
  double metres = 0.0;
  kEarth.Inverse(lat1, lon1, lat2, lon2, metres);
  return metres;
}

// A field of about 2 by 2 km in Fiji, the antimeridian through its middle.
void writeField(const std::string& path) {
  std::ofstream(path) << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                      << R"("geometry":{"type":"Polygon","coordinates":[[[179.99,-16.76,10],[-179.99,-16.76,10],)"
                      << R"([-179.99,-16.74,10],[179.99,-16.74,10],[179.99,-16.76,10]]]}}]})";
}

TEST(HostAntimeridian, TheRouteLineIsCutWhereItCrossesAndCoversTheLegsFlown) {
  GDALAllRegister();
  TemporaryFolder folder;
  writeField(folder / "fiji.geojson");
  struct Case {
    const char* out;
    const char* routeFile;  // where the route line is written
  };
  for (const Case& c : {Case{"route.gpkg", "route.gpkg"}, Case{"route.geojson", "route_route.geojson"}}) {
    const Outcome outcome =
        runHost({"plan", folder / "fiji.geojson", "--param", "lineSpacing=300", "--out", folder / c.out});
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    GDALDatasetUniquePtr points(GDALDataset::Open((folder / c.out).c_str(), GDAL_OF_VECTOR));
    ASSERT_NE(points, nullptr);
    std::vector<std::pair<double, double>> flown;
    for (const auto& feature : *points->GetLayer(0)) {
      const OGRPoint* at = feature->GetGeometryRef()->toPoint();
      flown.emplace_back(at->getX(), at->getY());
    }
    ASSERT_GT(flown.size(), 10u);
    double legs = 0.0;
    for (std::size_t i = 1; i < flown.size(); ++i)
      legs += geodesic(flown[i - 1].first, flown[i - 1].second, flown[i].first, flown[i].second);

    GDALDatasetUniquePtr route(GDALDataset::Open((folder / c.routeFile).c_str(), GDAL_OF_VECTOR));
    ASSERT_NE(route, nullptr);
    OGRLayer* layer = route->GetLayerByName("route");
    if (layer == nullptr) layer = route->GetLayer(0);
    ASSERT_EQ(layer->GetFeatureCount(), 1) << c.out;
    const OGRFeatureUniquePtr feature(layer->GetNextFeature());
    ASSERT_EQ(wkbFlatten(feature->GetGeometryRef()->getGeometryType()), wkbMultiLineString) << c.out;
    const OGRMultiLineString* parts = feature->GetGeometryRef()->toMultiLineString();
    ASSERT_GE(parts->getNumGeometries(), 2);
    double drawn = 0.0;
    int vertices = 0;
    for (int k = 0; k < parts->getNumGeometries(); ++k) {
      const OGRLineString* part = parts->getGeometryRef(k);
      for (int i = 1; i < part->getNumPoints(); ++i) {
        EXPECT_LT(std::fabs(part->getX(i) - part->getX(i - 1)), 1.0) << c.out << ", part " << k;
        drawn += geodesic(part->getX(i - 1), part->getY(i - 1), part->getX(i), part->getY(i));
      }
      vertices += part->getNumPoints();
      if (k == 0) continue;
      // A cut: the part before ends on the antimeridian where this one starts.
      const OGRLineString* before = parts->getGeometryRef(k - 1);
      const int last = before->getNumPoints() - 1;
      EXPECT_EQ(std::fabs(before->getX(last)), 180.0);
      EXPECT_EQ(part->getX(0), -before->getX(last));
      EXPECT_EQ(part->getY(0), before->getY(last));
      EXPECT_EQ(part->getZ(0), before->getZ(last));
    }
    // Every point flown, plus two for each cut.
    EXPECT_EQ(vertices, static_cast<int>(flown.size()) + 2 * (parts->getNumGeometries() - 1));
    EXPECT_NEAR(drawn, legs, 1e-6 * legs) << c.out;
  }
}

}  // namespace
}  // namespace vorel::e2e
