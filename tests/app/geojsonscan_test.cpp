// The one-pass GeoJSON position scan against the walk it replaced: GDAL's
// parsed JSON document (json-c through CPLJSONDocument), walked member by
// member. Both must see the same positions, with the same number counts, in
// the same order, on hand-made texts and on generated ones.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <cpl_json.h>

#include "targets/geojsonscan.h"

namespace vorel::app {
namespace {

using Positions = std::vector<std::pair<long long, int>>;

// The old walk: the document's tree, as targets/targetheights.cpp read it.
void walkCoordinates(const CPLJSONArray& coordinates, long long feature, Positions& seen) {
  if (coordinates.Size() > 0 && coordinates[0].GetType() != CPLJSONObject::Type::Array) {
    seen.emplace_back(feature, coordinates.Size());
    return;
  }
  for (int i = 0; i < coordinates.Size(); ++i) {
    const CPLJSONObject item = coordinates[i];
    if (item.GetType() == CPLJSONObject::Type::Array) walkCoordinates(item.ToArray(), feature, seen);
  }
}

void walkGeometry(const CPLJSONObject& geometry, long long feature, Positions& seen) {
  const CPLJSONArray parts = geometry.GetArray("geometries");
  if (parts.IsValid()) {
    for (int i = 0; i < parts.Size(); ++i) walkGeometry(parts[i], feature, seen);
    return;
  }
  const CPLJSONArray coordinates = geometry.GetArray("coordinates");
  if (coordinates.IsValid()) walkCoordinates(coordinates, feature, seen);
}

// json-c takes no UTF-8 mark, which GDAL's GeoJSON reader (and the scan)
// skip: the oracle is handed the text after it.
Positions byDocument(std::string text) {
  Positions seen;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  CPLJSONDocument document;
  if (!document.LoadMemory(text)) return seen;
  const CPLJSONObject root = document.GetRoot();
  const std::string type = root.GetString("type");
  if (type == "FeatureCollection") {
    const CPLJSONArray features = root.GetArray("features");
    for (int i = 0; features.IsValid() && i < features.Size(); ++i) {
      const CPLJSONObject geometry = features[i].GetObj("geometry");
      if (geometry.IsValid()) walkGeometry(geometry, i, seen);
    }
  } else if (type == "Feature") {
    const CPLJSONObject geometry = root.GetObj("geometry");
    if (geometry.IsValid()) walkGeometry(geometry, 0, seen);
  } else {
    walkGeometry(root, 0, seen);
  }
  return seen;
}

Positions byScan(const std::string& text, bool& json) {
  Positions seen;
  json = scanGeoJsonPositions(
      text.data(), text.size(), [](long long) { return true; },
      [&seen](long long feature, int numbers) { seen.emplace_back(feature, numbers); });
  return seen;
}

TEST(GeoJsonScanTest, SeesThePositionsTheParsedDocumentHas) {
  const std::vector<std::string> texts{
      R"({"type":"FeatureCollection","features":[
          {"type":"Feature","properties":{"name":"a","list":[[1,2],[3]]},
           "geometry":{"type":"Polygon","coordinates":[[[0,0,1],[10,0,1],[10,10],[0,0,1]]]}},
          {"type":"Feature","geometry":null,"properties":{}},
          {"type":"Feature","bbox":[0,0,5,5],"geometry":{"type":"LineString","coordinates":[[0,0],[5,5,2]]}}]})",
      // Members in any order, keys escaped, strings holding brackets.
      R"({"features":[{"geometry":{"coordinates":[[1,2,3],[4,5]],"type":"LineString"},
          "properties":{"s":"]}[{\"x"},"type":"Feature"}],"crs":{"type":"name","properties":{"name":"EPSG:4326"}},
          "type":"FeatureCollection"})",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point",
          "\u0063oordinates":[1,2,3]}}]})",
      R"({"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[
          {"type":"Point","coordinates":[1,2]},{"type":"MultiLineString","coordinates":[[[0,0,1],[1,1,1]],[[2,2],[3,3]]]}]}})",
      R"({"type":"MultiPolygon","coordinates":[[[[0,0,1],[1,0,1],[1,1,1],[0,0,1]]],[[[5,5],[6,5],[6,6],[5,5]]]]})",
      "\xEF\xBB\xBF{\"type\":\"Point\",\"coordinates\":[1.5e3,-2E-2,true]}",
      R"({"type":"FeatureCollection","features":[]})",
      R"({"type":"LineString","coordinates":[[],[1,2,3],[]]})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    bool json = false;
    const Positions scanned = byScan(text, json);
    EXPECT_TRUE(json);
    EXPECT_EQ(scanned, byDocument(text));
    EXPECT_FALSE(scanned.empty() && text.find("coordinates\":[[") != std::string::npos);
  }
}

// Generated collections: features with and without geometry, positions of
// two and of three numbers, unrelated members with arrays of their own.
TEST(GeoJsonScanTest, AgreesOnGeneratedCollections) {
  std::mt19937 random(26);
  for (int round = 0; round < 200; ++round) {
    std::string text = R"({"type":"FeatureCollection","name":"g","features":[)";
    const int features = static_cast<int>(random() % 6);
    for (int f = 0; f < features; ++f) {
      if (f > 0) text += ",";
      text += R"({"type":"Feature","properties":{"v":[1,[2,3]],"t":"a\"]"},"geometry":)";
      if (random() % 5 == 0) {
        text += "null}";
        continue;
      }
      text += R"({"type":"LineString","coordinates":[)";
      const int points = 1 + static_cast<int>(random() % 5);
      for (int p = 0; p < points; ++p) {
        text += p > 0 ? ",[" : "[";
        text += std::to_string(random() % 1000) + "," + std::to_string(random() % 1000);
        if (random() % 3 != 0) text += ",-" + std::to_string(random() % 100) + ".5e1";
        text += "]";
      }
      text += "]}}";
    }
    text += "]}";
    SCOPED_TRACE(text);
    bool json = false;
    EXPECT_EQ(byScan(text, json), byDocument(text));
    EXPECT_TRUE(json);
  }
}

TEST(GeoJsonScanTest, StopsAtWhatIsNotJson) {
  const std::vector<std::string> texts{R"({"type":"Point","coordinates":[1,2)", R"({"type" "Point"})",
                                      std::string(300, '[')};
  for (const std::string& text : texts) {
    bool json = true;
    byScan(text, json);
    EXPECT_FALSE(json) << text;
  }
}

// Features not wanted are skipped whole; a feature is left once `wanted`
// says so.
TEST(GeoJsonScanTest, CallsOnlyForWantedFeatures) {
  const std::string text = R"({"type":"FeatureCollection","features":[
      {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0,1],[1,1,1]]}},
      {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[1,1,1],[2,2]]}},
      {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0,1],[1,1]]}}]})";
  Positions seen;
  bool done = false;
  EXPECT_TRUE(scanGeoJsonPositions(
      text.data(), text.size(), [&done](long long feature) { return feature == 1 && !done; },
      [&](long long feature, int numbers) {
        seen.emplace_back(feature, numbers);
        done = numbers == 3;
      }));
  EXPECT_EQ(seen, (Positions{{1, 2}, {1, 3}}));
}

}  // namespace
}  // namespace vorel::app
