// RasterPyramid: the model library's level lookup, degenerate pyramids and
// keys included, and the plug-in's assignments and lookup operator.

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mdx/rasterpyramid.h"

namespace vorel::mdx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Takes the seven fields in the order fieldsOf lists them, so a table row or an expected value
// fits in one expression.
RasterPyramid pyramid(double minX, double minY, double maxX, double maxY, int width, int height,
                      int levelCount) {
  RasterPyramid result;
  result.minX = minX;
  result.minY = minY;
  result.maxX = maxX;
  result.maxY = maxY;
  result.width = width;
  result.height = height;
  result.levelCount = levelCount;
  return result;
}

// Packs the fields into a tuple so one EXPECT_EQ compares them all. Tuple equality uses ==, so a
// pyramid with a NaN extent would not equal its own copy; use this with ordinary numbers only. A
// field added to RasterPyramid must be added here too, or the assignment tests will not notice
// when it is lost.
auto fieldsOf(const RasterPyramid& p) {
  return std::make_tuple(p.minX, p.minY, p.maxX, p.maxY, p.width, p.height, p.levelCount);
}

// Equal, or both NaN: a NaN extent is answered as it is stored.
bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// 1000 by 500 pixels of 1 unit: levels of pixel size 1, 2, 4 and 8.
const RasterPyramid kFourLevels = pyramid(0, 0, 1000, 500, 1000, 500, 4);
// 5 by 3 pixels: 5x3, 3x2, 2x1, then 1x1 from level 3 on.
const RasterPyramid kOddSizes = pyramid(0, 0, 5, 3, 5, 3, 10);

// One lookup and its expected answer. The extent has no expected columns because the tests compare
// it with the row's own pyramid.
struct LookupRow {
  const char* name;
  RasterPyramid pyramid;
  double key;
  // Counted from 0 at the base, so a pyramid of 4 levels answers 3 at most.
  int level;
  // Base size halved once per level and rounded up: 500 high at level 3 is 62.5, so 63.
  int width;
  int height;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the struct's raw bytes.
void PrintTo(const LookupRow& row, std::ostream* out) { *out << row.name; }

// Some rows rule out simpler lookups. At 1e308 the differences from 1 and from 8 round to the same
// double, so comparing distances alone would tie on the base, yet level 3 is expected. For 5 by 3
// pixels, level 2 is 2x1 with pixels 2.5 by 3; key 3.0 matches it only by the larger side. INT_MAX
// halved twice is 536870911.75, rounded up to 536870912. With INT_MAX levels and key 1e9, level 9
// has pixel size 500 and level 10 onward 1000, so the first of those, 10, wins.
const LookupRow kLookupRows[] = {
    {"BaseResolution", kFourLevels, 1.0, 0, 1000, 500},
    {"NearerTheBase", kFourLevels, 1.4, 0, 1000, 500},
    {"TieGoesToTheFinerLevel", kFourLevels, 1.5, 0, 1000, 500},
    {"NearerTheFirstOverview", kFourLevels, 1.6, 1, 500, 250},
    {"TieBetweenOverviews", kFourLevels, 3.0, 1, 500, 250},
    {"SecondOverview", kFourLevels, 3.1, 2, 250, 125},
    {"CoarsestLevel", kFourLevels, 8.0, 3, 125, 63},
    {"BeyondTheCoarsest", kFourLevels, 1e6, 3, 125, 63},
    {"HugeKey", kFourLevels, 1e308, 3, 125, 63},
    {"Zero", kFourLevels, 0.0, 0, 1000, 500},
    {"TinyKey", kFourLevels, 5e-324, 0, 1000, 500},
    {"Negative", kFourLevels, -5.0, 0, 1000, 500},
    {"NegativeInfinity", kFourLevels, -kInf, 0, 1000, 500},
    {"NaN", kFourLevels, kNaN, 0, 1000, 500},
    {"Infinity", kFourLevels, kInf, 3, 125, 63},
    {"OddSizesRoundUp", kOddSizes, 1.7, 1, 3, 2},
    {"OddSizesCoarserAxisCounts", kOddSizes, 3.0, 2, 2, 1},
    {"RepeatedOnePixelLevelsTieToTheFirst", kOddSizes, 100.0, 3, 1, 1},
    {"InfinityTakesTheLastLevel", kOddSizes, kInf, 9, 1, 1},
    {"InvertedExtentMeasuresTheSame", pyramid(1000, 500, 0, 0, 1000, 500, 4), 2.0, 1, 500, 250},
    {"NoLevelsIsStillABase", pyramid(0, 0, 1000, 500, 1000, 500, 0), 8.0, 0, 1000, 500},
    {"NegativeLevelCountIsStillABase", pyramid(0, 0, 1000, 500, 1000, 500, -5), kInf, 0, 1000, 500},
    {"ZeroWidthHasNoPixels", pyramid(0, 0, 1000, 500, 0, 500, 4), 1.0, 0, 0, 0},
    {"NegativeHeightHasNoPixels", pyramid(0, 0, 1000, 500, 1000, -3, 4), kInf, 0, 0, 0},
    {"ZeroExtentTiesOnTheBase", pyramid(7, 7, 7, 7, 100, 100, 4), 2.0, 0, 100, 100},
    {"NaNExtentStaysOnTheBase", pyramid(kNaN, 0, 1000, 500, 1000, 500, 4), 8.0, 0, 1000, 500},
    {"InfiniteExtentStaysOnTheBase", pyramid(-kInf, 0, kInf, 500, 1000, 500, 4), 8.0, 0, 1000, 500},
    {"NaNExtentInfinityKey", pyramid(kNaN, 0, 1000, 500, 1000, 500, 4), kInf, 3, 125, 63},
    {"WidestRasterHalvesToOnePixel", pyramid(0, 0, INT_MAX, 1, INT_MAX, 1, 40), kInf, 39, 1, 1},
    {"WidestRasterNearestLevel", pyramid(0, 0, INT_MAX, 1, INT_MAX, 1, 40), 4.0, 2, 536870912, 1},
    {"MostLevels", pyramid(0, 0, 1000, 500, 1000, 500, INT_MAX), kInf, INT_MAX - 1, 1, 1},
    {"MostLevelsFiniteKey", pyramid(0, 0, 1000, 500, 1000, 500, INT_MAX), 1e9, 10, 1, 1},
};

// Each TEST_P below runs once for every row of kLookupRows.
class BoundsLookup : public ::testing::TestWithParam<LookupRow> {};

TEST_P(BoundsLookup, AnswersTheNearestLevelOverTheWholeExtent) {
  const LookupRow& row = GetParam();
  const RasterBounds bounds = row.pyramid.getBoundsOn(row.key);
  EXPECT_EQ(bounds.level, row.level);
  EXPECT_EQ(bounds.width, row.width);
  EXPECT_EQ(bounds.height, row.height);
  // Every level covers the pyramid's whole extent.
  EXPECT_PRED2(sameNumber, bounds.minX, row.pyramid.minX);
  EXPECT_PRED2(sameNumber, bounds.minY, row.pyramid.minY);
  EXPECT_PRED2(sameNumber, bounds.maxX, row.pyramid.maxX);
  EXPECT_PRED2(sameNumber, bounds.maxY, row.pyramid.maxY);
}

// The expected side is the direct call, not the row's columns, so this checks only that the two
// agree; the test above checks the values themselves.
TEST_P(BoundsLookup, OperatorAnswersWhatGetBoundsOnAnswers) {
  const LookupRow& row = GetParam();
  const RasterBounds direct = row.pyramid.getBoundsOn(row.key);
  const RasterBounds looked = row.pyramid[row.key];
  // The integers can be compared as a tuple, but the extents need sameNumber, or the rows with a
  // NaN extent would fail.
  EXPECT_EQ(std::make_tuple(looked.width, looked.height, looked.level),
            std::make_tuple(direct.width, direct.height, direct.level));
  EXPECT_PRED2(sameNumber, looked.minX, direct.minX);
  EXPECT_PRED2(sameNumber, looked.minY, direct.minY);
  EXPECT_PRED2(sameNumber, looked.maxX, direct.maxX);
  EXPECT_PRED2(sameNumber, looked.maxY, direct.maxY);
}

// The row name becomes the last part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, BoundsLookup, ::testing::ValuesIn(kLookupRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RasterPyramidAssignment, CopiesEveryField) {
  const RasterPyramid source = pyramid(1, 2, 3, 4, 5, 6, 7);
  // Every value differs from the source's, so a field that is not copied shows.
  RasterPyramid target = pyramid(-1, -2, -3, -4, 50, 60, 70);
  RasterPyramid& result = (target = source);
  // The assignment must return the target itself, not a reference to another object.
  EXPECT_EQ(&result, &target);
  EXPECT_EQ(fieldsOf(target), fieldsOf(source));
}

TEST(RasterPyramidAssignment, MoveLeavesTheSourceEqualToTheTarget) {
  RasterPyramid source = pyramid(1, 2, 3, 4, 5, 6, 7);
  RasterPyramid target;
  RasterPyramid& result = (target = std::move(source));
  EXPECT_EQ(&result, &target);
  EXPECT_EQ(fieldsOf(target), fieldsOf(pyramid(1, 2, 3, 4, 5, 6, 7)));
  // The source must keep its values: a move that cleared them, or swapped in the target's old
  // ones, would fail here.
  EXPECT_EQ(fieldsOf(source), fieldsOf(target));  // NOLINT(bugprone-use-after-move)
}

TEST(RasterPyramidAssignment, SelfAssignmentChangesNothing) {
  RasterPyramid value = pyramid(1, 2, 3, 4, 5, 6, 7);
  RasterPyramid& alias = value;
  value = alias;
  // Compared with a freshly built pyramid, since value cannot serve as its own reference after
  // being assigned to itself.
  EXPECT_EQ(fieldsOf(value), fieldsOf(pyramid(1, 2, 3, 4, 5, 6, 7)));
  value = std::move(alias);
  EXPECT_EQ(fieldsOf(value), fieldsOf(pyramid(1, 2, 3, 4, 5, 6, 7)));
}

}  // namespace
}  // namespace vorel::mdx
