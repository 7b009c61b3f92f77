// vorel-host on targets in real coordinate systems: the route is planned in
// metres on the ground and given back in the target's CRS. Fields are laid
// out and transect spacings measured with GeographicLib's geodesics; files
// are written and read back with GDAL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cs2cs.h"
#include "hostrun.h"
#include "routefile.h"
#include "picturepixels.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

constexpr double kSpacing = 25.0;
const GeographicLib::Geodesic& kEarth = GeographicLib::Geodesic::WGS84();

struct LonLat {
  double lon;
  double lat;
};

double wrap(double longitude) { return longitude - 360.0 * std::round(longitude / 360.0); }

// The corners of a field `width` x `height` metres, its long side turned
// `turn` degrees from east, centred on `centre`, laid out on the ellipsoid.
std::vector<LonLat> field(LonLat centre, double width, double height, double turn) {
  std::vector<LonLat> corners;
  for (const auto& [along, across] : {std::pair{-1.0, -1.0}, {1.0, -1.0}, {1.0, 1.0}, {-1.0, 1.0}}) {
    const double east = along * width / 2.0;
    const double north = across * height / 2.0;
    const double bearing = 90.0 - turn - std::atan2(north, east) * 180.0 / M_PI;
    LonLat corner{};
    kEarth.Direct(centre.lat, centre.lon, bearing, std::hypot(east, north), corner.lat, corner.lon);
    corner.lon = wrap(corner.lon);
    corners.push_back(corner);
  }
  return corners;
}

OGRSpatialReference crs(const std::string& definition) {
  OGRSpatialReference reference;
  if (reference.SetFromUserInput(definition.c_str()) != OGRERR_NONE)
    throw std::runtime_error("test CRS " + definition);
  reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return reference;
}

// Moves points with PROJ (through OGR); throws when one does not move.
void transform(const OGRSpatialReference& from, const OGRSpatialReference& to,
               std::vector<std::pair<double, double>>& points) {
  std::unique_ptr<OGRCoordinateTransformation> move(OGRCreateCoordinateTransformation(&from, &to));
  if (move == nullptr) throw std::runtime_error("no transformation");
  for (auto& [x, y] : points)
    if (!move->Transform(1, &x, &y)) throw std::runtime_error("a point did not transform");
}

std::string ringText(const std::vector<std::pair<double, double>>& ring, const char* between,
                     const char* separator, const char* height) {
  std::ostringstream text;
  text.precision(15);
  for (std::size_t i = 0; i <= ring.size(); ++i) {
    const auto& [x, y] = ring[i % ring.size()];
    text << (i == 0 ? "" : separator) << x << between << y << height;
  }
  return text.str();
}

std::vector<std::pair<double, double>> pairs(const std::vector<LonLat>& corners) {
  std::vector<std::pair<double, double>> result;
  for (const LonLat& c : corners) result.emplace_back(c.lon, c.lat);
  return result;
}

// A GeoJSON file as a web map saves it: longitude, latitude, no height, no
// "crs" member.
void writeWebGeoJson(const std::string& path, const std::vector<LonLat>& corners) {
  std::ofstream(path) << R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                      << R"("properties":{},"geometry":{"type":"Polygon","coordinates":[[[)"
                      << ringText(pairs(corners), ",", "],[", "") << "]]]}}]}\n";
}

void writeKml(const std::string& path, const std::vector<LonLat>& corners) {
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      << "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                      << "<name>field</name><Polygon><outerBoundaryIs><LinearRing><coordinates>"
                      << ringText(pairs(corners), ",", " ", ",0")
                      << "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>"
                      << "</Document></kml>\n";
}

// A 2.5-D polygon in `definition`'s CRS, written by GDAL in the format the
// extension names.
void writeProjected(const std::string& path, const char* driverName, const std::string& definition,
                    const std::vector<LonLat>& corners) {
  OGRSpatialReference target = crs(definition);
  std::vector<std::pair<double, double>> ring = pairs(corners);
  transform(crs("EPSG:4326"), target, ring);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  OGRLayer* layer = dataset->CreateLayer("field", &target, wkbPolygon25D, nullptr);
  OGRGeometry* polygon = nullptr;
  const std::string wkt = "POLYGON Z ((" + ringText(ring, " ", ",", " 120") + "))";
  OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &polygon);
  OGRFeature feature(layer->GetLayerDefn());
  feature.SetGeometryDirectly(polygon);
  if (layer->CreateFeature(&feature) != OGRERR_NONE) throw std::runtime_error("cannot write " + path);
}

// The shortest geodesic distance from `point` to the geodesic through a and
// b, extended beyond them.
double distanceToLine(const LonLat& a, const LonLat& b, const LonLat& point) {
  const GeographicLib::GeodesicLine line = kEarth.InverseLine(a.lat, a.lon, b.lat, b.lon);
  const auto distanceAt = [&](double s) {
    double lat = 0.0, lon = 0.0, metres = 0.0;
    line.Position(s, lat, lon);
    kEarth.Inverse(point.lat, point.lon, lat, lon, metres);
    return metres;
  };
  double low = -line.Distance(), high = 2.0 * line.Distance();
  for (int i = 0; i < 200; ++i) {  // golden-section search
    const double left = high - 0.618034 * (high - low);
    const double right = low + 0.618034 * (high - low);
    if (distanceAt(left) < distanceAt(right))
      high = right;
    else
      low = left;
  }
  return distanceAt((low + high) / 2.0);
}

LonLat midpoint(const LonLat& a, const LonLat& b) {
  const GeographicLib::GeodesicLine line = kEarth.InverseLine(a.lat, a.lon, b.lat, b.lon);
  LonLat middle{};
  line.Position(line.Distance() / 2.0, middle.lat, middle.lon);
  return middle;
}

// The route points on the ellipsoid: PROJ moves them from the target's CRS.
std::vector<LonLat> onEllipsoid(const std::vector<RoutePoint>& points, const std::string& definition) {
  std::vector<std::pair<double, double>> moved;
  for (const RoutePoint& point : points) moved.emplace_back(point.x, point.y);
  transform(crs(definition), crs("EPSG:4326"), moved);
  std::vector<LonLat> result;
  for (const auto& [lon, lat] : moved) result.push_back({lon, lat});
  return result;
}

// Every sensing leg and every route point lies in the target. Checked by
// GEOS in an azimuthal equidistant projection centred on the field, which
// the host does not use, with a centimetre's slack for points on the edge.
void expectInsideTarget(const std::vector<LonLat>& corners, const std::vector<LonLat>& route,
                        const std::vector<Leg>& legs) {
  std::ostringstream aeqd;
  aeqd.precision(12);
  aeqd << "+proj=aeqd +lat_0=" << corners[0].lat << " +lon_0=" << corners[0].lon << " +datum=WGS84";
  const OGRSpatialReference local = crs(aeqd.str());
  std::vector<std::pair<double, double>> ring = pairs(corners), points;
  for (const LonLat& p : route) points.emplace_back(p.lon, p.lat);
  transform(crs("EPSG:4326"), local, ring);
  transform(crs("EPSG:4326"), local, points);
  OGRGeometry* parsed = nullptr;
  const std::string wkt = "POLYGON ((" + ringText(ring, " ", ",", "") + "))";
  ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &parsed), OGRERR_NONE);
  const OGRGeometryUniquePtr target(parsed);
  const OGRGeometryUniquePtr slack(target->Buffer(0.01));
  for (std::size_t i = 0; i < points.size(); ++i) {
    const OGRPoint point(points[i].first, points[i].second);
    EXPECT_TRUE(slack->Contains(&point)) << "route point " << i << " is outside the target";
  }
  for (const Leg& leg : legs) {
    OGRLineString line;
    for (std::size_t i = leg.first; i <= leg.last; ++i) line.addPoint(points[i].first, points[i].second);
    EXPECT_TRUE(slack->Contains(&line)) << "the sensing leg from point " << leg.first << " leaves the target";
  }
}

// Neighbouring transects are kSpacing metres apart on the ground, within
// 0.5 %; returns the largest relative error.
double expectTransectSpacing(const std::vector<LonLat>& route, const std::vector<Leg>& legs) {
  EXPECT_GE(legs.size(), 5u);
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < legs.size(); ++i) {
    const LonLat& a = route[legs[i].first];
    const LonLat& b = route[legs[i].last];
    const LonLat middle = midpoint(route[legs[i + 1].first], route[legs[i + 1].last]);
    const double metres = distanceToLine(a, b, middle);
    EXPECT_NEAR(metres, kSpacing, kSpacing * 0.005) << "between the transects " << i << " and " << i + 1;
    worst = std::max(worst, std::fabs(metres - kSpacing) / kSpacing);
  }
  return worst;
}

// The points of the file's "points" layer, or of its only layer, with the
// action types of the printed table (a shapefile shortens field names).
std::vector<RoutePoint> writtenPoints(const std::string& path, std::vector<RoutePoint> printed) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (dataset == nullptr) throw std::runtime_error("GDAL cannot open " + path);
  OGRLayer* layer = dataset->GetLayerByName("points");
  if (layer == nullptr) layer = dataset->GetLayer(0);
  std::size_t i = 0;
  for (const OGRFeatureUniquePtr& feature : *layer) {
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (i == printed.size() || geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint)
      throw std::runtime_error(path + " holds other points than the table");
    const OGRPoint& point = *geometry->toPoint();
    printed[i].x = point.getX();
    printed[i].y = point.getY();
    printed[i++].z = point.getZ();
  }
  if (i != printed.size()) throw std::runtime_error(path + " holds fewer points than the table");
  return printed;
}

// True when the file's "points" layer, or its only layer, is in `definition`.
bool fileIsIn(const std::string& path, const std::string& definition) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (dataset == nullptr) return false;
  OGRLayer* layer = dataset->GetLayerByName("points");
  if (layer == nullptr) layer = dataset->GetLayer(0);
  if (layer->GetSpatialRef() == nullptr) return false;
  // GDAL reads GeoJSON with heights as 3-D WGS 84.
  std::unique_ptr<OGRSpatialReference> reference(layer->GetSpatialRef()->Clone());
  reference->DemoteTo2D(nullptr);
  const OGRSpatialReference expected = crs(definition);
  const char* criteria[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS",
                            "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  return reference->IsSame(&expected, criteria);
}

enum class Source { WebGeoJson, Kml, Wkt, Shapefile, GeoPackage };

struct Place {
  const char* name;
  LonLat centre;
  double turn;  // degrees
  Source source;
  const char* crs;  // the target's
  const char* out;  // the route file's extension
};

class CrsTest : public ::testing::TestWithParam<Place> {};

TEST_P(CrsTest, TransectsAreTheirSpacingApartOnTheGround) {
  const Place& place = GetParam();
  GDALAllRegister();
  const TemporaryFolder folder;
  const std::vector<LonLat> corners = field(place.centre, 400.0, 300.0, place.turn);
  std::vector<std::string> arguments{"plan"};
  switch (place.source) {
    case Source::WebGeoJson:
      writeWebGeoJson(folder / "field.geojson", corners);
      arguments.insert(arguments.end(), {folder / "field.geojson", "--ground", "120"});
      break;
    case Source::Kml:
      writeKml(folder / "field.kml", corners);
      arguments.insert(arguments.end(), {folder / "field.kml", "--ground", "120"});
      break;
    case Source::Wkt: {
      std::vector<std::pair<double, double>> ring = pairs(corners);
      transform(crs("EPSG:4326"), crs(place.crs), ring);
      arguments.insert(arguments.end(), {"POLYGON Z ((" + ringText(ring, " ", ",", " 120") + "))",
                                         "--srs", place.crs});
      break;
    }
    case Source::Shapefile:
      writeProjected(folder / "field.shp", "ESRI Shapefile", place.crs, corners);
      arguments.push_back(folder / "field.shp");
      break;
    case Source::GeoPackage:
      writeProjected(folder / "field.gpkg", "GPKG", place.crs, corners);
      arguments.push_back(folder / "field.gpkg");
      break;
  }
  const std::string out = folder / (std::string("route.") + place.out);
  arguments.insert(arguments.end(), {"--param", "lineSpacing=25", "--out", out, "--quiet"});
  const Outcome outcome = runHost(arguments);
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  const bool geographic = crs(place.crs).IsGeographic();
  EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')),
            geographic ? "index            lon            lat          z action  type         target"
                       : "index              x              y          z action  type         target");
  const std::vector<RoutePoint> printed = parseTable(outcome.out);
  const std::vector<RoutePoint> written = writtenPoints(out, printed);
  // The table prints 8 decimals of a degree or 3 of a metre or foot.
  const double printedTo = geographic ? 5e-9 : 5e-4;
  // The ground, 120 m above sea level, is flown at height 0. A GeoJSON file
  // in WGS 84 carries RFC 7946's heights above the ellipsoid (as cs2cs moves
  // them at the point); every other file the target's own.
  const bool ellipsoidal = std::string(place.out) == "geojson" && crs(place.crs).IsGeographic();
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_NEAR(written[i].x, printed[i].x, printedTo) << "point " << i;
    EXPECT_NEAR(written[i].y, printed[i].y, printedTo) << "point " << i;
    if (ellipsoidal)
      EXPECT_NEAR(written[i].z, cs2csHeight("EPSG:4326+5773", "EPSG:4979", written[i].y, written[i].x, 120.0), 1e-3)
          << "point " << i;
    else
      EXPECT_EQ(written[i].z, 120.0) << "heights above sea level stay as they are";
  }
  EXPECT_TRUE(fileIsIn(out, place.crs)) << "the route file is not in " << place.crs;
  if (std::string(place.out) == "geojson") {
    // GeoJSON is WGS 84 unless it names another CRS.
    const std::string text = fileContents(out);
    EXPECT_EQ(text.find("\"crs\"") == std::string::npos, std::string(place.crs) == "EPSG:4326");
  }

  const std::vector<LonLat> route = onEllipsoid(written, place.crs);
  const std::vector<Leg> legs = sensingLegs(written);
  expectInsideTarget(corners, route, legs);
  const double worst = expectTransectSpacing(route, legs);
  std::printf("%s: %zu transects, largest spacing error %.2g %%\n", place.name, legs.size(),
              worst * 100.0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, CrsTest,
    ::testing::Values(
        Place{"Bavaria48N", {11.57, 48.14}, 20.0, Source::WebGeoJson, "EPSG:4326", "geojson"},
        Place{"Tromso69N", {18.95, 69.65}, -35.0, Source::WebGeoJson, "EPSG:4326", "gpkg"},
        Place{"Canterbury43S", {172.63, -43.53}, 60.0, Source::WebGeoJson, "EPSG:4326", "geojson"},
        Place{"Equator", {-78.45, 0.0}, 10.0, Source::WebGeoJson, "EPSG:4326", "geojson"},
        Place{"UtmZoneBorder", {6.0, 46.5}, 5.0, Source::WebGeoJson, "EPSG:4326", "geojson"},
        Place{"FijiAntimeridian", {180.0, -16.75}, 30.0, Source::WebGeoJson, "EPSG:4326", "geojson"},
        Place{"Svalbard78N", {15.6, 78.2}, 45.0, Source::Kml, "EPSG:4326", "geojson"},
        Place{"WktWithSrs35N", {-106.6, 35.1}, -15.0, Source::Wkt, "EPSG:4326", "gpkg"},
        // Grads from the Paris meridian.
        Place{"ParisGrads", {2.35, 48.85}, 15.0, Source::Wkt, "EPSG:4807", "gpkg"},
        Place{"LongIslandUsFeet", {-73.6, 40.75}, 25.0, Source::Shapefile, "EPSG:2263", "shp"},
        Place{"SwissLv95", {7.44, 46.95}, 50.0, Source::GeoPackage, "EPSG:2056", "gpkg"},
        Place{"WebMercator60N", {24.94, 60.17}, 10.0, Source::GeoPackage, "EPSG:3857", "geojson"}),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

// A straight line 1990 m long at 65 degrees north, with points at most 40 m
// apart, gets fifty gaps of 39.8 m on the ground.
TEST(CrsLineTest, PointSpacingIsMetresOnTheGround) {
  LonLat start{-150.0, 65.0}, end{};
  kEarth.Direct(start.lat, start.lon, 60.0, 1990.0, end.lat, end.lon);
  std::ostringstream wkt;
  wkt.precision(15);
  wkt << "LINESTRING Z (" << start.lon << " " << start.lat << " 90," << end.lon << " " << end.lat
      << " 90)";
  const Outcome outcome =
      runHost({"plan", wkt.str(), "--srs", "EPSG:4326", "--param", "pointSpacing=40", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<RoutePoint> points = parseTable(outcome.out);
  ASSERT_EQ(points.size(), 51u);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    double metres = 0.0;
    kEarth.Inverse(points[i].y, points[i].x, points[i + 1].y, points[i + 1].x, metres);
    EXPECT_NEAR(metres, 39.8, 39.8 * 0.005) << "between points " << i << " and " << i + 1;
  }
}

// The bounding box, in pixels, of the plot's pixels in the target's fill
// colour, read back with GDAL.
struct PixelBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

PixelBox fillBox(const std::string& png) {
  const Pixels pixels = readPixels(png);
  const int width = pixels.width;
  const auto& rgb = pixels.rgb;
  PixelBox box;
  const int legendTop = legendRuleRow(pixels);  // the legend shows a swatch of the fill
  for (int y = 0; y < legendTop; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      // The area fill, 0.82 0.91 0.78 of full intensity.
      if (std::abs(pixel[0] - 209) > 1 || std::abs(pixel[1] - 232) > 1 || std::abs(pixel[2] - 199) > 1)
        continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
             std::max(box.bottom, y)};
    }
  }
  return box;
}

// A square field at 70 degrees north, a third as wide in degrees of longitude
// as it is in degrees of latitude, is drawn as the square it is on the ground.
TEST(CrsPictureTest, PictureIsDrawnOnTheGround) {
  GDALAllRegister();
  const TemporaryFolder folder;
  writeWebGeoJson(folder / "square.geojson", field({25.0, 70.0}, 300.0, 300.0, 0.0));
  const Outcome outcome = runHost({"plan", folder / "square.geojson", "--ground", "50", "--param",
                                   "lineSpacing=25", "--picture", folder / "square.png", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const PixelBox box = fillBox(folder / "square.png");
  const double width = box.right - box.left + 1;
  const double height = box.bottom - box.top + 1;
  ASSERT_GT(height, 100.0);
  EXPECT_NEAR(width / height, 1.0, 0.02) << width << " x " << height << " pixels";
}

// What fails, fails on one line with status 1 and leaves nothing behind.
TEST(CrsErrorTest, BadCoordinateSystemsFailCleanly) {
  const std::string square = "POLYGON Z ((10 50 0,10.004 50 0,10.004 50.003 0,10 50.003 0,10 50 0))";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{square, "--srs", "EPSG:999999"}, 1, "--srs 'EPSG:999999' names no coordinate system"},
      {{square, "--srs", "not a CRS"}, 1, "names no coordinate system"},
      {{square, "--srs", "EPSG:4978"}, 1, "is neither geographic nor projected"},
      {{"POLYGON Z ((5 50 0,15 50 0,15 51 0,5 50 0))", "--srs", "EPSG:4326"}, 1, "km across"},
      {{"POLYGON Z ((10 89.99 0,11 89.99 0,10 95 0,10 89.99 0))", "--srs", "EPSG:4326"}, 1,
       "cannot transform vertex 2 (10, 95)"},
      {{kExamples + "/field.geojson", "--srs", "EPSG:4326"}, 2,
       "disagrees with the target file's own coordinate system 'WGS 84 / UTM zone 32N'"},
      {{square, "--srs="}, 2, "--srs needs a value"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& argument : c.arguments) trace += argument + " ";
    SCOPED_TRACE(trace);
    const TemporaryFolder folder;
    std::vector<std::string> arguments{"plan"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--out", folder / "route.gpkg", "--picture", folder / "route.png"});
    const Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("vorel-host: ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_TRUE(folder.entries().empty());
  }
}

// A file whose coordinate system GDAL cannot read is refused: GDAL would
// carry on without one, or with GeoJSON's WGS 84.
TEST(CrsErrorTest, UnreadableCrsOfAFileFailsCleanly) {
  GDALAllRegister();
  const TemporaryFolder targets;
  std::ofstream(targets / "unknown.geojson")
      << R"({"type":"FeatureCollection","crs":{"type":"name","properties":)"
      << R"({"name":"urn:ogc:def:crs:EPSG::999999"}},"features":[{"type":"Feature",)"
      << R"("properties":{},"geometry":{"type":"Polygon","coordinates":)"
      << R"([[[10,50,1],[10.004,50,1],[10.004,50.003,1],[10,50,1]]]}}]})";
  {
    GDALDatasetUniquePtr shapefile(GetGDALDriverManager()->GetDriverByName("ESRI Shapefile")->Create(
        (targets / "garbled.shp").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = shapefile->CreateLayer("garbled", nullptr, wkbPolygon25D, nullptr);
    OGRFeature feature(layer->GetLayerDefn());
    OGRGeometry* square = nullptr;
    OGRGeometryFactory::createFromWkt("POLYGON Z ((0 0 1,300 0 1,300 300 1,0 0 1))", nullptr, &square);
    feature.SetGeometryDirectly(square);
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
  }
  std::ofstream(targets / "garbled.prj") << R"(PROJCS["garbled",SOMETHING])";

  for (const char* name : {"unknown.geojson", "garbled.shp"}) {
    SCOPED_TRACE(name);
    const TemporaryFolder outputs;
    const Outcome outcome = runHost({"plan", targets / name, "--out", outputs / "route.gpkg"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind("vorel-host: cannot read '" + targets / name + "': ", 0), 0u)
        << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_TRUE(outputs.entries().empty());
  }
}

// A file's own CRS given again with --srs, in any form, changes nothing;
// GDAL reads a GeoJSON file with heights as 3-D WGS 84, which agrees with
// EPSG:4326.
TEST(CrsErrorTest, AgreeingSrsIsAccepted) {
  const TemporaryFolder folder;
  std::ofstream(folder / "heights.geojson")
      << R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
      << R"("geometry":{"type":"Polygon","coordinates":[[[11.5,48.1,100],[11.505,48.1,100],)"
      << R"([11.505,48.103,100],[11.5,48.103,100],[11.5,48.1,100]]]}}]})";
  const std::pair<std::string, std::string> cases[] = {
      {kExamples + "/field.geojson", "EPSG:32632"},
      {kExamples + "/field.geojson", "+proj=utm +zone=32 +datum=WGS84"},
      {folder / "heights.geojson", "EPSG:4326"},
      {kExamples + "/meadow.geojson", "OGC:CRS84"},
  };
  for (const auto& [file, srs] : cases) {
    SCOPED_TRACE(file + " --srs " + srs);
    const Outcome fromFile = runHost({"plan", file, "--ground", "100", "--quiet"});
    const Outcome agreeing = runHost({"plan", file, "--ground", "100", "--srs", srs, "--quiet"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(agreeing.status, 0) << agreeing.err;
    EXPECT_EQ(agreeing.out, fromFile.out);
  }
}

}  // namespace
}  // namespace vorel::e2e
