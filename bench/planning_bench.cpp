// The plug-in's hot paths beside the baselines they are measured against:
// the action-type rewrite, registration when already registered, the fixed
// cost of a planning call, and Builder handle copies.

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "msn/builder.h"
#include "msn/driver.h"
#include "msn/geometry.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "ratio.h"
#include "support.h"
#include "zuruzivizevada.h"

namespace {

std::atomic<long> heapAllocations{0};

}  // namespace

// Kept out of line, so that the compiler does not see malloc() and free()
// behind a new-expression and warn of a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
  ++heapAllocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* memory) noexcept { std::free(memory); }
__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using vorel::mdx::Property;
using vorel::msn::Actpoint;
using vorel::msn::Builder;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::PlannerDriverManager;
using vorel::msn::ProgressFunction;
using vorel::msn::Route;
using vorel::msn::Target;
using vorel::msn::ZuruzivIzevada;

void leaveThePlanAsItIs(Planner&, Plan&, Target&, bool, ProgressFunction) {}
void writeAnEmptyRoute(Planner&, Plan& plan, Target&, bool, ProgressFunction) { plan.path().clear(); }

// A route of n points with random action types 0 and 1, fixed seed.
struct RouteFixture {
  explicit RouteFixture(int n) {
    std::mt19937 random(42);
    std::bernoulli_distribution sensing(0.7);
    for (int i = 0; i < n; ++i) types.push_back(sensing(random) ? 1 : 0);
    vorel::test::fillRoute(planner.result(), types);
  }
  // Puts back the types the driver left, outside the timed part.
  void restore() {
    Route route = planner.result().path();
    for (int i = 0; i < route.count(); ++i) static_cast<Actpoint&>(route[i]).actionType() = types[i];
  }

  ZuruzivIzevada planner;
  std::vector<int> types;
};

void setPerPointCounter(benchmark::State& state, int n) {
  state.counters["per_point"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void Rewrite_ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RouteFixture fixture(n);
  vorel::test::DriverSwap ribbon("Ribbon", &leaveThePlanAsItIs);
  Target target = vorel::test::targetOfKind(wkbLineStringZM);
  for (auto _ : state) {
    state.PauseTiming();
    fixture.restore();
    state.ResumeTiming();
    fixture.planner.replan(target, false, nullptr);
  }
  setPerPointCounter(state, n);
}

// Only what the rewrite cannot avoid per point: two handle copies, two
// action-type reads, the releases and the writes.
void Rewrite_baseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  RouteFixture fixture(n);
  for (auto _ : state) {
    state.PauseTiming();
    fixture.restore();
    state.ResumeTiming();
    Route route = fixture.planner.result().path();
    const int count = route.count();
    for (int i = 0; i + 1 < count; ++i) {
      Actpoint current(static_cast<Actpoint&>(route[i]));
      Actpoint next(static_cast<Actpoint&>(route[i + 1]));
      if (current.actionType().getAsGInt32() == 1 && next.actionType().getAsGInt32() != 1)
        current.actionType() = 0;
    }
    if (count > 0) static_cast<Actpoint&>(route[count - 1]).actionType() = 0;
  }
  setPerPointCounter(state, n);
}

BENCHMARK(Rewrite_ours)->Name("Rewrite/ours")->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rewrite_baseline)
    ->Name("Rewrite/baseline")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

void Register_ours(benchmark::State& state) {
  Register_Rerered();
  for (auto _ : state) Register_Rerered();
}

void Register_baseline(benchmark::State& state) {
  Register_Rerered();
  for (auto _ : state) benchmark::DoNotOptimize(PlannerDriverManager::getInstance().getDriverByName("Rerered"));
}

BENCHMARK(Register_ours)->Name("Register/ours");
BENCHMARK(Register_baseline)->Name("Register/baseline");

void StaticReplan_ours(benchmark::State& state) {
  { ZuruzivIzevada warmUp; }
  vorel::test::DriverSwap ribbon("Ribbon", &writeAnEmptyRoute);
  Planner caller;
  Plan plan;
  Target target = vorel::test::targetOfKind(wkbLineString25D);
  for (auto _ : state) ZuruzivIzevada::StaticReplan(caller, plan, target, false, nullptr);
}

// One planner and one map with the three parameters a planning call writes.
void StaticReplan_baseline(benchmark::State& state) {
  for (auto _ : state) {
    Planner planner;
    std::map<CPLString, Property> parameters;
    parameters.emplace("isLastOne", Property(0));
    parameters.emplace("needTarget", Property(1));
    parameters.emplace("rotorWingPreEnter", Property(0));
    benchmark::DoNotOptimize(planner);
    benchmark::DoNotOptimize(parameters);
  }
}

BENCHMARK(StaticReplan_ours)->Name("StaticReplan/ours");
BENCHMARK(StaticReplan_baseline)->Name("StaticReplan/baseline");

void BuilderCopy_ours(benchmark::State& state) {
  const Builder source;
  // Counted apart from the timed loop, whose bookkeeping is the library's.
  const long before = heapAllocations.load();
  for (int i = 0; i < 1000; ++i) {
    Builder copy(source);
    benchmark::DoNotOptimize(copy);
  }
  const long allocations = heapAllocations.load() - before;
  state.counters["heap_allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a Builder copy allocated");
  for (auto _ : state) {
    Builder copy(source);
    benchmark::DoNotOptimize(copy);
  }
}

void BuilderCopy_baseline(benchmark::State& state) {
  const auto source = std::make_shared<int>(1);
  for (auto _ : state) {
    std::shared_ptr<int> copy(source);
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BuilderCopy_ours)->Name("BuilderCopy/ours");
BENCHMARK(BuilderCopy_baseline)->Name("BuilderCopy/baseline");

}  // namespace

int main(int argc, char** argv) { return vorel::bench::runWithRatios(argc, argv); }
