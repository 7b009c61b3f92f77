// The planning frame: distances in the frame are checked against
// GeographicLib's geodesics, coordinates against PROJ's own transformations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_error.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "frame/planningframe.h"

namespace vorel::app {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegree = 111320.0;  // roughly, for sizing test fields only

// Parses a CRS definition of any form GDAL accepts and throws on failure, so a bad definition ends
// the test there instead of leaving an empty CRS to be compared.
OGRSpatialReference crs(const char* definition) {
  OGRSpatialReference reference;
  if (reference.SetFromUserInput(definition) != OGRERR_NONE)
    throw std::runtime_error(std::string("test CRS ") + definition);
  // EPSG:4326 itself puts latitude first. This setting makes x the longitude and y the latitude,
  // the order of every coordinate pair below; without it the two would be swapped in each
  // transformation.
  reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return reference;
}

// GDAL hands the new geometry out through a raw pointer that the caller must free, so it goes
// straight into the owning pointer. No CRS is attached; the tests pass that to forTarget
// separately.
OGRGeometryUniquePtr fromWkt(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  if (OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry) != OGRERR_NONE)
    throw std::runtime_error("test WKT " + wkt);
  return OGRGeometryUniquePtr(geometry);
}

double wrap(double longitude) { return longitude - 360.0 * std::round(longitude / 360.0); }

// A rectangle of `width` x `height` metres centred on (longitude, latitude),
// its vertices at height 100 m, in [-180, 180] longitudes.
std::vector<std::pair<double, double>> field(double longitude, double latitude, double width,
                                             double height) {
  const double halfLat = height / 2.0 / kMetresPerDegree;
  // A degree of longitude shrinks with the cosine of the latitude, so the same width takes more
  // degrees further from the equator: 400 m at latitude 60 gives 200 / (111320 * 0.5), about
  // 0.0036 degrees to each side. At a pole itself the divisor would vanish.
  const double halfLon = width / 2.0 / (kMetresPerDegree * std::cos(latitude * kPi / 180.0));
  // Corners run counter-clockwise from the south-west and the first is not repeated. Around
  // longitude 180 the western pair stays near 179.998 while the eastern pair wraps to about
  // -179.998, so the field is written with both signs.
  return {{wrap(longitude - halfLon), latitude - halfLat},
          {wrap(longitude + halfLon), latitude - halfLat},
          {wrap(longitude + halfLon), latitude + halfLat},
          {wrap(longitude - halfLon), latitude + halfLat}};
}

std::unique_ptr<OGRPolygon> polygon(const std::vector<std::pair<double, double>>& corners) {
  auto ring = std::make_unique<OGRLinearRing>();
  for (const auto& [x, y] : corners) ring->addPoint(x, y, 100.0);
  ring->closeRings();
  auto result = std::make_unique<OGRPolygon>();
  // The polygon takes ownership of the ring here, hence the release; keeping it in the unique_ptr
  // as well would free it twice.
  result->addRingDirectly(ring.release());
  return result;
}

// Points spread over the field: corners, edge midpoints and the centre, in
// the field's own coordinates.
std::vector<std::pair<double, double>> samples(const std::vector<std::pair<double, double>>& c) {
  std::vector<std::pair<double, double>> points = c;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const auto& a = c[i];
    auto b = c[(i + 1) % c.size()];
    // Brings b to within half a turn of a before averaging. For 179.998 and -179.998 it makes b
    // 180.002, so the midpoint lies on the antimeridian; the plain mean would be 0, on the other
    // side of the earth.
    b.first = a.first + wrap(b.first - a.first);
    points.emplace_back(wrap((a.first + b.first) / 2.0), (a.second + b.second) / 2.0);
  }
  return points;
}

struct GeographicCase {
  const char* name;
  double longitude;
  double latitude;
  double width;   // metres east-west
  double height;  // metres north-south
  double tolerance;  // largest relative distance error allowed
};

class GeographicFrameTest : public ::testing::TestWithParam<GeographicCase> {};

// Every pair of sample points is as far apart in the frame as on the
// ellipsoid, and every point comes back to where it was.
TEST_P(GeographicFrameTest, FrameDistancesAreGeodesic) {
  const GeographicCase& c = GetParam();
  const OGRSpatialReference wgs84 = crs("EPSG:4326");
  const auto corners = field(c.longitude, c.latitude, c.width, c.height);
  const PlanningFrame frame = PlanningFrame::forTarget(*polygon(corners), &wgs84);
  // A fatal assertion, because frameCrs() is null for a frame without a CRS and is dereferenced
  // just below.
  ASSERT_TRUE(frame.hasCrs());
  ASSERT_TRUE(frame.targetIsGeographic());
  ASSERT_TRUE(frame.frameCrs()->IsProjected());
  // A linear unit of 1.0 means metres, which lets frame distances be compared with the geodesic
  // ones without conversion.
  EXPECT_DOUBLE_EQ(frame.frameCrs()->GetLinearUnits(nullptr), 1.0);

  const std::vector<std::pair<double, double>> points = samples(corners);
  std::vector<std::pair<double, double>> inFrame;
  for (const auto& [longitude, latitude] : points) {
    OGRPoint point(longitude, latitude, 7.5);
    frame.toFrame(point);
    EXPECT_EQ(point.getZ(), 7.5) << "heights are not transformed";
    inFrame.emplace_back(point.getX(), point.getY());
    // A frame centred on the target keeps it near the origin.
    EXPECT_LT(std::hypot(point.getX(), point.getY()), std::hypot(c.width, c.height));

    // toTarget and toLonLat overwrite their arguments, so they work on copies of the frame
    // coordinates.
    double x = point.getX(), y = point.getY();
    frame.toTarget(x, y);
    EXPECT_NEAR(wrap(x - longitude), 0.0, 1e-9);  // 180 and -180 are one meridian
    EXPECT_NEAR(y, latitude, 1e-9);
    // x and y now hold target coordinates and must be set back to the frame's before the second
    // conversion. For a WGS 84 target both conversions have to end at the same longitude and
    // latitude.
    x = point.getX(), y = point.getY();
    frame.toLonLat(x, y);
    EXPECT_NEAR(wrap(x - longitude), 0.0, 1e-9);
    EXPECT_NEAR(y, latitude, 1e-9);
  }

  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  double worst = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      double metres = 0.0;
      // GeographicLib takes latitude before longitude, the reverse of the pairs stored here, so
      // second comes before first.
      geodesic.Inverse(points[i].second, points[i].first, points[j].second, points[j].first, metres);
      const double planned =
          std::hypot(inFrame[i].first - inFrame[j].first, inFrame[i].second - inFrame[j].second);
      // The error is relative to the geodesic length. The sample points are all distinct, so the
      // divisor is not zero.
      worst = std::max(worst, std::fabs(planned - metres) / metres);
    }
  }
  std::printf("%s: largest relative distance error %.3g\n", c.name, worst);
  EXPECT_LT(worst, c.tolerance);
}

// A tolerance of 1e-6 is half a millimetre over the 500 m diagonal of the small fields. The 450 km
// field gets 1e-3, because no flat projection keeps distances that exactly over such an extent.
// The last argument names each test after its place; GoogleTest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Places, GeographicFrameTest,
    ::testing::Values(GeographicCase{"Mid48N", 11.5, 48.1, 400.0, 300.0, 1e-6},
                      GeographicCase{"Arctic69N", 18.9, 69.6, 400.0, 300.0, 1e-6},
                      GeographicCase{"South43S", 172.6, -43.5, 400.0, 300.0, 1e-6},
                      GeographicCase{"Equator", -60.0, 0.0, 400.0, 300.0, 1e-6},
                      GeographicCase{"UtmZoneBorder", 12.0, 45.0, 2000.0, 500.0, 1e-6},
                      GeographicCase{"Antimeridian", 180.0, -16.8, 400.0, 300.0, 1e-6},
                      GeographicCase{"Beyond84N", -40.0, 89.5, 400.0, 300.0, 1e-6},
                      GeographicCase{"Wide450km", 25.0, 60.0, 450000.0, 300000.0, 1e-3}),
    [](const ::testing::TestParamInfo<GeographicCase>& info) { return std::string(info.param.name); });

TEST(PlanningFrameTest, AntimeridianFieldIsSmallAndKeepsItsLongitudes) {
  const OGRSpatialReference wgs84 = crs("EPSG:4326");
  // A field in Fiji, written with longitudes on both sides of 180 degrees.
  OGRGeometryUniquePtr target = fromWkt(
      "POLYGON Z ((179.998 -16.8 5,-179.998 -16.8 5,-179.998 -16.797 5,179.998 -16.797 5,"
      "179.998 -16.8 5))");
  const PlanningFrame frame = PlanningFrame::forTarget(*target, &wgs84);
  // The frame converts geometries in place, so a clone is planned and the target keeps its
  // longitudes.
  OGRGeometryUniquePtr planned(target->clone());
  frame.toFrame(*planned);
  const OGRLinearRing& ring = *planned->toPolygon()->getExteriorRing();
  double across = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(-16.8, 179.998, -16.8, -179.998, across);
  // The two vertices are 0.004 degrees apart across the antimeridian, about 426 m at this
  // latitude. Longitudes taken as plain numbers would put them almost a full turn apart, and the
  // sign checks that east stays positive.
  EXPECT_NEAR(ring.getX(1) - ring.getX(0), across, across * 1e-6);
  EXPECT_NEAR(ring.getY(1) - ring.getY(0), 0.0, 0.01);
  double x = ring.getX(1), y = ring.getY(1);
  frame.toTarget(x, y);
  // Compared without wrap, unlike in the geographic cases: the longitude has to come back in the
  // target's own notation, not merely on the same meridian.
  EXPECT_NEAR(x, -179.998, 1e-9);

  // A target written in 0..360 longitudes gets its longitudes back that way.
  OGRGeometryUniquePtr eastward = fromWkt(
      "POLYGON Z ((179.998 -16.8 5,180.002 -16.8 5,180.002 -16.797 5,179.998 -16.797 5,"
      "179.998 -16.8 5))");
  const PlanningFrame eastFrame = PlanningFrame::forTarget(*eastward, &wgs84);
  // These are coordinates from the first frame, given to the second. Both targets cover the same
  // ground, so the frames must agree on where this vertex lies and differ only in how they write
  // its longitude.
  x = ring.getX(1), y = ring.getY(1);
  eastFrame.toTarget(x, y);
  EXPECT_NEAR(x, 180.002, 1e-9);
}

// A ring around the North Pole, longitudes all round: the frame holds it
// as the few hundred metres it is.
TEST(PlanningFrameTest, RingAroundThePoleIsPlannedOnTheGround) {
  const OGRSpatialReference wgs84 = crs("EPSG:4326");
  std::vector<std::pair<double, double>> ring;
  // Eight vertices 45 degrees apart, from -170 to 145, each 0.003 degrees or about 335 m from the
  // pole. Opposite ones are some 670 m apart over the pole although their longitudes differ by 180
  // degrees.
  for (int i = 0; i < 8; ++i) ring.emplace_back(wrap(-170.0 + 45.0 * i), 89.997);
  const PlanningFrame frame = PlanningFrame::forTarget(*polygon(ring), &wgs84);
  std::vector<std::pair<double, double>> inFrame;
  for (const auto& [longitude, latitude] : ring) {
    OGRPoint point(longitude, latitude);
    frame.toFrame(point);
    inFrame.emplace_back(point.getX(), point.getY());
  }
  for (std::size_t i = 0; i < ring.size(); ++i) {
    for (std::size_t j = i + 1; j < ring.size(); ++j) {
      double metres = 0.0;
      GeographicLib::Geodesic::WGS84().Inverse(ring[i].second, ring[i].first, ring[j].second,
                                               ring[j].first, metres);
      const double planned =
          std::hypot(inFrame[i].first - inFrame[j].first, inFrame[i].second - inFrame[j].second);
      EXPECT_NEAR(planned, metres, metres * 1e-6) << "vertices " << i << " and " << j;
    }
  }
}

TEST(PlanningFrameTest, WithoutCrsEverythingIsTheIdentity) {
  const PlanningFrame frame;
  EXPECT_FALSE(frame.hasCrs());
  EXPECT_EQ(frame.targetCrs(), nullptr);
  EXPECT_EQ(frame.frameCrs(), nullptr);
  OGRGeometryUniquePtr target = fromWkt("LINESTRING Z (1.5 2.5 3,4 5 6)");
  const PlanningFrame built = PlanningFrame::forTarget(*target, nullptr);
  EXPECT_FALSE(built.hasCrs());
  built.toFrame(*target);
  const OGRLineString& line = *target->toLineString();
  // Exact comparison is intended: without a CRS the coordinates must pass through with no
  // arithmetic that could round them.
  EXPECT_EQ(line.getX(1), 4.0);
  EXPECT_EQ(line.getY(1), 5.0);
  EXPECT_EQ(line.getZ(1), 6.0);
  double x = 1.5, y = 2.5;
  built.toTarget(x, y);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 2.5);
  // Without a CRS the coordinates have no place on the earth, so asking for longitude and latitude
  // is an error and not another identity.
  EXPECT_THROW(built.toLonLat(x, y), std::runtime_error);
}

// Frame coordinates of a projected target are PROJ's own, in metres.
struct ProjectedCase {
  const char* definition;
  double x, y;             // a point in the target's CRS
  double metresPerUnit;    // of the target's CRS
};

TEST(PlanningFrameTest, ProjectedTargetsArePlannedInTheirCrsInMetres) {
  const ProjectedCase cases[] = {
      {"EPSG:32632", 500100.0, 5300100.0, 1.0},
      {"EPSG:2263", 985000.0, 200000.0, 1200.0 / 3937.0},  // New York Long Island, US survey feet
      {"+proj=lcc +lat_1=40 +lat_0=40 +lon_0=-96 +k_0=1 +datum=NAD83 +units=ft", 1000.0, 2000.0,
       0.3048},  // international feet
  };
  for (const ProjectedCase& c : cases) {
    SCOPED_TRACE(c.definition);
    OGRSpatialReference target = crs(c.definition);
    // Metres per unit of the target's CRS as GDAL reports it; the last check on it compares this
    // with the known length of the foot or metre.
    const double unit = target.GetLinearUnits(nullptr);
    OGRGeometryUniquePtr geometry = fromWkt("POINT Z (" + std::to_string(c.x) + " " +
                                            std::to_string(c.y) + " 12)");
    const PlanningFrame frame = PlanningFrame::forTarget(*geometry, &target);
    ASSERT_TRUE(frame.frameCrs()->IsProjected());
    EXPECT_DOUBLE_EQ(frame.frameCrs()->GetLinearUnits(nullptr), 1.0);
    frame.toFrame(*geometry);
    const OGRPoint& point = *geometry->toPoint();
    EXPECT_EQ(point.getZ(), 12.0);

    // Where PROJ puts the point on the ground, through the frame and through
    // the target's CRS, agrees.
    double frameLon = point.getX(), frameLat = point.getY();
    frame.toLonLat(frameLon, frameLat);
    OGRSpatialReference wgs84 = crs("EPSG:4326");
    std::unique_ptr<OGRCoordinateTransformation> direct(
        OGRCreateCoordinateTransformation(&target, &wgs84));
    double lon = c.x, lat = c.y;
    ASSERT_TRUE(direct->Transform(1, &lon, &lat));
    EXPECT_NEAR(frameLon, lon, 1e-9);
    EXPECT_NEAR(frameLat, lat, 1e-9);

    // One unit east in the target is `unit` metres east in the frame.
    OGRPoint east(c.x + 1.0, c.y);
    frame.toFrame(east);
    EXPECT_NEAR(east.getX() - point.getX(), unit, 1e-9);
    EXPECT_NEAR(east.getY() - point.getY(), 0.0, 1e-9);
    // Tight enough to tell the two feet apart. They differ by only 6e-7 m, but over an easting of
    // 985000 that adds up to 0.6 m.
    EXPECT_NEAR(unit, c.metresPerUnit, 1e-12);

    double x = point.getX(), y = point.getY();
    frame.toTarget(x, y);
    EXPECT_NEAR(x, c.x, 1e-6);
    EXPECT_NEAR(y, c.y, 1e-6);
  }
}

// Mercator is true to scale only near the equator (Web Mercator nowhere: it
// is spherical on an ellipsoid); elsewhere its targets are planned on the
// ground.
TEST(PlanningFrameTest, DistortedProjectionsArePlannedOnTheGround) {
  struct Case {
    const char* definition;
    double latitude;
    bool inItsOwnCrs;
  };
  // At latitude 1 the ellipsoidal Mercator is only about 0.015 % too large, so the target keeps
  // its CRS. At 60 degrees lengths come out about double. Web Mercator is already some 0.7 % too
  // long north-south at latitude 1.
  for (const Case c : {Case{"EPSG:3395", 1.0, true}, Case{"EPSG:3395", 60.0, false},
                       Case{"EPSG:3857", 1.0, false}, Case{"EPSG:3857", 60.0, false}}) {
    SCOPED_TRACE(std::string(c.definition) + " at " + std::to_string(c.latitude));
    const OGRSpatialReference mercator = crs(c.definition);
    const OGRSpatialReference wgs84 = crs("EPSG:4326");
    std::unique_ptr<OGRCoordinateTransformation> toMercator(
        OGRCreateCoordinateTransformation(&wgs84, &mercator));
    std::unique_ptr<OGRCoordinateTransformation> toLonLat(
        OGRCreateCoordinateTransformation(&mercator, &wgs84));
    std::vector<std::pair<double, double>> corners = field(24.9, c.latitude, 400.0, 300.0);
    // Overwrites the corners with Mercator coordinates; from here on they are in the target's CRS,
    // no longer degrees.
    for (auto& [x, y] : corners) ASSERT_TRUE(toMercator->Transform(1, &x, &y));
    const PlanningFrame frame = PlanningFrame::forTarget(*polygon(corners), &mercator);
    EXPECT_EQ(frame.frameCrs()->IsSame(&mercator) != 0, c.inItsOwnCrs);

    std::vector<std::pair<double, double>> inFrame, lonLat;
    for (const auto& [x, y] : corners) {
      OGRPoint point(x, y);
      frame.toFrame(point);
      inFrame.emplace_back(point.getX(), point.getY());
      double lon = x, lat = y;
      ASSERT_TRUE(toLonLat->Transform(1, &lon, &lat));
      lonLat.emplace_back(lon, lat);
      double backX = point.getX(), backY = point.getY();
      frame.toTarget(backX, backY);
      EXPECT_NEAR(backX, x, 1e-6);
      EXPECT_NEAR(backY, y, 1e-6);
    }
    // Corner 0 against the other three covers an east-west side, a diagonal and a north-south
    // side, so a scale that is wrong in one direction only still shows.
    for (std::size_t i = 1; i < corners.size(); ++i) {
      double metres = 0.0;
      GeographicLib::Geodesic::WGS84().Inverse(lonLat[0].second, lonLat[0].first, lonLat[i].second,
                                               lonLat[i].first, metres);
      const double planned =
          std::hypot(inFrame[i].first - inFrame[0].first, inFrame[i].second - inFrame[0].second);
      EXPECT_NEAR(planned / metres, 1.0, PlanningFrame::kLargestScaleError);
    }
  }
}

// A UTM target reaching 400 km east of its zone's meridian, where the zone's
// scale is 0.15 % too large, is planned on the ground; one inside its zone
// in the zone itself.
TEST(PlanningFrameTest, TargetsReachingOutOfTheirZoneArePlannedOnTheGround) {
  const OGRSpatialReference utm = crs("EPSG:32632");
  const OGRSpatialReference wgs84 = crs("EPSG:4326");
  std::unique_ptr<OGRCoordinateTransformation> toLonLat(
      OGRCreateCoordinateTransformation(&utm, &wgs84));
  struct Case {
    double west, east;
    bool inItsOwnCrs;
  };
  // The zone's meridian is at easting 500000, so the first line reaches 20 km to either side.
  // UTM's scale there is 0.9996, which makes the planned 40 km about 16 m shorter than the ground;
  // the tolerance below has to allow for that.
  for (const Case c : {Case{480000.0, 520000.0, true}, Case{500000.0, 900000.0, false}}) {
    SCOPED_TRACE(c.east);
    OGRGeometryUniquePtr line = fromWkt("LINESTRING Z (" + std::to_string(c.west) + " 5300000 0," +
                                        std::to_string(c.east) + " 5300000 0)");
    const PlanningFrame frame = PlanningFrame::forTarget(*line, &utm);
    EXPECT_EQ(frame.frameCrs()->IsSame(&utm) != 0, c.inItsOwnCrs);
    OGRGeometryUniquePtr planned(line->clone());
    frame.toFrame(*planned);
    const OGRLineString& ends = *planned->toLineString();
    double lon0 = c.west, lat0 = 5300000.0, lon1 = c.east, lat1 = 5300000.0;
    ASSERT_TRUE(toLonLat->Transform(1, &lon0, &lat0));
    ASSERT_TRUE(toLonLat->Transform(1, &lon1, &lat1));
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(lat0, lon0, lat1, lon1, metres);
    const double length = std::hypot(ends.getX(1) - ends.getX(0), ends.getY(1) - ends.getY(0));
    EXPECT_NEAR(length / metres, 1.0, PlanningFrame::kLargestScaleError);
  }
}

TEST(PlanningFrameTest, CompoundCrsHeightsAreNotTransformed) {
  OGRSpatialReference target = crs("EPSG:2263+6360");  // with NAVD88 heights in US survey feet
  // Makes sure the definition kept its vertical part; with a purely horizontal CRS the height
  // checks would prove nothing.
  ASSERT_TRUE(target.IsCompound());
  OGRGeometryUniquePtr geometry = fromWkt("LINESTRING Z (985000 200000 30,985100 200000 40)");
  const PlanningFrame frame = PlanningFrame::forTarget(*geometry, &target);
  frame.toFrame(*geometry);
  const OGRLineString& line = *geometry->toLineString();
  EXPECT_EQ(line.getZ(0), 30.0);
  EXPECT_EQ(line.getZ(1), 40.0);
  // Only the horizontal coordinates change unit: 100 survey feet become 30.48 m while the heights
  // stay 30 and 40.
  EXPECT_NEAR(line.getX(1) - line.getX(0), 100.0 * 1200.0 / 3937.0, 1e-6);
}

TEST(PlanningFrameTest, RefusesWhatItCannotPlanOnTheGround) {
  // The refusals below may make GDAL report errors, which this silences. Handlers form a stack, so
  // the pop at the end must match; the ADD_FAILURE calls record a failure without leaving the
  // test, where FAIL would skip the pop.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const OGRSpatialReference wgs84 = crs("EPSG:4326");
  const OGRSpatialReference geocentric = crs("EPSG:4978");
  // Only about 70 m by 110 m, so its size cannot be what gets it refused.
  OGRGeometryUniquePtr small = fromWkt("POLYGON Z ((10 50 0,10.001 50 0,10.001 50.001 0,10 50 0))");
  try {
    (void)PlanningFrame::forTarget(*small, &geocentric);
    ADD_FAILURE() << "a geocentric CRS was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("neither geographic nor projected"), std::string::npos)
        << error.what();
  }

  // About 700 km east-west.
  OGRGeometryUniquePtr large = fromWkt("POLYGON Z ((5 50 0,15 50 0,15 51 0,5 50 0))");
  try {
    (void)PlanningFrame::forTarget(*large, &wgs84);
    ADD_FAILURE() << "a 700 km target was accepted";
  } catch (const std::runtime_error& error) {
    // Each refusal throws the same type, so the message text tells which rule applied; rewording
    // it in the frame breaks these checks.
    EXPECT_NE(std::string(error.what()).find("km across"), std::string::npos) << error.what();
  }

  // A latitude beyond the pole does not transform.
  OGRGeometryUniquePtr beyondPole = fromWkt("LINESTRING Z (10 89.999 0,10 91 0)");
  // One of the two vertices is valid, so a single point that fails to transform must refuse the
  // whole target.
  EXPECT_THROW((void)PlanningFrame::forTarget(*beyondPole, &wgs84), std::runtime_error);
  CPLPopErrorHandler();
}

}  // namespace
}  // namespace vorel::app
