#include "ribbon/ribbon.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "layout/follow.h"
#include "layout/layoutpoint.h"
#include "layout/plannerkit.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/progress.h"
#include "ribbon/alongline.h"

namespace {

constexpr char kDriverName[] = "Ribbon";

// The "Ribbon" driver: lays points along a line target, at most "pointSpacing"
// apart (the layout's default when the planner gives no usable value), and
// replaces the plan's route with them. The last-target flag changes nothing.
void planRibbon(vorel::msn::Planner& caller, vorel::msn::Plan& plan, vorel::msn::Target& target,
                bool /*isLastOne*/, vorel::msn::ProgressFunction progress) {
  namespace layout = vorel::layout;
  const OGRGeometry& line = layout::targetGeometry(target, kDriverName);
  const std::optional<double> given = layout::positiveParameter(caller, "pointSpacing");
  const double spacing = given ? *given : vorel::ribbon::defaultPointSpacing(line);
  const layout::ProgressReporter reporter(std::move(progress), kDriverName);
  const std::vector<layout::LayoutPoint> points =
      vorel::ribbon::layoutAlongLine(line, spacing, reporter.stepsAs("Ribbon: laying out line parts"));
  // The caller's follow operation decides the heights.
  const std::vector<layout::LayoutPoint> flown = layout::followGround(caller, points);
  // The last chance to cancel comes before the route is touched.
  reporter.report(1.0, "Ribbon: line laid out");
  layout::replaceRoute(plan, flown);
}

}  // namespace

extern "C" void Register_Ribbon() {
  vorel::msn::PlannerDriverManager& registry = vorel::msn::PlannerDriverManager::getInstance();
  if (registry.getDriverByName(kDriverName) != nullptr) return;
  auto driver = std::make_unique<vorel::msn::PlannerDriver>(
      kDriverName, "Ribbon Planner: points along a line");
  driver->replanFunction = &planRibbon;
  registry.registerDriver(driver.get());
  driver.release();  // the registry owns it now
}
