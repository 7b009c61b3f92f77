#include "block/block.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "layout/follow.h"
#include "layout/layoutpoint.h"
#include "layout/plannerkit.h"
#include "block/transects.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/progress.h"

namespace {

constexpr char kDriverName[] = "Block";

// The "Block" driver: lays parallel transects over an area target, "lineSpacing"
// apart (the layout's default when the planner gives no usable value), and
// replaces the plan's route with them. The last-target flag changes nothing.
void planBlock(vorel::msn::Planner& caller, vorel::msn::Plan& plan, vorel::msn::Target& target,
               bool /*isLastOne*/, vorel::msn::ProgressFunction progress) {
  namespace layout = vorel::layout;
  const OGRGeometry& area = layout::targetGeometry(target, kDriverName);
  const std::optional<double> given = layout::positiveParameter(caller, "lineSpacing");
  const double spacing = given ? *given : vorel::block::defaultLineSpacing(area);
  const layout::ProgressReporter reporter(std::move(progress), kDriverName);
  const std::vector<layout::LayoutPoint> points =
      vorel::block::layoutTransects(area, spacing, reporter.stepsAs("Block: laying out transects"));
  // The caller's follow operation decides the heights.
  const std::vector<layout::LayoutPoint> flown = layout::followGround(caller, points);
  // The last chance to cancel comes before the route is touched.
  reporter.report(1.0, "Block: transects laid out");
  layout::replaceRoute(plan, flown);
}

}  // namespace

extern "C" void Register_Block() {
  vorel::msn::PlannerDriverManager& registry = vorel::msn::PlannerDriverManager::getInstance();
  if (registry.getDriverByName(kDriverName) != nullptr) return;
  auto driver = std::make_unique<vorel::msn::PlannerDriver>(
      kDriverName, "Block Planner: parallel transects over an area");
  driver->replanFunction = &planBlock;
  registry.registerDriver(driver.get());
  driver.release();  // the registry owns it now
}
