#include "block/transects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_geometry.h>

#include "geometry_support.h"

namespace vorel::test {
namespace {

using block::defaultLineSpacing;
using block::HeightPlane;
using block::layoutTransects;
using block::transectOffsets;
using ::testing::HasSubstr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Heights of the form z = base + perX * x + perY * y; NaN base for a target
// without heights.
struct Plane {
  double base;
  double perX;
  double perY;
  double at(double x, double y) const { return base + perX * x + perY * y; }
};

struct AreaCase {
  const char* name;
  const char* wkt;
  double spacing;  // 0: the default spacing
  double alongX;   // the direction of the longest exterior edge
  double alongY;
  std::size_t runs;  // expected sensing runs
  Plane heights;
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

const AreaCase kAreaCases[] = {
    {"Square", "POLYGON Z ((0 0 5, 100 0 5, 100 100 5, 0 100 5, 0 0 5))", 10, 1, 0, 10, {5, 0, 0}},
    // The longest edge is the slanted one, not an axis of the bounding box.
    // Fifteen spacings span it exactly, so its strips add up to its area.
    // Its ring starts at the top, so the longest edge is not the first.
    {"SlantedTrapezoid", "POLYGON Z ((100 60 60, 0 60 40, 0 0 10, 100 30 45, 100 60 60))",
     60 * 100 / std::hypot(100.0, 30.0) / 15,
     100 / std::hypot(100.0, 30.0), 30 / std::hypot(100.0, 30.0), 0, {10, 0.2, 0.5}},
    {"RotatedRectangle",
     "POLYGON ((0 0, 173.20508075688772 100, 148.20508075688772 143.30127018922193, "
     "-25 43.30127018922193, 0 0))",
     5, std::sqrt(3.0) / 2, 0.5, 10, {kNaN, 0, 0}},
    // The arms above y = 20 split every transect there into two runs.
    {"UShape",
     "POLYGON Z ((0 0 100, 90 0 109, 90 60 109, 60 60 106, 60 20 106, 30 20 103, 30 60 103, "
     "0 60 100, 0 0 100))",
     10, 1, 0, 10, {100, 0.1, 0}},
    {"SquareWithHole",
     "POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0), (40 40, 60 40, 60 60, 40 60, 40 40))", 10, 1, 0,
     12, {kNaN, 0, 0}},
    // Transects at y = 45 and 65 touch the hole's corners and stay whole.
    {"HoleTouchingTransects",
     "POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0), (50 45, 60 55, 50 65, 40 55, 50 45))", 10, 1, 0,
     11, {kNaN, 0, 0}},
    // A millionth of a unit thick: the default spacing still gives twenty runs.
    {"NearZeroAreaSliver", "POLYGON ((0 0, 100 0, 100 0.000001, 0 0.000001, 0 0))", 0, 1, 0, 20,
     {kNaN, 0, 0}},
};

class AreaLayout : public ::testing::TestWithParam<AreaCase> {
 protected:
  void SetUp() override {
    area_ = geometryFromWkt(GetParam().wkt);
    spacing_ = GetParam().spacing > 0 ? GetParam().spacing : defaultLineSpacing(*area_);
    block::LayoutOptions options;
    options.spacing = spacing_;
    options.alongLongestEdge = true;
    points_ = layoutTransects(*area_, options, {});
    runs_ = runsOf(points_);
    OGREnvelope box;
    area_->getEnvelope(&box);
    // Far below the spacing, so that even the sliver's transects tell apart.
    tolerance_ = std::min(1e-9 * std::max(box.MaxX - box.MinX, box.MaxY - box.MinY), 1e-3 * spacing_);
  }

  double across(const SensingRun& run) const {
    return acrossOf(run.start, GetParam().alongX, GetParam().alongY);
  }
  double alongStep(const SensingRun& run) const {
    return alongOf(run.end, GetParam().alongX, GetParam().alongY) -
           alongOf(run.start, GetParam().alongX, GetParam().alongY);
  }

  std::unique_ptr<OGRGeometry> area_;
  double spacing_ = 0;
  std::vector<LayoutPoint> points_;
  std::vector<SensingRun> runs_;
  double tolerance_ = 0;
};

TEST_P(AreaLayout, RunsOfSensingPointsJoinedByOneTransitPoint) {
  ASSERT_EQ(points_.size() % 3, 2u);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    EXPECT_EQ(points_[i].actionType, i % 3 == 2 ? kTransit : kSensing) << "point " << i;
  }
  for (std::size_t i = 2; i < points_.size(); i += 3) {
    EXPECT_DOUBLE_EQ(points_[i].x, (points_[i - 1].x + points_[i + 1].x) / 2);
    EXPECT_DOUBLE_EQ(points_[i].y, (points_[i - 1].y + points_[i + 1].y) / 2);
  }
  if (GetParam().runs != 0) {
    EXPECT_EQ(runs_.size(), GetParam().runs);
  }
}

// A run is flown where its band, half a spacing either side of its line,
// holds ground: it never strays farther than that from the area (the
// outermost bands reach the box, a tenth of a spacing more at most).
TEST_P(AreaLayout, EveryRunLiesWithinItsBandOfTheArea) {
  const std::unique_ptr<OGRGeometry> band(area_->Buffer(0.6 * spacing_ + tolerance_));
  ASSERT_NE(band, nullptr);
  for (const SensingRun& run : runs_) {
    const OGRLineString line = segment(run.start, run.end);
    EXPECT_TRUE(line.Within(band.get()))
        << "(" << run.start.x << " " << run.start.y << ") to (" << run.end.x << " " << run.end.y << ")";
  }
}

TEST_P(AreaLayout, RunsFollowTheLongestEdgeAtTheRequestedSpacing) {
  std::vector<double> offsets;
  for (const SensingRun& run : runs_) {
    const double length = std::hypot(run.end.x - run.start.x, run.end.y - run.start.y);
    EXPECT_GT(length, 0.0);
    EXPECT_NEAR(across(run), acrossOf(run.end, GetParam().alongX, GetParam().alongY),
                tolerance_)
        << "a run not parallel to the longest edge";
    offsets.push_back(across(run));
  }
  // Cells are flown one after the other: the transects come in any order.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end(),
                            [this](double a, double b) { return std::abs(a - b) <= tolerance_; }),
                offsets.end());
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    EXPECT_NEAR(offsets[i] - offsets[i - 1], spacing_, tolerance_) << "between transects " << i - 1 << " and " << i;
  }
}

TEST_P(AreaLayout, RunsCoverTheArea) {
  // GEOS's difference of the area and the runs widened by 0.55 of a spacing
  // (half, and the sliver the outermost lines may lie farther in) leaves
  // nothing; the strips a spacing wide add up to no less than the area.
  OGRMultiLineString runs;
  double strips = 0;
  for (const SensingRun& run : runs_) {
    const OGRLineString line = segment(run.start, run.end);
    runs.addGeometry(&line);
    strips += std::abs(alongStep(run)) * spacing_;
  }
  const std::unique_ptr<OGRGeometry> seen(runs.Buffer(0.55 * spacing_ + tolerance_, 16));
  const std::unique_ptr<OGRGeometry> unseen(area_->Difference(seen.get()));
  const double area = area_->toPolygon()->get_Area();
  EXPECT_LE(unseen == nullptr || unseen->IsEmpty() ? 0.0 : OGR_G_Area(OGRGeometry::ToHandle(unseen.get())),
            1e-9 * area);
  EXPECT_GE(strips, 0.999 * area);
}

TEST_P(AreaLayout, TransectsAreFlownBackAndForth) {
  // From one transect to the next the direction turns.
  std::size_t turns = 0;
  for (std::size_t i = 1; i < runs_.size(); ++i) {
    const double step = std::abs(across(runs_[i]) - across(runs_[i - 1]));
    if (std::abs(step - spacing_) > tolerance_) continue;
    EXPECT_LT(alongStep(runs_[i]) * alongStep(runs_[i - 1]), 0.0) << "run " << i << " not reversed";
    ++turns;
  }
  EXPECT_GT(turns, 0u);
}

TEST_P(AreaLayout, HeightsComeFromTheTarget) {
  const Plane& plane = GetParam().heights;
  for (const LayoutPoint& point : points_) {
    if (std::isnan(plane.base)) {
      EXPECT_TRUE(std::isnan(point.z));
      continue;
    }
    EXPECT_NEAR(point.z, plane.at(point.x, point.y), 1e-9 * std::abs(plane.base));
  }
}

INSTANTIATE_TEST_SUITE_P(Polygons, AreaLayout, ::testing::ValuesIn(kAreaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AreaLayoutMultiPolygon, EachPartFollowsItsOwnLongestEdgeAndHeights) {
  // The first part is long in x, the second in y, at a different height.
  const auto area = geometryFromWkt(
      "MULTIPOLYGON Z (((0 0 1, 50 0 1, 50 20 1, 0 20 1, 0 0 1)),"
      " ((100 0 7, 120 0 7, 120 60 7, 100 60 7, 100 0 7)))");
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  const auto points = layoutTransects(*area, 5, [&](std::size_t done, std::size_t total) {
    steps.emplace_back(done, total);
  });
  const std::vector<SensingRun> runs = runsOf(points);
  ASSERT_EQ(runs.size(), 8u);  // four transects on each part
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const SensingRun& run = runs[i];
    const OGRGeometry& part = *area->toMultiPolygon()->getGeometryRef(i < 4 ? 0 : 1);
    const std::unique_ptr<OGRGeometry> tolerant(part.Buffer(1e-6));
    EXPECT_TRUE(segment(run.start, run.end).Within(tolerant.get())) << "run " << i;
    if (i < 4) {
      EXPECT_DOUBLE_EQ(run.start.y, run.end.y);
      EXPECT_DOUBLE_EQ(run.start.y, 2.5 + 5.0 * static_cast<double>(i));
      EXPECT_EQ(run.start.z, 1);
    } else {
      // Entered at the corner nearest the first part's last run.
      EXPECT_DOUBLE_EQ(run.start.x, run.end.x);
      EXPECT_DOUBLE_EQ(run.start.x, 102.5 + 5.0 * static_cast<double>(i - 4));
      EXPECT_EQ(run.start.z, 7);
    }
  }
  EXPECT_EQ(points[11].actionType, kTransit);  // the hop between the parts
  EXPECT_DOUBLE_EQ(points[11].z, 4);
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {
      {0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}};
  EXPECT_EQ(steps, expected);
}

TEST(AreaLayoutSteps, AnExceptionFromTheStepHookStopsTheLayout) {
  const auto area = geometryFromWkt("POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0))");
  std::size_t calls = 0;
  const auto stopAtThird = [&](std::size_t done, std::size_t) {
    ++calls;
    if (done == 2) throw std::runtime_error("stop");
  };
  EXPECT_THROW(layoutTransects(*area, 10, stopAtThird), std::runtime_error);
  EXPECT_EQ(calls, 3u);
  // A part of many transects hears of it while its angle is searched, with
  // nothing done yet: a hook that throws at once stops the search itself.
  std::size_t first = 0;
  const auto stopAtOnce = [&](std::size_t done, std::size_t) {
    ++first;
    EXPECT_EQ(done, 0u);
    throw std::runtime_error("stop");
  };
  EXPECT_THROW(layoutTransects(*area, 0.02, stopAtOnce), std::runtime_error);
  EXPECT_EQ(first, 1u);
}

struct RefusedArea {
  const char* name;
  const char* wkt;
  double spacing;
  const char* message;
};

void PrintTo(const RefusedArea& c, std::ostream* os) { *os << c.name; }

const RefusedArea kRefusedAreas[] = {
    {"ZeroAreaSliver", "POLYGON ((0 0, 10 0, 20 0, 0 0))", 1, "Block: the target polygon has no area"},
    {"AllOnePoint", "POLYGON ((3 3, 3 3, 3 3, 3 3))", 1, "Block: the target polygon has no area"},
    {"Empty", "POLYGON EMPTY", 1, "Block: the target has no coordinates"},
    {"EmptyMulti", "MULTIPOLYGON EMPTY", 1, "Block: the target has no coordinates"},
    {"Line", "LINESTRING (0 0, 1 1)", 1, "Block: the target is not a polygon or a multi polygon"},
    {"HoleOutsideShell",
     "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (20 20, 25 20, 25 25, 20 25, 20 20))", 1,
     "Block: the target polygon is not valid"},
    {"OverlappingParts",
     "MULTIPOLYGON (((0 0, 10 0, 10 10, 0 10, 0 0)), ((5 5, 15 5, 15 15, 5 15, 5 5)))", 1,
     "Block: the target polygon is not valid"},
    {"ZeroSpacing", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", 0,
     "Block: the line spacing must be a positive number"},
    {"NegativeSpacing", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", -1,
     "Block: the line spacing must be a positive number"},
    {"NaNSpacing", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", kNaN,
     "Block: the line spacing must be a positive number"},
    {"InfiniteSpacing", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))",
     std::numeric_limits<double>::infinity(), "Block: the line spacing must be a positive number"},
    {"TooManyPoints", "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", 1e-6,
     "Block: the route would need about 29999999 points, more than the budget of 10000000: raise the "
     "planner parameter \"maxPoints\""},
    {"BowTie", "POLYGON ((0 0, 10 10, 10 0, 0 10, 0 0))", 1,
     "Block: the target polygon is not valid: Self-intersection at or near point 5 5"},
    {"HoleAsLargeAsExterior",
     "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (0 0, 10 0, 10 10, 0 10, 0 0))", 1,
     "Block: the target polygon is not valid: Self-intersection at or near point"},
    {"UnclosedRing", "POLYGON ((0 0, 10 0, 10 10, 0 10))", 1,
     "Block: the target polygon is not valid: the exterior ring is not closed (it starts at 0 0 and ends at 0 10)"},
    {"UnclosedHoleOfSecondPart",
     "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 9 5, 9 9, 5 9, 5 5), (6 6, 7 6, 7 7)))", 1,
     "Block: the target polygon is not valid: interior ring 1 of part 2 is not closed"},
};

class RefusedAreaLayout : public ::testing::TestWithParam<RefusedArea> {};

TEST_P(RefusedAreaLayout, FailsWithAClearMessage) {
  const auto area = geometryFromWkt(GetParam().wkt);
  try {
    layoutTransects(*area, GetParam().spacing, {});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedAreaLayout, ::testing::ValuesIn(kRefusedAreas),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RefusedAreaLayoutCoordinates, NotFiniteAreRefused) {
  OGRLinearRing ring;
  ring.addPoint(0, 0);
  ring.addPoint(10, 0);
  ring.addPoint(10, std::numeric_limits<double>::infinity());
  ring.addPoint(0, 0);
  OGRPolygon polygon;
  polygon.addRing(&ring);
  EXPECT_THROW(
      {
        try {
          layoutTransects(polygon, 1, {});
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "Block: the target has coordinates that are not finite numbers");
          throw;
        }
      },
      std::invalid_argument);
}

TEST(AreaLayoutDefaultSpacing, IsATwentiethOfTheOrientedBoxsShorterSide) {
  EXPECT_DOUBLE_EQ(defaultLineSpacing(*geometryFromWkt("POLYGON ((0 0, 100 0, 100 40, 0 40, 0 0))")), 2);
  // Rotated 200 by 50: the box is the rectangle itself, not its axis-aligned hull.
  EXPECT_NEAR(defaultLineSpacing(*geometryFromWkt(kAreaCases[2].wkt)), 2.5, 1e-9);
  // A multi polygon: the part whose shorter side is longest.
  EXPECT_DOUBLE_EQ(defaultLineSpacing(*geometryFromWkt(
                       "MULTIPOLYGON (((0 0, 50 0, 50 20, 0 20, 0 0)), ((100 0, 120 0, 120 60, 100 60, 100 0)))")),
                   1);
  EXPECT_THROW(defaultLineSpacing(*geometryFromWkt("POLYGON ((0 0, 10 0, 20 0, 0 0))")), std::invalid_argument);
}

struct OffsetCase {
  double low;
  double high;
  double spacing;
  std::vector<double> offsets;
};

TEST(TransectOffsets, AreSpacedApartAndCentred) {
  const OffsetCase cases[] = {
      {0, 100, 10, {5, 15, 25, 35, 45, 55, 65, 75, 85, 95}},
      {0, 100, 30, {5, 35, 65, 95}},  // margins equal, below half a spacing
      {0, 5, 10, {2.5}},              // narrower than one spacing
      {-10, -10, 1, {-10}},           // no width at all
      {0, 1, 1.0 / 3, {1.0 / 6, 0.5, 5.0 / 6}},  // a whole number of spacings, with rounding
  };
  for (const OffsetCase& c : cases) {
    const std::vector<double> offsets = transectOffsets(c.low, c.high, c.spacing);
    ASSERT_EQ(offsets.size(), c.offsets.size()) << c.low << " " << c.high << " " << c.spacing;
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], c.offsets[i], 1e-12);
  }
}

TEST(HeightPlaneFit, ReproducesAPlaneAndFallsBackToTheMean) {
  const auto tilted = geometryFromWkt("POLYGON Z ((0 0 10, 100 30 45, 100 60 60, 0 60 40, 0 0 10))");
  const HeightPlane plane = HeightPlane::fit(*tilted->toPolygon()->getExteriorRing());
  EXPECT_NEAR(plane.at(50, 25), 10 + 0.2 * 50 + 0.5 * 25, 1e-9);

  // Vertices on one line in plan define no plane: the mean of the heights,
  // the closing vertex counted once.
  OGRLinearRing line;
  line.addPoint(0, 0, 0);
  line.addPoint(10, 0, 30);
  line.addPoint(20, 0, 60);
  line.addPoint(0, 0, 0);
  EXPECT_DOUBLE_EQ(HeightPlane::fit(line).at(5, 5), 30);

  OGRLinearRing flat;
  flat.addPoint(0, 0);
  flat.addPoint(1, 0);
  flat.addPoint(0, 1);
  flat.addPoint(0, 0);
  EXPECT_TRUE(std::isnan(HeightPlane::fit(flat).at(0.2, 0.2)));
}

}  // namespace
}  // namespace vorel::test
