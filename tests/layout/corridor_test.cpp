#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "alongline_reference.h"
#include "geometry_support.h"
#include "ribbon/alongline.h"

namespace vorel::test {
namespace {

using ribbon::CorridorOptions;
using ribbon::layoutCorridor;
using ::testing::HasSubstr;

constexpr double kCentimetre = 0.01;

// The sensing runs of a route: maximal stretches of kSensing points.
std::vector<std::vector<LayoutPoint>> sensingRuns(const std::vector<LayoutPoint>& points) {
  std::vector<std::vector<LayoutPoint>> runs;
  bool inRun = false;
  for (const LayoutPoint& point : points) {
    if (point.actionType != kSensing) {
      inRun = false;
      continue;
    }
    if (!inRun) runs.emplace_back();
    runs.back().push_back(point);
    inRun = true;
  }
  return runs;
}

OGRLineString lineOf(const std::vector<LayoutPoint>& run) {
  OGRLineString line;
  for (const LayoutPoint& point : run) line.addPoint(point.x, point.y);
  return line;
}

double distanceTo(const LayoutPoint& point, const OGRGeometry& geometry) {
  const OGRPoint at(point.x, point.y);
  return at.Distance(&geometry);
}

// The interior vertices of every part: the bends, where a pass turns round a
// join instead of running parallel to a segment.
std::vector<OGRPoint> bendsOf(const OGRGeometry& line) {
  std::vector<OGRPoint> bends;
  const auto add = [&](const OGRLineString& part) {
    const bool ring = part.get_IsClosed();
    for (int i = ring ? 0 : 1; i < part.getNumPoints() - 1; ++i) bends.emplace_back(part.getX(i), part.getY(i));
  };
  if (wkbFlatten(line.getGeometryType()) == wkbLineString) {
    add(*line.toLineString());
  } else {
    for (const OGRLineString* part : *line.toMultiLineString()) add(*part);
  }
  return bends;
}

// Within the offset of a bend, plus a little: the pass is on the join's arc
// (or its chord) there, not parallel to a segment.
// How far outside its circle a round join's points may lie: its chords
// touch the circle and turn by at most 11.25 degrees, or by less than twice
// the turn whose half chord is the 2 m waypoint radius.
double joinBulge(double offset) {
  const double least = 2 * std::atan(2.0 / offset);
  return 1 / std::cos(std::min(std::max(3.14159265358979 / 16, 2 * least), 3.14159265358979 / 2) / 2);
}

bool nearABend(const LayoutPoint& point, const std::vector<OGRPoint>& bends, double offset) {
  for (const OGRPoint& bend : bends) {
    if (std::hypot(point.x - bend.getX(), point.y - bend.getY()) <= offset * joinBulge(offset) + kCentimetre)
      return true;
  }
  return false;
}

CorridorOptions corridor(double width, double lineSpacing, double pointSpacing) {
  CorridorOptions options;
  options.width = width;
  options.lineSpacing = lineSpacing;
  options.pointSpacing = pointSpacing;
  return options;
}

struct CorridorCase {
  const char* name;
  const char* wkt;
  double width;
  double lineSpacing;
  std::vector<double> runOffsets;  // the distance of each sensing run from the line, in flight order
};

void PrintTo(const CorridorCase& c, std::ostream* os) { *os << c.name; }

const CorridorCase kCorridorCases[] = {
    {"Straight", "LINESTRING Z (0 0 10, 1000 0 20)", 60, 20, {20, 0, 20}},
    {"StraightEven", "LINESTRING Z (0 0 10, 1000 0 20)", 40, 20, {10, 10}},
    {"NarrowerThanASpacing", "LINESTRING Z (0 0 10, 1000 0 20)", 15, 20, {0}},
    {"RightAngle", "LINESTRING Z (0 0 5, 500 0 5, 500 400 25)", 60, 20, {20, 0, 20}},
    {"WideRightAngle", "LINESTRING Z (0 0 5, 500 0 5, 500 400 25)", 200, 40, {80, 40, 0, 40, 80}},
    {"RingRoad", "LINESTRING Z (0 0 0, 400 0 0, 400 300 9, 0 300 9, 0 0 0)", 60, 20, {20, 0, 20}},
    {"TwoParts", "MULTILINESTRING Z ((0 0 0, 500 0 0), (600 100 0, 600 600 50))", 40, 20, {10, 10, 10, 10}},
    // Bends sharper than the offset: 10 m between legs, 20 m offsets.
    {"Zigzag", "LINESTRING Z (0 0 0, 100 0 0, 0 10 0, 100 20 0, 0 30 0)", 60, 20, {}},
    // A hairpin narrower than the corridor: the inner passes are cut.
    {"Hairpin", "LINESTRING Z (0 0 0, 300 0 0, 300 10 0, 0 10 0)", 60, 20, {}},
    // Short segments around a tight curve, tighter than the outer offsets.
    {"TightCurve",
     "LINESTRING Z (0 0 0, 10 0 0, 15 2 0, 18 6 0, 19 11 0, 18 16 0, 15 20 0, 10 22 0, 0 22 0, -50 22 0)", 100, 25,
     {}},
};

class CorridorLayout : public ::testing::TestWithParam<CorridorCase> {
 protected:
  void SetUp() override {
    line_ = geometryFromWkt(GetParam().wkt);
    points_ = layoutCorridor(*line_, corridor(GetParam().width, GetParam().lineSpacing, 7), {});
    runs_ = sensingRuns(points_);
  }

  std::unique_ptr<OGRGeometry> line_;
  std::vector<LayoutPoint> points_;
  std::vector<std::vector<LayoutPoint>> runs_;
};

// Every run's distance from the line, measured by GEOS, stays at its offset
// except around bends; which offset is known from the run's middle.
TEST_P(CorridorLayout, PassesStayAtTheirOffsetFromTheLine) {
  // The offsets' geometry alone: with bends covered, mitres reach in toward
  // their vertex (coverage_test.cpp measures what that covers).
  CorridorOptions options = corridor(GetParam().width, GetParam().lineSpacing, 7);
  options.coverBends = false;
  const std::vector<std::vector<LayoutPoint>> runs_ = sensingRuns(layoutCorridor(*line_, options, {}));
  ASSERT_FALSE(runs_.empty());
  const std::vector<OGRPoint> bends = bendsOf(*line_);
  const double spacing = GetParam().lineSpacing;
  const double outermost = (ribbon::passCount(GetParam().width, spacing) - 1) / 2 * spacing;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    const std::vector<LayoutPoint>& run = runs_[r];
    double offset = -1;
    for (const LayoutPoint& point : run) {
      if (nearABend(point, bends, outermost)) continue;
      const double distance = distanceTo(point, *line_);
      if (offset < 0) offset = std::round(distance / (spacing / 2)) * (spacing / 2);
      EXPECT_NEAR(distance, offset, kCentimetre) << "run " << r << " at " << point.x << " " << point.y;
    }
    for (const LayoutPoint& point : run)
      EXPECT_GE(distanceTo(point, *line_), (offset < 0 ? 0 : offset) * 0.995 - kCentimetre)
          << "run " << r << " comes nearer the line at " << point.x << " " << point.y;
    if (r < GetParam().runOffsets.size()) {
      EXPECT_NEAR(offset, GetParam().runOffsets[r], kCentimetre) << "run " << r;
    }
  }
  if (!GetParam().runOffsets.empty()) {
    EXPECT_EQ(runs_.size(), GetParam().runOffsets.size());
  }
}

TEST_P(CorridorLayout, NoPassCrossesItself) {
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    if (runs_[r].size() < 2) continue;
    EXPECT_TRUE(lineOf(runs_[r]).IsSimple()) << "run " << r;
  }
}

TEST_P(CorridorLayout, PointsFollowThePointSpacing) {
  for (const std::vector<LayoutPoint>& run : runs_) {
    for (std::size_t i = 1; i < run.size(); ++i) {
      const double gap = std::hypot(run[i].x - run[i - 1].x, run[i].y - run[i - 1].y);
      EXPECT_LE(gap, 7 * (1 + 1e-9));
      EXPECT_GT(gap, 0.0);
    }
  }
}

// Between two runs comes exactly one transit point, halfway along the hop,
// or, where the hop is shorter than twice the waypoint radius (2 m), off
// to its side, the radius from both ends.
TEST_P(CorridorLayout, RunsAreJoinedByOneTransitPoint) {
  ASSERT_EQ(points_.front().actionType, kSensing);
  ASSERT_EQ(points_.back().actionType, kSensing);
  for (std::size_t i = 1; i + 1 < points_.size(); ++i) {
    if (points_[i].actionType != kTransit) continue;
    const LayoutPoint &a = points_[i - 1], &p = points_[i], &b = points_[i + 1];
    EXPECT_EQ(a.actionType, kSensing);
    EXPECT_EQ(b.actionType, kSensing);
    if (std::hypot(b.x - a.x, b.y - a.y) >= 4) {
      EXPECT_DOUBLE_EQ(p.x, (a.x + b.x) / 2);
      EXPECT_DOUBLE_EQ(p.y, (a.y + b.y) / 2);
    } else {
      EXPECT_NEAR(std::hypot(p.x - a.x, p.y - a.y), 2, 1e-9);
      EXPECT_NEAR(std::hypot(p.x - b.x, p.y - b.y), 2, 1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CorridorLayout, ::testing::ValuesIn(kCorridorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CorridorShape, RingRoadPassesAreClosedRings) {
  const auto line = geometryFromWkt("LINESTRING (0 0, 400 0, 400 300, 0 300, 0 0)");
  const auto runs = sensingRuns(layoutCorridor(*line, corridor(60, 20, 10), {}));
  // Three rings, then a run over each inner corner's sliver.
  ASSERT_EQ(runs.size(), 7u);
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_DOUBLE_EQ(runs[r].front().x, runs[r].back().x);
    EXPECT_DOUBLE_EQ(runs[r].front().y, runs[r].back().y);
  }
  // The outer ring goes round the corners, the inner one is mitred: 1240
  // and 1160 m against the line's 1400... plus the arcs: each quarter turn
  // 7 chords tangent to the circle of 20 m (8 would make their half chords
  // at the arcs' ends shorter than the 2 m waypoint radius).
  const double outer = lineOf(runs[0]).get_Length(), inner = lineOf(runs[2]).get_Length();
  EXPECT_NEAR(std::max(outer, inner), 1400 + 4 * 14 * 20 * std::tan(3.14159265358979 / 28), 1e-6);
  // The inner ring is mitred at (20, 20) and its like, without a spike in.
  EXPECT_NEAR(std::min(outer, inner), 1400 - 8 * 20, 1e-6);
  // Each corner's run lies across the diagonal, between the coverage of
  // the inner ring's mitre (20 sqrt 2 from the corner, less half a spacing)
  // and the centre line's (10 sqrt 2).
  for (std::size_t r = 3; r < 7; ++r) {
    const LayoutPoint& a = runs[r].front();
    const LayoutPoint& b = runs[r].back();
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
    const double fromCorner = std::min(std::hypot(mx, my), std::min(std::hypot(mx - 400, my),
                                       std::min(std::hypot(mx - 400, my - 300), std::hypot(mx, my - 300))));
    EXPECT_GT(fromCorner, 10 * std::sqrt(2.0));
    EXPECT_LT(fromCorner, 20 * std::sqrt(2.0) - 10);
  }
}

TEST(CorridorShape, HairpinInnerPassesAreCutNotLooped) {
  // Legs 10 apart, offsets 20: each inner pass would lie over the other leg.
  const auto line = geometryFromWkt("LINESTRING (0 0, 300 0, 300 10, 0 10)");
  const auto runs = sensingRuns(layoutCorridor(*line, corridor(60, 20, 10), {}));
  for (const auto& run : runs) {
    const double middle = distanceTo(run[run.size() / 2], *line);
    EXPECT_TRUE(middle < 1e-9 || middle > 20 - kCentimetre) << middle;
  }
  // The outer pass round the hairpin and the centre pass remain; the inner
  // pass vanishes: it would lie within 10 m of the other leg everywhere.
  EXPECT_EQ(runs.size(), 2u);
}

// A roundabout of radius 10 digitised every 3 cm, in a corridor whose outer
// passes are 20 m out: the inner pass would lie across the roundabout and
// vanishes; the curve's thousands of inner joins must not make the layout
// crawl or refuse it.
OGRLineString circle(double radius, int vertices, int turns) {
  OGRLineString line;
  for (int i = 0; i <= vertices * turns; ++i) {
    const double angle = 2 * 3.14159265358979323846 * i / vertices;
    line.addPoint(radius * std::cos(angle), radius * std::sin(angle));
  }
  return line;
}

TEST(CorridorShape, ATightDenselyDrawnRingLosesOnlyItsInnerPass) {
  const OGRLineString line = circle(10, 2000, 1);
  // Every point of the offsets kept: with a waypoint radius the pass on the
  // line would be a polygon of legs of 2 m or more round it.
  CorridorOptions options = corridor(60, 20, 5);
  options.waypointRadius = 0;
  const auto runs = sensingRuns(layoutCorridor(line, options, {}));
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    const double offset = distanceTo(run.front(), line);
    EXPECT_TRUE(std::fabs(offset) < 1e-9 || std::fabs(offset - 20) < kCentimetre) << offset;
    for (const LayoutPoint& point : run) EXPECT_NEAR(distanceTo(point, line), offset, kCentimetre);
    EXPECT_TRUE(lineOf(run).IsSimple());
  }
}

TEST(CorridorShape, ALineOverItselfManyTimesIsRefusedUpFront) {
  const OGRLineString line = circle(10, 1000, 20);
  try {
    layoutCorridor(line, corridor(60, 20, 5), {});
    FAIL() << "laid out";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr("the line runs over itself too often"));
  }
}

// Passes run alternately in opposite directions, starting where entry says.
TEST(CorridorOrder, EntryChoosesTheStartingEndAndSide) {
  const auto line = geometryFromWkt("LINESTRING (0 0, 1000 0)");
  const struct {
    int entry;
    double x, y;
  } cases[] = {{0, 0, 10}, {1, 0, -10}, {2, 1000, 10}, {3, 1000, -10}};
  for (const auto& c : cases) {
    CorridorOptions options = corridor(40, 20, 100);
    options.entry = c.entry;
    const auto runs = sensingRuns(layoutCorridor(*line, options, {}));
    ASSERT_EQ(runs.size(), 2u) << "entry " << c.entry;
    EXPECT_NEAR(runs[0].front().x, c.x, 1e-9) << "entry " << c.entry;
    EXPECT_NEAR(runs[0].front().y, c.y, 1e-9) << "entry " << c.entry;
    EXPECT_NEAR(runs[1].front().x, 1000 - c.x, 1e-9) << "entry " << c.entry;
    EXPECT_NEAR(runs[1].front().y, -c.y, 1e-9) << "entry " << c.entry;
    EXPECT_NEAR(runs[0].back().x, 1000 - c.x, 1e-9) << "entry " << c.entry;
  }
}

TEST(CorridorOrder, TurnaroundAddsTransitBeyondEveryRunEnd) {
  const auto line = geometryFromWkt("LINESTRING Z (0 0 10, 1000 0 20)");
  CorridorOptions options = corridor(40, 20, 250);
  options.turnaround = 30;
  const auto points = layoutCorridor(*line, options, {});
  const std::vector<LayoutPoint> expected = {
      {-30, 10, 10, kTransit}, {0, 10, 10, kSensing},     {250, 10, 12.5, kSensing}, {500, 10, 15, kSensing},
      {750, 10, 17.5, kSensing}, {1000, 10, 20, kSensing}, {1030, 10, 20, kTransit}, {1030, -10, 20, kTransit},
      {1000, -10, 20, kSensing}, {750, -10, 17.5, kSensing}, {500, -10, 15, kSensing}, {250, -10, 12.5, kSensing},
      {0, -10, 10, kSensing},    {-30, -10, 10, kTransit}};
  ASSERT_EQ(points.size(), expected.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(points[i].y, expected[i].y, 1e-9) << i;
    EXPECT_NEAR(points[i].z, expected[i].z, 1e-9) << i;
    EXPECT_EQ(points[i].actionType, expected[i].actionType) << i;
  }
}

TEST(CorridorOrder, ALaterPartStartsAtItsNearestEnd) {
  // The second part is drawn away from the first: its last vertex is nearer.
  const auto line = geometryFromWkt("MULTILINESTRING ((0 0, 500 0), (500 900, 500 100))");
  const auto runs = sensingRuns(layoutCorridor(*line, corridor(40, 20, 100), {}));
  ASSERT_EQ(runs.size(), 4u);
  // Two passes end back at x = 0; the nearest start of the second part is
  // then its last vertex's end, on the pass nearer the origin (its right,
  // looking from (500, 900) to (500, 100)), at x = 490.
  EXPECT_NEAR(runs[2].front().x, 490, 1e-9);
  EXPECT_NEAR(runs[2].front().y, 100, 1e-9);
}

TEST(CorridorSteps, OneStepPerPassOfEveryPart) {
  const auto line = geometryFromWkt("MULTILINESTRING ((0 0, 100 0), (0 50, 100 50))");
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  layoutCorridor(*line, corridor(30, 10, 10), [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); });
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}};
  EXPECT_EQ(steps, expected);
}

TEST(CorridorHeights, PassesTakeTheLineHeightBesideThem) {
  const auto line = geometryFromWkt("LINESTRING Z (0 0 100, 1000 0 200, 1000 1000 100)");
  for (const LayoutPoint& point : layoutCorridor(*line, corridor(60, 20, 9), {})) {
    if (point.x < 975 && std::fabs(point.y) <= 20.5) {
      EXPECT_NEAR(point.z, 100 + point.x / 10, 1e-9) << point.x << " " << point.y;
    }
    if (point.x > 975 && point.y > 25) {
      EXPECT_NEAR(point.z, 200 - point.y / 10, 1e-9) << point.x << " " << point.y;
    }
  }
}

// Width 0 is the layout as it was: the same points, bit for bit.
std::vector<std::string> oracleLines() {
  std::vector<std::string> lines = {
      "LINESTRING Z (0 0 0, 10 0 10, 10 25 35)",
      "LINESTRING (0 0, 10 0, 10 0, 3 7)",
      "LINESTRING Z (500000.25 5300000.5 140, 500317.75 5300121.125 142.5, 500650 5300150 147)",
      "MULTILINESTRING Z ((0 0 0, 10 0 10), (20 0 20, 20 10 30), (20 10 30, 30 10 40))",
      "MULTILINESTRING ((0 0, 10 0), EMPTY, (10 0, 10 10), (5 5, 5 5))",
      "LINESTRING Z (0 0 0, 400 0 0, 400 300 9, 0 300 9, 0 0 0)",
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-1000, 1000);
  for (int l = 0; l < 20; ++l) {
    std::ostringstream wkt;
    wkt.precision(17);
    wkt << "MULTILINESTRING Z (";
    for (int part = 0; part <= l % 3; ++part) {
      wkt << (part ? ",(" : "(");
      for (int v = 0; v < 2 + l % 7; ++v) wkt << (v ? "," : "") << coordinate(random) << " " << coordinate(random) << " " << coordinate(random);
      wkt << ")";
    }
    wkt << ")";
    lines.push_back(wkt.str());
  }
  return lines;
}

TEST(CorridorWidthZero, ReproducesTheLayoutBeforeCorridors) {
  for (const std::string& wkt : oracleLines()) {
    const auto line = geometryFromWkt(wkt);
    for (const double spacing : {0.7, 3.0, 25.0, 1e4}) {
      const auto before = reference::layoutAlongLine(*line, spacing);
      CorridorOptions options = corridor(0, 20, spacing);
      options.waypointRadius = 0;  // the layout before knew of none
      const auto now = layoutCorridor(*line, options, {});
      ASSERT_EQ(now.size(), before.size()) << wkt << " at " << spacing;
      for (std::size_t i = 0; i < now.size(); ++i) {
        const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        EXPECT_TRUE(same(now[i].x, before[i].x) && same(now[i].y, before[i].y) && same(now[i].z, before[i].z) &&
                    now[i].actionType == before[i].actionType)
            << wkt << " at " << spacing << ", point " << i;
      }
    }
  }
}


// Random walks, some closed, with sharp turns and segments both shorter and
// longer than the offsets: no pass may cross itself or come nearer the line than its
// offset (less the sag of a join's chords), as GEOS measures them.
TEST(CorridorRandomLines, PassesAreSimpleAndKeepTheirDistance) {
  std::mt19937 random(2026);
  std::uniform_real_distribution<double> turn(-3.0, 3.0);
  std::uniform_real_distribution<double> length(2.0, 60.0);
  for (int l = 0; l < 150; ++l) {
    OGRLineString line;
    double x = 0, y = 0, heading = 0;
    line.addPoint(x, y);
    for (int v = 0; v < 3 + l % 25; ++v) {
      heading += turn(random);
      const double step = length(random);
      x += step * std::cos(heading);
      y += step * std::sin(heading);
      line.addPoint(x, y);
    }
    if (l % 3 == 0) line.addPoint(0, 0);  // a ring
    const bool simple = line.IsSimple();
    CorridorOptions options = corridor(50, 10, 4);
    options.coverBends = false;  // the offset passes' geometry alone
    options.waypointRadius = 0;
    const auto points = layoutCorridor(line, options, {});
    const auto runs = sensingRuns(points);
    ASSERT_FALSE(runs.empty()) << l;
    const std::vector<OGRPoint> bends = bendsOf(line);
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto& run = runs[r];
      // Which pass this run belongs to: the distance of its farthest point.
      double offset = 0;
      for (const LayoutPoint& point : run) offset = std::max(offset, distanceTo(point, line));
      offset = std::round(offset / 5) * 5;
      // The pass on a line that crosses itself crosses itself too.
      if (run.size() >= 2 && (offset > 0 || simple)) {
        EXPECT_TRUE(lineOf(run).IsSimple()) << "line " << l << " run " << r << " offset " << offset;
      }
      for (const LayoutPoint& point : run) {
        const double distance = distanceTo(point, line);
        // Near bends the joins are chords of arcs: they sag by up to 0.5 %,
        // and where two of them cross, a little more.
        if (nearABend(point, bends, offset)) {
          EXPECT_GE(distance, offset * 0.98) << "line " << l << " run " << r << " at " << point.x << " " << point.y;
          continue;
        }
        EXPECT_NEAR(distance, offset, 1e-6) << "line " << l << " run " << r << " at " << point.x << " " << point.y;
      }
    }
  }
}

// A line flown on itself at a waypoint radius: no leg shorter than the
// radius, whatever the point spacing or the line's own vertices, and the
// route no farther than the radius from the line nor the line from the
// route (both by GEOS), its ends kept.
TEST(WaypointRadius, ALineFlownOnItselfHasNoShorterLegAndKeepsToTheLine) {
  GDALAllRegister();
  const GDALDatasetUniquePtr file(
      GDALDataset::Open(VOREL_TEST_DATA_DIR "/state_border.geojson", GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_NE(file, nullptr);
  const OGRFeatureUniquePtr feature(file->GetLayer(0)->GetNextFeature());
  OGRLineString arc;  // a quarter circle of radius 30 drawn every 5 cm
  for (int i = 0; i <= 942; ++i) arc.addPoint(30 * std::cos(i / 600.0), 30 * std::sin(i / 600.0));
  struct Case {
    const char* name;
    std::unique_ptr<OGRGeometry> line;
  };
  Case cases[] = {
      {"state border", std::unique_ptr<OGRGeometry>(feature->GetGeometryRef()->clone())},
      {"dense arc", std::unique_ptr<OGRGeometry>(arc.clone())},
      {"zigzag", geometryFromWkt("LINESTRING (0 0, 100 0, 0 10, 100 20, 0 30, 3 31)")},
      {"two parts end to end", geometryFromWkt("MULTILINESTRING ((0 0, 50 0, 51 0.5), (51 0.5, 52 0, 100 0))")},
  };
  for (const Case& c : cases) {
    for (const double radius : {2.0, 10.0}) {
      for (const double spacing : {1.0, 10.0, 15.0}) {
        SCOPED_TRACE(std::string(c.name) + ", radius " + std::to_string(radius) + ", spacing " +
                     std::to_string(spacing));
        CorridorOptions options = corridor(0, 20, spacing);
        options.waypointRadius = radius;
        const std::vector<LayoutPoint> points = layoutCorridor(*c.line, options, {});
        OGRLineString route;
        for (std::size_t i = 0; i < points.size(); ++i) {
          route.addPoint(points[i].x, points[i].y);
          EXPECT_LE(distanceTo(points[i], *c.line), radius) << "point " << i;
          if (i == 0) continue;
          EXPECT_GE(std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y), radius * (1 - 1e-9))
              << "leg to point " << i;
        }
        const OGRLineString& first = wkbFlatten(c.line->getGeometryType()) == wkbLineString
                                         ? *c.line->toLineString()
                                         : *c.line->toMultiLineString()->getGeometryRef(0);
        EXPECT_EQ(points.front().x, first.getX(0));
        EXPECT_EQ(points.front().y, first.getY(0));
        double farthest = 0;
        const auto visit = [&](const OGRLineString& part) {
          for (int v = 0; v < part.getNumPoints(); ++v) {
            const OGRPoint vertex(part.getX(v), part.getY(v));
            farthest = std::max(farthest, vertex.Distance(&route));
          }
        };
        if (wkbFlatten(c.line->getGeometryType()) == wkbLineString) {
          visit(*c.line->toLineString());
        } else {
          for (const OGRLineString* part : *c.line->toMultiLineString()) visit(*part);
        }
        EXPECT_LE(farthest, radius);
      }
    }
  }
}

struct RefusedCorridor {
  const char* name;
  const char* wkt;
  CorridorOptions options;
  const char* message;
};

void PrintTo(const RefusedCorridor& c, std::ostream* os) { *os << c.name; }

CorridorOptions with(double width, double lineSpacing, double turnaround = 0, int entry = 0, std::size_t maxPoints = ribbon::kDefaultMaxPoints) {
  CorridorOptions options = corridor(width, lineSpacing, 10);
  options.turnaround = turnaround;
  options.entry = entry;
  options.maxPoints = maxPoints;
  return options;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

const RefusedCorridor kRefusedCorridors[] = {
    {"NegativeWidth", "LINESTRING (0 0, 100 0)", with(-5, 20), "the corridor width must be a number of 0 or more"},
    {"NaNWidth", "LINESTRING (0 0, 100 0)", with(kNaN, 20), "the corridor width must be a number of 0 or more"},
    {"InfiniteWidth", "LINESTRING (0 0, 100 0)", with(kInfinity, 20), "the corridor width must be a number"},
    {"NoLineSpacing", "LINESTRING (0 0, 100 0)", with(60, 0), "a corridor needs a line spacing"},
    {"NaNLineSpacing", "LINESTRING (0 0, 100 0)", with(60, kNaN), "a corridor needs a line spacing"},
    {"AbsurdWidth", "LINESTRING (0 0, 100 0)", with(1e15, 1), "the corridor of 1000000000000000 passes needs more than"},
    {"NegativeTurnaround", "LINESTRING (0 0, 100 0)", with(0, 0, -1), "the turnaround must be a number of 0 or more"},
    {"TurnaroundInsideTheRadius", "LINESTRING (0 0, 100 0)", with(60, 20, 1.5),
     "the turnaround (1.5 m) is shorter than the waypoint radius (2 m)"},
    {"EntryOutOfRange", "LINESTRING (0 0, 100 0)", with(0, 0, 0, 4), "the entry must be 0, 1, 2 or 3"},
    {"PointsOverTheLimit", "LINESTRING (0 0, 100 0)", with(0, 0, 0, 0, 5), "needs more than 5 points"},
};

class RefusedCorridorLayout : public ::testing::TestWithParam<RefusedCorridor> {};

TEST_P(RefusedCorridorLayout, FailsWithAClearMessage) {
  const auto line = geometryFromWkt(GetParam().wkt);
  try {
    layoutCorridor(*line, GetParam().options, {});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(Options, RefusedCorridorLayout, ::testing::ValuesIn(kRefusedCorridors),
                         [](const auto& info) { return std::string(info.param.name); });

// Huge finite coordinates plan finite points, or are refused naming the cause.
TEST(HugeCoordinates, HeightsAndMidpointsDoNotOverflow) {
  const auto line = geometryFromWkt("MULTILINESTRING Z ((0 0 1e308, 10 0 -1e308), (1e308 0 1e308, 1e308 10 1e308))");
  for (const LayoutPoint& point : ribbon::layoutAlongLine(*line, 4, {})) {
    EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
        << point.x << " " << point.y << " " << point.z;
  }
  const auto wide = geometryFromWkt("LINESTRING (-1e308 0, 1e308 0)");
  for (const LayoutPoint& point : ribbon::layoutAlongLine(*wide, 1e307, {})) EXPECT_TRUE(std::isfinite(point.x));
}

TEST(HugeCoordinates, TheDefaultSpacingNamesTheRealCause) {
  const struct {
    const char* wkt;
    const char* message;
  } cases[] = {
      {"LINESTRING (-1e308 0, 1e308 0, 1e308 1e308, -1e308 -1e308)", "too long for its length to be a number"},
      {"LINESTRING (0 0, 1e-323 0)", "too short to be divided into points"},
  };
  for (const auto& c : cases) {
    try {
      ribbon::defaultPointSpacing(*geometryFromWkt(c.wkt));
      FAIL() << c.wkt;
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("spacing must")));
    }
  }
}

}  // namespace
}  // namespace vorel::test
