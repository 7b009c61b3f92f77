// Heights moved between vertical datums, checked against something no one
// here wrote: PROJ's cs2cs run as a program (its own choice of operation
// and grid, not our chain of calls), and NGA's published EGM96 test points.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "heights/geoid.h"
#include "heights/verticaldatum.h"
#include "subprocess.h"

namespace vorel::app {
namespace {

// cs2cs's answer for "x y z" lines (in each CRS's own axis order), -d 6: the
// output's third number of each line.
std::vector<double> cs2csHeights(const std::string& from, const std::string& to, const std::string& lines,
                                 const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  e2e::TemporaryFolder folder;
  const std::string input = folder / "in.txt";
  std::FILE* file = std::fopen(input.c_str(), "w");
  std::fputs(lines.c_str(), file);
  std::fclose(file);
  e2e::RunOptions options;
  options.environment = environment;
  const e2e::Outcome outcome =
      e2e::run("/bin/sh", {"-c", "cs2cs -d 6 \"$0\" \"$1\" < \"$2\"", from, to, input}, options);
  if (outcome.status != 0) throw std::runtime_error("cs2cs failed: " + outcome.err);
  std::vector<double> heights;
  std::istringstream out(outcome.out);
  std::string a, b, c;
  while (out >> a >> b >> c) heights.push_back(std::stod(c));
  return heights;
}

OGRSpatialReference crs(const std::string& definition) {
  OGRSpatialReference reference;
  if (reference.SetFromUserInput(definition.c_str()) != OGRERR_NONE)
    throw std::runtime_error("test CRS " + definition);
  reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return reference;
}

// New York Long Island in US survey feet, heights above EGM96 in US survey
// feet: a compound CRS whose vertical datum PROJ reaches without a grid.
std::string feetCompoundWkt() {
  OGRSpatialReference horizontal = crs("EPSG:2263");
  char* wkt = nullptr;
  const char* options[] = {"FORMAT=WKT2_2019", "MULTILINE=NO", nullptr};
  horizontal.exportToWkt(&wkt, options);
  const std::string text = std::string("COMPOUNDCRS[\"NY Long Island ftUS + EGM96 height ftUS\",") + wkt +
                           ",VERTCRS[\"EGM96 height (ftUS)\",VDATUM[\"EGM96 geoid\",ID[\"EPSG\",5171]],"
                           "CS[vertical,1],AXIS[\"gravity-related height (H)\",up,"
                           "LENGTHUNIT[\"US survey foot\",0.304800609601219]]]]";
  CPLFree(wkt);
  return text;
}

// Positions (longitude, latitude) where the geoid is far from zero: a Swiss
// field (+48 m), Denver (-17 m), Sri Lanka (-97 m, the geoid's low), the
// North Atlantic high and the south.
const std::vector<std::pair<double, double>> kPlaces{
    {8.5, 47.0}, {-104.99, 39.74}, {80.0, 7.0}, {-20.0, 60.0}, {147.0, -42.0}, {-70.0, -33.4}};

TEST(Egm96Geoid, AgreesWithNgaPublishedTestPointsAndWithCs2cs) {
  // NGA's EGM96 interpolation test points (INTPT.DAT / OUTINTPT.DAT of the
  // geoid program): latitude, longitude east, N in metres, from the
  // spherical harmonics; the 15' grid PROJ reads holds them within 0.1 m.
  struct Published {
    double latitude, longitude, geoidHeight;
  };
  const Published published[] = {{38.6281550, 269.7791550, -31.628}, {-14.6212170, 305.0211140, -2.969},
                                 {46.8743190, 102.4487290, -43.575}, {-23.6174460, 133.8747120, 15.871},
                                 {38.6254730, 359.9995000, 50.066},  {-0.4667440, 0.0023000, 17.329}};
  for (const Published& point : published) {
    const double longitude = point.longitude > 180.0 ? point.longitude - 360.0 : point.longitude;
    EXPECT_NEAR(egm96GeoidHeight(longitude, point.latitude), point.geoidHeight, 0.1)
        << point.latitude << ", " << point.longitude;
  }

  std::string lines;
  for (const auto& [longitude, latitude] : kPlaces)
    lines += std::to_string(latitude) + " " + std::to_string(longitude) + " 0\n";
  const std::vector<double> expected = cs2csHeights("EPSG:4326+5773", "EPSG:4979", lines);
  ASSERT_EQ(expected.size(), kPlaces.size());
  for (std::size_t i = 0; i < kPlaces.size(); ++i) {
    const auto [longitude, latitude] = kPlaces[i];
    EXPECT_NEAR(egm96GeoidHeight(longitude, latitude), expected[i], 1e-3) << longitude << ", " << latitude;
    const double ellipsoidal = ellipsoidalFromAboveSeaLevel(longitude, latitude, 612.5);
    EXPECT_NEAR(ellipsoidal, 612.5 + expected[i], 1e-3);
    EXPECT_NEAR(aboveSeaLevelFromEllipsoidal(longitude, latitude, ellipsoidal), 612.5, 1e-9);
  }
}

struct DatumCase {
  const char* name;
  std::string crs;     // the heights' CRS as the target gives it
  bool rfc7946;        // a GeoJSON file's heights in WGS 84
  std::string cs2cs;   // the same CRS for cs2cs, as the source
  bool latitudeFirst;  // cs2cs's axis order for it
  std::vector<std::array<double, 3>> vertices;  // x, y, z in GIS order
};

std::vector<DatumCase> datumCases() {
  return {
      {"compound, feet", feetCompoundWkt(), false, feetCompoundWkt(), false,
       {{984000.0, 200000.0, 100.0}, {1010000.0, 215000.0, 2500.0}}},
      {"ellipsoidal EPSG:4979", "EPSG:4979", false, "EPSG:4979", true,
       {{8.5, 47.0, 500.0}, {-104.99, 39.74, 1600.0}, {80.0, 7.0, 100.0}}},
      {"GeoJSON RFC 7946", "OGC:CRS84", true, "EPSG:4979", true,
       {{8.5, 47.0, 500.0}, {80.0, 7.0, -60.0}}},
      {"compound, EGM96 metres", "EPSG:4326+5773", false, "EPSG:4326+5773", true,
       {{8.5, 47.0, 452.0}, {-70.0, -33.4, 3000.0}}},
  };
}

TEST(VerticalDatum, MovesHeightsToAboveSeaLevelAsCs2csDoesAndBack) {
  for (const DatumCase& datum : datumCases()) {
    SCOPED_TRACE(datum.name);
    const OGRSpatialReference reference = crs(datum.crs);
    const VerticalDatum heights = VerticalDatum::forCrs(&reference, datum.rfc7946);
    EXPECT_TRUE(heights.converts());
    std::string lines;
    for (const auto& v : datum.vertices)
      lines += datum.latitudeFirst ? std::to_string(v[1]) + " " + std::to_string(v[0]) + " " + std::to_string(v[2]) + "\n"
                                   : std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + "\n";
    const std::vector<double> expected = cs2csHeights(datum.cs2cs, "EPSG:4326+5773", lines);
    ASSERT_EQ(expected.size(), datum.vertices.size());
    double largest = 0.0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& v = datum.vertices[i];
      const double aboveSeaLevel = heights.toAboveSeaLevel(v[0], v[1], v[2]);
      largest = std::fmax(largest, std::fabs(aboveSeaLevel - expected[i]));
      EXPECT_NEAR(aboveSeaLevel, expected[i], 1e-3);
      EXPECT_NEAR(heights.fromAboveSeaLevel(v[0], v[1], aboveSeaLevel), v[2], 1e-6);
    }
    std::printf("%s: largest difference from cs2cs %.2e m\n", datum.name, largest);
  }
}

TEST(VerticalDatum, MovesEveryVertexOfAGeometry) {
  const OGRSpatialReference reference = crs("EPSG:4979");
  const VerticalDatum heights = VerticalDatum::forCrs(&reference, false);
  OGRGeometry* parsed = nullptr;
  OGRGeometryFactory::createFromWkt(
      "MULTIPOLYGON Z (((80 7 100,80.01 7 100,80.01 7.01 100,80 7 100)),((8.5 47 500,8.51 47 500,8.5 47.01 500,8.5 47 500)))",
      nullptr, &parsed);
  OGRGeometryUniquePtr geometry(parsed);
  heights.toAboveSeaLevel(*geometry);
  const auto& polygons = *geometry->toMultiPolygon();
  const OGRLinearRing& lanka = *polygons.getGeometryRef(0)->getExteriorRing();
  const OGRLinearRing& swiss = *polygons.getGeometryRef(1)->getExteriorRing();
  EXPECT_NEAR(lanka.getZ(0), 100.0 - egm96GeoidHeight(80.0, 7.0), 1e-6);
  EXPECT_NEAR(swiss.getZ(2), 500.0 - egm96GeoidHeight(8.5, 47.01), 1e-6);
  EXPECT_GT(lanka.getZ(1), 190.0);  // the geoid is near -97 m there
  EXPECT_LT(swiss.getZ(1), 455.0);  // and near +48 m here
}

TEST(VerticalDatum, TakesTwoDimensionalCoordinateSystemsAsAboveSeaLevel) {
  for (const char* definition : {"EPSG:32632", "EPSG:4326", "EPSG:2263"}) {
    const OGRSpatialReference reference = crs(definition);
    const VerticalDatum heights = VerticalDatum::forCrs(&reference, false);
    EXPECT_FALSE(heights.converts()) << definition;
    EXPECT_EQ(heights.toAboveSeaLevel(500000.0, 5300000.0, 123.25), 123.25);
  }
  EXPECT_FALSE(VerticalDatum::forCrs(nullptr, true).converts());
  // RFC 7946 speaks of longitude, latitude only: a projected GeoJSON of the
  // old kind is above sea level.
  const OGRSpatialReference utm = crs("EPSG:32632");
  EXPECT_FALSE(VerticalDatum::forCrs(&utm, true).converts());
}

// A datum PROJ reaches only through a grid that is not there is refused,
// with the datum and the grid named, never planned as if it were above sea
// level.
TEST(VerticalDatum, RefusesADatumWhoseGridIsMissing) {
  // Debian's proj-data holds no NAVD88 geoid: New York in feet on NAVD88.
  if (std::filesystem::exists("/usr/share/proj/us_noaa_geoid09_conus.tif"))
    GTEST_SKIP() << "the NAVD88 geoid grids are installed here";
  const OGRSpatialReference navd88 = crs("EPSG:2263+6360");
  try {
    VerticalDatum::forCrs(&navd88, false);
    ADD_FAILURE() << "NAVD88 heights were taken without their geoid grid";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("NAVD88 height (ftUS)"), std::string::npos) << message;
    EXPECT_NE(message.find("grid us_noaa_"), std::string::npos) << message;
  }
}

// PROJ's data folder without the EGM96 grid (proj.db alone): ellipsoidal
// heights and the geoid itself are refused naming the grid.
TEST(VerticalDatum, RefusesEllipsoidalHeightsWithoutTheGeoidGrid) {
  e2e::TemporaryFolder data;
  std::filesystem::create_symlink("/usr/share/proj/proj.db", data / "proj.db");
  const char* before = std::getenv("PROJ_DATA");
  const std::string saved = before != nullptr ? before : "";
  setenv("PROJ_DATA", data.path().c_str(), 1);
  const OGRSpatialReference ellipsoidal = crs("EPSG:4979");
  std::string refusal;
  try {
    VerticalDatum::forCrs(&ellipsoidal, false);
  } catch (const std::runtime_error& error) {
    refusal = error.what();
  }
  std::string geoidRefusal;
  try {
    const Egm96Geoid geoid;
  } catch (const std::runtime_error& error) {
    geoidRefusal = error.what();
  }
  if (before != nullptr) setenv("PROJ_DATA", saved.c_str(), 1);
  else unsetenv("PROJ_DATA");
  EXPECT_NE(refusal.find("us_nga_egm96_15.tif"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("ellipsoidal height of WGS 84"), std::string::npos) << refusal;
  EXPECT_NE(geoidRefusal.find("us_nga_egm96_15.tif"), std::string::npos) << geoidRefusal;
}

// A DEM in a coordinate system that names a vertical datum other than
// EGM96 would be flown as if above sea level: it is refused, naming it.
TEST(VerticalDatum, DemHeightsMustBeAboveSeaLevel) {
  GDALAllRegister();
  e2e::TemporaryFolder folder;
  const auto demIn = [&folder](const std::string& definition) {
    const std::string path = folder / "dem.tif";
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr dem(driver->Create(path.c_str(), 4, 4, 1, GDT_Float32, nullptr));
    double transform[6] = {8.5, 0.001, 0.0, 47.0, 0.0, -0.001};
    dem->SetGeoTransform(transform);
    const OGRSpatialReference reference = crs(definition);
    dem->SetSpatialRef(&reference);
    return path;
  };
  for (const char* accepted : {"EPSG:4326", "EPSG:4326+5773", "EPSG:32632"})
    EXPECT_NO_THROW(checkDemHeights(demIn(accepted))) << accepted;
  // Each refusal names what the heights are, in one sentence ending in the fix.
  const struct {
    const char* definition;
    const char* named;
  } refused[] = {
      {"EPSG:4979", "gives heights as ellipsoidal height of WGS 84, and a DEM's heights are flown as metres above"},
      {"EPSG:4978", "geocentric coordinates of WGS 84"},
      {"EPSG:4326+5703", "NAVD88 height"},  // no transformation of NAVD88 heights in Switzerland
  };
  for (const auto& dem : refused) {
    try {
      checkDemHeights(demIn(dem.definition));
      ADD_FAILURE() << dem.definition << ": the DEM was taken as above sea level";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(dem.named), std::string::npos) << message;
      EXPECT_EQ(message.find("the target"), std::string::npos) << message;
      EXPECT_EQ(message.find("as cannot"), std::string::npos) << message;
      EXPECT_NE(message.find(": convert it first, e.g. gdalwarp -t_srs EPSG:4326+5773"), std::string::npos) << message;
      if (std::string(dem.definition) == "EPSG:4978") {
        EXPECT_EQ(message.find("ellipsoidal"), std::string::npos) << message;
      }
    }
  }
}

}  // namespace
}  // namespace vorel::app
