#include "ribbon/alongline.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include "geometry_support.h"

namespace vorel::test {
namespace {

using ribbon::defaultPointSpacing;
using ribbon::layoutAlongLine;
using ::testing::HasSubstr;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double distance(const LayoutPoint& a, const LayoutPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

double distanceToLine(const LayoutPoint& point, const OGRGeometry& line) {
  const OGRPoint at(point.x, point.y);
  return at.Distance(&line);
}

bool hasPoint(const std::vector<LayoutPoint>& points, double x, double y) {
  for (const LayoutPoint& point : points) {
    if (point.x == x && point.y == y) return true;
  }
  return false;
}

// All of these lines have the heights z = x + y, which is linear along every
// segment, so a linear interpolation must reproduce it everywhere.
struct LineCase {
  const char* name;
  const char* wkt;
  double spacing;
  std::vector<std::size_t> transitAt;  // indices of the connecting points
  std::size_t count;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase kLineCases[] = {
    // 10 / 4 gives three pieces, 25 / 4 seven.
    {"LineString", "LINESTRING Z (0 0 0, 10 0 10, 10 25 35)", 4, {}, 11},
    // A whole number of spacings needs no extra piece.
    {"WholeSpacings", "LINESTRING Z (0 0 0, 10 0 10)", 2.5, {}, 5},
    {"RepeatedVertex", "LINESTRING Z (0 0 0, 0 0 0, 5 0 5)", 10, {}, 2},
    // The first two parts are apart; the third starts where the second ends.
    {"MultiLineString",
     "MULTILINESTRING Z ((0 0 0, 10 0 10), (20 0 20, 20 10 30), (20 10 30, 30 10 40))", 3,
     {5}, 15},
};

class LineLayout : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    line_ = geometryFromWkt(GetParam().wkt);
    points_ = layoutAlongLine(*line_, GetParam().spacing, {});
  }

  bool isTransit(std::size_t i) const {
    for (const std::size_t at : GetParam().transitAt) {
      if (at == i) return true;
    }
    return false;
  }

  std::unique_ptr<OGRGeometry> line_;
  std::vector<LayoutPoint> points_;
};

TEST_P(LineLayout, PointsOnTheLineAreSensingAndHopsAreNot) {
  ASSERT_EQ(points_.size(), GetParam().count);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (isTransit(i)) {
      EXPECT_EQ(points_[i].actionType, kTransit) << "point " << i;
      EXPECT_DOUBLE_EQ(points_[i].x, (points_[i - 1].x + points_[i + 1].x) / 2);
      EXPECT_DOUBLE_EQ(points_[i].y, (points_[i - 1].y + points_[i + 1].y) / 2);
      continue;
    }
    EXPECT_EQ(points_[i].actionType, kSensing) << "point " << i;
    EXPECT_LT(distanceToLine(points_[i], *line_), 1e-9) << "point " << i;
  }
}

TEST_P(LineLayout, KeepsEveryVertexAndTheSpacing) {
  for (std::size_t i = 1; i < points_.size(); ++i) {
    if (isTransit(i) || isTransit(i - 1)) continue;
    EXPECT_LE(distance(points_[i - 1], points_[i]), GetParam().spacing * (1 + 1e-12)) << "point " << i;
    EXPECT_GT(distance(points_[i - 1], points_[i]), 0.0) << "point " << i << " repeats";
  }
  const auto checkVertices = [&](const OGRLineString& string) {
    for (int i = 0; i < string.getNumPoints(); ++i)
      EXPECT_TRUE(hasPoint(points_, string.getX(i), string.getY(i))) << "vertex " << i;
  };
  if (wkbFlatten(line_->getGeometryType()) == wkbLineString) {
    checkVertices(*line_->toLineString());
    return;
  }
  for (const OGRLineString* string : *line_->toMultiLineString()) checkVertices(*string);
}

TEST_P(LineLayout, HeightsAreInterpolatedAlongTheLine) {
  for (const LayoutPoint& point : points_) EXPECT_NEAR(point.z, point.x + point.y, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineLayout, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineLayoutHeights, ALineWithoutHeightsGivesNone) {
  const auto line = geometryFromWkt("LINESTRING (0 0, 10 0)");
  for (const LayoutPoint& point : layoutAlongLine(*line, 3, {})) EXPECT_TRUE(std::isnan(point.z));
}

TEST(LineLayoutSteps, OneStepPerPart) {
  const auto line = geometryFromWkt("MULTILINESTRING ((0 0, 1 0), EMPTY, (2 0, 3 0), (4 0, 5 0))");
  std::vector<std::pair<std::size_t, std::size_t>> steps;
  layoutAlongLine(*line, 1, [&](std::size_t done, std::size_t total) { steps.emplace_back(done, total); });
  const std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 3}, {1, 3}, {2, 3}};
  EXPECT_EQ(steps, expected);
}

TEST(RefusedLineLayoutCoordinates, NotFiniteAreRefused) {
  OGRLineString line;
  line.addPoint(0, 0, 0);
  line.addPoint(10, 0, kNaN);
  EXPECT_THROW(
      {
        try {
          layoutAlongLine(line, 1, {});
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "Ribbon: the target has coordinates that are not finite numbers");
          throw;
        }
      },
      std::invalid_argument);
}

TEST(LineLayoutDefaultSpacing, IsATwentiethOfTheLength) {
  EXPECT_DOUBLE_EQ(defaultPointSpacing(*geometryFromWkt("MULTILINESTRING ((0 0, 10 0), (0 5, 0 25))")), 1.5);
  EXPECT_THROW(defaultPointSpacing(*geometryFromWkt("LINESTRING (1 1, 1 1)")), std::invalid_argument);
}

struct RefusedLine {
  const char* name;
  const char* wkt;
  double spacing;
  const char* message;
};

void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.name; }

const RefusedLine kRefusedLines[] = {
    {"NoLength", "LINESTRING Z (1 1 0, 1 1 5)", 1, "Ribbon: the target line has no length"},
    {"OnePoint", "LINESTRING (1 1)", 1, "Ribbon: the target line has no length"},
    {"Empty", "LINESTRING EMPTY", 1, "Ribbon: the target has no coordinates"},
    {"EmptyMulti", "MULTILINESTRING (EMPTY, EMPTY)", 1, "Ribbon: the target has no coordinates"},
    {"Polygon", "POLYGON ((0 0, 1 0, 1 1, 0 0))", 1,
     "Ribbon: the target is not a line string or a multi line string"},
    {"ZeroSpacing", "LINESTRING (0 0, 10 0)", 0, "Ribbon: the point spacing must be a positive number"},
    {"NaNSpacing", "LINESTRING (0 0, 10 0)", kNaN, "Ribbon: the point spacing must be a positive number"},
    {"InfiniteSpacing", "LINESTRING (0 0, 10 0)", std::numeric_limits<double>::infinity(),
     "Ribbon: the point spacing must be a positive number"},
    {"TooManyPoints", "LINESTRING (0 0, 10 0)", 1e-6, "Ribbon: the point spacing is too small for the target"},
};

class RefusedLineLayout : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(RefusedLineLayout, FailsWithAClearMessage) {
  const auto line = geometryFromWkt(GetParam().wkt);
  try {
    layoutAlongLine(*line, GetParam().spacing, {});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedLineLayout, ::testing::ValuesIn(kRefusedLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::test
