#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "block/block.h"
#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/progress.h"
#include "msn/route.h"
#include "ribbon/ribbon.h"

namespace vorel::test {
namespace {

using msn::Actpoint;
using msn::Geometry;
using msn::Plan;
using msn::Planner;
using msn::PlannerDriver;
using msn::PlannerDriverManager;
using msn::ProgressFunction;
using msn::Route;
using msn::Target;
using msn::Waypoint;
using ::testing::HasSubstr;

struct PlugIn {
  const char* name;
  void (*registerDriver)();
  const char* spacingParameter;
  const char* wkt;  // a target the driver plans
};

void PrintTo(const PlugIn& plugIn, std::ostream* os) { *os << plugIn.name; }

const PlugIn kPlugIns[] = {
    {"Block", &Register_Block, "lineSpacing", "POLYGON Z ((0 0 5, 100 0 5, 100 100 5, 0 100 5, 0 0 5))"},
    {"Ribbon", &Register_Ribbon, "pointSpacing", "MULTILINESTRING Z ((0 0 0, 100 0 10), (0 50 0, 100 50 10))"},
};

std::size_t recordsNamed(const char* name) {
  std::size_t count = 0;
  for (PlannerDriver* record : drivers(PlannerDriverManager::getInstance())) {
    if (record->name().ifind(name) == 0 && record->name().size() == std::string(name).size()) ++count;
  }
  return count;
}

// Takes the plug-in's record out of the registry, so each test starts from a
// registry without it.
class DriverTest : public ::testing::TestWithParam<PlugIn> {
 protected:
  void SetUp() override {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    if (PlannerDriver* record = registry.getDriverByName(GetParam().name)) deregisterDriver(registry, record);
  }

  PlannerDriver* driver() {
    GetParam().registerDriver();
    PlannerDriver* record = PlannerDriverManager::getInstance().getDriverByName(GetParam().name);
    if (record == nullptr) throw std::logic_error("driver not registered");
    return record;
  }

  // Calls the driver as the host does.
  void plan(ProgressFunction progress = {}) {
    Target target(Geometry::fromWkt(GetParam().wkt));
    driver()->replanFunction(planner_, plan_, target, false, std::move(progress));
  }

  Planner planner_;
  Plan plan_{"layout test"};
};

void foreignReplan(Planner&, Plan&, Target&, bool, ProgressFunction) {}

TEST_P(DriverTest, RegisteringTwiceKeepsOneRecord) {
  GetParam().registerDriver();
  PlannerDriver* first = PlannerDriverManager::getInstance().getDriverByName(GetParam().name);
  GetParam().registerDriver();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PlannerDriverManager::getInstance().getDriverByName(GetParam().name), first);
  EXPECT_EQ(recordsNamed(GetParam().name), 1u);
  EXPECT_EQ(first->name(), GetParam().name);
  EXPECT_NE(first->replanFunction, nullptr);
  EXPECT_FALSE(first->description().empty());
}

TEST_P(DriverTest, ATakenNameIsLeftAlone) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  auto foreign = std::make_unique<PlannerDriver>(CPLString(GetParam().name).toupper(), "someone else's");
  foreign->replanFunction = &foreignReplan;
  registry.registerDriver(foreign.get());
  PlannerDriver* kept = foreign.release();

  GetParam().registerDriver();

  EXPECT_EQ(registry.getDriverByName(GetParam().name), kept);
  EXPECT_EQ(kept->replanFunction, &foreignReplan);
  EXPECT_EQ(kept->description(), "someone else's");
  deregisterDriver(registry, kept);
}

TEST_P(DriverTest, ReplacesTheRouteWithSensingRunsAtTheGivenSpacing) {
  Route route = plan_.path();
  route.append(Actpoint(-1, -1, -1));
  planner_.parameters()[GetParam().spacingParameter] = mdx::Property(10.0);
  plan();

  // Block: ten transects, two points each and a hop between them. Ribbon: two
  // parts of eleven points and a hop between them.
  ASSERT_EQ(route.count(), std::string(GetParam().name) == "Block" ? 29 : 23);
  bool sawTransit = false;
  for (int i = 0; i < route.count(); ++i) {
    const Coordinate position = route[i].position();
    EXPECT_GE(position.x, 0) << "point " << i;  // the old point is gone
    const int action = static_cast<Actpoint&>(route[i]).actionType().getAsGInt32();
    EXPECT_TRUE(action == 0 || action == 1) << "point " << i;
    sawTransit = sawTransit || action == 0;
    // A plain Planner follows lines: one altitude, the highest of the target.
    EXPECT_NEAR(position.z, std::string(GetParam().name) == "Block" ? 5 : 10, 1e-9);
  }
  EXPECT_TRUE(sawTransit);
  EXPECT_EQ(static_cast<Actpoint&>(route[0]).actionType().getAsGInt32(), 1);
}

TEST_P(DriverTest, AnUnusableSpacingFallsBackToTheDefault) {
  // Both defaults make twenty pieces of the target.
  for (const double spacing : {0.0, -3.0}) {
    planner_.parameters()[GetParam().spacingParameter] = mdx::Property(spacing);
    plan();
    EXPECT_EQ(plan_.path().count(), std::string(GetParam().name) == "Block" ? 59 : 23) << spacing;
  }
}

TEST_P(DriverTest, ATargetWithoutCoordinatesIsRefused) {
  Target target;
  try {
    driver()->replanFunction(planner_, plan_, target, false, {});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), std::string(GetParam().name) + ": the target geometry has no coordinates");
  }
}

TEST_P(DriverTest, ReportsProgressUpToOne) {
  std::vector<double> fractions;
  plan([&](double fraction, const char* message, void*) {
    EXPECT_NE(message, nullptr);
    fractions.push_back(fraction);
    return 1;
  });
  ASSERT_GE(fractions.size(), 3u);
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_EQ(fractions.back(), 1.0);
  for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_LE(fractions[i - 1], fractions[i]);
}

TEST_P(DriverTest, CancellingLeavesTheRouteAsItWas) {
  Route route = plan_.path();
  route.append(Actpoint(1, 2, 3));
  route.append(Actpoint(4, 5, 6, kMissionEpoch, 0, 1));
  const Waypoint first = route[0];
  const Waypoint second = route[1];
  // Stop at the first report, in the middle, and at the final one.
  for (const int stopAt : {1, 2, 3}) {
    int calls = 0;
    int total = 0;
    plan([&](double, const char*, void*) { return ++total, 1; });
    route.clear();
    route.append(first);
    route.append(second);
    const int stopCall = stopAt == 3 ? total : stopAt;
    try {
      plan([&](double, const char*, void*) { return ++calls == stopCall ? 0 : 1; });
      FAIL() << "not cancelled at call " << stopCall;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), std::string(GetParam().name) + ": planning cancelled by the user");
    }
    EXPECT_EQ(calls, stopCall);
    ASSERT_EQ(route.count(), 2);
    EXPECT_EQ(route[0].sharedState(), first.sharedState());
    EXPECT_EQ(route[1].sharedState(), second.sharedState());
  }
}

INSTANTIATE_TEST_SUITE_P(PlugIns, DriverTest, ::testing::ValuesIn(kPlugIns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::test
