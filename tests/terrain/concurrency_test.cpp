// One host-wide terrain model sampled from eight threads at once, while
// another thread keeps replacing it: every thread flies the routes it flies
// alone, and ThreadSanitizer sees no race on the shared blocks.

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dems.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "msn/terrain.h"

// GDAL takes its own internal mutexes in orders that ThreadSanitizer's
// deadlock detector flags while a GeoTIFF opens, with no frame of ours
// between them; those reports, and only lock-order ones inside GDAL, are
// silenced. Data races stay reported everywhere.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() { return "deadlock:libgdal.so\n"; }

namespace vorel::test {
namespace {

using msn::Actpoint;
using msn::Planner;
using msn::Route;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

// A diagonal of its own for each thread, so that the threads read blocks in
// different orders.
Route routeFor(int thread) {
  Route route;
  const double offset = 40.0 * thread;
  for (const auto& [x, y] : {std::pair{50.0 + offset, 60.0}, {950.0, 500.0 + offset / 2}, {60.0, 940.0 - offset}})
    route.append(Actpoint(x, y, 0.0, kMissionEpoch, 0, 1));
  return route;
}

std::vector<double> heightsOf(const Route& route) {
  std::vector<double> values;
  for (int i = 0; i < route.count(); ++i) values.push_back(route[i].position().z);
  return values;
}

TEST(TerrainConcurrency, ThreadsFollowingOneModelFlyWhatEachFliesAlone) {
  // Tiles of 16 cells: many small blocks, read and shared by all threads.
  const DemShape shape{200, 200, 0.0, 1000.0, 5.0, 0, 1, std::nullopt, 16};
  const std::string path = writeDem("hill", shape, [](double x, double y) -> std::optional<double> {
    return gaussianHill(x, y);
  });
  msn::setTerrainModel(path, nullptr);
  std::vector<std::vector<double>> alone;
  for (int thread = 0; thread < kThreads; ++thread) {
    Planner planner;
    alone.push_back(heightsOf(planner.doFollowTerrain(routeFor(thread), 40.0, 0, 2, 2.0)));
  }
  msn::setTerrainModel(path, nullptr);  // a fresh model: no block read yet

  std::atomic<bool> done{false};
  std::thread replacing([&] {
    while (!done) msn::setTerrainModel(path, nullptr);
  });
  std::vector<int> differing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back([&, thread] {
      Planner planner;
      const Route route = routeFor(thread);
      for (int round = 0; round < kRounds; ++round) {
        if (heightsOf(planner.doFollowTerrain(route, 40.0, 0, 2, 2.0)) != alone[thread]) ++differing[thread];
        if (heightsOf(planner.doFollowLine(route, 40.0, 0, 2, 2.0)).size() != 3) ++differing[thread];
      }
    });
  for (std::thread& thread : threads) thread.join();
  done = true;
  replacing.join();

  for (int thread = 0; thread < kThreads; ++thread) EXPECT_EQ(differing[thread], 0) << "thread " << thread;
  EXPECT_GT(alone[0].size(), 3u) << "the hill adds points";
  msn::clearTerrainModel();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vorel::test
