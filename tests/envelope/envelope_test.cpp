#include "envelope.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <ogr_core.h>

void PrintTo(const Envelope& e, std::ostream* os) {
  *os << "{X " << e.minX << ".." << e.maxX << ", Y " << e.minY << ".." << e.maxY << ", Z "
      << e.minZ << ".." << e.maxZ << ", M " << e.minM << ".." << e.maxM << "}";
}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bounds are the same when both are NaN or when they are equal with the same
// sign: ties between 0 and -0 show which side a bound was taken from.
bool sameBound(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// The eight fields in their declared order.
constexpr double Envelope::*kBounds[8] = {&Envelope::minX, &Envelope::maxX, &Envelope::minY,
                                          &Envelope::maxY, &Envelope::minZ, &Envelope::maxZ,
                                          &Envelope::minM, &Envelope::maxM};

::testing::AssertionResult sameEnvelope(const Envelope& actual, const Envelope& expected) {
  for (int i = 0; i < 8; ++i) {
    if (!sameBound(actual.*kBounds[i], expected.*kBounds[i])) {
      return ::testing::AssertionFailure()
             << ::testing::PrintToString(actual) << " differs from expected "
             << ::testing::PrintToString(expected) << " in bound " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

Envelope cube(double min, double max) { return Envelope(min, max, min, max, min, max, min, max); }

const Envelope kEverything = cube(-kInf, kInf);

static_assert(sizeof(Envelope) == 8 * sizeof(double), "eight doubles, nothing else");

TEST(EnvelopeState, ConstructorStoresEachArgumentInItsField) {
  const Envelope e(1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_TRUE(sameEnvelope(e, Envelope(1, 2, 3, 4, 5, 6, 7, 8)));
  EXPECT_EQ(e.minX, 1);
  EXPECT_EQ(e.maxX, 2);
  EXPECT_EQ(e.minY, 3);
  EXPECT_EQ(e.maxY, 4);
  EXPECT_EQ(e.minZ, 5);
  EXPECT_EQ(e.maxZ, 6);
  EXPECT_EQ(e.minM, 7);
  EXPECT_EQ(e.maxM, 8);

  const Envelope unset;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(unset.*kBounds[i], i % 2 == 0 ? kInf : -kInf) << i;

  // Omitted arguments take the defaults, so only X is set.
  const Envelope onlyX(1, 2);
  EXPECT_TRUE(sameEnvelope(onlyX, Envelope(1, 2, kInf, -kInf, kInf, -kInf, kInf, -kInf)));
}

TEST(EnvelopeState, ResetExtentsOverwritesAllFieldsUnchecked) {
  Envelope e(1, 2, 3, 4, 5, 6, 7, 8);
  e.resetExtents(8, 7, kNaN, -kInf, 0, 0, kInf, -kInf);
  EXPECT_TRUE(sameEnvelope(e, Envelope(8, 7, kNaN, -kInf, 0, 0, kInf, -kInf)));
  EXPECT_TRUE(e.isXInit());  // inverted, yet set
  EXPECT_FALSE(e.isMInit());
}

TEST(EnvelopeState, CopyMoveAndAssignCopyAllFields) {
  const Envelope source(1, 2, 3, 4, kNaN, 6, -0.0, kInf);

  Envelope moveSource = source;
  EXPECT_TRUE(sameEnvelope(moveSource, source));
  const Envelope moved(std::move(moveSource));
  EXPECT_TRUE(sameEnvelope(moved, source));
  EXPECT_TRUE(sameEnvelope(moveSource, source)) << "a move leaves the source unchanged";

  Envelope target(9, 9, 9, 9, 9, 9, 9, 9);
  Envelope& result = (target = source);
  EXPECT_EQ(&result, &target);
  EXPECT_TRUE(sameEnvelope(target, source));

  target = Envelope();  // from a temporary: copies
  EXPECT_TRUE(sameEnvelope(target, Envelope()));
  const Envelope& self = target;
  target = self;
  EXPECT_TRUE(sameEnvelope(target, Envelope()));
}

struct InitCase {
  const char* name;
  Envelope envelope;
  bool x, y, z, m;
};

TEST(EnvelopeState, DimensionIsSetOnlyWhenBothBoundsLeftTheirDefaults) {
  const InitCase cases[] = {
      {"default", Envelope(), false, false, false, false},
      {"min X changed only", Envelope(1), false, false, false, false},
      {"max X changed only", Envelope(kInf, 1), false, false, false, false},
      {"X only", Envelope(1, 2), true, false, false, false},
      {"Y only", Envelope(kInf, -kInf, 1, 2), false, true, false, false},
      {"Z only", Envelope(kInf, -kInf, kInf, -kInf, 1, 2), false, false, true, false},
      {"M only", Envelope(kInf, -kInf, kInf, -kInf, kInf, -kInf, 1, 2), false, false, false, true},
      {"NaN bounds count as set", Envelope(kNaN, kNaN, kNaN, 1, 1, kNaN), true, true, true, false},
      {"inverted infinities", Envelope(-kInf, kInf, kInf, kInf, -kInf, -kInf), true, false, false,
       false},
      {"inverted finite", Envelope(2, 1, 2, 1, 2, 1, 2, 1), true, true, true, true},
      {"largest finite is not the default", cube(std::numeric_limits<double>::max(),
                                                 std::numeric_limits<double>::lowest()),
       true, true, true, true},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.envelope.isXInit(), c.x);
    EXPECT_EQ(c.envelope.isYInit(), c.y);
    EXPECT_EQ(c.envelope.isZInit(), c.z);
    EXPECT_EQ(c.envelope.isMInit(), c.m);
    EXPECT_EQ(c.envelope.IsInit(), c.x || c.y || c.z || c.m);
  }
}

// Every binary operation of one pair, expected side by side.
struct PairCase {
  const char* name;
  Envelope a;
  Envelope b;
  bool intersects;  // a.Intersects(b)
  bool contains;    // a.Contains(b)
  Envelope merged;       // a after a.Merge(b)
  Envelope intersected;  // a after a.Intersect(b)
};

std::vector<PairCase> pairCases() {
  const Envelope box(0, 1, 0, 1, 0, 1, 0, 1);
  const Envelope xy(0, 1, 0, 1);
  return {
      {"default with default", Envelope(), Envelope(), false, true, Envelope(), Envelope()},
      {"box with default", box, Envelope(), false, true, box, Envelope()},
      {"default with box", Envelope(), box, false, false, box, Envelope()},
      {"equal X and Y, Z and M unset", xy, xy, false, true, xy, Envelope()},
      {"shared X face", box, Envelope(1, 2, 0.5, 1.5, 0.5, 1.5, 0.5, 1.5), true, false,
       Envelope(0, 2, 0, 1.5, 0, 1.5, 0, 1.5), Envelope(1, 1, 0.5, 1, 0.5, 1, 0.5, 1)},
      {"nested", cube(0, 10), cube(1, 2), true, true, cube(0, 10), cube(1, 2)},
      {"inside", cube(1, 2), cube(0, 10), true, false, cube(0, 10), cube(1, 2)},
      {"apart in M only", box, Envelope(0, 1, 0, 1, 0, 1, 2, 3), false, false,
       Envelope(0, 1, 0, 1, 0, 1, 0, 3), Envelope()},
      {"default with everything", Envelope(), kEverything, true, false, kEverything, kEverything},
      // Every bound of the default lies on the edge of everything, so the
      // test passes, yet shrinking to it leaves nothing set.
      {"everything with default", kEverything, Envelope(), true, true, kEverything, Envelope()},
      {"everything with box", kEverything, box, true, true, kEverything, box},
      {"inverted X stays inverted", Envelope(2, 1, 0, 1, 0, 1, 0, 1), cube(0, 3), true, false,
       cube(0, 3), Envelope(2, 1, 0, 1, 0, 1, 0, 1)},
      // Ties take other's bound: the sign of zero shows which one was kept.
      {"ties between 0 and -0", cube(0.0, 0.0), cube(-0.0, -0.0), true, true, cube(-0.0, -0.0),
       cube(-0.0, -0.0)},
  };
}

TEST(EnvelopePairs, TableOfEdgeCases) {
  for (const PairCase& c : pairCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.Intersects(c.b), c.intersects);
    EXPECT_EQ(c.a.Contains(c.b), c.contains);
    Envelope merged = c.a;
    merged.Merge(c.b);
    EXPECT_TRUE(sameEnvelope(merged, c.merged)) << "Merge";
    Envelope intersected = c.a;
    intersected.Intersect(c.b);
    EXPECT_TRUE(sameEnvelope(intersected, c.intersected)) << "Intersect";
  }
}

TEST(EnvelopePairs, NaNAnywhereFailsTheTestsAndUnsetsTheIntersection) {
  const Envelope box(0, 1, 0, 1, 0, 1, 0, 1);
  for (int bound = 0; bound < 8; ++bound) {
    Envelope withNaN = box;
    withNaN.*kBounds[bound] = kNaN;
    SCOPED_TRACE("NaN in bound " + std::to_string(bound));

    EXPECT_FALSE(withNaN.Intersects(box));
    EXPECT_FALSE(box.Intersects(withNaN));
    EXPECT_FALSE(withNaN.Contains(box));
    EXPECT_FALSE(box.Contains(withNaN));
    EXPECT_FALSE(withNaN.Contains(Envelope()));
    EXPECT_FALSE(Envelope().Contains(withNaN));

    Envelope target = withNaN;
    target.Intersect(box);
    EXPECT_TRUE(sameEnvelope(target, Envelope()));
    target = box;
    target.Intersect(withNaN);
    EXPECT_TRUE(sameEnvelope(target, Envelope()));
  }
}

TEST(EnvelopeMerge, PointGrowsEachDimensionToTheCoordinate) {
  Envelope e;
  e.Merge(1, 2, 3, 4);
  EXPECT_TRUE(sameEnvelope(e, Envelope(1, 1, 2, 2, 3, 3, 4, 4)));
  EXPECT_TRUE(e.IsInit());
  e.Merge(-1, 5, 3, 4);
  EXPECT_TRUE(sameEnvelope(e, Envelope(-1, 1, 2, 5, 3, 3, 4, 4)));

  // A tie takes the coordinate, as the sign of zero shows.
  Envelope zero = cube(0.0, 0.0);
  zero.Merge(-0.0, -0.0, -0.0, -0.0);
  EXPECT_TRUE(sameEnvelope(zero, cube(-0.0, -0.0)));
}

TEST(EnvelopeMerge, NaNIsCopiedInAndThenReplaced) {
  Envelope e;
  e.Merge(kNaN, 2, 3, 4);
  EXPECT_TRUE(sameEnvelope(e, Envelope(kNaN, kNaN, 2, 2, 3, 3, 4, 4)));
  EXPECT_TRUE(e.isXInit());
  e.Merge(5, 2, 3, 4);
  EXPECT_TRUE(sameEnvelope(e, Envelope(5, 5, 2, 2, 3, 3, 4, 4)));

  // The same with envelopes: NaN on either side stores other's bound.
  Envelope box(0, 1, 0, 1, 0, 1, 0, 1);
  box.Merge(Envelope(kNaN, 2, 0, kNaN, 0, 1, 0, 1));
  EXPECT_TRUE(sameEnvelope(box, Envelope(kNaN, 2, 0, kNaN, 0, 1, 0, 1)));
  box.Merge(Envelope(3, 4, 0, 1, 0, 1, 0, 1));
  EXPECT_TRUE(sameEnvelope(box, Envelope(3, 4, 0, 1, 0, 1, 0, 1)));

  // A NaN bound meets a default one: the default replaces it.
  Envelope nan(kNaN, kNaN, 0, 1, 0, 1, 0, 1);
  nan.Merge(Envelope());
  EXPECT_TRUE(sameEnvelope(nan, Envelope(kInf, -kInf, 0, 1, 0, 1, 0, 1)));
}

// Random boxes with every dimension set, drawn partly from a small grid so that
// touching faces and equal bounds are common.
class EnvelopeProperties : public ::testing::Test {
 protected:
  double coordinate() {
    if (std::bernoulli_distribution(0.5)(random_)) {
      return std::uniform_int_distribution<int>(-4, 4)(random_);
    }
    return std::uniform_real_distribution<double>(-1e3, 1e3)(random_);
  }
  std::pair<double, double> interval() {
    const double a = coordinate();
    const double b = coordinate();
    return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
  }
  Envelope box() {
    const auto x = interval();
    const auto y = interval();
    const auto z = interval();
    const auto m = interval();
    return Envelope(x.first, x.second, y.first, y.second, z.first, z.second, m.first, m.second);
  }

  static constexpr int kRounds = 20000;
  std::mt19937_64 random_{20240611};
};

TEST_F(EnvelopeProperties, MergeContainsBothAndIntersectIsContainedByBoth) {
  int intersecting = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Envelope a = box();
    const Envelope b = box();
    SCOPED_TRACE(::testing::PrintToString(a) + " and " + ::testing::PrintToString(b));

    Envelope merged = a;
    merged.Merge(b);
    ASSERT_TRUE(merged.Contains(a));
    ASSERT_TRUE(merged.Contains(b));

    Envelope intersected = a;
    intersected.Intersect(b);
    ASSERT_TRUE(a.Contains(intersected));
    ASSERT_TRUE(b.Contains(intersected));

    ASSERT_EQ(a.Intersects(b), b.Intersects(a));
    ASSERT_EQ(a.Intersects(b), intersected.IsInit());
    intersecting += a.Intersects(b);
  }
  // Both outcomes must be exercised for the agreement to mean anything.
  EXPECT_GT(intersecting, kRounds / 10);
  EXPECT_LT(intersecting, kRounds - kRounds / 10);
}

OGREnvelope3D toGdal(const Envelope& e) {
  OGREnvelope3D g;
  g.MinX = e.minX;
  g.MaxX = e.maxX;
  g.MinY = e.minY;
  g.MaxY = e.maxY;
  g.MinZ = e.minZ;
  g.MaxZ = e.maxZ;
  return g;
}

::testing::AssertionResult sameXYZ(const Envelope& ours, const OGREnvelope3D& gdal) {
  if (sameBound(ours.minX, gdal.MinX) && sameBound(ours.maxX, gdal.MaxX) &&
      sameBound(ours.minY, gdal.MinY) && sameBound(ours.maxY, gdal.MaxY) &&
      sameBound(ours.minZ, gdal.MinZ) && sameBound(ours.maxZ, gdal.MaxZ)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << ::testing::PrintToString(ours) << " vs GDAL's X "
                                       << gdal.MinX << ".." << gdal.MaxX << ", Y " << gdal.MinY
                                       << ".." << gdal.MaxY << ", Z " << gdal.MinZ << ".."
                                       << gdal.MaxZ;
}

// With M the same everywhere, the fourth dimension never decides, so GDAL's
// three-dimensional envelope must give the same answers.
TEST_F(EnvelopeProperties, AgreesWithGdalOnXYZWhenMIsFixed) {
  for (int round = 0; round < kRounds; ++round) {
    Envelope a = box();
    Envelope b = box();
    a.minM = b.minM = -1;
    a.maxM = b.maxM = 1;
    SCOPED_TRACE(::testing::PrintToString(a) + " and " + ::testing::PrintToString(b));
    const OGREnvelope3D ga = toGdal(a);
    const OGREnvelope3D gb = toGdal(b);

    ASSERT_EQ(a.Intersects(b), ga.Intersects(gb) != 0);
    ASSERT_EQ(a.Contains(b), ga.Contains(gb) != 0);

    Envelope merged = a;
    merged.Merge(b);
    OGREnvelope3D gdalMerged = ga;
    gdalMerged.Merge(gb);
    ASSERT_TRUE(sameXYZ(merged, gdalMerged));

    const double x = coordinate(), y = coordinate(), z = coordinate();
    Envelope withPoint = a;
    withPoint.Merge(x, y, z, 0);
    OGREnvelope3D gdalWithPoint = ga;
    gdalWithPoint.Merge(x, y, z);
    ASSERT_TRUE(sameXYZ(withPoint, gdalWithPoint));

    Envelope intersected = a;
    intersected.Intersect(b);
    OGREnvelope3D gdalIntersected = ga;
    gdalIntersected.Intersect(gb);
    ASSERT_TRUE(sameXYZ(intersected, gdalIntersected));
  }
}

}  // namespace
