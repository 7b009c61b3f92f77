// Ribbon's corridors at bends and on a real line, measured: the route's
// length (all of it, with the camera on, in transit), its shortest leg of
// any kind, the out-and-backs within its sensing runs, and the corridor
// ground farther than half a spacing from every sensing leg, by GEOS (the
// line buffered by half the width, flat at its ends, less the sensing legs
// buffered by half a spacing). Corridor 80 m wide, passes 20 m apart,
// points at most 10 m apart, as tests/layout/coverage_test.cpp has them.
//
// Usage: corridor_routes [RADIUS ...]   (default 0 2 10)
// Each radius is laid out with the bends' runs and without them
// (coverBends), so their cost shows beside the thinning's. One Markdown row
// per case.
//
// Built against an older tree, whose options have no waypoint radius, with
// -DVOREL_CORRIDOR_WITHOUT_RADIUS: then every radius reads as "-".

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "ribbon/alongline.h"

#ifndef VOREL_SOURCE_DIR
#define VOREL_SOURCE_DIR "."
#endif

namespace {

using vorel::layout::LayoutPoint;

constexpr double kPi = 3.14159265358979323846;
constexpr double kWidth = 80, kSpacing = 20;

std::unique_ptr<OGRGeometry> fromWkt(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry);
  return std::unique_ptr<OGRGeometry>(geometry);
}

std::unique_ptr<OGRGeometry> uTurn() {
  std::string wkt = "LINESTRING (300 0, 0 0";
  for (int k = 1; k < 32; ++k) {
    const double angle = -kPi / 2 - kPi * k / 32;
    wkt += ", " + std::to_string(25 * std::cos(angle)) + " " + std::to_string(25 + 25 * std::sin(angle));
  }
  return fromWkt(wkt + ", 0 50, 300 50)");
}

std::unique_ptr<OGRGeometry> hairpin() {
  const double angle = (180.0 - 172.0) * kPi / 180;
  return fromWkt("LINESTRING (400 0, 0 0, " + std::to_string(400 * std::cos(angle)) + " " +
                 std::to_string(400 * std::sin(angle)) + ")");
}

std::unique_ptr<OGRGeometry> stateBorder() {
  const GDALDatasetUniquePtr file(GDALDataset::Open(VOREL_SOURCE_DIR "/tests/layout/data/state_border.geojson",
                                                    GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (file == nullptr) return nullptr;
  const OGRFeatureUniquePtr feature(file->GetLayer(0)->GetNextFeature());
  return std::unique_ptr<OGRGeometry>(feature->GetGeometryRef()->clone());
}

OGRPolygon rectangle(double cx, double cy, double ux, double uy, double length, double width) {
  OGRLinearRing ring;
  const double ax = ux * length / 2, ay = uy * length / 2, bx = -uy * width / 2, by = ux * width / 2;
  ring.addPoint(cx - ax - bx, cy - ay - by);
  ring.addPoint(cx + ax - bx, cy + ay - by);
  ring.addPoint(cx + ax + bx, cy + ay + by);
  ring.addPoint(cx - ax + bx, cy - ay + by);
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  return polygon;
}

std::unique_ptr<OGRGeometry> corridorOf(const OGRLineString& line) {
  std::unique_ptr<OGRGeometry> strip(line.Buffer(kWidth / 2, 32));
  for (const bool atEnd : {false, true}) {
    const int end = atEnd ? line.getNumPoints() - 1 : 0, next = atEnd ? end - 1 : 1;
    const double dx = line.getX(end) - line.getX(next), dy = line.getY(end) - line.getY(next);
    const double length = std::hypot(dx, dy), ux = dx / length, uy = dy / length;
    OGRPolygon cap = rectangle(line.getX(end) + ux * kWidth / 2, line.getY(end) + uy * kWidth / 2, ux, uy, kWidth,
                               2 * kWidth);
    strip.reset(strip->Difference(&cap));
  }
  return strip;
}

double areaOf(const OGRGeometry& geometry) {
  const auto flat = wkbFlatten(geometry.getGeometryType());
  return flat == wkbPolygon        ? geometry.toPolygon()->get_Area()
         : flat == wkbMultiPolygon ? geometry.toMultiPolygon()->get_Area()
                                   : 0.0;
}

struct Leg {
  double x0, y0, x1, y1;
  double length() const { return std::hypot(x1 - x0, y1 - y0); }
};

std::vector<std::vector<Leg>> sensingRuns(const std::vector<LayoutPoint>& points) {
  std::vector<std::vector<Leg>> runs;
  bool open = false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != 1 || points[i].actionType != 1) {
      open = false;
      continue;
    }
    if (!open) runs.emplace_back();
    open = true;
    runs.back().push_back({points[i - 1].x, points[i - 1].y, points[i].x, points[i].y});
  }
  return runs;
}

double unseen(const OGRGeometry& corridor, const std::vector<LayoutPoint>& points) {
  OGRMultiLineString legs;
  for (const auto& run : sensingRuns(points)) {
    for (const Leg& leg : run) {
      OGRLineString line;
      line.addPoint(leg.x0, leg.y0);
      line.addPoint(leg.x1, leg.y1);
      legs.addGeometry(&line);
    }
  }
  const std::unique_ptr<OGRGeometry> covered(legs.Buffer(kSpacing / 2, 32));
  const std::unique_ptr<OGRGeometry> left(corridor.Difference(covered.get()));
  return areaOf(*left);
}

// Turns of more than 120 degrees between straight stretches of a sensing
// run where one of the two is shorter than a spacing.
std::size_t outAndBacks(const std::vector<LayoutPoint>& points) {
  std::size_t found = 0;
  for (const auto& run : sensingRuns(points)) {
    std::vector<Leg> stretches;
    for (const Leg& leg : run) {
      if (!stretches.empty()) {
        Leg& last = stretches.back();
        const double cross = (last.x1 - last.x0) * (leg.y1 - leg.y0) - (last.y1 - last.y0) * (leg.x1 - leg.x0);
        const double dot = (last.x1 - last.x0) * (leg.x1 - leg.x0) + (last.y1 - last.y0) * (leg.y1 - leg.y0);
        if (dot > 0 && std::fabs(cross) <= 1e-9 * last.length() * leg.length()) {
          last.x1 = leg.x1;
          last.y1 = leg.y1;
          continue;
        }
      }
      stretches.push_back(leg);
    }
    for (std::size_t k = 1; k < stretches.size(); ++k) {
      const Leg& a = stretches[k - 1];
      const Leg& b = stretches[k];
      const double cosine =
          ((a.x1 - a.x0) * (b.x1 - b.x0) + (a.y1 - a.y0) * (b.y1 - b.y0)) / (a.length() * b.length());
      if (cosine < -0.5 && std::min(a.length(), b.length()) < kSpacing) ++found;
    }
  }
  return found;
}

void row(const char* name, const OGRGeometry& line, const OGRGeometry& corridor, double radius, bool coverBends) {
  vorel::ribbon::CorridorOptions options;
  options.pointSpacing = 10;
  options.width = kWidth;
  options.lineSpacing = kSpacing;
  options.coverBends = coverBends;
#ifndef VOREL_CORRIDOR_WITHOUT_RADIUS
  options.waypointRadius = radius;
  const std::string radiusText = std::to_string(static_cast<int>(radius));
#else
  (void)radius;
  const std::string radiusText = "-";
#endif
  const std::vector<LayoutPoint> points = vorel::ribbon::layoutCorridor(line, options, {});
  double route = 0, sensing = 0, shortest = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double length = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    route += length;
    if (points[i].actionType == 1 && points[i - 1].actionType == 1) sensing += length;
    shortest = std::min(shortest, length);
  }
  const double left = unseen(corridor, points), size = areaOf(corridor);
  std::printf("| %s | %s | %s | %.1f | %.1f | %.1f | %.2f | %zu | %.2f | %.4f %% |\n", name, radiusText.c_str(),
              coverBends ? "yes" : "no", route, sensing, route - sensing, shortest, outAndBacks(points), left,
              100 * left / size);
}

}  // namespace

int main(int argc, char** argv) {
  GDALAllRegister();
  std::vector<double> radii;
  for (int i = 1; i < argc; ++i) radii.push_back(std::atof(argv[i]));
  if (radii.empty()) radii = {0, 2, 10};
  struct Case {
    const char* name;
    std::unique_ptr<OGRGeometry> line;
  };
  Case cases[] = {
      {"U-turn", uTurn()},
      {"hairpin", hairpin()},
      {"right angle", fromWkt("LINESTRING (0 0, 300 0, 300 300)")},
      {"acute", fromWkt("LINESTRING (0 0, 300 0, 150 260)")},
      {"obtuse", fromWkt("LINESTRING (0 0, 300 0, 500 150)")},
      {"mild", fromWkt("LINESTRING (0 0, 300 0, 600 40)")},
      {"zig-zag", fromWkt("LINESTRING (0 0, 150 60, 300 0, 450 60, 600 0, 750 60)")},
      {"state border", stateBorder()},
  };
  std::printf("| line | radius, m | bends' runs | route, m | sensing, m | transit, m | shortest leg, m | "
              "out-and-backs | unseen, m² | unseen |\n|---|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Case& c : cases) {
    if (c.line == nullptr) {
      std::fprintf(stderr, "%s: not found\n", c.name);
      return 1;
    }
    const std::unique_ptr<OGRGeometry> corridor = corridorOf(*c.line->toLineString());
    for (const double radius : radii)
      for (const bool coverBends : {false, true}) row(c.name, *c.line, *corridor, radius, coverBends);
  }
  return 0;
}
