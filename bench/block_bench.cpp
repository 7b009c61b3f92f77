// Block's sweep-line layout beside one GEOS intersection of the same
// transects (what a GIS user does by hand), how it scales with vertices and
// transects, and the transit share of each example's route against the
// clip-per-transect layout it replaced.

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "block/clippedlayout.h"
#include "block/transects.h"
#include "boundaries.h"
#include "fields.h"
#include "ratio.h"

namespace {

using vorel::block::LayoutOptions;

enum Shape { kForestEdge, kDensifiedField };

const OGRPolygon& boundary(std::size_t vertices, Shape shape = kForestEdge) {
  static std::map<std::pair<std::size_t, Shape>, std::unique_ptr<OGRPolygon>> made;
  auto& polygon = made[{vertices, shape}];
  if (!polygon)
    polygon = shape == kForestEdge ? vorel::bench::forestEdge(vertices, vorel::bench::kForestEdgeRadius)
                                   : vorel::bench::densifiedField(vertices);
  return *polygon;
}

// The rules before the automatic angle: along the longest edge, every run
// kept, no sliver tolerance; the transects the one-clip baseline cuts.
LayoutOptions previousDefaults(double spacing) {
  LayoutOptions options;
  options.spacing = spacing;
  options.alongLongestEdge = true;
  options.sliverTolerance = 0.0;
  options.minRun = 0.0;
  return options;
}

// Times one layout of `polygon` at `options`, its point count as a counter.
void timeLayout(benchmark::State& state, const OGRPolygon& polygon, const LayoutOptions& options) {
  std::size_t points = 0;
  for (auto _ : state) {
    const auto route = vorel::block::layoutTransects(polygon, options, {});
    points = route.size();
    benchmark::DoNotOptimize(route.data());
  }
  state.counters["points"] = static_cast<double>(points);
}

void layout(benchmark::State& state, std::size_t vertices, double spacing, Shape shape = kForestEdge,
            bool automatic = false) {
  const OGRPolygon& polygon = boundary(vertices, shape);
  LayoutOptions options = previousDefaults(spacing);
  if (automatic) {
    options = LayoutOptions();
    options.spacing = spacing;
  }
  timeLayout(state, polygon, options);
}

// The transects the layout cuts, as one multi line string reaching past the
// polygon, clipped in one GEOS intersection.
void oneClip(benchmark::State& state, std::size_t vertices, double spacing, Shape shape) {
  const OGRPolygon& polygon = boundary(vertices, shape);
  const vorel::block::TransectFrame frame = vorel::block::frameAlongLongestEdge(polygon);
  const vorel::block::FrameExtent extent = vorel::block::extentIn(frame, polygon);
  const double margin = 0.01 * (extent.alongMax - extent.alongMin);
  OGRMultiLineString lines;
  for (const double offset : vorel::block::transectOffsets(extent.acrossMin, extent.acrossMax, spacing)) {
    OGRLineString line;
    const auto from = frame.point(extent.alongMin - margin, offset);
    const auto to = frame.point(extent.alongMax + margin, offset);
    line.addPoint(from.x, from.y);
    line.addPoint(to.x, to.y);
    lines.addGeometry(&line);
  }
  int pieces = 0;
  for (auto _ : state) {
    std::unique_ptr<OGRGeometry> clipped(polygon.Intersection(&lines));
    pieces = clipped ? static_cast<int>(clipped->toGeometryCollection()->getNumGeometries()) : -1;
    benchmark::DoNotOptimize(clipped.get());
  }
  state.counters["pieces"] = pieces;
}

// The layout includes its validity check; the clip only the intersection.
void ForestEdge_ours(benchmark::State& state) { layout(state, static_cast<std::size_t>(state.range(0)), 1.0); }
void ForestEdge_baseline(benchmark::State& state) {
  oneClip(state, static_cast<std::size_t>(state.range(0)), 1.0, kForestEdge);
}
void DensifiedField_ours(benchmark::State& state) {
  layout(state, static_cast<std::size_t>(state.range(0)), 1.0, kDensifiedField);
}
void DensifiedField_baseline(benchmark::State& state) {
  oneClip(state, static_cast<std::size_t>(state.range(0)), 1.0, kDensifiedField);
}
// Scaling: the ours side has ten times the vertices (transects) of the baseline.
void TenTimesVertices_ours(benchmark::State& state) { layout(state, 1000000, 1.0); }
void TenTimesVertices_baseline(benchmark::State& state) { layout(state, 100000, 1.0); }
void TenTimesTransects_ours(benchmark::State& state) { layout(state, 100000, 0.1); }
void TenTimesTransects_baseline(benchmark::State& state) { layout(state, 100000, 1.0); }

// What the automatic angle's search costs: the default layout beside the
// layout along the longest edge.
void AutomaticAngle_ours(benchmark::State& state) {
  layout(state, static_cast<std::size_t>(state.range(0)), 1.0, kForestEdge, true);
}
void AutomaticAngle_baseline(benchmark::State& state) {
  layout(state, static_cast<std::size_t>(state.range(0)), 1.0, kForestEdge, false);
}

// The search alone: the default layout beside the same options at a given
// angle, the longest edge's (where the search starts), so that the rules
// both share cost the same.
void searchOnly(benchmark::State& state, bool automatic) {
  const OGRPolygon& polygon = boundary(static_cast<std::size_t>(state.range(0)));
  LayoutOptions options;
  options.spacing = 1.0;
  if (!automatic) {
    const vorel::block::TransectFrame frame = vorel::block::frameAlongLongestEdge(polygon);
    double heading = std::atan2(frame.alongX, frame.alongY) * 180.0 / 3.14159265358979323846;
    if (heading < 0) heading += 180.0;
    options.lineAngle = heading;
  }
  timeLayout(state, polygon, options);
}
void AutomaticSearch_ours(benchmark::State& state) { searchOnly(state, true); }
void AutomaticSearch_baseline(benchmark::State& state) { searchOnly(state, false); }
BENCHMARK(AutomaticSearch_ours)->Name("AutomaticSearch/ours")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AutomaticSearch_baseline)
    ->Name("AutomaticSearch/baseline")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The series' fields (fields.h, the first 100: 50 to 500 vertices, 7 to 36
// transects at 25 m), each laid out on the defaults beside a given angle:
// what the search costs where no bound ends it early.
void fieldSeries(benchmark::State& state, bool automatic) {
  static const std::vector<OGRPolygon> fields = [] {
    std::mt19937 random(1000);
    std::uniform_int_distribution<int> vertices(50, 500);
    std::vector<OGRPolygon> made;
    for (int i = 0; i < 100; ++i)
      made.push_back(makeField(random, 500000.0 + 1200.0 * (i % 40), 5300000.0 + 1200.0 * (i / 40), vertices(random)));
    return made;
  }();
  LayoutOptions options;
  options.spacing = 25;
  if (!automatic) options.lineAngle = 0;
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const OGRPolygon& field : fields) points += vorel::block::layoutTransects(field, options, {}).size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
void FieldSeries_ours(benchmark::State& state) { fieldSeries(state, true); }
void FieldSeries_baseline(benchmark::State& state) { fieldSeries(state, false); }
BENCHMARK(FieldSeries_ours)->Name("FieldSeries/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FieldSeries_baseline)->Name("FieldSeries/baseline")->Unit(benchmark::kMillisecond);

// What dividing a part into cells costs: the default layout of a U (divided
// into three cells) beside the layout at one automatic angle for the part.
std::unique_ptr<OGRGeometry> uShape();
void cellAngles(benchmark::State& state, bool cells) {
  static const std::unique_ptr<OGRGeometry> u = uShape();
  LayoutOptions options;
  options.spacing = 20;
  options.cellAngles = cells;
  std::size_t points = 0;
  for (auto _ : state) {
    points = vorel::block::layoutTransects(*u, options, {}).size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = static_cast<double>(points);
}
void CellAngles_ours(benchmark::State& state) { cellAngles(state, true); }
void CellAngles_baseline(benchmark::State& state) { cellAngles(state, false); }
BENCHMARK(CellAngles_ours)->Name("CellAngles/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(CellAngles_baseline)->Name("CellAngles/baseline")->Unit(benchmark::kMillisecond);

BENCHMARK(AutomaticAngle_ours)->Name("AutomaticAngle/ours")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AutomaticAngle_baseline)->Name("AutomaticAngle/baseline")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ForestEdge_ours)->Name("ForestEdgeVsOneClip/ours")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ForestEdge_baseline)->Name("ForestEdgeVsOneClip/baseline")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DensifiedField_ours)->Name("DensifiedFieldVsOneClip/ours")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DensifiedField_baseline)
    ->Name("DensifiedFieldVsOneClip/baseline")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TenTimesVertices_ours)->Name("TenTimesVertices/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(TenTimesVertices_baseline)->Name("TenTimesVertices/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(TenTimesTransects_ours)->Name("TenTimesTransects/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(TenTimesTransects_baseline)->Name("TenTimesTransects/baseline")->Unit(benchmark::kMillisecond);

// Distances of a laid-out route: sensing legs (two kSensing points in a
// row) and the rest.
struct Distances {
  double sensing = 0;
  double transit = 0;
  double share() const { return transit / (sensing + transit); }
};

Distances distancesOf(const std::vector<vorel::layout::LayoutPoint>& points) {
  Distances d;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double length = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    const bool sensing = points[i - 1].actionType == vorel::layout::kSensing &&
                         points[i].actionType == vorel::layout::kSensing;
    (sensing ? d.sensing : d.transit) += length;
  }
  return d;
}

std::unique_ptr<OGRGeometry> readFeature(const std::string& file, int index) {
  std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR));
  if (!dataset) throw std::runtime_error("cannot open " + file);
  OGRLayer* layer = dataset->GetLayer(0);
  OGRFeatureUniquePtr feature;
  for (int i = 0; i <= index; ++i) feature.reset(layer->GetNextFeature());
  if (!feature || feature->GetGeometryRef() == nullptr) throw std::runtime_error("no feature in " + file);
  return std::unique_ptr<OGRGeometry>(feature->StealGeometry());
}

// The transit share of each example's route, sweep and cells against the
// clip-per-transect layout, in the same units as the target.
void printTransitShares() {
  struct Example {
    std::string name;
    std::unique_ptr<OGRGeometry> area;
    double spacing;
  };
  const std::string examples = VOREL_EXAMPLES_DIR;
  std::vector<Example> list;
  list.push_back({"examples/field.geojson", readFeature(examples + "/field.geojson", 0), 20});
  list.push_back({"examples/county.geojson", readFeature(examples + "/county.geojson", 0), 1000});
  list.push_back({"examples/plots.csv, feature 1", readFeature(examples + "/plots.csv", 1), 15});
  list.push_back({"forest edge, 10^5 vertices", std::unique_ptr<OGRGeometry>(boundary(100000).clone()), 1});
  list.push_back({"densified field, 10^5 vertices",
                  std::unique_ptr<OGRGeometry>(boundary(100000, kDensifiedField).clone()), 1});
  std::printf("\n%-34s %8s %12s %12s %12s %12s\n", "transit / distance flown", "spacing", "sweep", "old",
              "sweep km", "old km");
  for (const Example& example : list) {
    const Distances ours =
        distancesOf(vorel::block::layoutTransects(*example.area, previousDefaults(example.spacing), {}));
    const Distances old =
        distancesOf(vorel::block::clipping::layoutTransectsByClipping(*example.area, example.spacing, {}));
    std::printf("%-34s %8g %12.3f %12.3f %12.3f %12.3f\n", example.name.c_str(), example.spacing, ours.share(),
                old.share(), (ours.sensing + ours.transit) / 1000, (old.sensing + old.transit) / 1000);
  }
  std::fflush(stdout);
}

// A 2000 x 120 strip whose long sides were digitised in 50 m pieces, so its
// longest edge is a short side.
std::unique_ptr<OGRGeometry> thinStrip() {
  OGRLinearRing ring;
  for (int x = 0; x <= 2000; x += 50) ring.addPoint(500000 + x, 5300000, 100);
  for (int x = 2000; x >= 0; x -= 50) ring.addPoint(500000 + x, 5300120, 100);
  ring.closeRings();
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRing(&ring);
  return polygon;
}

// A U of two 900 x 100 arms on a 1000 x 100 base: flown best in three cells.
std::unique_ptr<OGRGeometry> uShape() {
  OGRLinearRing ring;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {0, 0}, {1000, 0}, {1000, 1000}, {900, 1000}, {900, 100}, {100, 100}, {100, 1000}, {0, 1000}, {0, 0}})
    ring.addPoint(500000 + x, 5300000 + y, 100);
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRing(&ring);
  return polygon;
}

// Route length (transit, turns and sensing) of each example with the
// previous defaults, with the automatic angle, line placement and shortest
// run of today at one angle per part, and with cells at their own angles.
void printRouteLengths() {
  struct Example {
    std::string name;
    std::unique_ptr<OGRGeometry> area;
    double spacing;
  };
  const std::string examples = VOREL_EXAMPLES_DIR;
  std::vector<Example> list;
  list.push_back({"thin strip 2000 x 120, 50 m edges", thinStrip(), 30});
  list.push_back({"U of two 900 x 100 m arms", uShape(), 20});
  list.push_back({"examples/field.geojson", readFeature(examples + "/field.geojson", 0), 20});
  list.push_back({"examples/county.geojson", readFeature(examples + "/county.geojson", 0), 1000});
  for (int feature = 0; feature < 8; ++feature)
    list.push_back({"examples/plots.geojson, feature " + std::to_string(feature),
                    readFeature(examples + "/plots.geojson", feature), 20});
  list.push_back({"forest edge, 10^5 vertices", std::unique_ptr<OGRGeometry>(boundary(100000).clone()), 1});
  list.push_back({"densified field, 10^5 vertices",
                  std::unique_ptr<OGRGeometry>(boundary(100000, kDensifiedField).clone()), 1});
  std::printf("\n%-38s %8s %12s %12s %8s %12s %8s\n", "route length, previous / automatic", "spacing",
              "previous km", "per part km", "change", "cells km", "change");
  for (const Example& example : list) {
    const auto length = [](const Distances& d) { return d.sensing + d.transit; };
    vorel::block::LayoutOptions perPart;
    perPart.spacing = example.spacing;
    perPart.cellAngles = false;
    const double previous =
        length(distancesOf(vorel::block::layoutTransects(*example.area, previousDefaults(example.spacing), {})));
    const double part = length(distancesOf(vorel::block::layoutTransects(*example.area, perPart, {})));
    const double cells = length(distancesOf(vorel::block::layoutTransects(*example.area, example.spacing, {})));
    std::printf("%-38s %8g %12.3f %12.3f %+7.1f%% %12.3f %+7.1f%%\n", example.name.c_str(), example.spacing,
                previous / 1000, part / 1000, 100 * (part / previous - 1), cells / 1000,
                100 * (cells / previous - 1));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  GDALAllRegister();
  const int status = vorel::bench::runWithRatios(argc, argv);
  if (status == 0) {
    printTransitShares();
    printRouteLengths();
  }
  return status;
}
