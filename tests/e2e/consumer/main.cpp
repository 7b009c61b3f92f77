// Plans one line through the installed plug-in and prints what it got.

#include <dlfcn.h>

#include <cstdio>

#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/route.h"

int main() {
  using namespace vorel::msn;
  void* plugin = dlopen(VOREL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  void* entry = dlsym(plugin, "Register_Rerered");
  if (entry == nullptr) return 1;
  reinterpret_cast<void (*)()>(entry)();

  PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Rerered");
  if (driver == nullptr) return 1;
  Planner host;
  Plan plan;
  Target target(Geometry::fromWkt("LINESTRING Z (0 0 10, 100 0 10)"));
  Planner::setDefaultParameter("pointSpacing", vorel::mdx::Property(25.0));
  driver->replanFunction(host, plan, target, true, {});

  const Route route = plan.path();
  std::printf("%s: %d points\n", driver->description().c_str(), route.count());
  return 0;
}
