// The nearest order of a series (a k-d tree for nearest neighbour, then
// 2-opt over near neighbours within a budget) beside the old one (a scan of
// every target left, then 2-opt over every reversal until none shortens it),
// on 2,000 to 10^5 targets. Prints the transit of each order: nearest
// neighbour alone, after 2-opt, the old order's and the file order's.
//
// The old order runs up to ORDER_BENCH_OLD_UP_TO targets (5,000 unless set:
// at 10^4 one run of it takes minutes).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "oldorder.h"
#include "series/series.h"

namespace {

using vorel::app::Passage;

// Fields and lines spread as a layer's targets are: about one per 0.25 km^2
// whatever their number, a third of them lines (entered at one end, left at
// the other), the rest areas entered and left at their centroid.
std::vector<Passage> layer(std::size_t count) {
  std::mt19937 random(static_cast<unsigned>(count));
  const double side = 500.0 * std::sqrt(static_cast<double>(count));
  std::uniform_real_distribution<double> place(0.0, side);
  std::uniform_real_distribution<double> reach(-300.0, 300.0);
  std::bernoulli_distribution isLine(1.0 / 3.0);
  std::vector<Passage> passages;
  passages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double x = place(random);
    const double y = place(random);
    if (isLine(random))
      passages.push_back({x, y, x + reach(random), y + reach(random)});
    else
      passages.push_back({x, y, x, y});
  }
  return passages;
}

std::size_t oldUpTo() {
  const char* given = std::getenv("ORDER_BENCH_OLD_UP_TO");
  return given != nullptr && *given != '\0' ? std::strtoul(given, nullptr, 10) : 5000;
}

struct Transits {
  double file = 0, nearestNeighbour = 0, twoOpt = 0, old = 0;
  bool budgetSpent = false;
};
std::map<std::size_t, Transits>& transits() {
  static std::map<std::size_t, Transits> kept;
  return kept;
}

void Ordering(benchmark::State& state) {
  const std::vector<Passage> passages = layer(static_cast<std::size_t>(state.range(0)));
  vorel::app::OrderResult result;
  for (auto _ : state) {
    result = vorel::app::nearestOrderWithin(passages, vorel::app::OrderControl{});
    benchmark::DoNotOptimize(result.order.data());
  }
  Transits& kept = transits()[passages.size()];
  std::vector<std::size_t> file(passages.size());
  std::iota(file.begin(), file.end(), std::size_t{0});
  kept.file = vorel::app::transitLength(passages, file);
  kept.nearestNeighbour = result.nearestNeighbourTransit;
  kept.twoOpt = result.transit;
  kept.budgetSpent = result.budgetSpent;
  state.counters["transit_km"] = result.transit / 1000.0;
}

void OldOrdering(benchmark::State& state) {
  const std::vector<Passage> passages = layer(static_cast<std::size_t>(state.range(0)));
  std::vector<std::size_t> order;
  for (auto _ : state) {
    order = vorel::test::old::nearestOrder(passages);
    benchmark::DoNotOptimize(order.data());
  }
  transits()[passages.size()].old = vorel::app::transitLength(passages, order);
  state.counters["transit_km"] = transits()[passages.size()].old / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const long count : {2000L, 5000L, 10000L, 100000L}) {
    benchmark::RegisterBenchmark("Ordering", Ordering)->Arg(count)->Unit(benchmark::kMillisecond)->Iterations(1);
    if (static_cast<std::size_t>(count) <= oldUpTo())
      benchmark::RegisterBenchmark("OldOrdering", OldOrdering)
          ->Arg(count)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%10s %14s %14s %14s %14s %8s\n", "targets", "file km", "nearest km", "2-opt km", "old km",
              "budget");
  for (const auto& [count, kept] : transits())
    std::printf("%10zu %14.1f %14.1f %14.1f %14s %8s\n", count, kept.file / 1000, kept.nearestNeighbour / 1000,
                kept.twoOpt / 1000, kept.old > 0 ? std::to_string(kept.old / 1000).c_str() : "-",
                kept.budgetSpent ? "spent" : "left");
  benchmark::Shutdown();
  return 0;
}
