// Zones to avoid on routes and areas, judged by GEOS (the zones widened by
// the margin with GEOS's own buffer) and, for a zone file in another
// coordinate system, by PROJ's cs2cs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "geoscheck.h"
#include "subprocess.h"
#include "zones/avoidzones.h"

namespace vorel::app {
namespace {

using ::testing::HasSubstr;

OGRGeometryUniquePtr fromWkt(const std::string& text) {
  OGRGeometry* geometry = nullptr;
  if (OGRGeometryFactory::createFromWkt(text.c_str(), nullptr, &geometry) != OGRERR_NONE)
    throw std::runtime_error("bad WKT " + text);
  return OGRGeometryUniquePtr(geometry);
}

AvoidZones zonesOf(const std::vector<std::string>& wkts, double margin) {
  std::vector<AvoidZone> zones;
  for (std::size_t i = 0; i < wkts.size(); ++i)
    zones.push_back(AvoidZone{std::shared_ptr<const OGRGeometry>(fromWkt(wkts[i]).release()),
                              "feature " + std::to_string(i) + " of zones.geojson"});
  return AvoidZones(std::move(zones), margin);
}

RoutePoint point(double x, double y, int actionType) {
  return RoutePoint{0, x, y, 100.0, actionType, "ENT_Actpoint"};
}

// No leg of the route touches any zone widened by the margin, as GEOS draws it.
void expectClear(const test::Geos& geos, const std::vector<RoutePoint>& route,
                 const std::vector<std::string>& zones, double margin) {
  for (const std::string& zone : zones) {
    const test::Geos::Geometry widened = geos.buffer(geos.wkt(zone), margin);
    for (std::size_t i = 0; i + 1 < route.size(); ++i)
      EXPECT_FALSE(geos.intersects(geos.segment(route[i].x, route[i].y, route[i + 1].x, route[i + 1].y), widened))
          << "leg " << i << " from (" << route[i].x << ", " << route[i].y << ") touches " << zone;
  }
}

double sensingLength(const std::vector<RoutePoint>& route) {
  double length = 0.0;
  for (std::size_t i = 0; i + 1 < route.size(); ++i)
    if (route[i].actionType == 1) length += std::hypot(route[i + 1].x - route[i].x, route[i + 1].y - route[i].y);
  return length;
}

// A field with a pond (a hole) and a zone beside it, over the field's east
// edge: a transit leg that would cross the pond keeps its straight line (a
// target's hole may be flown over), the one that would cross the zone goes
// round it, and the sensing the zone cuts ends where it enters and starts
// again where it leaves.
TEST(AvoidZones, AFieldWithAHoleAndAZoneBesideIt) {
  const test::Geos geos;
  const std::string field = "POLYGON Z ((0 0 100, 400 0 100, 400 300 100, 0 300 100, 0 0 100), "
                            "(150 100 100, 250 100 100, 250 200 100, 150 200 100, 150 100 100))";
  const std::string zone = "POLYGON ((330 120, 520 120, 520 230, 330 230, 330 120))";
  for (const double margin : {0.0, 15.0}) {
    const AvoidZones zones = zonesOf({zone}, margin);

    // The area left to plan: the field less the widened zone, heights kept.
    const OGRGeometryUniquePtr left = zones.subtractFrom(*fromWkt(field), "the target");
    EXPECT_TRUE(left->Is3D());
    char* text = nullptr;
    left->exportToWkt(&text, wkbVariantIso);
    const test::Geos::Geometry area = geos.wkt(text);
    CPLFree(text);
    const test::Geos::Geometry widened = geos.buffer(geos.wkt(zone), margin);
    EXPECT_FALSE(geos.intersects(area, widened));
    const double expected = geos.area(geos.wkt(field)) - geos.area(geos.intersection(geos.wkt(field), widened));
    EXPECT_NEAR(geos.area(area), expected, 0.002 * expected + 60.0);  // the cut keeps a few centimetres more off

    // Runs west of the pond and east of it, joined by transit across the
    // pond; then a transit across the zone to a run beyond it, and a run
    // along y = 150 straight through the zone.
    const std::vector<RoutePoint> route{point(10, 150, 1),  point(140, 150, 0), point(260, 150, 1),
                                        point(300, 150, 0), point(600, 150, 1), point(610, 260, 0),
                                        point(600, 175, 1), point(250, 175, 0)};
    const std::vector<RoutePoint> avoided = zones.avoid(route, "the target");
    expectClear(geos, avoided, {zone}, margin);
    // The leg over the pond is untouched.
    ASSERT_GE(avoided.size(), 4u);
    EXPECT_EQ(avoided[1].x, 140.0);
    EXPECT_EQ(avoided[2].x, 260.0);
    // The sensing lost is the run's stretch within the widened zone (and
    // the few centimetres more the cut keeps off).
    const double lost = (520 + margin) - (330 - margin);
    EXPECT_NEAR(sensingLength(avoided), sensingLength(route) - lost, 0.1 * margin + 0.5) << "margin " << margin;
    for (std::size_t i = 0; i < avoided.size(); ++i) EXPECT_EQ(avoided[i].index, static_cast<int>(i));
    EXPECT_EQ(avoided.back().actionType, 0);
  }
}

// A series' transit between two targets whose straight line crosses a zone,
// between a field to the west and one to the east; the way round is the
// shortest one GEOS would allow, about the zone's corners.
TEST(AvoidZones, ASeriesTransitGoesRoundTheZone) {
  const test::Geos geos;
  const std::string zone = "POLYGON ((-50 -200, 50 -200, 50 200, -50 200, -50 -200))";
  const double margin = 20.0;
  const AvoidZones zones = zonesOf({zone}, margin);
  // The west target's last point, then the east target's first.
  const std::vector<RoutePoint> route{point(-300, 0, 1), point(-200, 10, 0), point(200, -10, 1),
                                      point(300, 0, 0)};
  const std::vector<RoutePoint> avoided = zones.avoid(route, "the series");
  expectClear(geos, avoided, {zone}, margin);
  double transit = 0.0;
  for (std::size_t i = 1; i + 1 < avoided.size() && avoided[i].x < 200; ++i)
    transit += std::hypot(avoided[i + 1].x - avoided[i].x, avoided[i + 1].y - avoided[i].y);
  // Round the north or south end of the zone widened by the margin: longer
  // than the way by the zone's own corners, shorter than by the corners of
  // its box widened by the margin.
  const double byZoneCorners = std::hypot(-200 - -50, 10 - 200) + 100 + std::hypot(200 - 50, -10 - 200);
  const double byBoxCorners = std::hypot(-200 - -70, 10 - 220) + 140 + std::hypot(200 - 70, -10 - 220);
  EXPECT_GT(transit, byZoneCorners + 10.0);
  EXPECT_LT(transit, byBoxCorners);
  EXPECT_EQ(sensingLength(avoided), sensingLength(route));
}

TEST(AvoidZones, RefusesAHomeInsideAndATargetEntirelyInside) {
  const AvoidZones zones = zonesOf({"POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0))"}, 10.0);
  try {
    zones.checkOutside({50, 50}, "home");
    FAIL() << "home inside a zone";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("home lies inside the zone to avoid feature 0 of zones.geojson"));
  }
  try {
    zones.checkOutside({105, 50}, "home");
    FAIL() << "home within the margin";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("within avoidMargin (10 m) of the zone to avoid feature 0"));
  }
  EXPECT_NO_THROW(zones.checkOutside({111, 50}, "home"));
  try {
    zones.subtractFrom(*fromWkt("POLYGON Z ((20 20 5, 80 20 5, 80 80 5, 20 80 5, 20 20 5))"), "target 3");
    FAIL() << "a target inside a zone";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("target 3 lies entirely inside the zones to avoid (feature 0 of zones.geojson"));
  }
  // A line target's route wholly inside.
  EXPECT_THROW(zones.avoid({point(10, 10, 1), point(90, 90, 0)}, "target 4"), std::runtime_error);
}

// A zone drawn in longitude, latitude planned beside a field in UTM: its
// vertices land where PROJ's cs2cs puts them.
TEST(AvoidZones, ReadsZonesInAnyCoordinateSystem) {
  GDALAllRegister();
  const e2e::TemporaryFolder folder;
  const std::string path = folder.path() + "/zones.geojson";
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":"
             "{\"type\":\"Polygon\",\"coordinates\":[[[9.001,47.851],[9.004,47.851],[9.004,47.853],[9.001,47.851]]]}},"
             "{\"type\":\"Feature\",\"properties\":{\"name\":\"school\"},\"geometry\":"
             "{\"type\":\"Polygon\",\"coordinates\":[[[9.002,47.852],[9.003,47.852],[9.003,47.853],[9.002,47.852]]]}}]}",
             file);
  std::fclose(file);
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRGeometryUniquePtr field = fromWkt("POLYGON Z ((500000 5300000 1, 500400 5300000 1, 500400 5300300 1, 500000 5300000 1))");
  field->assignSpatialReference(&utm);
  const PlanningFrame frame = PlanningFrame::forTarget(*field, &utm);
  const std::vector<AvoidZone> zones = readAvoidZones(path, frame);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].name, "feature 0 of " + path);
  // A zone's own name comes first, as the pilot knows it.
  EXPECT_EQ(zones[1].name, "'school' (feature 1 of " + path + ")");
  const OGRLinearRing* ring = zones[0].area->toPolygon()->getExteriorRing();
  const std::string input = folder.path() + "/in.txt";
  file = std::fopen(input.c_str(), "w");
  std::fputs("47.851 9.001\n47.853 9.004\n", file);
  std::fclose(file);
  const e2e::Outcome out = e2e::run("/usr/bin/cs2cs", {"-f", "%.4f", "EPSG:4326", "EPSG:32632", input});
  ASSERT_EQ(out.status, 0) << out.err;
  double e0, n0, e1, n1;
  ASSERT_EQ(std::sscanf(out.out.c_str(), "%lf %lf %*s %lf %lf", &e0, &n0, &e1, &n1), 4) << out.out;
  EXPECT_NEAR(ring->getX(0), e0, 1e-3);
  EXPECT_NEAR(ring->getY(0), n0, 1e-3);
  EXPECT_NEAR(ring->getX(2), e1, 1e-3);
  EXPECT_NEAR(ring->getY(2), n1, 1e-3);

  // A line is not a zone.
  file = std::fopen(path.c_str(), "w");
  std::fputs("{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":"
             "{\"type\":\"LineString\",\"coordinates\":[[9.001,47.851],[9.004,47.851]]}}]}",
             file);
  std::fclose(file);
  EXPECT_THROW(readAvoidZones(path, frame), std::runtime_error);
}

}  // namespace
}  // namespace vorel::app
