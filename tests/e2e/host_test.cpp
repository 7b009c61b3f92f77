// vorel-host run as a user runs it, on the examples, with its output read back
// through GDAL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "hostrun.h"
#include "routefile.h"
#include "subprocess.h"

namespace vorel::e2e {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double kTolerance = 1e-6;

// Points of the written file and of the printed table agree (the table
// prints three decimals).
void expectSameRoute(const std::vector<RoutePoint>& written, const std::vector<RoutePoint>& printed) {
  ASSERT_EQ(written.size(), printed.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_EQ(written[i].index, static_cast<int>(i));
    EXPECT_EQ(printed[i].index, static_cast<int>(i));
    EXPECT_NEAR(written[i].x, printed[i].x, 5e-4);
    EXPECT_NEAR(written[i].y, printed[i].y, 5e-4);
    EXPECT_NEAR(written[i].z, printed[i].z, 5e-4);
    EXPECT_EQ(written[i].actionType, printed[i].actionType);
    EXPECT_EQ(written[i].typeTag, printed[i].typeTag);
  }
}

// What the Rerered rewrite promises of any route.
void expectRewrittenActionTypes(const std::vector<RoutePoint>& points) {
  ASSERT_FALSE(points.empty());
  for (const RoutePoint& point : points) {
    EXPECT_EQ(point.typeTag, "ENT_Actpoint") << "point " << point.index;
    EXPECT_TRUE(point.actionType == 0 || point.actionType == 1) << "point " << point.index;
  }
  EXPECT_EQ(points.back().actionType, 0);
  for (const Leg& leg : sensingLegs(points)) {
    ASSERT_LT(leg.last, points.size()) << "a sensing run starting at " << leg.first << " is not closed";
    EXPECT_EQ(points[leg.last].actionType, 0);
  }
}

OGRPoint planPoint(const RoutePoint& point) { return OGRPoint(point.x, point.y); }

OGRLineString legLine(const std::vector<RoutePoint>& points, const Leg& leg) {
  OGRLineString line;
  for (std::size_t i = leg.first; i <= leg.last; ++i) line.addPoint(points[i].x, points[i].y);
  return line;
}

class HostTest : public ::testing::Test {
 protected:
  std::string example(const std::string& name) const { return kExamples + "/" + name; }

  // Plans and checks that the run succeeded quietly.
  Outcome plan(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "plan");
    Outcome outcome = runHost(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    return outcome;
  }

  TemporaryFolder folder_;
};

// The area example through Block: parallel transects exactly the asked
// spacing apart, each flown where its band (half a spacing either side)
// holds field, from edge to edge, with no strip of the field left further
// than half a spacing from one.
class AreaTargetTest : public HostTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AreaTargetTest, GivesParallelTransectsCoveringThePolygon) {
  const std::string spacingText = GetParam();
  const double spacing = std::stod(spacingText);
  const std::string out = folder_ / "field.gpkg";
  const Outcome outcome =
      plan({example("field.geojson"), "--param", "lineSpacing=" + spacingText, "--out", out});
  ASSERT_EQ(outcome.status, 0);

  const std::vector<RoutePoint> points = readPoints(out);
  expectSameRoute(points, parseTable(outcome.out));
  expectRewrittenActionTypes(points);

  const OGRGeometryUniquePtr field = readGeometry(example("field.geojson"));
  const OGRGeometryUniquePtr fieldWithBand(field->Buffer(0.6 * spacing + kTolerance));
  const OGRGeometryUniquePtr boundary(field->Boundary());
  const std::vector<Leg> legs = sensingLegs(points);
  ASSERT_GE(legs.size(), 2u);

  const RoutePoint& start = points[legs[0].first];
  const RoutePoint& end = points[legs[0].last];
  const double length = std::hypot(end.x - start.x, end.y - start.y);
  const double alongX = (end.x - start.x) / length;
  const double alongY = (end.y - start.y) / length;
  const auto across = [&](double x, double y) { return (y - start.y) * alongX - (x - start.x) * alongY; };

  std::vector<double> offsets;
  OGRMultiLineString transects;
  for (const Leg& leg : legs) {
    SCOPED_TRACE("leg from point " + std::to_string(leg.first));
    const OGRLineString line = legLine(points, leg);
    EXPECT_TRUE(line.Within(fieldWithBand.get()));
    const OGRPoint first = planPoint(points[leg.first]);
    const OGRPoint last = planPoint(points[leg.last]);
    EXPECT_LT(first.Distance(boundary.get()), 0.6 * spacing + kTolerance) << "a transect starts inside the field";
    EXPECT_LT(last.Distance(boundary.get()), 0.6 * spacing + kTolerance) << "a transect ends inside the field";
    for (std::size_t i = leg.first; i <= leg.last; ++i)
      EXPECT_NEAR(across(points[i].x, points[i].y), across(first.getX(), first.getY()), kTolerance)
          << "not parallel to the first transect";
    offsets.push_back(across(first.getX(), first.getY()));
    transects.addGeometry(&line);
  }
  // Cells are flown one after the other, so the transects come in any order.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end(),
                            [](double a, double b) { return std::abs(a - b) <= kTolerance; }),
                offsets.end());
  for (std::size_t i = 1; i < offsets.size(); ++i)
    EXPECT_NEAR(std::abs(offsets[i] - offsets[i - 1]), spacing, kTolerance) << "between transects " << i - 1 << " and " << i;

  // Every part of the field lies within half a spacing (across) of the
  // transects' lines, and within a spacing of a flown transect.
  const OGRLinearRing& ring = *field->toPolygon()->getExteriorRing();
  double low = 1e300;
  double high = -1e300;
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    low = std::min(low, across(ring.getX(i), ring.getY(i)));
    high = std::max(high, across(ring.getX(i), ring.getY(i)));
  }
  const auto [lowest, highest] = std::minmax_element(offsets.begin(), offsets.end());
  // Half a spacing, and half the sliver tolerance (a tenth of a spacing)
  // the outermost lines may lie farther in; their bands reach the edge.
  EXPECT_LE(*lowest - low, 0.55 * spacing + kTolerance);
  EXPECT_LE(high - *highest, 0.55 * spacing + kTolerance);

  OGREnvelope extent;
  field->getEnvelope(&extent);
  int inside = 0;
  for (double x = extent.MinX; x <= extent.MaxX; x += 7.0) {
    for (double y = extent.MinY; y <= extent.MaxY; y += 7.0) {
      const OGRPoint sample(x, y);
      if (!sample.Within(field.get())) continue;
      ++inside;
      EXPECT_LE(sample.Distance(&transects), spacing) << "uncovered at " << x << " " << y;
    }
  }
  EXPECT_GT(inside, 100);
}

// An integer and a real number both reach Block as the spacing.
INSTANTIATE_TEST_SUITE_P(Spacings, AreaTargetTest, ::testing::Values("20", "12.5"));

// The line example through Ribbon: points along both parts of the pipeline,
// every vertex visited, consecutive sensing points no further apart than
// the asked spacing; only the hop between the parts leaves the line.
TEST_F(HostTest, LineTargetGivesPointsAlongTheLine) {
  const double spacing = 25.0;
  const std::string out = folder_ / "pipeline.geojson";
  const Outcome outcome = plan({example("pipeline.geojson"), "--param", "pointSpacing=25", "--out", out});
  ASSERT_EQ(outcome.status, 0);

  const std::vector<RoutePoint> points = readPoints(out);
  expectSameRoute(points, parseTable(outcome.out));
  expectRewrittenActionTypes(points);

  const OGRGeometryUniquePtr pipeline = readGeometry(example("pipeline.geojson"));
  for (const Leg& leg : sensingLegs(points)) {
    for (std::size_t i = leg.first; i <= leg.last; ++i) {
      const OGRPoint point = planPoint(points[i]);
      EXPECT_LT(point.Distance(pipeline.get()), kTolerance) << "point " << i << " is off the line";
      if (i == leg.first) continue;
      const OGRPoint previous = planPoint(points[i - 1]);
      EXPECT_LE(point.Distance(&previous), spacing + kTolerance) << "points " << i - 1 << " and " << i;
    }
  }
  for (const RoutePoint& point : points) {
    const OGRPoint planar = planPoint(point);
    if (planar.Distance(pipeline.get()) > kTolerance) {
      EXPECT_EQ(point.actionType, 0) << "point " << point.index << " is off the line but sensing";
    }
  }
  for (const OGRLineString* part : *pipeline->toMultiLineString()) {
    for (int v = 0; v < part->getNumPoints(); ++v) {
      bool visited = false;
      for (const RoutePoint& point : points)
        visited = visited || std::hypot(point.x - part->getX(v), point.y - part->getY(v)) < kTolerance;
      EXPECT_TRUE(visited) << "vertex " << v << " of a part is not on the route";
    }
  }
}

// The 2-D example: the feature asked for, lifted to the altitude asked for.
TEST_F(HostTest, TwoDimensionalTargetPlansAtTheGivenAltitude) {
  const std::string out = folder_ / "vineyard.csv";
  const Outcome outcome = plan({example("plots.csv"), "--feature", "1", "--ground", "120",
                                "--param", "lineSpacing=15", "--out", out});
  ASSERT_EQ(outcome.status, 0);

  const std::vector<RoutePoint> points = readPoints(out);
  expectSameRoute(points, parseTable(outcome.out));
  expectRewrittenActionTypes(points);
  const OGRGeometryUniquePtr vineyard = readGeometry(example("plots.csv"), 1);
  // Within the runs' bands (0.6 of the spacing) of the vineyard.
  const OGRGeometryUniquePtr vineyardWithBand(vineyard->Buffer(0.6 * 15 + kTolerance));
  for (const RoutePoint& point : points) {
    EXPECT_DOUBLE_EQ(point.z, 120.0) << "point " << point.index;
    const OGRPoint planar = planPoint(point);
    EXPECT_TRUE(planar.Within(vineyardWithBand.get())) << "point " << point.index;
  }
}

// Each output format: the files it makes, nothing else left in the folder,
// and the route read back equal to the table, with the target's spatial
// reference.
struct FormatCase {
  const char* out;
  std::vector<std::string> files;  // sorted
  const char* routeFile;           // where layer "route" is
};

void PrintTo(const FormatCase& format, std::ostream* stream) { *stream << format.out; }

class OutputFormatTest : public HostTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(OutputFormatTest, WritesPointsAndRouteLine) {
  const FormatCase& format = GetParam();
  const Outcome outcome = plan({example("field.geojson"), "--param", "lineSpacing=30", "--out", folder_ / format.out});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_THAT(folder_.entries(), ElementsAreArray(format.files));

  const std::vector<RoutePoint> printed = parseTable(outcome.out);
  expectSameRoute(readPoints(folder_ / format.out), printed);
  const RouteLine route = readRouteLine(folder_ / format.routeFile);
  ASSERT_EQ(wkbFlatten(route.line->getGeometryType()), wkbLineString);
  const OGRLineString& line = *route.line->toLineString();
  ASSERT_EQ(static_cast<std::size_t>(line.getNumPoints()), printed.size());
  for (int i = 0; i < line.getNumPoints(); ++i) {
    EXPECT_NEAR(line.getX(i), printed[i].x, 5e-4);
    EXPECT_NEAR(line.getY(i), printed[i].y, 5e-4);
    EXPECT_NEAR(line.getZ(i), printed[i].z, 5e-4);
  }
  if (std::string(format.out) != "field.csv") {  // CSV keeps no spatial reference
    EXPECT_EQ(route.authorityCode, "32632");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, OutputFormatTest,
    ::testing::Values(FormatCase{"field.gpkg", {"field.gpkg"}, "field.gpkg"},
                      FormatCase{"field.geojson", {"field.geojson", "field_route.geojson"}, "field_route.geojson"},
                      FormatCase{"field.csv", {"field.csv", "field_route.csv"}, "field_route.csv"}),
    [](const auto& info) { return std::string(info.param.out).substr(6); });

TEST_F(HostTest, DrawsPngAndSvgPictures) {
  const Outcome outcome = plan({example("pipeline.geojson"), "--picture", folder_ / "pipeline.png"});
  ASSERT_EQ(outcome.status, 0);
  const Outcome svg = plan({example("field.geojson"), "--picture", folder_ / "field.svg"});
  ASSERT_EQ(svg.status, 0);
  EXPECT_THAT(folder_.entries(), ElementsAreArray({"field.svg", "pipeline.png"}));

  std::ifstream png(folder_ / "pipeline.png", std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  const std::string text = fileContents(folder_ / "field.svg");
  EXPECT_THAT(text, StartsWith("<?xml"));
  EXPECT_THAT(text, HasSubstr("<svg"));
  EXPECT_THAT(text, HasSubstr("</svg>"));
}

// The progress bar appears only for a person watching standard error, and
// never mixes with the table on standard output.
TEST_F(HostTest, DrawsTheProgressBarOnlyOnATerminal) {
  struct Case {
    bool terminal;
    bool quiet;
    bool drawn;
  };
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal" : "file") + (c.quiet ? ", --quiet" : ""));
    RunOptions options;
    options.errorIsTerminal = c.terminal;
    std::vector<std::string> arguments{"plan", example("field.geojson")};
    if (c.quiet) arguments.push_back("--quiet");
    const Outcome outcome = runHost(arguments, options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, StartsWith("index "));
    EXPECT_EQ(parseTable(outcome.out).empty(), false);
    if (c.drawn)
      EXPECT_THAT(outcome.err, HasSubstr("0...10...20...30...40...50...60...70...80...90...100 - done."));
    else
      EXPECT_EQ(outcome.err, "");
  }
}

// The plug-in comes from --plugin, else VOREL_PLUGIN_PATH, else beside the
// program; `drivers` says which it loaded and what it registered.
TEST_F(HostTest, DriversNamesThePluginItLoaded) {
  const std::string copy = folder_ / "librerered-copy.so";
  {
    std::ifstream from(kPlugin, std::ios::binary);
    std::ofstream to(copy, std::ios::binary);
    to << from.rdbuf();
  }
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::string environment;
    std::string loaded;
  };
  const std::vector<Case> cases{
      {"default", {"drivers"}, "", kPlugin},
      {"environment", {"drivers"}, copy, copy},
      {"option beats environment", {"drivers", "--plugin", copy}, "/nowhere/librerered.so", copy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.environment.emplace_back("VOREL_PLUGIN_PATH", c.environment);
    // The copy finds the libraries it needs as any plug-in moved away from
    // them does: its run path names only its own folder.
    options.environment.emplace_back("LD_LIBRARY_PATH", std::filesystem::path(kPlugin).parent_path().string());
    const Outcome outcome = runHost(c.arguments, options);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "plug-in " + c.loaded + "\nRerered      Rerered Planner\n");
  }
}

// A layer of several features planned without --feature says, once, that
// only its first was planned; naming the feature, or a layer of one, is quiet.
TEST_F(HostTest, SaysWhenOneFeatureOfSeveralIsPlanned) {
  struct Case {
    std::vector<std::string> arguments;
    std::string warning;
  };
  const std::string plots = kExamples + "/plots.geojson";
  const std::vector<Case> cases{
      {{"plan", plots}, "vorel-host: warning: planned feature 0 of 8; --features all plans every one\n"},
      {{"plan", kExamples + "/plots.csv", "--ground", "100"},
       "vorel-host: warning: planned feature 0 of 2; --features all plans every one\n"},
      {{"plan", plots, "--feature", "0"}, ""},
      {{"plan", plots, "--feature", "3"}, ""},
      {{"plan", kField}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--param", "lineSpacing=20", "--quiet"});
    const Outcome outcome = runHost(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, c.warning);
  }
}

}  // namespace
}  // namespace vorel::e2e
