#include "ribbon/ribbon.h"

#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_string.h>

#include "layout/follow.h"
#include "layout/layoutpoint.h"
#include "layout/plannerkit.h"
#include "layout/registration.h"
#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/progress.h"
#include "msn/route.h"
#include "ribbon/alongline.h"

namespace {

constexpr char kDriverName[] = "Ribbon";

using vorel::mdx::Property;

// A corridor parameter as a number, or nothing when the planner has none. A
// value that is no number is refused, not read as 0: a misread width or entry
// would plan another corridor than the one asked for.
std::optional<double> numberParameter(const vorel::msn::Planner& planner, const char* name) {
  const vorel::msn::Planner::Parameters& parameters = planner.parameters();
  const auto found = parameters.find(CPLString(name));
  if (found == parameters.end()) return std::nullopt;
  const Property& value = found->second;
  switch (value.kind()) {
    case Property::Kind::Integer:
    case Property::Kind::Integer64:
    case Property::Kind::Real:
    case Property::Kind::Boolean:
      return value.getAsDouble();
    default:
      throw std::invalid_argument(std::string("Ribbon: the parameter \"") + name + "\" is not a number");
  }
}

int entryParameter(const vorel::msn::Planner& planner) {
  const std::optional<double> entry = numberParameter(planner, "entry");
  if (!entry) return 0;
  if (*entry != 0 && *entry != 1 && *entry != 2 && *entry != 3)
    throw std::invalid_argument("Ribbon: the parameter \"entry\" must be 0, 1, 2 or 3");
  return static_cast<int>(*entry);
}

std::size_t maxPointsParameter(const vorel::msn::Planner& planner) {
  const std::optional<double> given = numberParameter(planner, "maxPoints");
  if (!given) return vorel::ribbon::kDefaultMaxPoints;
  if (!(*given >= 1) || !(*given <= 1e15) || std::floor(*given) != *given)
    throw std::invalid_argument("Ribbon: the parameter \"maxPoints\" must be a whole number from 1 to 10^15");
  return static_cast<std::size_t>(*given);
}

vorel::ribbon::CorridorOptions corridorOptions(const vorel::msn::Planner& planner, const OGRGeometry& line) {
  vorel::ribbon::CorridorOptions options;
  const std::optional<double> spacing = vorel::layout::positiveParameter(planner, "pointSpacing");
  options.pointSpacing = spacing ? *spacing : vorel::ribbon::defaultPointSpacing(line);
  options.width = numberParameter(planner, "corridorWidth").value_or(0.0);
  // Only a corridor has passes to space; a line flown once ignores it.
  if (options.width > 0) options.lineSpacing = numberParameter(planner, "lineSpacing").value_or(0.0);
  options.turnaround = numberParameter(planner, "turnaround").value_or(0.0);
  options.waypointRadius = numberParameter(planner, "waypointRadius").value_or(options.waypointRadius);
  options.entry = entryParameter(planner);
  options.maxPoints = maxPointsParameter(planner);
  return options;
}

// The "Ribbon" driver: lays points along a line target, or along the passes
// of a corridor beside it (ribbon.h names the parameters), and replaces the
// plan's route with them. The last-target flag changes nothing.
void planRibbon(vorel::msn::Planner& caller, vorel::msn::Plan& plan, vorel::msn::Target& target,
                bool /*isLastOne*/, vorel::msn::ProgressFunction progress) {
  namespace layout = vorel::layout;
  const OGRGeometry& line = layout::targetGeometry(target, kDriverName);
  const vorel::ribbon::CorridorOptions options = corridorOptions(caller, line);
  const layout::ProgressReporter reporter(std::move(progress), kDriverName);
  const std::vector<layout::LayoutPoint> points =
      vorel::ribbon::layoutCorridor(line, options, reporter.stepsAs("Ribbon: laying out line parts"));
  // The caller's follow operation decides the heights.
  const vorel::msn::Route flown = layout::followGround(caller, points);
  // The last chance to cancel comes before the route is touched.
  reporter.report(1.0, "Ribbon: line laid out");
  layout::replaceRoute(plan, flown);
}

}  // namespace

extern "C" void Register_Ribbon() {
  // Every planner calls this as it is built, on whichever thread builds it.
  static vorel::layout::DriverRegistration registration(kDriverName, "Ribbon Planner: points along a line", &planRibbon);
  registration.ensure();
}
