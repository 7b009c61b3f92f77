// The flight split at scale beside the split it replaced (cuts between runs
// only: bench/baseline/flightsplit_baseline.h), on the same routes and
// budgets: a survey of 40 runs of 15 km with photos every 200 m and a fixed
// wing's 150-minute battery, with straight ways out and back and with ways
// round a zone between home and the survey; and a 9 km strip at a 20-minute
// battery, which only the new split can plan. Prints each case's flights,
// total time and the time ratio after the report.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "baseline/flightsplit_baseline.h"
#include "flights/flightsplit.h"
#include "pipeline/flightsplan.h"
#include "zones/avoidzones.h"

namespace {

using vorel::app::FlightBudget;
using vorel::app::FlightSplitter;
using vorel::app::FramePosition;
using vorel::app::RoutePoint;
using vorel::app::TransitRouter;

// `runs` runs of `length` metres, `spacing` apart, joined by a turnaround's
// run-out and run-in.
std::vector<RoutePoint> survey(int runs, double length, double spacing) {
  std::vector<RoutePoint> route;
  for (int run = 0; run < runs; ++run) {
    const double y = spacing * run;
    const bool east = run % 2 == 0;
    const double from = east ? 0.0 : length;
    const double to = east ? length : 0.0;
    const double out = east ? 50.0 : -50.0;
    if (run > 0) route.push_back(RoutePoint{0, from - out, y, 420.0, 0, "", NAN, 0, 0});
    route.push_back(RoutePoint{0, from, y, 420.0, 1, "", NAN, 0, 0});
    route.push_back(RoutePoint{0, to, y, 420.0, 0, "", NAN, 0, 0});
    if (run + 1 < runs) route.push_back(RoutePoint{0, to + out, y, 420.0, 0, "", NAN, 0, 0});
  }
  for (std::size_t i = 0; i < route.size(); ++i) route[i].index = static_cast<int>(i);
  return route;
}

// A fixed wing's budget: 150 minutes at 25 m/s, a photo every 200 m.
FlightBudget countyBudget() {
  FlightBudget budget;
  budget.maxTime = 150 * 60.0;
  budget.speed = 25.0;
  budget.triggerDistance = 200.0;
  budget.acceleration = 2.5;
  return budget;
}

vorel::app::baseline::FlightBudget oldBudget(const FlightBudget& budget) {
  vorel::app::baseline::FlightBudget old;
  old.maxTime = budget.maxTime;
  old.speed = budget.speed;
  old.triggerDistance = budget.triggerDistance;
  old.transitStops = budget.acceleration > 0.0 ? budget.speed / budget.acceleration : 0.0;
  return old;
}

// A zone 6 km wide between home (5 km south of the survey's middle) and it.
std::shared_ptr<const vorel::app::AvoidZones> zone() {
  auto ring = std::make_unique<OGRLinearRing>();
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {4500, -4000}, {10500, -4000}, {10500, -1500}, {4500, -1500}, {4500, -4000}})
    ring->addPoint(x, y);
  auto square = std::make_shared<OGRPolygon>();
  square->addRingDirectly(ring.release());
  return std::make_shared<const vorel::app::AvoidZones>(
      std::vector<vorel::app::AvoidZone>{vorel::app::AvoidZone{square, "the zone"}}, 200.0);
}

const FramePosition kHome{7500.0, -5000.0, 300.0};

struct Figures {
  double flights = 0, hours = 0;
};
Figures figuresNew[3], figuresOld[3];

void newSplit(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::vector<RoutePoint> route = kind == 2 ? survey(2, 9000.0, 60.0) : survey(40, 15000.0, 1000.0);
  FlightBudget budget = countyBudget();
  FramePosition home = kHome;
  if (kind == 2) {
    budget.maxTime = 20 * 60.0;
    budget.speed = 10.0;
    budget.triggerDistance = 20.0;
    home = FramePosition{4500.0, 30.0, 380.0};
  }
  const std::shared_ptr<const vorel::app::AvoidZones> zones = kind == 1 ? zone() : nullptr;
  const TransitRouter router = vorel::app::pipeline::transitRouterFor(zones.get());
  vorel::app::ClearTriangle clear;
  if (zones)
    clear = [zones](vorel::app::PathVertex a, vorel::app::PathVertex b, vorel::app::PathVertex c) {
      OGRPolygon triangle;
      auto ring = std::make_unique<OGRLinearRing>();
      for (const vorel::app::PathVertex& at : {a, b, c, a}) ring->addPoint(at.x, at.y);
      triangle.addRingDirectly(ring.release());
      return zones->forbidden().Distance(&triangle) > 1e-3;
    };
  for (auto _ : state) {
    const FlightSplitter splitter(route, home, budget, router, {}, clear);
    const std::vector<vorel::app::Flight> flights = splitter.optimal();
    benchmark::DoNotOptimize(flights.data());
    figuresNew[kind] = {static_cast<double>(flights.size()), vorel::app::totalTime(flights) / 3600.0};
  }
}

void oldSplit(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::vector<RoutePoint> route = survey(40, 15000.0, 1000.0);
  const std::shared_ptr<const vorel::app::AvoidZones> zones = kind == 1 ? zone() : nullptr;
  const TransitRouter router = vorel::app::pipeline::transitRouterFor(zones.get());
  for (auto _ : state) {
    const vorel::app::baseline::FlightSplitter splitter(route, kHome, oldBudget(countyBudget()), router);
    const std::vector<vorel::app::baseline::Flight> flights = splitter.optimal();
    benchmark::DoNotOptimize(flights.data());
    figuresOld[kind] = {static_cast<double>(flights.size()), vorel::app::baseline::totalTime(flights) / 3600.0};
  }
}

BENCHMARK(newSplit)->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(oldSplit)->ArgName("case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median time, for the ratios after the report.
class Medians : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "median" || (run.aggregate_name.empty() && !run.report_big_o)) {
        const std::string name = run.run_name.function_name + "/" + run.run_name.args;
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }
  double operator[](const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? NAN : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  const char* names[] = {"40 runs of 15 km, straight ways", "40 runs of 15 km, ways round a zone",
                         "a 9 km strip, 20 min"};
  std::printf("\n%-38s %10s %10s %8s %16s %16s\n", "case", "new ms", "old ms", "new/old", "new flights, h",
              "old flights, h");
  for (int kind = 0; kind < 3; ++kind) {
    const double now = medians["newSplit/case:" + std::to_string(kind)];
    const double before = kind < 2 ? medians["oldSplit/case:" + std::to_string(kind)] : NAN;
    std::printf("%-38s %10.2f %10.2f %8.2f %9.0f, %5.2f %9.0f, %5.2f\n", names[kind], now, before, now / before,
                figuresNew[kind].flights, figuresNew[kind].hours, figuresOld[kind].flights, figuresOld[kind].hours);
  }
  // The strip, which the old split cannot plan: its refusal.
  FlightBudget strip = countyBudget();
  strip.maxTime = 20 * 60.0;
  strip.speed = 10.0;
  strip.triggerDistance = 20.0;
  try {
    vorel::app::baseline::FlightSplitter(survey(2, 9000.0, 60.0), FramePosition{4500.0, 30.0, 380.0}, oldBudget(strip))
        .optimal();
    std::printf("the old split planned the strip\n");
  } catch (const std::runtime_error& error) {
    std::printf("the old split on the strip: %s\n", error.what());
  }
  return 0;
}
