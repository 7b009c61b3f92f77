// addSpatialIndex() against SQLite's own rtree module and GDAL: the same
// points written once with the index GDAL builds (one rtree insert each) and
// once without, then indexed by us. The two indexes must hold the same
// entries, with the same triggers and extension row, pass SQLite's
// rtreecheck(), and give GDAL's spatial filter the points a brute-force
// scan finds, before and after the layer is edited through GDAL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "output/gpkgindex.h"
#include "subprocess.h"

namespace vorel::app {
namespace {

using e2e::TemporaryFolder;

struct Point {
  double x;
  double y;
};

// 10,000 points: more than 51 * 51, so the tree has three levels; negative
// and large coordinates, which a float cannot hold exactly, and repeats.
std::vector<Point> testPoints() {
  std::mt19937 random(16);
  std::uniform_real_distribution<double> spread(-5000.0, 5000.0);
  std::vector<Point> points;
  for (int i = 0; i < 9990; ++i) points.push_back({spread(random), spread(random)});
  for (int i = 0; i < 10; ++i) points.push_back({512345.678901 + i, -5301234.56789});
  points[17] = points[3];
  return points;
}

GDALDatasetUniquePtr openGpkg(const std::string& path, bool update) {
  GDALAllRegister();
  return GDALDatasetUniquePtr(
      GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY)));
}

// Writes the points as layer "points" through GDAL, with GDAL's own index
// or none; returns each point's entry.
std::vector<IndexEntry> writePoints(const std::string& path, const std::vector<Point>& points, bool gdalIndex) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  const char* options[] = {gdalIndex ? "SPATIAL_INDEX=YES" : "SPATIAL_INDEX=NO", nullptr};
  OGRLayer* layer = dataset->CreateLayer("points", nullptr, wkbPoint, const_cast<char**>(options));
  std::vector<IndexEntry> entries;
  EXPECT_EQ(dataset->StartTransaction(), OGRERR_NONE);
  for (const Point& point : points) {
    OGRFeature feature(layer->GetLayerDefn());
    OGRPoint geometry(point.x, point.y);
    feature.SetGeometry(&geometry);
    EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    entries.push_back(IndexEntry::around(feature.GetFID(), point.x, point.x, point.y, point.y));
  }
  EXPECT_EQ(dataset->CommitTransaction(), OGRERR_NONE);
  return entries;
}

// Every row of an SQL query, each row's columns joined by '|'.
std::vector<std::string> rows(GDALDataset& dataset, const std::string& sql) {
  std::vector<std::string> result;
  OGRLayer* answer = dataset.ExecuteSQL(sql.c_str(), nullptr, "SQLITE");
  if (answer == nullptr) return {"no answer to " + sql};
  for (const OGRFeatureUniquePtr& feature : *answer) {
    std::string row;
    for (int field = 0; field < feature->GetFieldCount(); ++field)
      row += std::string(field == 0 ? "" : "|") + feature->GetFieldAsString(field);
    result.push_back(row);
  }
  dataset.ReleaseResultSet(answer);
  return result;
}

// The points GDAL's spatial filter finds in each window, and those a scan
// of every feature finds.
void expectFilterFindsWhatAScanFinds(GDALDataset& dataset) {
  OGRLayer& layer = *dataset.GetLayerByName("points");
  const double windows[][4] = {{-5000, -5000, 5000, 5000}, {-10, -20, 30, 40},     {1000, -3000, 1001, 2000},
                               {-4999, 4000, -3000, 4999}, {512340, -5301240, 512350, -5301230},
                               {9000, 9000, 9100, 9100}};
  for (const auto& w : windows) {
    std::vector<GIntBig> scanned;
    layer.SetSpatialFilter(nullptr);
    for (const OGRFeatureUniquePtr& feature : layer) {
      const OGRPoint* point = feature->GetGeometryRef()->toPoint();
      if (point->getX() >= w[0] && point->getX() <= w[2] && point->getY() >= w[1] && point->getY() <= w[3])
        scanned.push_back(feature->GetFID());
    }
    std::vector<GIntBig> filtered;
    layer.SetSpatialFilterRect(w[0], w[1], w[2], w[3]);
    for (const OGRFeatureUniquePtr& feature : layer) {
      const OGRPoint* point = feature->GetGeometryRef()->toPoint();
      // GDAL's filter is by the index's boxes; the exact test is ours.
      if (point->getX() >= w[0] && point->getX() <= w[2] && point->getY() >= w[1] && point->getY() <= w[3])
        filtered.push_back(feature->GetFID());
    }
    std::sort(filtered.begin(), filtered.end());
    EXPECT_EQ(filtered, scanned) << "window " << w[0] << " " << w[1] << " " << w[2] << " " << w[3];
  }
  layer.SetSpatialFilter(nullptr);
}

const char* const kSchema =
    "SELECT type, name, sql FROM sqlite_master WHERE name LIKE 'rtree_points_geom%' ORDER BY name";
const char* const kEntries = "SELECT id, minx, maxx, miny, maxy FROM rtree_points_geom ORDER BY id";

TEST(GpkgIndex, HoldsWhatSqlitesOwnIndexHoldsAndGdalFiltersByIt) {
  const TemporaryFolder folder;
  const std::vector<Point> points = testPoints();
  const std::string reference = folder / "reference.gpkg";
  const std::string packed = folder / "packed.gpkg";
  writePoints(reference, points, true);
  std::vector<IndexEntry> entries = writePoints(packed, points, false);
  addSpatialIndex(packed, "points", "fid", "geom", std::move(entries));

  const GDALDatasetUniquePtr ours = openGpkg(packed, false);
  const GDALDatasetUniquePtr sqlites = openGpkg(reference, false);
  ASSERT_NE(ours, nullptr);
  EXPECT_THAT(rows(*ours, "SELECT rtreecheck('rtree_points_geom')"), ::testing::ElementsAre("ok"));
  EXPECT_EQ(rows(*ours, kSchema), rows(*sqlites, kSchema));
  EXPECT_EQ(rows(*ours, kEntries), rows(*sqlites, kEntries));
  EXPECT_EQ(rows(*ours, "SELECT * FROM gpkg_extensions WHERE table_name = 'points'"),
            rows(*sqlites, "SELECT * FROM gpkg_extensions WHERE table_name = 'points'"));
  EXPECT_EQ(rows(*ours, "SELECT HasSpatialIndex('points', 'geom')"), std::vector<std::string>{"1"});
  // Three levels: the root's depth is 2.
  EXPECT_EQ(rows(*ours, "SELECT hex(substr(data, 1, 2)) FROM rtree_points_geom_node WHERE nodeno = 1"),
            std::vector<std::string>{"0002"});
  expectFilterFindsWhatAScanFinds(*ours);
}

TEST(GpkgIndex, StaysRightWhenGdalEditsTheLayer) {
  const TemporaryFolder folder;
  const std::string path = folder / "edited.gpkg";
  std::vector<IndexEntry> entries = writePoints(path, testPoints(), false);
  addSpatialIndex(path, "points", "fid", "geom", std::move(entries));
  {
    const GDALDatasetUniquePtr dataset = openGpkg(path, true);
    OGRLayer& layer = *dataset->GetLayerByName("points");
    for (GIntBig fid = 1; fid <= 3000; fid += 3) ASSERT_EQ(layer.DeleteFeature(fid), OGRERR_NONE);
    OGRFeatureUniquePtr moved(layer.GetFeature(2));
    OGRPoint elsewhere(9050.0, 9050.0);
    moved->SetGeometry(&elsewhere);
    ASSERT_EQ(layer.SetFeature(moved.get()), OGRERR_NONE);
    OGRFeature added(layer.GetLayerDefn());
    OGRPoint there(-12.5, 30.25);
    added.SetGeometry(&there);
    ASSERT_EQ(layer.CreateFeature(&added), OGRERR_NONE);
  }
  const GDALDatasetUniquePtr dataset = openGpkg(path, false);
  EXPECT_THAT(rows(*dataset, "SELECT rtreecheck('rtree_points_geom')"), ::testing::ElementsAre("ok"));
  EXPECT_EQ(rows(*dataset, "SELECT count(*) FROM rtree_points_geom"), std::vector<std::string>{"9001"});
  expectFilterFindsWhatAScanFinds(*dataset);
}

TEST(GpkgIndex, AnEmptyLayerGetsAnEmptyIndexThatGrows) {
  const TemporaryFolder folder;
  const std::string path = folder / "empty.gpkg";
  addSpatialIndex(path, "points", "fid", "geom", writePoints(path, {}, false));
  {
    const GDALDatasetUniquePtr dataset = openGpkg(path, true);
    EXPECT_THAT(rows(*dataset, "SELECT rtreecheck('rtree_points_geom')"), ::testing::ElementsAre("ok"));
    OGRLayer& layer = *dataset->GetLayerByName("points");
    OGRFeature added(layer.GetLayerDefn());
    OGRPoint there(3.0, 4.0);
    added.SetGeometry(&there);
    ASSERT_EQ(layer.CreateFeature(&added), OGRERR_NONE);
  }
  const GDALDatasetUniquePtr dataset = openGpkg(path, false);
  EXPECT_THAT(rows(*dataset, "SELECT rtreecheck('rtree_points_geom')"), ::testing::ElementsAre("ok"));
  expectFilterFindsWhatAScanFinds(*dataset);
  EXPECT_EQ(rows(*dataset, "SELECT id, minx, maxy FROM rtree_points_geom"), std::vector<std::string>{"1|3|4"});
}

}  // namespace
}  // namespace vorel::app
