// What a picture tells a surveyor who has only the picture: the survey's
// figures, the placemark's name, home, the flights by number, and north only
// where it is known. The SVG is read back with GDAL's XML parser, the field
// with OGR; the camera's figures are worked out here from the lens formulae.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_minixml.h>
#include <ogrsf_frmts.h>

#include "hostrun.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

struct SvgText {
  std::string text;
  std::string size;
};

void collectTexts(const CPLXMLNode* node, std::vector<SvgText>& texts) {
  for (; node != nullptr; node = node->psNext) {
    if (node->eType != CXT_Element) continue;
    if (std::string(node->pszValue) == "text") {
      texts.push_back({CPLGetXMLValue(node, "", ""), CPLGetXMLValue(node, "font-size", "")});
      continue;
    }
    collectTexts(node->psChild, texts);
  }
}

// Every <text> of the SVG; a test fails when it is no XML document.
std::vector<SvgText> svgTexts(const std::string& path, bool* glyphOutlines = nullptr) {
  CPLXMLNode* root = CPLParseXMLFile(path.c_str());
  EXPECT_NE(root, nullptr) << path << " is no XML document";
  std::vector<SvgText> texts;
  collectTexts(root, texts);
  if (glyphOutlines != nullptr) *glyphOutlines = CPLSearchXMLNode(root, "symbol") != nullptr;
  CPLDestroyXMLNode(root);
  return texts;
}

std::vector<std::string> words(const std::vector<SvgText>& texts) {
  std::vector<std::string> all;
  for (const SvgText& text : texts) all.push_back(text.text);
  return all;
}

std::string joined(const std::vector<SvgText>& texts) {
  std::string all;
  for (const SvgText& text : texts) all += text.text + "\n";
  return all;
}

// The first feature's area (m^2) and "name" field, read with OGR.
void fieldOf(const std::string& path, double& area, std::string& name) {
  GDALAllRegister();
  const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
  ASSERT_NE(dataset, nullptr);
  OGRLayer* layer = dataset->GetLayer(0);
  const OGRFeatureUniquePtr feature(layer->GetNextFeature());
  ASSERT_NE(feature, nullptr);
  area = feature->GetGeometryRef()->toPolygon()->get_Area();
  name = feature->GetFieldAsString("name");
}

TEST(SurveyPicture, CarriesTheSurveysFiguresAsText) {
  const TemporaryFolder folder;
  const std::string svg = folder / "field.svg";
  const Outcome outcome =
      runHost({"plan", kField, "--camera", "phantom4-rtk", "--param", "height=100", "--param", "sideOverlap=70",
               "--param", "frontOverlap=80", "--out", folder / "field.plan", "--picture", svg, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  bool glyphs = true;
  const std::vector<SvgText> texts = svgTexts(svg, &glyphs);
  EXPECT_FALSE(glyphs) << "text drawn as glyph outlines";
  for (const SvgText& text : texts) EXPECT_THAT(text.size, ::testing::EndsWith("px")) << text.text;
  const std::string all = joined(texts);

  double area = 0.0;
  std::string name;
  fieldOf(kField, area, name);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(texts.front().text, name + " (field.geojson, feature 0)");

  // The camera: 13.2 x 8.8 mm sensor, 8.8 mm lens, 5472 px across, at 100 m.
  const double across = 13.2 / 8.8 * 100.0, along = 8.8 / 8.8 * 100.0;
  char expected[96];
  EXPECT_THAT(all, HasSubstr("height 100 m above ground"));
  std::snprintf(expected, sizeof expected, "line spacing %.3g m", across * (1 - 0.70));
  EXPECT_THAT(all, HasSubstr(expected));
  EXPECT_THAT(all, HasSubstr("side overlap 70 %"));
  EXPECT_THAT(all, HasSubstr("front overlap 80 %"));
  std::snprintf(expected, sizeof expected, "every %.1f m", along * (1 - 0.80));
  EXPECT_THAT(all, HasSubstr(expected));
  std::snprintf(expected, sizeof expected, "GSD %.2f cm/px", 13.2 * 100.0 / (8.8 * 5472) * 100.0);
  EXPECT_THAT(all, HasSubstr(expected));
  std::snprintf(expected, sizeof expected, "area %.3g ha", area / 1e4);
  EXPECT_THAT(all, HasSubstr(expected));
  // The photo count and the time are the summary's.
  const std::size_t photos = outcome.out.find(" photos every ");
  ASSERT_NE(photos, std::string::npos);
  const std::size_t count = outcome.out.rfind(", ", photos) + 2;
  EXPECT_THAT(all, HasSubstr(outcome.out.substr(count, photos - count) + " photos every"));
  EXPECT_THAT(words(texts), Contains("home: take-off and landing"));
  EXPECT_THAT(words(texts), Contains("N"));  // a north arrow: the field has a coordinate system
}

// A target in local metres has no north; a route file is flown from nowhere
// in particular, so no home is drawn.
TEST(SurveyPicture, NoNorthWithoutCoordinateSystemNoHomeWithoutMission) {
  const TemporaryFolder folder;
  const std::string svg = folder / "local.svg";
  const Outcome outcome = runHost({"plan", "POLYGON Z ((0 0 1, 300 0 1, 300 200 1, 0 200 1, 0 0 1))", "--picture",
                                   svg, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<SvgText> texts = svgTexts(svg);
  EXPECT_THAT(words(texts), Contains("local metres, no coordinate system"));
  EXPECT_THAT(words(texts), Not(Contains("N")));
  EXPECT_THAT(words(texts), Not(Contains("home: take-off and landing")));
  EXPECT_THAT(joined(texts), HasSubstr("area 6 ha"));  // 300 m x 200 m
}

// Every flight is numbered, as many as there are flight missions.
TEST(SurveyPicture, NumbersEveryFlight) {
  const TemporaryFolder folder;
  const std::string svg = folder / "flights.svg";
  const Outcome outcome = runHost({"plan", kField, "--param", "lineSpacing=8", "--param", "triggerDistance=15",
                                   "--param", "height=80", "--param", "maxFlightTime=5", "--out",
                                   folder / "f.plan", "--picture", svg, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  int missions = 0;
  while (std::filesystem::exists(folder / ("f-" + std::to_string(missions + 1) + ".plan"))) ++missions;
  ASSERT_GT(missions, 8);  // more flights than a palette of eight colours
  const std::vector<std::string> labels = words(svgTexts(svg));
  for (int flight = 1; flight <= missions; ++flight)
    EXPECT_THAT(labels, Contains("flight " + std::to_string(flight)));
  EXPECT_THAT(labels, Not(Contains("flight " + std::to_string(missions + 1))));
  EXPECT_THAT(labels, Contains("home: take-off and landing"));
}

// A phone app's KML: a pin first, then the field. The pin is refused naming
// the features that can be planned; the field's picture takes its name.
TEST(SurveyPicture, PlacemarkNamesThePictureAndAPinIsRefused) {
  const TemporaryFolder folder;
  const std::string kml = folder / "phone.kml";
  std::ofstream(kml) << R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document>
<Placemark><name>gate</name><Point><coordinates>9.0003,47.8534</coordinates></Point></Placemark>
<Placemark><name>Upper meadow</name><Polygon><outerBoundaryIs><LinearRing><coordinates>
9.0000,47.8530 9.0040,47.8530 9.0040,47.8550 9.0000,47.8550 9.0000,47.8530
</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>
</Document></kml>)";
  const Outcome pin = runHost({"plan", kml, "--ground", "400", "--quiet"});
  EXPECT_EQ(pin.status, 1);
  EXPECT_THAT(pin.err, HasSubstr("feature 0 of layer "));
  EXPECT_THAT(pin.err, HasSubstr("is a point (a pin): only areas (polygons) and lines can be planned; the layer's "
                                 "area or line is feature 1: plan it with --feature 1, or every area and line of "
                                 "the layer with --features all --skip-invalid"));
  const std::string svg = folder / "meadow.svg";
  const Outcome field = runHost({"plan", kml, "--ground", "400", "--feature", "1", "--picture", svg, "--quiet"});
  ASSERT_EQ(field.status, 0) << field.err;
  EXPECT_EQ(svgTexts(svg).front().text, "Upper meadow (phone.kml, feature 1)");
}

}  // namespace
}  // namespace vorel::e2e

namespace vorel::e2e {
namespace {

// The profile's clearance panel: its lowest point is no higher than the
// lowest waypoint's clearance the table gives (the waypoints are among the
// points it samples), and above the ground.
TEST(SurveyProfile, ShowsTheClearanceAndItsLowest) {
  const TemporaryFolder folder;
  const std::string svg = folder / "profile.svg";
  const Outcome outcome = runHost({"plan", kField, "--param", "lineSpacing=40", "--param", "height=60", "--dem",
                                   kExamples + "/field_dem.asc", "--profile", svg, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  double tableLowest = 1e9;
  std::istringstream lines(outcome.out);
  std::string line;
  std::getline(lines, line);
  ASSERT_THAT(line, HasSubstr("clearance"));
  while (std::getline(lines, line) && !line.empty()) {
    std::istringstream fields(line);
    double index = 0, x = 0, y = 0, z = 0, ground = 0, clearance = 0;
    fields >> index >> x >> y >> z >> ground >> clearance;
    tableLowest = std::min(tableLowest, clearance);
  }
  const std::vector<SvgText> texts = svgTexts(svg);
  EXPECT_THAT(words(texts), Contains("above ground (m)"));
  double lowest = -1.0;
  for (const SvgText& text : texts)
    if (std::sscanf(text.text.c_str(), "lowest %lf m above the ground", &lowest) == 1) break;
  EXPECT_GT(lowest, 0.0);
  EXPECT_LE(lowest, tableLowest + 0.05);
}

}  // namespace
}  // namespace vorel::e2e
