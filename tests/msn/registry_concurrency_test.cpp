// The registry used from several threads at once: every call holds its
// mutex, so registrations, lookups and removals neither race nor get lost.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "msn/driver.h"
#include "msn/registry_extras.h"

namespace {

using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;

constexpr int kThreads = 4;
constexpr int kRounds = 200;

std::string nameFor(int thread, int round) {
  return "Concurrent" + std::to_string(thread) + "_" + std::to_string(round);
}

// Each thread registers, finds (in other letters) and removes records of
// its own, and looks at the list the others are changing.
void churn(int thread, int& lost) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = nameFor(thread, round);
    auto record = std::make_unique<PlannerDriver>(name.c_str(), "concurrent");
    registry.registerDriver(record.get());
    PlannerDriver* kept = record.release();
    if (registry.getDriverByName(CPLString(name).toupper()) != kept) ++lost;
    drivers(registry);
    revision(registry);
    if (round % 2 == 0) deregisterDriver(registry, kept);
  }
}

TEST(RegistryConcurrency, ThreadsRegisteringFindingAndRemovingLoseNothing) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  const std::size_t revisionBefore = revision(registry);
  const std::size_t count = drivers(registry).size();
  std::vector<int> lost(kThreads, 0);
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread)
    threads.emplace_back(churn, thread, std::ref(lost[thread]));
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(lost, std::vector<int>(kThreads, 0));
  EXPECT_EQ(revision(registry), revisionBefore + kThreads * (kRounds + kRounds / 2));
  EXPECT_EQ(drivers(registry).size(), count + kThreads * (kRounds / 2));
  for (int thread = 0; thread < kThreads; ++thread) {
    EXPECT_EQ(registry.getDriverByName(nameFor(thread, 0).c_str()), nullptr);
    EXPECT_NE(registry.getDriverByName(nameFor(thread, 1).c_str()), nullptr);
  }
}

}  // namespace
