// A plug-in that registers a "Rerered" driver whose planning throws a value
// that is not a std::exception.
#include <memory>

#include "msn/driver.h"

namespace {

void throwingReplan(vorel::msn::Planner&, vorel::msn::Plan&, vorel::msn::Target&, bool,
                    vorel::msn::ProgressFunction) {
  throw "not an exception";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Register_Rerered() {
  auto driver = std::make_unique<vorel::msn::PlannerDriver>("Rerered", "Throwing Planner");
  driver->replanFunction = &throwingReplan;
  vorel::msn::PlannerDriverManager::getInstance().registerDriver(driver.get());
  driver.release();
}
