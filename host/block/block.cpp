#include "block/block.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "layout/follow.h"
#include "layout/layoutpoint.h"
#include "layout/plannerkit.h"
#include "layout/registration.h"
#include "block/transects.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/progress.h"
#include "msn/route.h"

namespace {

constexpr char kDriverName[] = "Block";

// A 0-or-1 planner parameter, `absent` when it is not set.
bool flag(const vorel::msn::Planner& caller, const char* name, bool absent = false) {
  const std::optional<double> value = vorel::layout::numberParameter(caller, name);
  if (!value) return absent;
  if (!(*value == 0 || *value == 1)) throw std::invalid_argument(std::string("Block: \"") + name + "\" must be 0 or 1");
  return *value == 1;
}

// The layout's options from the planner's parameters (block/block.h).
vorel::block::LayoutOptions optionsFrom(const vorel::msn::Planner& caller, const OGRGeometry& area) {
  namespace layout = vorel::layout;
  vorel::block::LayoutOptions options;
  const std::optional<double> spacing = layout::positiveParameter(caller, "lineSpacing");
  options.spacing = spacing ? *spacing : vorel::block::defaultLineSpacing(area);
  options.lineAngle = layout::numberParameter(caller, "lineAngle");
  if (const std::optional<double> turnaround = layout::numberParameter(caller, "turnaround"))
    options.turnaround = *turnaround;
  if (const std::optional<double> entry = layout::numberParameter(caller, "entry")) {
    if (!(*entry == 0 || *entry == 1 || *entry == 2 || *entry == 3))
      throw std::invalid_argument("Block: \"entry\" must be 0, 1, 2 or 3 (the corner the route starts from)");
    options.entry = static_cast<int>(*entry);
  }
  if (const std::optional<double> maxPoints = layout::numberParameter(caller, "maxPoints"))
    options.maxPoints = *maxPoints;
  options.margin = layout::numberParameter(caller, "margin");
  options.sliverTolerance = layout::numberParameter(caller, "sliverTolerance");
  options.minRun = layout::numberParameter(caller, "minRun");
  // A run shorter than one photo's spacing would put camera on and off items
  // within one trigger distance of each other.
  if (!options.minRun) {
    if (const std::optional<double> trigger = layout::positiveParameter(caller, "triggerDistance"))
      options.minRun = *trigger;
  }
  if (const std::optional<double> overshoot = layout::numberParameter(caller, "overshoot"))
    options.overshoot = *overshoot;
  options.turnaroundImages = flag(caller, "turnaroundImages");
  options.crosshatch = flag(caller, "crosshatch");
  options.cellAngles = flag(caller, "cellAngles", true);
  return options;
}

// The "Block" driver: lays parallel transects over an area target as the
// planner's parameters ask, and replaces the plan's route with them. The
// last-target flag changes nothing.
void planBlock(vorel::msn::Planner& caller, vorel::msn::Plan& plan, vorel::msn::Target& target,
               bool /*isLastOne*/, vorel::msn::ProgressFunction progress) {
  namespace layout = vorel::layout;
  const OGRGeometry& area = layout::targetGeometry(target, kDriverName);
  const vorel::block::LayoutOptions options = optionsFrom(caller, area);
  const layout::ProgressReporter reporter(std::move(progress), kDriverName);
  const std::vector<layout::LayoutPoint> points =
      vorel::block::layoutTransects(area, options, reporter.stepsAs("Block: laying out transects"));
  // The caller's follow operation decides the heights.
  const vorel::msn::Route flown = layout::followGround(caller, points);
  // The last chance to cancel comes before the route is touched.
  reporter.report(1.0, "Block: transects laid out");
  layout::replaceRoute(plan, flown);
}

}  // namespace

extern "C" void Register_Block() {
  // Every planner calls this as it is built, on whichever thread builds it.
  static vorel::layout::DriverRegistration registration(kDriverName, "Block Planner: parallel transects over an area",
                                                        &planBlock);
  registration.ensure();
}
