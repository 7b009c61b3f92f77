#include <memory>

#include "msn/driver.h"
#include "zuruzivizevada.h"

extern "C" VOREL_API void Register_Rerered() {
  using vorel::msn::PlannerDriver;
  using vorel::msn::PlannerDriverManager;

  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  if (registry.getDriverByName("Rerered") != nullptr) return;

  auto driver = std::make_unique<PlannerDriver>("Rerered", "Rerered Planner");
  driver->replanFunction = &vorel::msn::ZuruzivIzevada::StaticReplan;
  // The registry owns the record once registerDriver returns; if it throws,
  // the record is still ours and goes with the exception.
  registry.registerDriver(driver.get());
  driver.release();
}
