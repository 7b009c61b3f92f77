// Ribbon at scale: a line of up to 10^6 vertices laid out along itself and as
// a corridor, beside the baselines a GIS user would reach for: OGR's own
// densification (OGRLineString::segmentize) and, for the corridor, one GEOS
// buffer of the line. The driver's whole call (layout and route) is timed too.

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <ogr_geometry.h>

#include "layout/layoutpoint.h"
#include "mdx/property.h"
#include "msn/coordinate.h"
#include "msn/driver.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "ratio.h"
#include "ribbon/alongline.h"
#include "ribbon/ribbon.h"

namespace {

// A winding survey line in UTM-like coordinates: steps of about 1 m whose
// heading wanders, heights along a slope with noise. Fixed seed.
std::unique_ptr<OGRLineString> windingLine(int vertices) {
  std::mt19937 random(17);
  std::normal_distribution<double> wander(0.0, 0.02);
  std::uniform_real_distribution<double> step(0.6, 1.4);
  auto line = std::make_unique<OGRLineString>();
  line->setNumPoints(vertices);
  double x = 500000, y = 5300000, heading = 0.3;
  for (int i = 0; i < vertices; ++i) {
    line->setPoint(i, x, y, 100 + 0.001 * i + wander(random));
    heading += wander(random);
    const double length = step(random);
    x += length * std::cos(heading);
    y += length * std::sin(heading);
  }
  return line;
}

const OGRLineString& lineOf(int vertices) {
  static std::unique_ptr<OGRLineString> cache[8];
  static int sizes[8] = {};
  for (int i = 0; i < 8; ++i) {
    if (sizes[i] == vertices) return *cache[i];
    if (sizes[i] == 0) {
      sizes[i] = vertices;
      cache[i] = windingLine(vertices);
      return *cache[i];
    }
  }
  return *cache[0];
}

void setPerPoint(benchmark::State& state, double points) {
  state.counters["points"] = points;
  state.counters["per_point"] =
      benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr double kSpacing = 2.0;  // about every other vertex gets a point between

void AlongLine_ours(benchmark::State& state) {
  const OGRLineString& line = lineOf(static_cast<int>(state.range(0)));
  std::size_t points = 0;
  for (auto _ : state) {
    std::vector<vorel::layout::LayoutPoint> laid = vorel::ribbon::layoutAlongLine(line, kSpacing, {});
    points = laid.size();
    benchmark::DoNotOptimize(laid.data());
  }
  setPerPoint(state, static_cast<double>(points));
}

// OGR's densification of the same line into the same kind of point list.
void AlongLine_baseline(benchmark::State& state) {
  const OGRLineString& line = lineOf(static_cast<int>(state.range(0)));
  std::size_t points = 0;
  for (auto _ : state) {
    OGRLineString copy(line);
    copy.segmentize(kSpacing);
    std::vector<vorel::layout::LayoutPoint> laid;
    laid.reserve(static_cast<std::size_t>(copy.getNumPoints()));
    for (int i = 0; i < copy.getNumPoints(); ++i)
      laid.push_back({copy.getX(i), copy.getY(i), copy.getZ(i), vorel::layout::kSensing});
    points = laid.size();
    benchmark::DoNotOptimize(laid.data());
  }
  setPerPoint(state, static_cast<double>(points));
}

BENCHMARK(AlongLine_ours)->Name("AlongLine/ours")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(AlongLine_baseline)->Name("AlongLine/baseline")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A corridor of three passes, 60 m wide.
void Corridor_ours(benchmark::State& state) {
  const OGRLineString& line = lineOf(static_cast<int>(state.range(0)));
  vorel::ribbon::CorridorOptions options;
  options.pointSpacing = kSpacing;
  options.width = 60;
  options.lineSpacing = 20;
  std::size_t points = 0;
  for (auto _ : state) {
    std::vector<vorel::layout::LayoutPoint> laid = vorel::ribbon::layoutCorridor(line, options, {});
    points = laid.size();
    benchmark::DoNotOptimize(laid.data());
  }
  setPerPoint(state, static_cast<double>(points));
}

// One GEOS buffer of the line by the outer passes' offset: the corridor's
// outline, which gives only the outermost passes, not their points.
void Corridor_baseline(benchmark::State& state) {
  const OGRLineString& line = lineOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<OGRGeometry> outline(line.Buffer(20, 8));
    benchmark::DoNotOptimize(outline.get());
  }
}

BENCHMARK(Corridor_ours)->Name("Corridor/ours")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Corridor_baseline)->Name("Corridor/baseline")->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The "Ribbon" driver's whole call as a host makes it: parameters, layout,
// the follow operation, and the plan's route replaced by Actpoints. Beside
// it, the route alone: the same number of Actpoints appended to a route.
// With the planner's own follow operation (a plain Planner's doFollowLine),
// or with none, which leaves the layout's heights: Ribbon's own part.
void runDriver(benchmark::State& state, bool follow) {
  const OGRLineString& line = lineOf(static_cast<int>(state.range(0)));
  Register_Ribbon();
  vorel::msn::PlannerDriver* driver = vorel::msn::PlannerDriverManager::getInstance().getDriverByName("Ribbon");
  vorel::msn::Planner planner;
  if (!follow) planner.followFunction = nullptr;
  planner.parameters()["pointSpacing"] = vorel::mdx::Property(kSpacing);
  vorel::msn::Target target(vorel::msn::Geometry::fromOgr(line));
  vorel::msn::Plan plan("bench");
  for (auto _ : state) driver->replanFunction(planner, plan, target, false, {});
  setPerPoint(state, plan.path().count());
}

void Driver_ours(benchmark::State& state) { runDriver(state, true); }
void DriverWithoutFollow_ours(benchmark::State& state) { runDriver(state, false); }

void Driver_baseline(benchmark::State& state) {
  const OGRLineString& line = lineOf(static_cast<int>(state.range(0)));
  const std::vector<vorel::layout::LayoutPoint> laid = vorel::ribbon::layoutAlongLine(line, kSpacing, {});
  vorel::msn::Plan plan("bench");
  for (auto _ : state) {
    vorel::msn::Route route = plan.path();
    route.clear();
    for (const vorel::layout::LayoutPoint& point : laid)
      route.append(vorel::msn::Actpoint(point.x, point.y, point.z, kMissionEpoch, 0, point.actionType));
  }
  setPerPoint(state, static_cast<double>(laid.size()));
}

BENCHMARK(Driver_ours)->Name("Driver/ours")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Driver_baseline)->Name("Driver/baseline")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverWithoutFollow_ours)->Name("DriverWithoutFollow/ours")->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Driver_baseline)->Name("DriverWithoutFollow/baseline")->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vorel::bench::runWithRatios(argc, argv); }
