// The plug-in loaded as a host loads it: dlopen, dlsym("Register_Rerered"),
// then a planning call through the registered record.

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "msn/driver.h"
#include "msn/geometry.h"
#include "msn/planner.h"
#include "msn/route.h"

namespace {

using namespace vorel::msn;

TEST(Loading, HostLoadsThePluginRegistersAndPlansThroughIt) {
  // RTLD_NOW resolves undefined functions at load time, so a missing one fails the assertion below
  // instead of surfacing in the middle of planning. RTLD_LOCAL keeps the library's symbols out of
  // the global scope, so the entry point has to be looked up through this handle.
  void* library = dlopen(VOREL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // Deliberately never closed: the registry keeps pointers into it.
  auto* entry = reinterpret_cast<void (*)()>(dlsym(library, "Register_Rerered"));
  ASSERT_NE(entry, nullptr) << dlerror();

  entry();

  PlannerDriver* record = PlannerDriverManager::getInstance().getDriverByName("Rerered");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->description()), "Rerered Planner");
  Dl_info info{};
  // dladdr maps the function's address back to the shared object that contains it, which ties the
  // record to the loaded plug-in and not to code in the test program.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(record->replanFunction), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("librerered"), std::string::npos) << info.dli_fname;

  Planner host;
  Plan plan;
  Target target(Geometry::fromWkt("LINESTRING Z (0 0 50, 400 0 60, 400 300 70)"));
  record->replanFunction(host, plan, target, true, nullptr);

  Route route = plan.path();
  // With at least two points, count() - 1 is a valid index and differs from 0, so the last two
  // checks read two separate points: 0 at the end, 1 at the start.
  ASSERT_GT(route.count(), 1);
  for (int i = 0; i < route.count(); ++i) EXPECT_EQ(route[i].typeTag(), "ENT_Actpoint");
  EXPECT_EQ(static_cast<Actpoint&>(route[route.count() - 1]).actionType().getAsGInt32(), 0);
  EXPECT_EQ(static_cast<Actpoint&>(route[0]).actionType().getAsGInt32(), 1);
}

}  // namespace
