// The route picture: its legend within the margins and free of overlaps,
// the words a pilot reads, the canvas fitted to what is drawn, the scale bar
// in kilometres, a series numbered in the order flown, the corridor ending
// where the passes end; the files drawn, read back through GDAL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include "frame/planningframe.h"
#include "mdx/property.h"
#include "options.h"
#include "series/series.h"
#include "msn/planner.h"
#include "pictures/caption.h"
#include "pictures/profilepicture.h"
#include "pictures/routepicture.h"

namespace vorel::app {
namespace {

OGRGeometryUniquePtr fromWkt(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry), OGRERR_NONE) << wkt;
  return OGRGeometryUniquePtr(geometry);
}

std::string box(double width, double height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  return "POLYGON Z ((0 0 10, " + w + " 0 10, " + w + " " + h + " 10, 0 " + h + " 10, 0 0 10))";
}

// Transects across the box, camera on along each, transit between.
std::vector<RoutePoint> transects(double width, double height, int lines, long long target = 0) {
  std::vector<RoutePoint> points;
  for (int k = 0; k < lines; ++k) {
    const double y = height * (k + 0.5) / lines;
    const bool east = k % 2 == 0;
    points.push_back({static_cast<int>(points.size()), east ? 0.0 : width, y, 10.0, 1, "ENT_Actpoint", NAN, target});
    points.push_back({static_cast<int>(points.size()), east ? width : 0.0, y, 10.0, 0, "ENT_Actpoint", NAN, target});
  }
  return points;
}

bool overlap(const PictureBox& a, const PictureBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void expectTidy(const RoutePictureLayout& layout, const std::string& name) {
  std::vector<PictureBox> all = layout.legendSwatches;
  all.insert(all.end(), layout.legendLabels.begin(), layout.legendLabels.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_GE(all[i].left, 28.0) << name << ": '" << all[i].text << "' in the left margin";
    EXPECT_LE(all[i].right, layout.width - 28.0) << name << ": '" << all[i].text << "' in the right margin";
    EXPECT_GE(all[i].top, layout.plot.bottom) << name << ": '" << all[i].text << "' over the drawing";
    EXPECT_LE(all[i].bottom, layout.height) << name << ": '" << all[i].text << "' off the canvas";
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(overlap(all[i], all[j])) << name << ": '" << all[i].text << "' over '" << all[j].text << "'";
  }
}

std::vector<std::string> labelsOf(const RoutePictureLayout& layout) {
  std::vector<std::string> labels;
  for (const PictureBox& label : layout.legendLabels) labels.push_back(label.text);
  return labels;
}

class RoutePictureTest : public ::testing::Test {
 protected:
  void TearDown() override { msn::Planner::setDefaultParameter("corridorWidth", mdx::Property(0.0)); }
  PictureCaption caption = [] {
    PictureCaption made;
    made.title = "field.geojson, feature 0";
    made.coordinateSystem = "WGS 84 / UTM zone 32N (EPSG:32632)";
    return made;
  }();
};

TEST_F(RoutePictureTest, TheCanvasFitsTheDrawingAndTheScaleBarSaysKilometres) {
  struct Case {
    double width, height;
    double plotHeight;  // 904 pixels across, as tall as the aspect needs within 240 to 1000
    const char* scaleBar;
  };
  const Case cases[] = {
      {400, 400, 904.0, "50 m"},
      {50000, 25000, 452.0, "10 km"},
      {5000, 500, 240.0, "1 km"},      // a strip: the drawing is never flatter than 240 pixels
      {1000, 3000, 1000.0, "500 m"},   // a tall one: never taller than 1000
  };
  for (const Case& c : cases) {
    const RoutePictureLayout layout =
        routePictureLayout(*fromWkt(box(c.width, c.height)), transects(c.width, c.height, 6), caption);
    const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
    EXPECT_EQ(layout.width, 960.0) << name;
    EXPECT_NEAR(layout.plot.bottom - layout.plot.top, c.plotHeight, 0.5) << name;
    EXPECT_EQ(layout.scaleBar, c.scaleBar) << name;
    // The legend and its summary follow the drawing closely.
    EXPECT_LT(layout.height - layout.plot.bottom, 130.0) << name;
    expectTidy(layout, name);
    EXPECT_THAT(labelsOf(layout), ::testing::IsSupersetOf({"camera on", "transit, camera off", "start", "end"}));
    for (const std::string& label : labelsOf(layout)) EXPECT_THAT(label, ::testing::Not(::testing::HasSubstr("action")));
  }
}

TEST_F(RoutePictureTest, ACorridorEndsWhereItsPassesEnd) {
  // A 1000 m line in a 1000 m corridor: with flat ends the drawing is a
  // square; round ends would make it 2000 m across.
  msn::Planner::setDefaultParameter("corridorWidth", mdx::Property(1000.0));
  std::vector<RoutePoint> passes;
  for (const double y : {-250.0, 250.0})
    for (const double x : {0.0, 1000.0}) passes.push_back({static_cast<int>(passes.size()), x, y, 10.0, 1, "", NAN, 0});
  const RoutePictureLayout layout =
      routePictureLayout(*fromWkt("LINESTRING Z (0 0 10, 1000 0 10)"), passes, caption);
  EXPECT_NEAR(layout.plot.bottom - layout.plot.top, 904.0, 0.5);
  EXPECT_THAT(labelsOf(layout), ::testing::Contains("corridor 1000 m wide"));
  expectTidy(layout, "corridor");
}

TEST_F(RoutePictureTest, ASeriesIsNumberedInTheOrderFlownWithEachTargetsNumber) {
  std::vector<RoutePoint> points;
  for (const long long target : {5LL, 2LL, 7LL}) {
    const std::vector<RoutePoint> part = transects(300, 300, 2, target);
    points.insert(points.end(), part.begin(), part.end());
  }
  PictureCaption series = caption;
  series.numberTargets = true;
  const RoutePictureLayout layout = routePictureLayout(*fromWkt(box(300, 300)), points, series);
  EXPECT_EQ(layout.targetLabels, (std::vector<std::string>{"1 (5)", "2 (2)", "3 (7)"}));
  EXPECT_THAT(labelsOf(layout), ::testing::Contains("order flown (target in the table)"));
  expectTidy(layout, "series");
  EXPECT_TRUE(routePictureLayout(*fromWkt(box(300, 300)), points, caption).targetLabels.empty());
}

// GDAL reads the files back at the size the layout chose.
TEST_F(RoutePictureTest, DrawsThePicturesAtTheLayoutsSize) {
  GDALAllRegister();
  const OGRGeometryUniquePtr target = fromWkt(box(50000, 25000));
  const std::vector<RoutePoint> points = transects(50000, 25000, 20);
  const RoutePictureLayout layout = routePictureLayout(*target, points, caption);
  const std::string png = ::testing::TempDir() + "route_" + std::to_string(getpid()) + ".png";
  drawRoutePicture(png, *target, points, caption);
  GDALDatasetUniquePtr read(GDALDataset::Open(png.c_str(), GDAL_OF_RASTER));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetRasterXSize(), 960);
  EXPECT_EQ(read->GetRasterYSize(), static_cast<int>(std::ceil(layout.height)));
  std::remove(png.c_str());

  const std::string profile = ::testing::TempDir() + "profile_" + std::to_string(getpid()) + ".png";
  std::vector<ProfileSample> ground;
  for (double d = 0; d <= 1e6; d += 1000) ground.push_back({d, 100.0});
  drawProfilePicture(profile, points, Profile{ground, 50.0, 10.0}, caption);
  read.reset(GDALDataset::Open(profile.c_str(), GDAL_OF_RASTER));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetRasterXSize(), 1000);
  std::remove(profile.c_str());
}

TEST(PictureCaption, SaysWhatWasPlannedAndInWhichCoordinateSystem) {
  struct Case {
    std::string target;
    int epsg;  // 0: none
    const char* features;
    std::string title;
    std::string coordinateSystem;
  };
  const Case cases[] = {
      {"POLYGON Z ((0 0 1, 9 0 1, 9 9 1, 0 0 1))", 0, nullptr, "WKT target", "local metres, no coordinate system"},
      {"data/field.geojson", 32632, nullptr, "field.geojson, feature 3", "WGS 84 / UTM zone 32N (EPSG:32632)"},
      {"meadow.geojson", 4326, nullptr, "meadow.geojson, feature 3", "WGS 84 (EPSG:4326), drawn in metres on the ground"},
      {"plots.gpkg", 32632, "all", "plots.gpkg, 8 targets in nearest order", "WGS 84 / UTM zone 32N (EPSG:32632)"},
  };
  for (const Case& c : cases) {
    PlanOptions options;
    options.target = c.target;
    options.feature = 3;
    if (c.features != nullptr) {
      options.features = FeatureSelection::parse(c.features);
      options.order = SeriesOrder::Nearest;
    }
    OGRSpatialReference crs;
    if (c.epsg != 0) {
      crs.importFromEPSG(c.epsg);
      crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
    const OGRGeometryUniquePtr target = fromWkt(c.epsg == 4326 ? "POLYGON Z ((11 47 1, 11.01 47 1, 11.01 47.01 1, 11 47 1))"
                                                               : "POLYGON Z ((500000 5300000 1, 500100 5300000 1, 500100 5300100 1, 500000 5300000 1))");
    const PlanningFrame frame = PlanningFrame::forTarget(*target, c.epsg != 0 ? &crs : nullptr);
    const PictureCaption caption = pictureCaption(options, frame, 8);
    EXPECT_EQ(caption.title, c.title);
    EXPECT_EQ(caption.coordinateSystem, c.coordinateSystem);
    EXPECT_EQ(caption.numberTargets, c.features != nullptr) << c.title;
  }
}

}  // namespace
}  // namespace vorel::app
