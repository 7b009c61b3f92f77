// The layout drivers' registration as every planner calls it: a later call
// checks the registry's revision instead of taking locks, so it must still
// notice a driver taken out in the meantime, and stay sound on many threads.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "block/block.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "ribbon/ribbon.h"

namespace vorel::test {
namespace {

using msn::PlannerDriver;
using msn::PlannerDriverManager;

struct Layout {
  const char* name;
  void (*registerDriver)();
};

std::size_t recordsNamed(const char* name) {
  std::size_t count = 0;
  for (PlannerDriver* record : drivers(PlannerDriverManager::getInstance()))
    if (record->name().ifind(name) == 0 && record->name().size() == std::string(name).size()) ++count;
  return count;
}

void removeIfThere(const char* name) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  if (PlannerDriver* record = registry.getDriverByName(name)) deregisterDriver(registry, record);
}

class RegistrationTest : public ::testing::TestWithParam<Layout> {};

TEST_P(RegistrationTest, AConfirmedRegistrationChangesNothingAndARemovedDriverComesBack) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  GetParam().registerDriver();
  GetParam().registerDriver();  // now seen registered at this revision
  const std::size_t confirmed = revision(registry);
  GetParam().registerDriver();
  EXPECT_EQ(revision(registry), confirmed);

  removeIfThere(GetParam().name);
  ASSERT_EQ(registry.getDriverByName(GetParam().name), nullptr);
  GetParam().registerDriver();
  PlannerDriver* back = registry.getDriverByName(GetParam().name);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back->replanFunction, nullptr);
  EXPECT_EQ(recordsNamed(GetParam().name), 1u);
}

// Many threads registering both drivers, as planners built on them do,
// while another takes one of them out again and again: nothing throws (a
// doubled registration would), and once the remover is done, the next call
// brings the driver back.
TEST_P(RegistrationTest, ThreadsRegisteringWhileTheDriverIsTakenOutLeaveOneRecord) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 2000;
  std::atomic<int> failures{0};
  std::atomic<bool> registering{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&failures] {
      for (int call = 0; call < kCalls; ++call) {
        try {
          Register_Block();
          Register_Ribbon();
        } catch (...) {
          ++failures;
        }
      }
    });
  std::thread remover([&registering] {
    while (registering.load()) {
      removeIfThere(GetParam().name);
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  registering = false;
  remover.join();

  EXPECT_EQ(failures.load(), 0);
  GetParam().registerDriver();
  EXPECT_NE(PlannerDriverManager::getInstance().getDriverByName(GetParam().name), nullptr);
  EXPECT_EQ(recordsNamed("Block"), 1u);
  EXPECT_EQ(recordsNamed("Ribbon"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RegistrationTest,
                         ::testing::Values(Layout{"Block", &Register_Block}, Layout{"Ribbon", &Register_Ribbon}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::test
