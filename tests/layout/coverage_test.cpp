// Block's survey options checked by what the camera sees: every photo's
// footprint a rectangle on the ground (one at the start of each sensing run,
// then one every trigger distance), their union taken by GEOS, and its area
// over the field compared with the field's. Nothing here uses the layout's
// own arithmetic.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gdal_priv.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>
#include <ogr_geometry.h>

#include "block/transects.h"
#include "ribbon/alongline.h"
#include "geometry_support.h"

namespace vorel::test {
namespace {


using block::LayoutOptions;

constexpr double kPi = 3.14159265358979323846;

// A camera's footprint on the ground and its trigger distance, metres.
struct Footprint {
  double width;    // across the flight line
  double length;   // along it
  double trigger;  // between photos
};

// The footprint of a camera flown at 70 % side and 80 % front overlap over
// transects `spacing` apart.
Footprint footprintFor(double spacing) {
  const double width = spacing / (1 - 0.70);
  const double length = width * 2 / 3;
  return {width, length, length * (1 - 0.80)};
}

// A straight piece of route flown with the camera on.
struct Leg {
  double x0, y0, x1, y1;
  double length() const { return std::hypot(x1 - x0, y1 - y0); }
};

// Runs of consecutive sensing points, as the camera flies them: every leg
// between two sensing points.
std::vector<std::vector<Leg>> sensingRuns(const std::vector<LayoutPoint>& points) {
  std::vector<std::vector<Leg>> runs;
  bool open = false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) {
      open = false;
      continue;
    }
    if (!open) runs.emplace_back();
    open = true;
    runs.back().push_back({points[i - 1].x, points[i - 1].y, points[i].x, points[i].y});
  }
  return runs;
}

std::vector<Leg> sensingLegs(const std::vector<LayoutPoint>& points) {
  std::vector<Leg> legs;
  for (const std::vector<Leg>& run : sensingRuns(points)) legs.insert(legs.end(), run.begin(), run.end());
  return legs;
}

OGRPolygon rectangle(double cx, double cy, double ux, double uy, double length, double width) {
  OGRLinearRing ring;
  const double ax = ux * length / 2, ay = uy * length / 2;     // half along
  const double bx = -uy * width / 2, by = ux * width / 2;      // half across
  ring.addPoint(cx - ax - bx, cy - ay - by);
  ring.addPoint(cx + ax - bx, cy + ay - by);
  ring.addPoint(cx + ax + bx, cy + ay + by);
  ring.addPoint(cx - ax + bx, cy - ay + by);
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  return polygon;
}

// The union of every photo's footprint: one where each run starts, then one
// each trigger distance flown along it (across its legs), and one at its end.
std::unique_ptr<OGRGeometry> photographed(const std::vector<LayoutPoint>& points, const Footprint& camera) {
  OGRMultiPolygon photos;
  for (const std::vector<Leg>& run : sensingRuns(points)) {
    double untilNext = 0.0;
    for (const Leg& leg : run) {
      const double length = leg.length();
      if (length == 0) continue;
      const double ux = (leg.x1 - leg.x0) / length, uy = (leg.y1 - leg.y0) / length;
      double at = untilNext;
      for (; at <= length; at += camera.trigger)
        photos.addGeometry(&static_cast<const OGRGeometry&>(
            rectangle(leg.x0 + ux * at, leg.y0 + uy * at, ux, uy, camera.length, camera.width)));
      untilNext = at - length;
      if (&leg == &run.back())
        photos.addGeometry(&static_cast<const OGRGeometry&>(
            rectangle(leg.x1, leg.y1, ux, uy, camera.length, camera.width)));
    }
  }
  return std::unique_ptr<OGRGeometry>(photos.UnionCascaded());
}

// The share of the field photographed at least once.
double coverage(const OGRGeometry& field, const std::vector<LayoutPoint>& points, const Footprint& camera) {
  const std::unique_ptr<OGRGeometry> photos = photographed(points, camera);
  const std::unique_ptr<OGRGeometry> seen(field.Intersection(photos.get()));
  const double area = wkbFlatten(field.getGeometryType()) == wkbPolygon
                          ? field.toPolygon()->get_Area()
                          : field.toMultiPolygon()->get_Area();
  const double seenArea = wkbFlatten(seen->getGeometryType()) == wkbPolygon ? seen->toPolygon()->get_Area()
                          : wkbFlatten(seen->getGeometryType()) == wkbMultiPolygon
                              ? seen->toMultiPolygon()->get_Area()
                              : 0.0;
  return seenArea / area;
}

double routeLength(const std::vector<LayoutPoint>& points) {
  double length = 0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return length;
}

LayoutOptions at(double spacing) {
  LayoutOptions options;
  options.spacing = spacing;
  return options;
}

// The rules before the automatic angle.
LayoutOptions previousDefaults(double spacing) {
  LayoutOptions options = at(spacing);
  options.alongLongestEdge = true;
  options.sliverTolerance = 0.0;
  options.minRun = 0.0;
  return options;
}

// Degrees clockwise from north of a leg, folded into [0, 180).
double headingOf(const Leg& leg) {
  double degrees = std::atan2(leg.x1 - leg.x0, leg.y1 - leg.y0) * 180 / kPi;
  degrees = std::fmod(degrees + 360.0, 180.0);
  return degrees;
}

// A 2000 x 120 strip whose long sides were digitised in 50 m pieces: its
// longest single edge is a short side.
std::unique_ptr<OGRGeometry> thinStrip() {
  std::string wkt = "POLYGON ((";
  for (int x = 0; x <= 2000; x += 50) wkt += std::to_string(x) + " 0, ";
  for (int x = 2000; x >= 0; x -= 50) wkt += std::to_string(x) + " 120, ";
  return geometryFromWkt(wkt + "0 0))");
}

TEST(AutomaticAngle, AThinStripIsFlownAlongItsLength) {
  const auto strip = thinStrip();
  const Footprint camera = footprintFor(30);
  const std::vector<LayoutPoint> route = block::layoutTransects(*strip, at(30), {});
  const std::vector<LayoutPoint> before = block::layoutTransects(*strip, previousDefaults(30), {});

  const std::vector<std::vector<Leg>> runs = sensingRuns(route);
  EXPECT_EQ(runs.size(), 4u);
  for (const Leg& leg : sensingLegs(route)) EXPECT_NEAR(headingOf(leg), 90.0, 1e-9);
  EXPECT_EQ(sensingRuns(before).size(), 67u);  // across, along the longest edge
  // 4 runs of 2000 m and three hops of 30 m, against 67 runs of 120 m.
  EXPECT_NEAR(routeLength(route), 4 * 2000 + 3 * 30, 1e-6);
  EXPECT_GT(routeLength(before), 1.2 * routeLength(route));
  EXPECT_GE(coverage(*strip, route, camera), 0.999);
}

TEST(AutomaticAngle, IsNeverWorseThanAlongTheLongestEdgeAndAnExplicitAngleWins) {
  const char* const fields[] = {
      "POLYGON ((0 0, 300 40, 280 200, 120 260, -30 180, 0 0))",
      "POLYGON ((0 0, 400 0, 400 60, 60 60, 60 300, 0 300, 0 0))",  // an L
      "POLYGON ((0 0, 500 100, 520 160, 20 60, 0 0))",              // a slanted band
      "POLYGON ((0 0, 200 0, 200 200, 0 200, 0 0), (60 60, 140 60, 140 140, 60 140, 60 60))",
  };
  for (const char* wkt : fields) {
    SCOPED_TRACE(wkt);
    const auto field = geometryFromWkt(wkt);
    for (const double turnaround : {0.0, 25.0}) {
      LayoutOptions automatic = at(20), longest = previousDefaults(20);
      automatic.turnaround = longest.turnaround = turnaround;
      longest.sliverTolerance = automatic.spacing / 10;
      longest.minRun = automatic.spacing / 10;
      const std::vector<LayoutPoint> route = block::layoutTransects(*field, automatic, {});
      const std::vector<LayoutPoint> along = block::layoutTransects(*field, longest, {});
      // Fewest runs first, then the shortest route.
      EXPECT_LE(sensingRuns(route).size(), sensingRuns(along).size());
      if (sensingRuns(route).size() == sensingRuns(along).size()) {
        EXPECT_LE(routeLength(route), routeLength(along) * (1 + 1e-12));
      }
      EXPECT_GE(coverage(*field, route, footprintFor(20)), 0.999);
    }
    LayoutOptions fixed = at(20);
    fixed.lineAngle = 33;
    for (const Leg& leg : sensingLegs(block::layoutTransects(*field, fixed, {})))
      EXPECT_NEAR(headingOf(leg), 33.0, 1e-9);
  }
}

// Fields whose parts fly best in cells at angles of their own.
constexpr char kU[] = "POLYGON ((0 0,1000 0,1000 1000,900 1000,900 100,100 100,100 1000,0 1000,0 0))";

TEST(CellAngles, AUIsFlownInThreeCellsEachAtItsOwnAngle) {
  const auto u = geometryFromWkt(kU);
  LayoutOptions onePerPart = at(20);
  onePerPart.cellAngles = false;
  const std::vector<LayoutPoint> cells = block::layoutTransects(*u, at(20), {});
  const std::vector<LayoutPoint> whole = block::layoutTransects(*u, onePerPart, {});
  // The base east-west in 5 runs, each arm north-south in 5; one angle for
  // the whole U is no shorter than its better axis, and longer than cells.
  EXPECT_EQ(sensingRuns(cells).size(), 15u);
  LayoutOptions northSouth = onePerPart, eastWest = onePerPart;
  northSouth.lineAngle = 0;
  eastWest.lineAngle = 90;
  EXPECT_LE(routeLength(whole), std::min(routeLength(block::layoutTransects(*u, northSouth, {})),
                                         routeLength(block::layoutTransects(*u, eastWest, {}))) *
                                    (1 + 1e-12));
  EXPECT_LT(routeLength(cells), routeLength(whole));
  for (const Leg& leg : sensingLegs(cells)) {
    const bool inBase = leg.y0 < 100 && leg.y1 < 100;
    EXPECT_NEAR(headingOf(leg), inBase ? 90.0 : 0.0, 1e-9) << leg.x0 << " " << leg.y0;
  }
  EXPECT_GE(coverage(*u, cells, footprintFor(20)), 0.999);

  // An explicit angle flies every cell at it.
  LayoutOptions fixed = at(20);
  fixed.lineAngle = 90;
  for (const Leg& leg : sensingLegs(block::layoutTransects(*u, fixed, {}))) EXPECT_NEAR(headingOf(leg), 90.0, 1e-9);
}

TEST(CellAngles, AreNeverWorseThanOneAngleForThePartAndCoverIt) {
  struct Field {
    const char* wkt;
    const char* hole;  // a pond whose middle no sensing run may cross
  };
  const Field fields[] = {
      {kU, nullptr},
      {"POLYGON ((0 0, 400 0, 400 300, 250 300, 250 120, 150 120, 150 300, 0 300, 0 0),"
       " (50 40, 110 40, 110 90, 50 90, 50 40))",
       "POLYGON ((50 40, 110 40, 110 90, 50 90, 50 40))"},
      {"POLYGON ((0 0,500 0,500 300,400 300,400 50,300 50,300 300,200 300,200 50,100 50,100 300,0 300,0 0))",
       nullptr},  // a comb
      {"POLYGON ((0 0,600 0,600 400,300 80,0 400,0 0))", nullptr},  // a deep notch
      {"POLYGON ((0 0, 400 0, 400 60, 60 60, 60 300, 0 300, 0 0))", nullptr},  // an L: one cell
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.wkt);
    const auto area = geometryFromWkt(field.wkt);
    for (const bool crosshatch : {false, true}) {
      for (const double turnaround : {0.0, 25.0}) {
        SCOPED_TRACE(testing::Message() << "crosshatch " << crosshatch << ", turnaround " << turnaround);
        LayoutOptions cells = at(20);
        cells.crosshatch = crosshatch;
        cells.turnaround = turnaround;
        LayoutOptions onePerPart = cells;
        onePerPart.cellAngles = false;
        const std::vector<LayoutPoint> route = block::layoutTransects(*area, cells, {});
        const std::vector<LayoutPoint> whole = block::layoutTransects(*area, onePerPart, {});
        EXPECT_LE(routeLength(route), routeLength(whole) * (1 + 1e-12));
        EXPECT_GE(coverage(*area, route, footprintFor(20)), 0.999);
        if (field.hole == nullptr) continue;
        // Runs cross the pond only within half a spacing of its shore, where
        // their bands hold the ground beside it.
        const std::unique_ptr<OGRGeometry> pond(geometryFromWkt(field.hole)->Buffer(-0.6 * 20));
        for (const Leg& leg : sensingLegs(route)) {
          OGRLineString line;
          line.addPoint(leg.x0, leg.y0);
          line.addPoint(leg.x1, leg.y1);
          EXPECT_FALSE(line.Intersects(pond.get())) << leg.x0 << " " << leg.y0 << " to " << leg.x1 << " " << leg.y1;
        }
      }
    }
  }
}

// Star-shaped fields of random bays and capes, some with a pond: whatever
// the division, the field is covered and the route is no worse than one
// angle for the part. Flown with an overshoot of a quarter footprint: runs
// that stop at the boundary leave the tips of sharp capes unseen at any
// angle (0.1 to 0.2 % of some of these fields).
TEST(CellAngles, RandomBaysAndCapesAreCovered) {
  std::mt19937 random(20261226);
  std::uniform_real_distribution<double> radius(40.0, 400.0);
  int divided = 0;
  for (int field = 0; field < 40; ++field) {
    const int vertices = 6 + field % 10;
    std::string wkt = "POLYGON ((";
    std::string first;
    for (int k = 0; k < vertices; ++k) {
      const double angle = 2 * kPi * k / vertices, r = radius(random);
      const std::string vertex = std::to_string(r * std::cos(angle)) + " " + std::to_string(r * std::sin(angle));
      if (k == 0) first = vertex;
      wkt += vertex + ", ";
    }
    wkt += first + ")";
    if (field % 3 == 0) wkt += ", (-30 -30, -30 30, 30 30, 30 -30, -30 -30)";
    wkt += ")";
    SCOPED_TRACE(wkt);
    const auto area = geometryFromWkt(wkt);
    LayoutOptions cells = at(20);
    cells.overshoot = 10;
    LayoutOptions onePerPart = cells;
    onePerPart.cellAngles = false;
    const std::vector<LayoutPoint> route = block::layoutTransects(*area, cells, {});
    const std::vector<LayoutPoint> whole = block::layoutTransects(*area, onePerPart, {});
    EXPECT_LE(routeLength(route), routeLength(whole) * (1 + 1e-9));
    if (routeLength(route) < routeLength(whole) * (1 - 1e-9)) ++divided;
    EXPECT_GE(coverage(*area, route, footprintFor(20)), 0.999);
  }
  // The seed gives fields that are divided.
  EXPECT_GE(divided, 2);
}

// A 600 x 225.1 rectangle at a spacing of 45: a tenth of a metre beyond four
// spacings is a sliver, not a sixth line.
TEST(LinePlacement, ASliverBeyondTheLastLineGetsNoLineOfItsOwn) {
  const auto rectangle = geometryFromWkt("POLYGON ((0 0, 600 0, 600 225.1, 0 225.1, 0 0))");
  LayoutOptions eastWest = at(45);
  eastWest.lineAngle = 90;
  const std::vector<LayoutPoint> route = block::layoutTransects(*rectangle, eastWest, {});
  const std::vector<std::vector<Leg>> runs = sensingRuns(route);
  ASSERT_EQ(runs.size(), 5u);
  std::vector<double> across;
  for (const auto& run : runs) across.push_back(run.front().y0);
  std::sort(across.begin(), across.end());
  EXPECT_NEAR(across.front(), 22.55, 1e-9);  // centred: 22.55 m margins
  EXPECT_NEAR(across.back(), 225.1 - 22.55, 1e-9);
  EXPECT_GE(coverage(*rectangle, route, footprintFor(45)), 0.999);

  LayoutOptions strict = eastWest;
  strict.sliverTolerance = 0;
  EXPECT_EQ(sensingRuns(block::layoutTransects(*rectangle, strict, {})).size(), 6u);
}

TEST(LinePlacement, TheMarginSetsTheOutermostLines) {
  struct Case {
    double low, high, spacing, margin, sliver;
    std::vector<double> offsets;
  };
  const Case cases[] = {
      {0, 100, 20, 10, 0, {10, 30, 50, 70, 90}},        // half a spacing: as before
      {0, 100, 20, 0, 0, {0, 20, 40, 60, 80, 100}},     // on the edges
      {0, 100, 20, -10, 0, {-10, 10, 30, 50, 70, 90, 110}},  // beyond them
      {0, 101, 20, 10, 2, {10.5, 30.5, 50.5, 70.5, 90.5}},   // 1 m over: a sliver
      {0, 101, 20, 10, 0.5, {0.5, 20.5, 40.5, 60.5, 80.5, 100.5}},
      {0, 5, 20, 10, 0, {2.5}},                         // narrower than the margins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.high << " " << c.margin << " " << c.sliver);
    const std::vector<double> offsets = block::transectOffsets(c.low, c.high, c.spacing, c.margin, c.sliver);
    ASSERT_EQ(offsets.size(), c.offsets.size());
    for (std::size_t k = 0; k < offsets.size(); ++k) EXPECT_NEAR(offsets[k], c.offsets[k], 1e-9);
  }
}

// A concave field with a pond: covered, the pond sensed only where a run's
// band holds its shore (within 0.6 of a spacing of it), and no run shorter
// than the shortest allowed.
TEST(LinePlacement, AConcaveFieldWithAHoleIsCoveredAndItsPondSensedOnlyNearItsShore) {
  const auto field = geometryFromWkt(
      "POLYGON ((0 0, 400 0, 400 300, 250 300, 250 120, 150 120, 150 300, 0 300, 0 0),"
      " (50 40, 110 40, 110 90, 50 90, 50 40))");
  const std::unique_ptr<OGRGeometry> pond(
      geometryFromWkt("POLYGON ((50 40, 110 40, 110 90, 50 90, 50 40))")->Buffer(-0.6 * 20));
  for (const double angle : {0.0, 17.0, 45.0, 90.0}) {
    SCOPED_TRACE(angle);
    LayoutOptions options = at(20);
    options.lineAngle = angle;
    options.minRun = 12;
    const std::vector<LayoutPoint> route = block::layoutTransects(*field, options, {});
    EXPECT_GE(coverage(*field, route, footprintFor(20)), 0.999);
    for (const std::vector<Leg>& run : sensingRuns(route)) {
      double length = 0;
      for (const Leg& leg : run) {
        length += leg.length();
        OGRLineString line;
        line.addPoint(leg.x0, leg.y0);
        line.addPoint(leg.x1, leg.y1);
        EXPECT_FALSE(line.Intersects(pond.get())) << leg.x0 << " " << leg.y0 << " to " << leg.x1 << " " << leg.y1;
      }
      EXPECT_GE(length, 12.0);
    }
  }
}

TEST(Overshoot, EveryRunGoesOnBeyondTheBoundarySensing) {
  const auto square = geometryFromWkt("POLYGON ((0 0, 200 0, 200 200, 0 200, 0 0))");
  LayoutOptions options = at(20);
  options.lineAngle = 90;
  options.overshoot = 15;
  options.turnaround = 10;
  const std::vector<LayoutPoint> route = block::layoutTransects(*square, options, {});
  const std::vector<std::vector<Leg>> runs = sensingRuns(route);
  ASSERT_EQ(runs.size(), 10u);
  for (const std::vector<Leg>& run : runs) {
    ASSERT_EQ(run.size(), 1u);
    EXPECT_NEAR(run[0].length(), 230.0, 1e-9);
    EXPECT_NEAR(std::min(run[0].x0, run[0].x1), -15.0, 1e-9);
    EXPECT_NEAR(std::max(run[0].x0, run[0].x1), 215.0, 1e-9);
  }
  // The turnaround is flown beyond the overshoot, camera off.
  EXPECT_NEAR(std::abs(route.front().x - 100) , 125.0, 1e-9);
  EXPECT_EQ(route.front().actionType, kTransit);

  // Two runs of one transect 20 m apart, on either side of a hole: with an
  // overshoot of 15 their ends meet and they are one run.
  const auto holed = geometryFromWkt("POLYGON ((0 0, 200 0, 200 40, 0 40, 0 0), (90 5, 110 5, 110 35, 90 35, 90 5))");
  options.turnaround = 0;
  const std::vector<std::vector<Leg>> joined = sensingRuns(block::layoutTransects(*holed, options, {}));
  ASSERT_EQ(joined.size(), 2u);
  for (const std::vector<Leg>& run : joined) EXPECT_NEAR(run[0].length(), 230.0, 1e-9);
}

TEST(TurnaroundImages, TheCameraStaysOnThroughTurns) {
  const auto square = geometryFromWkt("POLYGON ((0 0, 200 0, 200 200, 0 200, 0 0))");
  LayoutOptions options = at(20);
  options.turnaround = 10;
  options.turnaroundImages = true;
  const std::vector<LayoutPoint> route = block::layoutTransects(*square, options, {});
  for (const LayoutPoint& point : route) EXPECT_EQ(point.actionType, kSensing);
  EXPECT_EQ(sensingRuns(route).size(), 1u);
}

TEST(Crosshatch, FliesTwoFamiliesAtRightAnglesAsOneRoute) {
  const auto field = geometryFromWkt("POLYGON ((0 0, 300 40, 280 200, 120 260, -30 180, 0 0))");
  LayoutOptions options = at(25);
  options.crosshatch = true;
  const std::vector<LayoutPoint> route = block::layoutTransects(*field, options, {});
  const std::vector<Leg> legs = sensingLegs(route);
  ASSERT_FALSE(legs.empty());
  const double first = headingOf(legs.front());
  // The legs fall into two families 90 degrees apart, the first flown whole
  // before the second.
  std::size_t switched = 0;
  for (std::size_t k = 0; k < legs.size(); ++k) {
    const double heading = headingOf(legs[k]);
    const double off = std::fmod(std::abs(heading - first) + 180.0, 180.0);
    const bool same = off < 1e-6 || off > 180 - 1e-6;
    const bool square = std::abs(off - 90) < 1e-6;
    EXPECT_TRUE(same || square) << heading << " against " << first;
    if (!same && switched == 0) switched = k;
    if (switched != 0) {
      EXPECT_TRUE(square) << "leg " << k << " goes back to the first family";
    }
  }
  ASSERT_GT(switched, 0u);

  // Each family alone covers the field.
  std::vector<LayoutPoint> one, two;
  std::size_t seen = 0;
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    const bool leg = route[i].actionType == kSensing && route[i + 1].actionType == kSensing;
    if (leg) ++seen;
    (seen <= switched ? one : two).push_back(route[i]);
  }
  two.push_back(route.back());
  EXPECT_GE(coverage(*field, one, footprintFor(25)), 0.999);
  EXPECT_GE(coverage(*field, two, footprintFor(25)), 0.999);

  // The second family is entered at the corner nearest where the first ends.
  const Leg& last = legs[switched - 1];
  const Leg& next = legs[switched];
  const double hop = std::hypot(next.x0 - last.x1, next.y0 - last.y1);
  EXPECT_LE(hop, std::hypot(legs.back().x1 - last.x1, legs.back().y1 - last.y1));
}

// The sensing legs of a route as lines, for GEOS.
OGRMultiLineString sensingLines(const std::vector<LayoutPoint>& points) {
  OGRMultiLineString legs;
  for (const Leg& leg : sensingLegs(points)) {
    OGRLineString line;
    line.addPoint(leg.x0, leg.y0);
    line.addPoint(leg.x1, leg.y1);
    legs.addGeometry(&line);
  }
  return legs;
}

// The area farther than `reach` from every sensing leg of a route, by GEOS.
double unseenArea(const OGRGeometry& area, const std::vector<LayoutPoint>& points, double reach) {
  const OGRMultiLineString legs = sensingLines(points);
  const std::unique_ptr<OGRGeometry> seen(legs.Buffer(reach, 16));
  const std::unique_ptr<OGRGeometry> left(area.Difference(seen.get()));
  return left == nullptr || left->IsEmpty() ? 0.0 : OGR_G_Area(OGRGeometry::ToHandle(left.get()));
}

// Shapes where a line cut to the area leaves ground unseen: each covered
// within 0.6 of a spacing (GEOS), at the default angle and, crosshatched,
// by each family; and no longer than 1 % over the shortest layout of a
// sweep of every whole degree.
TEST(CoverageFirst, EveryShapeIsSeenWithinItsBandsAndFlownNearTheShortestAngle) {
  struct Shape {
    const char* name;
    const char* wkt;
    bool linesMiss;  // runs cut where their own lines leave the area leave ground unseen
  };
  const Shape shapes[] = {
      {"oblique edges", "POLYGON ((0 0, 300 0, 360 130, 200 150, 40 170, 0 0))", true},
      {"a cape between two lines", "POLYGON ((0 0, 300 0, 300 100, 160 100, 150 131, 140 100, 0 100, 0 0))", true},
      {"an island thinner than a spacing",
       "MULTIPOLYGON (((0 0, 300 0, 300 100, 0 100, 0 0)), ((0 140, 300 150, 300 158, 0 148, 0 140)))", false},
      {"a neck",
       "POLYGON ((0 0, 120 0, 120 50, 180 52, 180 0, 300 0, 300 120, 180 120, 180 58, 120 60, 120 120, 0 120, 0 0))",
       true},
      {"a spit", "POLYGON ((0 0, 200 0, 200 100, 110 100, 330 260, 322 266, 100 100, 0 100, 0 0))", true},
      {"holes",
       "POLYGON ((0 0, 300 0, 300 200, 0 200, 0 0), (50 50, 120 50, 120 90, 50 90, 50 50),"
       " (180 120, 250 110, 240 170, 180 120))",
       false},
  };
  constexpr double kSpacing = 20;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto area = geometryFromWkt(shape.wkt);
    const double size = OGR_G_Area(OGRGeometry::ToHandle(area.get()));
    const std::vector<LayoutPoint> route = block::layoutTransects(*area, at(kSpacing), {});
    EXPECT_LE(unseenArea(*area, route, 0.6 * kSpacing), 0.0005 * size);
    EXPECT_GE(coverage(*area, route, footprintFor(kSpacing)), 0.9999);
    // Where runs stop where their own lines leave the area, ground is left.
    LayoutOptions lines = at(kSpacing);
    lines.spanBands = false;
    if (shape.linesMiss) {
      EXPECT_GT(unseenArea(*area, block::layoutTransects(*area, lines, {}), 0.6 * kSpacing), 0.0005 * size);
    }

    double shortest = std::numeric_limits<double>::infinity();
    for (int degrees = 0; degrees < 180; ++degrees) {
      LayoutOptions fixed = at(kSpacing);
      fixed.lineAngle = degrees;
      shortest = std::min(shortest, routeLength(block::layoutTransects(*area, fixed, {})));
    }
    EXPECT_LE(routeLength(route), 1.01 * shortest);

    LayoutOptions twice = at(kSpacing);
    twice.crosshatch = true;
    const std::vector<LayoutPoint> both = block::layoutTransects(*area, twice, {});
    EXPECT_LE(unseenArea(*area, both, 0.6 * kSpacing), 0.0005 * size);
  }
}

// A jagged round field at a fine spacing, whose turns are few beside its
// sensing: the automatic angle takes the longest edge's layout without a
// search where no angle can be 1 % shorter, and stays within 1 % of a sweep
// of every whole degree; a strip of the same detail still gets its axis.
TEST(CoverageFirst, AFinelySpacedRoundFieldIsFlownWithinOnePercentOfEveryWholeDegree) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0);
  std::string disc = "POLYGON ((", strip = "POLYGON ((";
  for (int k = 0; k < 400; ++k) {
    const double angle = 2 * kPi * k / 400, r = 300 * (1 + 0.1 * std::sin(5 * angle)) + 2 * jitter(random);
    disc += std::to_string(r * std::cos(angle)) + " " + std::to_string(r * std::sin(angle)) + ", ";
  }
  for (int x = 0; x <= 1000; x += 25) strip += std::to_string(x) + " " + std::to_string(jitter(random) * 0.5) + ", ";
  for (int x = 1000; x >= 0; x -= 25) strip += std::to_string(x) + " " + std::to_string(40 + jitter(random) * 0.5) + ", ";
  const auto closed = [](std::string wkt) {
    const std::string first = wkt.substr(10, wkt.find(',') - 10);
    return wkt + first + "))";
  };
  for (const auto& [wkt, spacing] : {std::pair{closed(disc), 2.0}, std::pair{closed(strip), 15.0}}) {
    const auto area = geometryFromWkt(wkt);
    const double automatic = routeLength(block::layoutTransects(*area, at(spacing), {}));
    double shortest = std::numeric_limits<double>::infinity();
    for (int degrees = 0; degrees < 180; ++degrees) {
      LayoutOptions fixed = at(spacing);
      fixed.lineAngle = degrees;
      shortest = std::min(shortest, routeLength(block::layoutTransects(*area, fixed, {})));
    }
    EXPECT_LE(automatic, 1.01 * shortest) << wkt.substr(0, 40);
  }
}

// A negative margin flies beyond the boundary: the ground that near outside
// is covered as the area is.
TEST(CoverageFirst, ANegativeMarginCoversTheGroundBeyondTheBoundary) {
  const auto area = geometryFromWkt("POLYGON ((0 0, 300 0, 360 130, 40 170, 0 0))");
  LayoutOptions beyond = at(20);
  beyond.margin = -30;
  const std::unique_ptr<OGRGeometry> grown(area->Buffer(30, 16));
  const double size = OGR_G_Area(OGRGeometry::ToHandle(grown.get()));
  EXPECT_LE(unseenArea(*grown, block::layoutTransects(*area, beyond, {}), 0.6 * 20), 0.0005 * size);
  EXPECT_GT(unseenArea(*grown, block::layoutTransects(*area, at(20), {}), 0.6 * 20), 0.05 * size);
}

// A U-turn of radius 25 between two 300 m arms, and a 172 degree hairpin.
std::unique_ptr<OGRGeometry> uTurn() {
  std::string wkt = "LINESTRING (300 0, 0 0";
  for (int k = 1; k < 32; ++k) {
    const double angle = -kPi / 2 - kPi * k / 32;
    wkt += ", " + std::to_string(25 * std::cos(angle)) + " " + std::to_string(25 + 25 * std::sin(angle));
  }
  return geometryFromWkt(wkt + ", 0 50, 300 50)");
}

std::unique_ptr<OGRGeometry> hairpin() {
  const double angle = (180.0 - 172.0) * kPi / 180;
  return geometryFromWkt("LINESTRING (400 0, 0 0, " + std::to_string(400 * std::cos(angle)) + " " +
                         std::to_string(400 * std::sin(angle)) + ")");
}

// The corridor: the line buffered by half the width, flat at both ends.
std::unique_ptr<OGRGeometry> corridorOf(const OGRLineString& line, double width) {
  std::unique_ptr<OGRGeometry> strip(line.Buffer(width / 2, 32));
  for (const bool atEnd : {false, true}) {
    const int end = atEnd ? line.getNumPoints() - 1 : 0, next = atEnd ? end - 1 : 1;
    const double dx = line.getX(end) - line.getX(next), dy = line.getY(end) - line.getY(next);
    const double length = std::hypot(dx, dy), ux = dx / length, uy = dy / length;
    OGRPolygon cap = rectangle(line.getX(end) + ux * width / 2, line.getY(end) + uy * width / 2, ux, uy, width,
                               2 * width);
    strip.reset(strip->Difference(&cap));
  }
  return strip;
}

// The area of the corridor farther than `reach` from every sensing leg.
double uncoveredArea(const OGRGeometry& corridor, const std::vector<LayoutPoint>& points, double reach) {
  const OGRMultiLineString legs = sensingLines(points);
  const std::unique_ptr<OGRGeometry> covered(legs.Buffer(reach, 32));
  const std::unique_ptr<OGRGeometry> left(corridor.Difference(covered.get()));
  const auto flat = wkbFlatten(left->getGeometryType());
  return flat == wkbPolygon ? left->toPolygon()->get_Area()
         : flat == wkbMultiPolygon ? left->toMultiPolygon()->get_Area()
                                   : 0.0;
}

ribbon::CorridorOptions bendOptions(bool coverBends) {
  ribbon::CorridorOptions options;
  options.pointSpacing = 10;
  options.width = 80;
  options.lineSpacing = 20;
  options.coverBends = coverBends;
  return options;
}

// Round joins are polygons of 11.25 degree steps whose chords touch the
// offset circle: two passes a spacing apart are 0.5 % of their offset more
// than a spacing apart at the polygons' vertices (0.1 m at 30 m), so
// "within half a spacing" is measured to 5 cm.
constexpr double kJoinChords = 0.05;

TEST(CorridorBends, NoCorridorGroundIsLeftFarFromEveryPassAtAUTurnOrAHairpin) {
  struct Case {
    const char* name;
    std::unique_ptr<OGRGeometry> line;
  };
  Case cases[] = {{"U-turn", uTurn()}, {"hairpin", hairpin()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<OGRGeometry> corridor = corridorOf(*c.line->toLineString(), 80);
    const std::vector<LayoutPoint> covered = ribbon::layoutCorridor(*c.line, bendOptions(true), {});
    const std::vector<LayoutPoint> passesAlone = ribbon::layoutCorridor(*c.line, bendOptions(false), {});
    const double before = uncoveredArea(*corridor, passesAlone, 10);
    const double after = uncoveredArea(*corridor, covered, 10);
    const double afterToChords = uncoveredArea(*corridor, covered, 10 + kJoinChords);
    std::printf("%s: corridor ground farther than half a spacing from every pass: %.1f m2 -> %.2f m2 (%.4f m2 "
                "to 5 cm)\n",
                c.name, before, after, afterToChords);
    EXPECT_GT(before, 1000.0);
    EXPECT_LT(afterToChords, 0.01);
    // What the join polygons' chords leave: slivers a few centimetres thick.
    EXPECT_LT(after, 1.0);
  }
}

// Straight stretches of a sensing run: its legs with the points between
// collinear ones dropped, as the aircraft's track is drawn.
std::vector<Leg> stretchesOf(const std::vector<Leg>& run) {
  std::vector<Leg> merged;
  for (const Leg& leg : run) {
    if (!merged.empty()) {
      Leg& last = merged.back();
      const double cross = (last.x1 - last.x0) * (leg.y1 - leg.y0) - (last.y1 - last.y0) * (leg.x1 - leg.x0);
      const double dot = (last.x1 - last.x0) * (leg.x1 - leg.x0) + (last.y1 - last.y0) * (leg.y1 - leg.y0);
      if (dot > 0 && std::fabs(cross) <= 1e-9 * last.length() * leg.length()) {
        last.x1 = leg.x1;
        last.y1 = leg.y1;
        continue;
      }
    }
    merged.push_back(leg);
  }
  return merged;
}

// Consecutive stretches that turn back by more than 120 degrees where one of
// them is shorter than `spacing`: a spike out and back.
std::size_t outAndBacks(const std::vector<LayoutPoint>& points, double spacing) {
  std::size_t found = 0;
  for (const std::vector<Leg>& run : sensingRuns(points)) {
    const std::vector<Leg> stretches = stretchesOf(run);
    for (std::size_t k = 1; k < stretches.size(); ++k) {
      const Leg& a = stretches[k - 1];
      const Leg& b = stretches[k];
      const double cosine = ((a.x1 - a.x0) * (b.x1 - b.x0) + (a.y1 - a.y0) * (b.y1 - b.y0)) / (a.length() * b.length());
      if (cosine < -0.5 && std::min(a.length(), b.length()) < spacing) ++found;
    }
  }
  return found;
}

// The shortest leg between two consecutive points of a route, any action.
double shortestLeg(const std::vector<LayoutPoint>& points) {
  double shortest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < points.size(); ++i)
    shortest = std::min(shortest, std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
  return shortest;
}

// A real line: a stretch of a state boundary, 371 vertices
// over 8 km, legs from 1 m to 200 m, tight meanders (tests/layout/data).
std::unique_ptr<OGRGeometry> stateBorder() {
  GDALAllRegister();
  const GDALDatasetUniquePtr file(
      GDALDataset::Open(VOREL_TEST_DATA_DIR "/state_border.geojson", GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (file == nullptr) return nullptr;
  const OGRFeatureUniquePtr feature(file->GetLayer(0)->GetNextFeature());
  return std::unique_ptr<OGRGeometry>(feature->GetGeometryRef()->clone());
}

// Bends of every kind at ArduPilot's default waypoint radius (WPNAV_RADIUS,
// 2 m) and PX4's (NAV_ACC_RAD, 10 m), points 10 m apart: the aircraft can
// fly the route as written (no spike out and back within a sensing run, no
// leg of any kind shorter than the radius, with or without turnarounds),
// and the corridor is covered: the ground farther than half a spacing from
// every sensing leg, by GEOS, is at most a ten-thousandth of the corridor.
TEST(CorridorBends, EveryBendIsFlyableAtTheWaypointRadiusAndCovered) {
  struct Case {
    const char* name;
    std::unique_ptr<OGRGeometry> line;
  };
  Case cases[] = {
      {"U-turn", uTurn()},
      {"hairpin", hairpin()},
      {"right angle", geometryFromWkt("LINESTRING (0 0, 300 0, 300 300)")},
      {"acute", geometryFromWkt("LINESTRING (0 0, 300 0, 150 260)")},
      {"obtuse", geometryFromWkt("LINESTRING (0 0, 300 0, 500 150)")},
      {"mild", geometryFromWkt("LINESTRING (0 0, 300 0, 600 40)")},
      {"zig-zag", geometryFromWkt("LINESTRING (0 0, 150 60, 300 0, 450 60, 600 0, 750 60)")},
      {"state border", stateBorder()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.line, nullptr);
    const std::unique_ptr<OGRGeometry> corridor = corridorOf(*c.line->toLineString(), 80);
    const double size = OGR_G_Area(OGRGeometry::ToHandle(corridor.get()));
    for (const double radius : {2.0, 10.0}) {
      SCOPED_TRACE(radius);
      ribbon::CorridorOptions options = bendOptions(true);
      options.waypointRadius = radius;
      const std::vector<LayoutPoint> points = ribbon::layoutCorridor(*c.line, options, {});
      const double uncovered = uncoveredArea(*corridor, points, 10);
      std::printf("%s, radius %.0f m: %zu out-and-backs, shortest leg %.3f m, %.4f m2 of %.0f m2 farther than 10 m "
                  "from every sensing leg\n",
                  c.name, radius, outAndBacks(points, 20), shortestLeg(points), uncovered, size);
      EXPECT_EQ(outAndBacks(points, 20), 0u);
      EXPECT_GE(shortestLeg(points), radius * (1 - 1e-9));
      EXPECT_LE(uncovered, 1e-4 * size);
      options.turnaround = radius;
      EXPECT_GE(shortestLeg(ribbon::layoutCorridor(*c.line, options, {})), radius * (1 - 1e-9)) << "with turnarounds";
    }
  }
}

}  // namespace
}  // namespace vorel::test
