// The automatic angle on the gravel pit, planned as a user plans it: its
// route is no longer than any whole degree the user could give instead, and
// what it flies covers the pit (GEOS, on the route projected by PROJ).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "hostrun.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

constexpr double kSpacing = 25;

std::vector<std::string> quarryPlan(const std::vector<std::string>& extra) {
  std::vector<std::string> arguments{"plan", kExamples + "/quarry.geojson", "--ground", "480",
                                     "--param", "lineSpacing=25", "--quiet"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

double routeKm(const Outcome& outcome) {
  double km = std::numeric_limits<double>::quiet_NaN();
  const std::size_t at = outcome.out.rfind("route ");
  if (at != std::string::npos) std::sscanf(outcome.out.c_str() + at, "route %lf km", &km);
  return km;
}

TEST(AutomaticAngle, TheGravelPitIsFlownNoLongerThanAnyWholeDegreeAndCovered) {
  TemporaryFolder folder;
  const std::string out = folder / "quarry.gpkg";
  std::vector<std::string> arguments = quarryPlan({"--out", out});
  const Outcome automatic = runHost(arguments);
  ASSERT_EQ(automatic.status, 0) << automatic.err;
  const double km = routeKm(automatic);
  ASSERT_GT(km, 0.0) << automatic.out;

  double shortest = std::numeric_limits<double>::infinity();
  int at = -1;
  for (int degrees = 0; degrees < 180; ++degrees) {
    const Outcome fixed = runHost(quarryPlan({"--param", "lineAngle=" + std::to_string(degrees)}));
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    if (routeKm(fixed) < shortest) {
      shortest = routeKm(fixed);
      at = degrees;
    }
  }
  EXPECT_LE(km, shortest) << "lineAngle=" << at << " is shorter";

  // Projected to UTM 32N by PROJ, the legs' reach of 0.6 of a spacing leaves
  // no more of the pit unseen than the coverage tests allow.
  OGRSpatialReference wgs84, utm;
  wgs84.importFromEPSG(4326);
  utm.importFromEPSG(32632);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> toUtm(OGRCreateCoordinateTransformation(&wgs84, &utm));
  ASSERT_NE(toUtm, nullptr);
  OGRGeometryUniquePtr pit = readGeometry(kExamples + "/quarry.geojson");
  pit->assignSpatialReference(nullptr);
  ASSERT_EQ(pit->transform(toUtm.get()), OGRERR_NONE);

  std::vector<RoutePoint> points = readPoints(out);
  OGRMultiLineString legs;
  for (const Leg& leg : sensingLegs(points)) {
    OGRLineString line;
    for (std::size_t i = leg.first; i <= leg.last; ++i) {
      double x = points[i].x, y = points[i].y;
      ASSERT_TRUE(toUtm->Transform(1, &x, &y));
      line.addPoint(x, y);
    }
    legs.addGeometry(&line);
  }
  ASSERT_GT(legs.getNumGeometries(), 0);
  const std::unique_ptr<OGRGeometry> seen(legs.Buffer(0.6 * kSpacing, 16));
  const std::unique_ptr<OGRGeometry> left(pit->Difference(seen.get()));
  const double unseen = left == nullptr || left->IsEmpty() ? 0.0 : OGR_G_Area(OGRGeometry::ToHandle(left.get()));
  EXPECT_LE(unseen, 0.0005 * OGR_G_Area(OGRGeometry::ToHandle(pit.get())));
}

}  // namespace
}  // namespace vorel::e2e
