// Block's sweep-line layout beside one GEOS intersection of the same
// transects (what a GIS user does by hand), how it scales with vertices and
// transects, and the transit share of each example's route against the
// clip-per-transect layout it replaced.

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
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

void layout(benchmark::State& state, std::size_t vertices, double spacing, Shape shape = kForestEdge) {
  const OGRPolygon& polygon = boundary(vertices, shape);
  LayoutOptions options;
  options.spacing = spacing;
  std::size_t points = 0;
  for (auto _ : state) {
    const auto route = vorel::block::layoutTransects(polygon, options, {});
    points = route.size();
    benchmark::DoNotOptimize(route.data());
  }
  state.counters["points"] = static_cast<double>(points);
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

}  // namespace

int main(int argc, char** argv) { return vorel::bench::runWithRatios(argc, argv); }
