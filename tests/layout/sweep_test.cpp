// The sweep-line layout against the clip-per-transect layout it replaced
// (GEOS clipping each transect on its own), on random polygons.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "block/clippedlayout.h"
#include "block/sweep.h"
#include "block/transects.h"
#include "geometry_support.h"

namespace vorel::test {
namespace {

using Runs = std::vector<block::Run>;
using block::TransectFrame;

constexpr double kPi = 3.14159265358979323846;

// A ring around (cx, cy) through `count` vertices at increasing angles and
// radii in [low, high]: simple, and concave where the radii jump.
OGRLinearRing starRing(std::mt19937& random, double cx, double cy, double low, double high, int count) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> angles;
  for (int i = 0; i < count; ++i) angles.push_back(2 * kPi * unit(random));
  std::sort(angles.begin(), angles.end());
  OGRLinearRing ring;
  for (const double angle : angles) {
    const double radius = low + (high - low) * unit(random);
    ring.addPoint(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
  }
  ring.closeRings();
  return ring;
}

// Puts a vertex a ten-millionth of the edge's length from each vertex, a
// hair off the edge: edges far shorter than the spacing, nearly collinear.
OGRLinearRing withNearDegenerateEdges(const OGRLinearRing& ring) {
  OGRLinearRing out;
  for (int i = 0; i + 1 < ring.getNumPoints(); ++i) {
    const double x = ring.getX(i), y = ring.getY(i);
    const double dx = ring.getX(i + 1) - x, dy = ring.getY(i + 1) - y;
    out.addPoint(x, y);
    out.addPoint(x + 1e-7 * dx - 1e-9 * dy, y + 1e-7 * dy + 1e-9 * dx);
  }
  out.closeRings();
  return out;
}

// Vertices on a half-unit grid: with a spacing of 1 across y, many lie
// exactly on transects and many edges run along one.
OGRLinearRing onGrid(const OGRLinearRing& ring) {
  OGRLinearRing out;
  for (int i = 0; i + 1 < ring.getNumPoints(); ++i) {
    const double x = std::round(ring.getX(i) * 2) / 2, y = std::round(ring.getY(i) * 2) / 2;
    if (out.getNumPoints() > 0 && out.getX(out.getNumPoints() - 1) == x && out.getY(out.getNumPoints() - 1) == y)
      continue;
    out.addPoint(x, y);
  }
  out.closeRings();
  return out;
}

enum class Family { kConcave, kWithHoles, kMultiPart, kNearDegenerate, kOnTransects };

struct FamilyCase {
  const char* name;
  Family family;
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<OGRGeometry> randomArea(Family family, std::mt19937& random) {
  std::uniform_int_distribution<int> vertices(5, 40);
  auto polygon = std::make_unique<OGRPolygon>();
  switch (family) {
    case Family::kConcave: {
      OGRLinearRing ring = starRing(random, 100, 50, 20, 100, vertices(random));
      polygon->addRing(&ring);
      return polygon;
    }
    case Family::kWithHoles: {
      OGRLinearRing shell = starRing(random, 0, 0, 40, 100, vertices(random));
      OGRLinearRing hole = starRing(random, 0, 0, 5, 35, vertices(random));
      polygon->addRing(&shell);
      polygon->addRing(&hole);
      return polygon;
    }
    case Family::kMultiPart: {
      auto multi = std::make_unique<OGRMultiPolygon>();
      for (const double cx : {0.0, 230.0}) {
        OGRPolygon part;
        OGRLinearRing ring = starRing(random, cx, 0, 30, 100, vertices(random));
        part.addRing(&ring);
        multi->addGeometry(&part);
      }
      return multi;
    }
    case Family::kNearDegenerate: {
      OGRLinearRing ring = withNearDegenerateEdges(starRing(random, 0, 0, 30, 100, vertices(random)));
      polygon->addRing(&ring);
      return polygon;
    }
    case Family::kOnTransects: {
      OGRLinearRing ring = onGrid(starRing(random, 0, 0, 6, 20, vertices(random)));
      polygon->addRing(&ring);
      return polygon;
    }
  }
  return polygon;
}

std::vector<const OGRPolygon*> partsOf(const OGRGeometry& area) {
  if (wkbFlatten(area.getGeometryType()) == wkbPolygon) return {area.toPolygon()};
  std::vector<const OGRPolygon*> parts;
  for (const OGRPolygon* part : *area.toMultiPolygon()) parts.push_back(part);
  return parts;
}

double sizeOf(const OGRGeometry& area) {
  OGREnvelope box;
  area.getEnvelope(&box);
  return std::max(box.MaxX - box.MinX, box.MaxY - box.MinY);
}

double distance(const block::Point2& a, const block::Point2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

const FamilyCase kFamilies[] = {
    {"Concave", Family::kConcave},
    {"WithHoles", Family::kWithHoles},
    {"MultiPart", Family::kMultiPart},
    {"NearDegenerateEdges", Family::kNearDegenerate},
    {"VerticesOnTransects", Family::kOnTransects},
};

class SweepAgainstClipping : public ::testing::TestWithParam<FamilyCase> {};

// Transect by transect, the sweep's runs are GEOS's, within 1e-9 of the size.
// The clip-per-transect layout's rules: along the longest edge, every run
// kept, no sliver left without its transect.
block::LayoutOptions asTheClipReference(double spacing) {
  block::LayoutOptions options;
  options.spacing = spacing;
  options.alongLongestEdge = true;
  options.spanBands = false;
  options.sliverTolerance = 0.0;
  options.minRun = 0.0;
  return options;
}

TEST_P(SweepAgainstClipping, CutsEveryTransectAsGeosClipsIt) {
  std::mt19937 random(20261223);
  int compared = 0;
  std::size_t runs = 0;
  for (int sample = 0; sample < 60; ++sample) {
    const std::unique_ptr<OGRGeometry> area = randomArea(GetParam().family, random);
    if (!area->IsValid()) continue;
    ++compared;
    const double tolerance = 1e-9 * sizeOf(*area);
    const bool grid = GetParam().family == Family::kOnTransects;
    for (const OGRPolygon* part : partsOf(*area)) {
      // Along x for the grid (lineAngle 90), so transects run through its vertices.
      const TransectFrame frame = grid ? block::frameAtAngle(*part, 90) : block::frameAlongLongestEdge(*part);
      const block::FrameExtent extent = block::extentIn(frame, *part);
      const double spacing = grid ? 1.0 : (extent.acrossMax - extent.acrossMin) / 23;
      std::vector<double> offsets = block::transectOffsets(extent.acrossMin, extent.acrossMax, spacing);
      if (grid) {
        // Centred offsets of a whole-unit width fall on the half-unit grid too.
        for (double& offset : offsets) offset = std::round(offset * 2) / 2;
      }
      const double partTolerance =
          1e-9 * std::max(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin);
      const auto swept = block::sweepTransects(*part, frame, offsets, partTolerance, {});
      ASSERT_EQ(swept.size(), offsets.size());
      for (std::size_t t = 0; t < offsets.size(); ++t) {
        const Runs clipped = block::clipping::clipTransect(*part, frame, offsets[t]);
        ASSERT_EQ(swept[t].size(), clipped.size()) << "sample " << sample << " transect " << t << " at "
                                                   << offsets[t] << ": " << [&] {
                                                        char* wkt = nullptr;
                                                        part->exportToWkt(&wkt);
                                                        std::string text = wkt;
                                                        CPLFree(wkt);
                                                        return text;
                                                      }();
        for (std::size_t r = 0; r < clipped.size(); ++r) {
          EXPECT_LE(distance(swept[t][r].start, clipped[r].start), tolerance) << "sample " << sample;
          EXPECT_LE(distance(swept[t][r].end, clipped[r].end), tolerance) << "sample " << sample;
        }
        runs += clipped.size();
      }
    }
  }
  EXPECT_GE(compared, 40);
  EXPECT_GT(runs, 1000u);
}

struct Segment {
  LayoutPoint a;
  LayoutPoint b;
};

// The sensing legs, each with its ends in a fixed order.
std::vector<Segment> sensingSegments(const std::vector<LayoutPoint>& points) {
  std::vector<Segment> segments;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].actionType != kSensing || points[i + 1].actionType != kSensing) continue;
    Segment s{points[i], points[i + 1]};
    // The end further along x (then y) second, whichever way it was flown.
    if (s.b.x < s.a.x - 1e-6 || (std::abs(s.b.x - s.a.x) <= 1e-6 && s.b.y < s.a.y)) std::swap(s.a, s.b);
    segments.push_back(s);
  }
  return segments;
}

double transitOf(const std::vector<LayoutPoint>& points) {
  double transit = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType == kSensing && points[i].actionType == kSensing) continue;
    transit += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  return transit;
}

// The whole route: the same sensing legs as the old layout's, in an order
// with no more transit than its.
TEST_P(SweepAgainstClipping, FliesTheSameLegsWithNoMoreTransit) {
  std::mt19937 random(7);
  int compared = 0, shorter = 0;
  for (int sample = 0; sample < 40; ++sample) {
    const std::unique_ptr<OGRGeometry> area = randomArea(GetParam().family, random);
    if (!area->IsValid()) continue;
    ++compared;
    const double spacing = sizeOf(*area) / 17;
    const std::vector<LayoutPoint> ours = block::layoutTransects(*area, asTheClipReference(spacing), {});
    const std::vector<LayoutPoint> old = block::clipping::layoutTransectsByClipping(*area, spacing, {});
    const std::vector<Segment> oursLegs = sensingSegments(ours), oldLegs = sensingSegments(old);
    ASSERT_EQ(oursLegs.size(), oldLegs.size()) << "sample " << sample;
    // Each old leg matched by one of ours, both ends within 1e-9 of the size.
    const double tolerance = 1e-9 * sizeOf(*area);
    std::vector<bool> matched(oursLegs.size(), false);
    for (const Segment& leg : oldLegs) {
      const auto near = [&](const LayoutPoint& p, const LayoutPoint& q) {
        return std::hypot(p.x - q.x, p.y - q.y) <= tolerance;
      };
      std::size_t found = 0;
      while (found < oursLegs.size() &&
             (matched[found] || !near(oursLegs[found].a, leg.a) || !near(oursLegs[found].b, leg.b)))
        ++found;
      ASSERT_LT(found, oursLegs.size()) << "sample " << sample << ": no leg from " << leg.a.x << " " << leg.a.y;
      matched[found] = true;
    }
    EXPECT_LE(transitOf(ours), transitOf(old) * (1 + 1e-12)) << "sample " << sample;
    if (transitOf(ours) < 0.99 * transitOf(old)) ++shorter;
  }
  EXPECT_GE(compared, 25);
  // Convex-ish samples fly as before; the rest must gain somewhere.
  if (GetParam().family == Family::kWithHoles || GetParam().family == Family::kMultiPart) {
    EXPECT_GT(shorter, 0);
  }
}

// Two large pieces joined by a thin strip, and barrier islands: the old order
// shuttles between the pieces on every transect.
TEST(CellByCell, TheCoastalCountyIsFlownWithLittleTransit) {
  GDALAllRegister();
  const GDALDatasetUniquePtr county(
      GDALDataset::Open(VOREL_EXAMPLES_DIR "/county.geojson", GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_NE(county, nullptr);
  const OGRFeatureUniquePtr feature(county->GetLayer(0)->GetNextFeature());
  ASSERT_NE(feature, nullptr);
  const OGRGeometry& area = *feature->GetGeometryRef();
  const std::vector<LayoutPoint> ours = block::layoutTransects(area, asTheClipReference(1000), {});
  const std::vector<LayoutPoint> old = block::clipping::layoutTransectsByClipping(area, 1000, {});
  const auto share = [](const std::vector<LayoutPoint>& points) {
    double all = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
      all += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    return transitOf(points) / all;
  };
  EXPECT_EQ(sensingSegments(ours).size(), sensingSegments(old).size());
  EXPECT_LT(share(ours), 0.15);
  EXPECT_GT(share(old), 0.3);
}

INSTANTIATE_TEST_SUITE_P(RandomPolygons, SweepAgainstClipping, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::test
