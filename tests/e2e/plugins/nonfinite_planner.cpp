// A plug-in that registers a "Rerered" driver whose route has a point that
// is not finite, as arithmetic that overflowed would leave it.
#include <limits>
#include <memory>

#include "msn/driver.h"
#include "msn/mission.h"
#include "msn/route.h"

namespace {

void nonfiniteReplan(vorel::msn::Planner&, vorel::msn::Plan& plan, vorel::msn::Target&, bool,
                     vorel::msn::ProgressFunction) {
  vorel::msn::Route route = plan.path();
  route.append(vorel::msn::Actpoint(0.0, 0.0, 10.0));
  route.append(vorel::msn::Actpoint(5.0, std::numeric_limits<double>::quiet_NaN(), 10.0));
  route.append(vorel::msn::Actpoint(10.0, 0.0, 10.0));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Register_Rerered() {
  auto driver = std::make_unique<vorel::msn::PlannerDriver>("Rerered", "Non-finite Planner");
  driver->replanFunction = &nonfiniteReplan;
  vorel::msn::PlannerDriverManager::getInstance().registerDriver(driver.get());
  driver.release();
}
