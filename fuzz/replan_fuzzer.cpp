// Builds a route from the input's action types, replans it through the
// plug-in with a sub-driver that leaves that route, and checks the result
// against a reference model of the rewrite: a point keeps its type unless it
// is 1 and its successor's (original) type is not 1, and the last point ends
// as 0; every point is tagged "ENT_Actpoint".
//
// Input: each byte is one point. Its low two bits pick the type (0, 1, 2 or a
// large value from the next bytes' worth of bits), so runs of 1 and the
// values that are neither 0 nor 1 are both common.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/geometry.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "zuruzivizevada.h"

namespace {

using vorel::msn::Actpoint;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;
using vorel::msn::ProgressFunction;
using vorel::msn::Route;
using vorel::msn::Target;

std::vector<int> scripted;

void scriptedDriver(Planner&, Plan& plan, Target&, bool, ProgressFunction) {
  Route route = plan.path();
  route.clear();
  for (std::size_t i = 0; i < scripted.size(); ++i) {
    Actpoint point(static_cast<double>(i), 0.0, 0.0, kMissionEpoch, 0, scripted[i]);
    point.sharedState()->type = "ENT_Waypoint";
    route.append(point);
  }
}

std::vector<int> expectedRewrite(const std::vector<int>& before) {
  std::vector<int> after = before;
  for (std::size_t i = 0; i + 1 < before.size(); ++i)
    if (before[i] == 1 && before[i + 1] != 1) after[i] = 0;
  if (!after.empty()) after.back() = 0;
  return after;
}

void installScriptedRibbon() {
  static bool installed = false;
  if (installed) return;
  { vorel::msn::ZuruzivIzevada registersTheSiblings; }
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  if (PlannerDriver* ribbon = registry.getDriverByName("Ribbon")) deregisterDriver(registry, ribbon);
  auto record = std::make_unique<PlannerDriver>("Ribbon", "scripted");
  record->replanFunction = &scriptedDriver;
  registry.registerDriver(record.get());
  record.release();
  installed = true;
}

[[noreturn]] void fail(const char* what, std::size_t index, int got, int want) {
  std::fprintf(stderr, "replan fuzzer: %s at point %zu: got %d, want %d\n", what, index, got, want);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  installScriptedRibbon();
  scripted.clear();
  for (std::size_t i = 0; i < size; ++i) {
    const int pick = data[i] & 3;
    scripted.push_back(pick < 3 ? pick : static_cast<int>(static_cast<std::int8_t>(data[i])) * 1000);
  }

  vorel::msn::ZuruzivIzevada planner;
  Target target{vorel::msn::Geometry(GeometryType(wkbLineString25D))};
  planner.replan(target, size % 2 == 1, nullptr);

  const std::vector<int> want = expectedRewrite(scripted);
  Route route = planner.result().path();
  if (static_cast<std::size_t>(route.count()) != want.size())
    fail("point count", 0, route.count(), static_cast<int>(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto& point = static_cast<Actpoint&>(route[static_cast<int>(i)]);
    const int got = point.actionType().getAsGInt32();
    if (got != want[i]) fail("action type", i, got, want[i]);
    if (point.typeTag() != "ENT_Actpoint") fail("type tag", i, 0, 1);
  }
  return 0;
}
