// Block's layout options: the transects' angle, the turnaround, the entry
// corner, the point budget; and coordinates near the end of the number range.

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
#include <ogr_geometry.h>

#include "block/clippedlayout.h"
#include "block/transects.h"
#include "geometry_support.h"

namespace vorel::test {
namespace {

using block::LayoutOptions;
using ::testing::HasSubstr;

constexpr char kFieldWithPond[] =
    "POLYGON Z ((0 0 10, 120 0 10, 120 80 26, 0 80 26, 0 0 10), (50 30 16, 70 30 16, 70 50 20, 50 50 20, 50 30 16))";

LayoutOptions at(double spacing) {
  LayoutOptions options;
  options.spacing = spacing;
  return options;
}

std::vector<SensingRun> sensingRuns(const std::vector<LayoutPoint>& points) {
  std::vector<SensingRun> runs;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].actionType == kSensing && points[i + 1].actionType == kSensing) runs.push_back({points[i], points[i + 1]});
  }
  return runs;
}

// At any angle, with runs cut where their own lines are inside (the rule
// kept for the clip reference), the runs are GEOS's clips of the transects
// in that direction.
TEST(LineAngle, RunsGoInTheGivenDirectionAndMatchGeosClips) {
  const auto area = geometryFromWkt(kFieldWithPond);
  const OGRPolygon& polygon = *area->toPolygon();
  for (const double degrees : {0.0, 90.0, 30.0, -45.0, 400.0, 180.0, 123.4}) {
    SCOPED_TRACE(degrees);
    LayoutOptions options = at(7);
    options.lineAngle = degrees;
    options.spanBands = false;
    const std::vector<SensingRun> runs = sensingRuns(block::layoutTransects(*area, options, {}));

    const double radians = degrees * 3.14159265358979323846 / 180;
    const double east = std::sin(radians), north = std::cos(radians);
    for (const SensingRun& run : runs) {
      const double length = std::hypot(run.end.x - run.start.x, run.end.y - run.start.y);
      const double cosine = ((run.end.x - run.start.x) * east + (run.end.y - run.start.y) * north) / length;
      EXPECT_NEAR(std::abs(cosine), 1.0, 1e-12);
    }
    const block::TransectFrame frame = block::frameAtAngle(polygon, degrees);
    EXPECT_NEAR(frame.alongX, east, 1e-15);
    EXPECT_NEAR(frame.alongY, north, 1e-15);
    const block::FrameExtent extent = block::extentIn(frame, polygon);
    std::size_t expected = 0;
    for (const double offset : block::transectOffsets(extent.acrossMin, extent.acrossMax, 7)) {
      for (const block::Run& clipped : block::clipping::clipTransect(polygon, frame, offset)) {
        ++expected;
        bool found = false;
        for (const SensingRun& run : runs) {
          const auto near = [](const LayoutPoint& p, const block::Point2& q) {
            return std::hypot(p.x - q.x, p.y - q.y) < 1e-7;
          };
          found = found || (near(run.start, clipped.start) && near(run.end, clipped.end)) ||
                  (near(run.start, clipped.end) && near(run.end, clipped.start));
        }
        EXPECT_TRUE(found) << "no run from " << clipped.start.x << " " << clipped.start.y;
      }
    }
    EXPECT_EQ(runs.size(), expected);
  }
}

// The along range of each piece of `ground` (GEOS's polygons), joined where
// they overlap: what a run over that ground must span.
std::vector<std::pair<double, double>> alongSpans(const OGRGeometry& ground, const block::TransectFrame& frame) {
  std::vector<std::pair<double, double>> spans;
  const auto add = [&](const OGRPolygon& piece) {
    const OGRLinearRing& ring = *piece.getExteriorRing();
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int i = 0; i < ring.getNumPoints(); ++i) {
      low = std::min(low, frame.along(ring.getX(i), ring.getY(i)));
      high = std::max(high, frame.along(ring.getX(i), ring.getY(i)));
    }
    spans.emplace_back(low, high);
  };
  const auto flat = wkbFlatten(ground.getGeometryType());
  if (flat == wkbPolygon) add(*ground.toPolygon());
  if (flat == wkbMultiPolygon || flat == wkbGeometryCollection) {
    for (const OGRGeometry* part : *ground.toGeometryCollection()) {
      if (wkbFlatten(part->getGeometryType()) == wkbPolygon && part->toPolygon()->get_Area() > 1e-9)
        add(*part->toPolygon());
    }
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<double, double>> joined;
  for (const auto& span : spans) {
    if (!joined.empty() && span.first <= joined.back().second + 1e-9) {
      joined.back().second = std::max(joined.back().second, span.second);
      continue;
    }
    joined.push_back(span);
  }
  return joined;
}

// Each run spans the ground of its band, half a spacing either side of its
// line, as GEOS cuts the area by the band: oblique edges, the pond's sides
// and the corners between two lines are flown over.
TEST(BandSpans, EachRunSpansItsBandsGroundAsGeosCutsIt) {
  for (const char* wkt : {kFieldWithPond, "POLYGON ((0 0, 300 40, 280 200, 120 260, -30 180, 0 0))",
                          "POLYGON ((0 0, 200 0, 200 30, 120 30, 100 95, 80 30, 0 30, 0 0))"}) {
    const auto area = geometryFromWkt(wkt);
    const OGRPolygon& polygon = *area->toPolygon();
    for (const double degrees : {0.0, 30.0, 90.0, 123.4}) {
      SCOPED_TRACE(testing::Message() << wkt << " at " << degrees);
      LayoutOptions options = at(7);
      options.lineAngle = degrees;
      options.minRun = 0;
      options.sliverTolerance = 0;
      const std::vector<SensingRun> runs = sensingRuns(block::layoutTransects(*area, options, {}));
      const block::TransectFrame frame = block::frameAtAngle(polygon, degrees);
      const block::FrameExtent extent = block::extentIn(frame, polygon);
      std::size_t expected = 0;
      for (const double offset : block::transectOffsets(extent.acrossMin, extent.acrossMax, 7)) {
        // The band as a rectangle well beyond the area along.
        OGRLinearRing ring;
        for (const auto& [along, across] : {std::pair{extent.alongMin - 10, offset - 3.5},
                                            {extent.alongMax + 10, offset - 3.5},
                                            {extent.alongMax + 10, offset + 3.5},
                                            {extent.alongMin - 10, offset + 3.5}}) {
          const block::Point2 at = frame.point(along, across);
          ring.addPoint(at.x, at.y);
        }
        ring.closeRings();
        OGRPolygon band;
        band.addRing(&ring);
        const std::unique_ptr<OGRGeometry> ground(polygon.Intersection(&band));
        ASSERT_NE(ground, nullptr);
        for (const auto& [from, to] : alongSpans(*ground, frame)) {
          ++expected;
          bool found = false;
          for (const SensingRun& run : runs) {
            if (std::abs(frame.across(run.start.x, run.start.y) - offset) > 1e-6) continue;
            const double a = frame.along(run.start.x, run.start.y), b = frame.along(run.end.x, run.end.y);
            found = found || (std::abs(std::min(a, b) - from) < 1e-6 && std::abs(std::max(a, b) - to) < 1e-6);
          }
          EXPECT_TRUE(found) << "no run from " << from << " to " << to << " at " << offset;
        }
      }
      EXPECT_EQ(runs.size(), expected);
    }
  }
}

TEST(Turnaround, EveryRunIsEnteredAndLeftStraightFromOutside) {
  const auto area = geometryFromWkt(kFieldWithPond);
  LayoutOptions options = at(10);
  options.turnaround = 6;
  const std::vector<LayoutPoint> points = block::layoutTransects(*area, options, {});
  const std::vector<LayoutPoint> plain = block::layoutTransects(*area, at(10), {});
  EXPECT_EQ(sensingRuns(points).size(), sensingRuns(plain).size());
  ASSERT_EQ(points.front().actionType, kTransit);
  ASSERT_EQ(points.back().actionType, kTransit);
  const std::unique_ptr<OGRGeometry> outline(area->Boundary());
  std::size_t leads = 0;
  for (std::size_t i = 1; i + 2 < points.size(); ++i) {
    if (points[i].actionType != kSensing || points[i + 1].actionType != kSensing) continue;
    const LayoutPoint &before = points[i - 1], &start = points[i], &end = points[i + 1], &after = points[i + 2];
    const double length = std::hypot(end.x - start.x, end.y - start.y);
    const double ux = (end.x - start.x) / length, uy = (end.y - start.y) / length;
    // Beside the pond both runs of a transect are flown straight through.
    if (std::hypot(before.x - (start.x - 6 * ux), before.y - (start.y - 6 * uy)) < 1e-9) ++leads;
    else EXPECT_NEAR((start.x - before.x) * uy - (start.y - before.y) * ux, 0, 1e-9) << "not entered straight";
    if (std::hypot(after.x - (end.x + 6 * ux), after.y - (end.y + 6 * uy)) < 1e-9) ++leads;
    else EXPECT_NEAR((after.x - end.x) * uy - (after.y - end.y) * ux, 0, 1e-9) << "not left straight";
    EXPECT_LT(OGRPoint(start.x, start.y).Distance(outline.get()), 1e-9);
    // Heights on the field's plane, z = 10 + 0.2 y, the turnaround's too.
    EXPECT_NEAR(before.z, 10 + 0.2 * before.y, 1e-9);
  }
  EXPECT_GT(leads, 2 * sensingRuns(points).size() - 6);
}

struct EntryCase {
  int entry;
  double x;  // the first sensing point on a 100 by 40 box, transects 4 apart along x
  double y;
};

TEST(Entry, StartsAtTheChosenCorner) {
  const auto box = geometryFromWkt("POLYGON ((0 0, 100 0, 100 40, 0 40, 0 0))");
  const EntryCase cases[] = {{0, 0, 2}, {1, 100, 2}, {2, 0, 38}, {3, 100, 38}};
  for (const EntryCase& c : cases) {
    for (const bool angled : {false, true}) {
      LayoutOptions options = at(4);
      options.entry = c.entry;
      if (angled) options.lineAngle = 90;  // east: the same frame as the longest edge's
      const std::vector<LayoutPoint> points = block::layoutTransects(*box, options, {});
      EXPECT_NEAR(points.front().x, c.x, 1e-9) << "entry " << c.entry;
      EXPECT_NEAR(points.front().y, c.y, 1e-9) << "entry " << c.entry;
      EXPECT_EQ(sensingRuns(points).size(), 10u);
    }
  }
}

// The default direction is the longest edge's, not the ring's: the same
// trapezoid drawn either way round starts at the same corner for every entry.
TEST(Entry, DoesNotDependOnTheWayTheRingRuns) {
  const auto counterClockwise = geometryFromWkt("POLYGON ((0 0, 100 0, 90 40, 10 40, 0 0))");
  const auto clockwise = geometryFromWkt("POLYGON ((0 0, 10 40, 90 40, 100 0, 0 0))");
  for (int entry = 0; entry < 4; ++entry) {
    LayoutOptions options = at(4);
    options.entry = entry;
    const std::vector<LayoutPoint> one = block::layoutTransects(*counterClockwise, options, {});
    const std::vector<LayoutPoint> other = block::layoutTransects(*clockwise, options, {});
    EXPECT_NEAR(one.front().x, other.front().x, 1e-9) << "entry " << entry;
    EXPECT_NEAR(one.front().y, other.front().y, 1e-9) << "entry " << entry;
    EXPECT_EQ(sensingRuns(one).size(), sensingRuns(other).size()) << "entry " << entry;
  }
}

TEST(PointBudget, RefusesBeforeLayingOutAndNamesTheParameter) {
  const auto square = geometryFromWkt("POLYGON ((0 0, 100 0, 100 100, 0 100, 0 0))");
  // 100 transects: 299 points, or 400 with turnarounds.
  for (const double turnaround : {0.0, 2.0}) {
    LayoutOptions options = at(1);
    options.turnaround = turnaround;
    const std::size_t needed = turnaround > 0 ? 400 : 299;
    options.maxPoints = static_cast<double>(needed);
    EXPECT_EQ(block::layoutTransects(*square, options, {}).size(), needed);
    options.maxPoints = static_cast<double>(needed - 1);
    std::size_t steps = 0;
    try {
      block::layoutTransects(*square, options, [&](std::size_t, std::size_t) { ++steps; });
      ADD_FAILURE() << "no refusal";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr("about " + std::to_string(needed) + " points, more than the budget of " +
                                          std::to_string(needed - 1)));
      EXPECT_THAT(error.what(), HasSubstr("\"maxPoints\""));
    }
    EXPECT_EQ(steps, 0u) << "refused after work began";
  }
}

TEST(PointBudget, EstimatesACombOfHolesWithoutLayingItOut) {
  // 200 thin holes across a strip: every transect is cut 201 times.
  std::string wkt = "POLYGON ((0 0, 4010 0, 4010 100, 0 100, 0 0)";
  for (int k = 0; k < 200; ++k) {
    const int x = 10 + 20 * k;
    wkt += ", (" + std::to_string(x) + " 10, " + std::to_string(x) + " 90, " + std::to_string(x + 10) + " 90, " +
           std::to_string(x + 10) + " 10, " + std::to_string(x) + " 10)";
  }
  wkt += ")";
  const auto comb = geometryFromWkt(wkt);
  LayoutOptions options = at(1);
  options.lineAngle = 0;  // across the holes' teeth
  const std::vector<LayoutPoint> points = block::layoutTransects(*comb, options, {});
  options.maxPoints = static_cast<double>(points.size());
  EXPECT_NO_THROW(block::layoutTransects(*comb, options, {}));
  options.maxPoints = 0.99 * static_cast<double>(points.size());
  EXPECT_THROW(block::layoutTransects(*comb, options, {}), std::invalid_argument);
  // The same comb at a ten-thousandth: refused by the default budget at once.
  options = at(1e-4);
  options.lineAngle = 0;
  EXPECT_THROW(block::layoutTransects(*comb, options, {}), std::invalid_argument);
}

struct BadOption {
  const char* name;
  void (*set)(LayoutOptions&);
  const char* message;
};

TEST(Options, UnusableValuesAreRefusedByName) {
  const BadOption cases[] = {
      {"angle inf", [](LayoutOptions& o) { o.lineAngle = std::numeric_limits<double>::infinity(); }, "\"lineAngle\""},
      {"angle nan", [](LayoutOptions& o) { o.lineAngle = std::nan(""); }, "\"lineAngle\""},
      {"turnaround -1", [](LayoutOptions& o) { o.turnaround = -1; }, "\"turnaround\""},
      {"turnaround nan", [](LayoutOptions& o) { o.turnaround = std::nan(""); }, "\"turnaround\""},
      {"entry 4", [](LayoutOptions& o) { o.entry = 4; }, "\"entry\" must be 0, 1, 2 or 3"},
      {"entry -1", [](LayoutOptions& o) { o.entry = -1; }, "\"entry\" must be 0, 1, 2 or 3"},
      {"maxPoints 0", [](LayoutOptions& o) { o.maxPoints = 0; }, "\"maxPoints\""},
      {"maxPoints nan", [](LayoutOptions& o) { o.maxPoints = std::nan(""); }, "\"maxPoints\""},
  };
  const auto square = geometryFromWkt("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))");
  for (const BadOption& c : cases) {
    LayoutOptions options = at(1);
    c.set(options);
    try {
      block::layoutTransects(*square, options, {});
      ADD_FAILURE() << c.name << ": no refusal";
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message)) << c.name;
    }
  }
}

// Coordinates whose sums and differences overflow unless scaled first.
TEST(HugeCoordinates, GiveFiniteRoutesOrAClearRefusal) {
  const auto huge = geometryFromWkt("POLYGON Z ((-5e307 -5e307 1e308, 5e307 -5e307 1e308, 5e307 5e307 -1e308, "
                                    "-5e307 5e307 -1e308, -5e307 -5e307 1e308))");
  const std::vector<LayoutPoint> points =
      block::layoutTransects(*huge, block::defaultLineSpacing(*huge), {});
  // The same square at a 2^-1000th of the size, laid out and scaled back.
  const auto small = geometryFromWkt("POLYGON Z ((-5 -5 1e308, 5 -5 1e308, 5 5 -1e308, -5 5 -1e308, -5 -5 1e308))");
  const double factor = std::ldexp(5e307, 0) / 5;
  const std::vector<LayoutPoint> expected = block::layoutTransects(*small, 0.5, {});
  ASSERT_EQ(points.size(), expected.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_TRUE(std::isfinite(points[i].x) && std::isfinite(points[i].y) && std::isfinite(points[i].z)) << i;
    EXPECT_NEAR(points[i].x / factor, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(points[i].y / factor, expected[i].y, 1e-9) << i;
    EXPECT_NEAR(points[i].z, -2 * points[i].y, 1e-9 * 1e308) << i;  // the plane through the corners
  }

  // A route that would leave the number range is refused, not written as inf.
  const auto edge = geometryFromWkt("POLYGON ((1.6e308 0, 1.7e308 0, 1.7e308 1e306, 1.6e308 1e306, 1.6e308 0))");
  LayoutOptions options = at(1e305);
  options.turnaround = 1.5e307;
  try {
    block::layoutTransects(*edge, options, {});
    ADD_FAILURE() << "no refusal";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), HasSubstr("beyond the largest finite coordinates"));
  }
}

TEST(HugeCoordinates, AFlatTargetAtTheLargestHeightsKeepsThem) {
  for (const double z : {1e308, -1.7e308, 1e200}) {
    OGRLinearRing ring;
    for (const auto& [x, y] : {std::pair{0, 0}, {420, 30}, {390, 280}, {20, 250}, {0, 0}}) ring.addPoint(x, y, z);
    OGRPolygon field;
    field.addRing(&ring);
    for (const LayoutPoint& point : block::layoutTransects(field, 20, {})) ASSERT_EQ(point.z, z);
  }
}

TEST(HugeCoordinates, HeightPlaneSumsDoNotOverflow) {
  OGRLinearRing ring;
  ring.addPoint(-1e308, 0, -1e308);
  ring.addPoint(1e308, 0, 1e308);
  ring.addPoint(1e308, 1e308, 1e308);
  ring.addPoint(-1e308, 1e308, -1e308);
  ring.closeRings();
  const block::HeightPlane plane = block::HeightPlane::fit(ring);  // z = x
  EXPECT_DOUBLE_EQ(plane.at(0, 5e307), 0);
  EXPECT_DOUBLE_EQ(plane.at(1e308, 0), 1e308);
  EXPECT_DOUBLE_EQ(plane.at(-5e307, 1e308), -5e307);
}

}  // namespace
}  // namespace vorel::test
