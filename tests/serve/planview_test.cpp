// What the plan view draws besides the route, checked against tools no one
// here wrote: photo footprints and their overlap against GEOS (through
// OGR) and GeographicLib, the base map's tiles against GDAL's reading of
// them, uploaded zones and DEMs against the command line given the same
// files.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "apiclient.h"
#include "routefile.h"
#include "serverprocess.h"
#include "subprocess.h"

namespace vorel::serve_test {
namespace {

const char* const kField = "examples/field.geojson";
const char* const kCamera =
    R"("sensorWidth": "13.2", "sensorHeight": "8.8", "focalLength": "8.8", "imageWidth": "5472",
       "imageHeight": "3648", "sideOverlap": "70", "frontOverlap": "80", "height": "40")";

e2e::Outcome runCli(const std::vector<std::string>& arguments) {
  e2e::RunOptions options;
  options.workingDirectory = VOREL_SOURCE_DIR;
  return e2e::run(VOREL_HOST, arguments, options);
}

std::unique_ptr<OGRPolygon> polygonOf(const CPLJSONArray& ring) {
  auto polygon = std::make_unique<OGRPolygon>();
  OGRLinearRing linear;
  for (int i = 0; i <= ring.Size(); ++i) {
    const CPLJSONArray corner = ring[i % ring.Size()].ToArray();
    linear.addPoint(corner[0].ToDouble(), corner[1].ToDouble());
  }
  polygon->addRing(&linear);
  return polygon;
}

// Longitude, latitude to UTM 32 N metres, where the example field lies.
std::unique_ptr<OGRCoordinateTransformation> toUtm() {
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRSpatialReference utm;
  utm.importFromEPSG(32632);
  utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&wgs84, &utm));
}

class PlanView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GDALAllRegister();
    server = new ServerProcess({kField, "--basemap", "examples/field_ortho.tif"});
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(server->stop(), 0);
    delete server;
    server = nullptr;
  }
  static ServerProcess* server;
};
ServerProcess* PlanView::server = nullptr;

// Lines 90 m apart under a 60 m wide footprint leave strips unseen: the
// share seen is the footprints' union over the target, as GEOS measures it,
// and each cell's count is the footprints GEOS finds over its centre.
TEST_F(PlanView, FootprintsAndOverlapAreWhatGeosMeasures) {
  const Answer answer = post(*server, "/api/plan",
                             std::string(R"({"parameters": {"lineSpacing": "90", )") + kCamera + "}}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const CPLJSONObject reply = answer.json();
  ASSERT_TRUE(reply.GetBool("ok")) << answer.body;
  const CPLJSONObject coverage = reply.GetObj("coverage");
  const CPLJSONArray footprints = coverage.GetArray("footprints");
  ASSERT_EQ(footprints.Size(), reply.GetObj("summary").GetInteger("photos")) << "a footprint per photo the summary counts";

  // Each footprint is the camera's ground at 40 m: 40 * 13.2 / 8.8 = 60 m
  // across the line, 40 * 8.8 / 8.8 = 40 m along it, on the WGS 84 ellipsoid.
  const GeographicLib::Geodesic& geodesic = GeographicLib::Geodesic::WGS84();
  for (int k = 0; k < footprints.Size(); k += 17) {
    const CPLJSONArray quad = footprints[k].ToArray();
    std::vector<double> sides;
    for (int i = 0; i < 4; ++i) {
      const CPLJSONArray a = quad[i].ToArray();
      const CPLJSONArray b = quad[(i + 1) % 4].ToArray();
      double metres = 0.0;
      geodesic.Inverse(a[1].ToDouble(), a[0].ToDouble(), b[1].ToDouble(), b[0].ToDouble(), metres);
      sides.push_back(metres);
    }
    std::sort(sides.begin(), sides.end());
    EXPECT_NEAR(sides[0], 40.0, 0.2);
    EXPECT_NEAR(sides[3], 60.0, 0.2);
  }

  std::vector<std::unique_ptr<OGRPolygon>> placed;
  OGRMultiPolygon all;
  const auto utm = toUtm();
  for (int k = 0; k < footprints.Size(); ++k) {
    placed.push_back(polygonOf(footprints[k].ToArray()));
    std::unique_ptr<OGRGeometry> inUtm(placed.back()->clone());
    ASSERT_EQ(inUtm->transform(utm.get()), OGRERR_NONE);
    all.addGeometry(inUtm.get());
  }
  // The target without its hole: GeoJSON of the reply, read by OGR.
  std::unique_ptr<OGRGeometry> target(
      OGRGeometryFactory::createFromGeoJson(reply.GetObj("targets")));
  ASSERT_NE(target, nullptr);
  std::unique_ptr<OGRGeometry> area;
  if (wkbFlatten(target->getGeometryType()) == wkbGeometryCollection)
    area.reset(target->toGeometryCollection()->getGeometryRef(0)->clone());
  else
    area = std::move(target);
  ASSERT_EQ(area->transform(utm.get()), OGRERR_NONE);
  std::unique_ptr<OGRGeometry> seen(std::unique_ptr<OGRGeometry>(all.UnionCascaded())->Intersection(area.get()));
  const double geosSeen = OGR_G_Area(OGRGeometry::ToHandle(seen.get())) / OGR_G_Area(OGRGeometry::ToHandle(area.get()));
  EXPECT_LT(geosSeen, 0.9) << "the strips between the lines are not seen";
  EXPECT_NEAR(coverage.GetDouble("seen"), geosSeen, 0.02);

  const CPLJSONArray cells = coverage.GetArray("cells");
  ASSERT_GT(cells.Size(), 1000);
  int agreeing = 0;
  int least = 1 << 30;
  for (int c = 0; c < cells.Size(); ++c) {
    const CPLJSONArray cell = cells[c].ToArray();
    const OGRPoint centre(cell[0].ToDouble(), cell[1].ToDouble());
    int over = 0;
    for (const auto& footprint : placed) over += footprint->Contains(&centre) ? 1 : 0;
    agreeing += over == cell[2].ToInteger() ? 1 : 0;
    least = std::min(least, over);
  }
  // A centre on a footprint's very edge may go either way.
  EXPECT_GE(agreeing, cells.Size() * 99 / 100) << agreeing << " of " << cells.Size();
  EXPECT_EQ(coverage.GetInteger("leastOverlap"), least);
  EXPECT_EQ(least, 0);
}

// The preview's photos and coverage are what `vorel-host check` finds in
// the mission the page downloads for the same plan.
TEST_F(PlanView, CoverageIsWhatTheCheckOfTheDownloadedMissionFinds) {
  const std::string body =
      R"({"options": {"camera": "phantom4-rtk"}, "parameters": {"height": "40", "sideOverlap": "70", "frontOverlap": "80")";
  const Answer preview = post(*server, "/api/plan", body + "}}");
  ASSERT_EQ(preview.status, 200) << preview.body;
  const CPLJSONObject coverage = preview.json().GetObj("coverage");
  ASSERT_TRUE(coverage.IsValid()) << preview.body;
  const Answer mission = post(*server, "/api/download", body + R"(}, "format": "plan"})");
  ASSERT_EQ(mission.status, 200) << mission.body;
  e2e::TemporaryFolder folder;
  const std::string file = folder / "field.plan";
  std::ofstream(file, std::ios::binary) << mission.body;
  const e2e::Outcome check = runCli({"check", file, "--target", kField, "--camera", "phantom4-rtk", "--param",
                                     "sideOverlap=70", "--param", "frontOverlap=80"});
  ASSERT_EQ(check.status, 0) << check.out << check.err;
  long long photos = 0;
  double seen = 0.0, enough = 0.0;
  int needed = 0;
  ASSERT_EQ(std::sscanf(check.out.substr(check.out.find("photos: ")).c_str(), "photos: %lld", &photos), 1) << check.out;
  ASSERT_EQ(std::sscanf(check.out.substr(check.out.find("coverage: ")).c_str(),
                        "coverage: %lf %% of the target seen by one photo or more, %lf %% by %d", &seen, &enough, &needed),
            3)
      << check.out;
  EXPECT_EQ(coverage.GetArray("triggers").Size(), photos);
  EXPECT_EQ(coverage.GetInteger("needed"), needed);
  EXPECT_NEAR(coverage.GetDouble("seen") * 100.0, seen, 0.5);
  // The check sees the photos over home's ground, the preview over the
  // target's own heights: the share seen often enough differs a little. The
  // field rises 6 m from home's corner, so the check's footprints are up to
  // 15 % wider there at 40 m; how many points that moves depends on how much
  // of the field the layout has near 15 photos (4.5 with runs that span
  // their bands).
  EXPECT_NEAR(coverage.GetDouble("enough") * 100.0, enough, 5.0);
}

// A tile is what GDAL reads of the orthophoto there; outside it, nothing.
TEST_F(PlanView, BaseMapTilesAreTheOrthophotoWarped) {
  const CPLJSONObject session = get(*server, "/api/session").json();
  const CPLJSONArray extent = session.GetObj("basemap").GetArray("extent");
  ASSERT_EQ(extent.Size(), 4);
  const int zoom = session.GetObj("basemap").GetInteger("maxZoom");
  ASSERT_GE(zoom, 15);
  const double world = 20037508.342789244;
  const double size = 2 * world / std::pow(2.0, zoom);
  const double x = (extent[0].ToDouble() + extent[2].ToDouble()) / 2;
  const double y = (extent[1].ToDouble() + extent[3].ToDouble()) / 2;
  const int column = static_cast<int>((x + world) / size);
  const int row = static_cast<int>((world - y) / size);

  // The alpha band of a tile, read back by GDAL's PNG reader.
  const auto tileAlpha = [&](int z, int tx, int ty) {
    const Answer tile = get(*server, "/api/tiles/" + std::to_string(z) + "/" + std::to_string(tx) + "/" +
                                         std::to_string(ty) + ".png");
    EXPECT_EQ(tile.status, 200);
    EXPECT_EQ(tile.type, "image/png");
    const std::string name = "/vsimem/planview-test-tile.png";
    VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(tile.body.data())),
                                    tile.body.size(), FALSE));
    std::unique_ptr<GDALDataset> png(GDALDataset::Open(name.c_str(), GDAL_OF_RASTER));
    double range[2] = {-1, -1};
    if (png != nullptr) {
      EXPECT_EQ(png->GetRasterXSize(), 256);
      png->GetRasterBand(png->GetRasterCount())->ComputeRasterMinMax(FALSE, range);
    }
    png.reset();
    VSIUnlink(name.c_str());
    return std::make_pair(range[0], range[1]);
  };
  EXPECT_EQ(tileAlpha(zoom, column, row), std::make_pair(255.0, 255.0)) << "inside: opaque";
  EXPECT_EQ(tileAlpha(zoom, 0, 0), std::make_pair(0.0, 0.0)) << "far away: transparent";
  EXPECT_EQ(get(*server, "/api/tiles/30/0/0.png").status, 404);

  // A DEM is no base map: refused at the start, saying what it is.
  const e2e::Outcome dem = runCli({"serve", "--basemap", "examples/field_dem.asc"});
  EXPECT_NE(dem.status, 0);
  EXPECT_NE(dem.err.find("not 8-bit imagery"), std::string::npos) << dem.err;
}

// Zones and a DEM uploaded from the page plan as the command line plans
// with the same files.
TEST_F(PlanView, UploadedZonesAndDemPlanAsTheCommandLine) {
  e2e::TemporaryFolder folder;
  const std::string zones = folder / "pond.geojson";
  const std::string zoneText =
      R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {}, "geometry":
        {"type": "Polygon", "coordinates": [[[9.0000, 47.8550], [9.0012, 47.8550], [9.0012, 47.8560],
        [9.0000, 47.8560], [9.0000, 47.8550]]]}}]})";
  std::ofstream(zones) << zoneText;
  const std::string dem = folder / "ground.tif";
  ASSERT_EQ(e2e::run("/usr/bin/gdal_translate", {"-q", std::string(VOREL_SOURCE_DIR) + "/examples/field_dem.asc", dem}).status, 0);
  std::ifstream demStream(dem, std::ios::binary);
  const std::string demBytes((std::istreambuf_iterator<char>(demStream)), std::istreambuf_iterator<char>());

  const Answer zoneUpload = post(*server, "/api/upload?name=pond.geojson", zoneText, {{"Content-Type", "application/octet-stream"}});
  ASSERT_EQ(zoneUpload.status, 200) << zoneUpload.body;
  const Answer demUpload = post(*server, "/api/upload?name=ground.tif&kind=dem", demBytes, {{"Content-Type", "application/octet-stream"}});
  ASSERT_EQ(demUpload.status, 200) << demUpload.body;
  EXPECT_EQ(demUpload.json().GetArray("extent").Size(), 4);
  const Answer shade = get(*server, "/api/hillshade.png?dem=" + demUpload.json().GetString("id"));
  EXPECT_EQ(shade.status, 200);
  EXPECT_EQ(shade.type, "image/png");

  const Answer answer = post(*server, "/api/plan",
                             R"({"parameters": {"lineSpacing": "30", "height": "40"}, "zones": ")" +
                                 zoneUpload.json().GetString("id") + R"(", "demUpload": ")" +
                                 demUpload.json().GetString("id") + "\"}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const CPLJSONObject reply = answer.json();
  ASSERT_TRUE(reply.GetBool("ok")) << answer.body;
  EXPECT_EQ(reply.GetObj("zones").GetString("type"), "GeometryCollection");
  EXPECT_NE(reply.GetString("profile", "none"), "none") << "over the uploaded DEM";

  const e2e::Outcome cli = runCli({"plan", kField, "--param", "lineSpacing=30", "--param", "height=40", "--avoid", zones,
                                   "--dem", dem, "--quiet"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  const std::vector<e2e::RoutePoint> table = e2e::parseTable(cli.out);
  ASSERT_EQ(static_cast<std::size_t>(reply.GetArray("route").Size()), table.size());
  for (std::size_t i = 0; i < table.size(); ++i)
    EXPECT_NEAR(reply.GetArray("route")[static_cast<int>(i)].ToArray()[2].ToDouble(), table[i].z, 1e-3) << i;  // the table: millimetres

  // Without the zones the route differs: they were flown round.
  const e2e::Outcome plain = runCli({"plan", kField, "--param", "lineSpacing=30", "--param", "height=40", "--dem", dem, "--quiet"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(e2e::parseTable(plain.out).size(), table.size());
}

}  // namespace
}  // namespace vorel::serve_test
