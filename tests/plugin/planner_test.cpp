// The Rerered planner object: defaults, shared state, copies and StaticReplan.

#include <string>

#include <gtest/gtest.h>

#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/geometry.h"
#include "support.h"
#include "zuruzivizevada.h"

namespace {

using vorel::mdx::Property;
using vorel::msn::Geometry;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::PlannerDriverManager;
using vorel::msn::Target;
using vorel::msn::ZuruzivIzevada;
using vorel::test::DriverSwap;
using vorel::test::integerParameter;
using vorel::test::PlannerProbe;

// Default parameters are set through static Planner calls, so a value set in one test would still
// apply to planners built in the next. Clearing them both before and after the test keeps the
// tests independent of their order.
class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override { Planner::clearDefaultParameters(); }
  void TearDown() override { Planner::clearDefaultParameters(); }
};

TEST_F(PlannerTest, DefaultsAreIsLastOneZeroAndNeedTargetOne) {
  ZuruzivIzevada planner;
  EXPECT_EQ(integerParameter(planner, "isLastOne"), 0);
  EXPECT_EQ(integerParameter(planner, "needTarget"), 1);
  // The key is absent until a replan has accepted its target and found a sub-driver. Other tests
  // rely on this absence to show that a replan stopped early.
  EXPECT_EQ(planner.parameters().count("rotorWingPreEnter"), 0u);
}

TEST_F(PlannerTest, HostDefaultsAlreadyPresentAreKept) {
  // These values differ from the constructor's own 0 and 1, so a constructor that overwrote
  // existing keys instead of adding missing ones would turn 7 into 0 here. The defaults must be in
  // place before the planner is built.
  Planner::setDefaultParameter("isLastOne", Property(7));
  Planner::setDefaultParameter("needTarget", Property(0));
  Planner::setDefaultParameter("lineSpacing", Property(25.0));

  ZuruzivIzevada planner;

  EXPECT_EQ(integerParameter(planner, "isLastOne"), 7);
  EXPECT_EQ(integerParameter(planner, "needTarget"), 0);
  EXPECT_EQ(planner.parameters().at("lineSpacing").getAsDouble(), 25.0);
}

TEST_F(PlannerTest, ConstructionRegistersTheSiblingDrivers) {
  ZuruzivIzevada planner;
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  EXPECT_NE(registry.getDriverByName("Block"), nullptr);
  EXPECT_NE(registry.getDriverByName("Ribbon"), nullptr);

  // A lookup by name would succeed whether or not the second constructor registered its siblings
  // again, so the registry's revision is compared across the construction instead.
  const std::size_t revisionBefore = revision(registry);
  ZuruzivIzevada another;
  EXPECT_EQ(revision(registry), revisionBefore) << "a second planner registers nothing new";
}

TEST_F(PlannerTest, CopiesShareOneStateAndParameterMap) {
  ZuruzivIzevada original;
  original.followFunction = &Planner::doRotorFollowTerrain;  // not what Planner() chose
  ZuruzivIzevada copy(original);
  // Binding by reference adds no owner, so the count of 2 below stands for original and copy
  // alone.
  const auto& state = PlannerProbe::stateOf(original);
  EXPECT_EQ(PlannerProbe::stateOf(copy), state);
  EXPECT_EQ(state.use_count(), 2);
  EXPECT_EQ(copy.followFunction, original.followFunction);

  // Writing through one handle and reading through the other shows that the map itself is shared
  // and not merely equal in content.
  copy.parameters()["isLastOne"] = 1;
  EXPECT_EQ(integerParameter(original, "isLastOne"), 1);

  // The base object becomes a third owner, which takes the count from 2 to 3.
  Planner base(copy);  // Planner's own copy constructor shares it too
  EXPECT_EQ(PlannerProbe::stateOf(base), state);
  EXPECT_EQ(state.use_count(), 3);
  EXPECT_EQ(base.followFunction, &Planner::doRotorFollowTerrain);
}

TEST_F(PlannerTest, AssignmentSharesTheSourceStateAndReleasesTheOld) {
  ZuruzivIzevada target;
  ZuruzivIzevada source;
  // A weak pointer watches the state without owning it. It can expire only if the assignment drops
  // the last strong reference, which target held.
  std::weak_ptr<vorel::msn::PlannerState> old = PlannerProbe::stateOf(target);
  source.followFunction = &Planner::doRotorFollowLine;

  ZuruzivIzevada& result = (target = source);

  EXPECT_EQ(&result, &target);
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(PlannerProbe::stateOf(target), PlannerProbe::stateOf(source));
  EXPECT_EQ(target.followFunction, &Planner::doRotorFollowLine);
}

// Looks, when it dies, at the planner being assigned over it.
struct WitnessPlannerState : vorel::msn::PlannerState {
  // Runs in the middle of an assignment, at the moment the last owner lets go. make_shared
  // remembers the concrete type, so this destructor runs even though the planner holds a pointer
  // to the base. It dereferences watched without a check, so watched must point to a live planner
  // by then.
  ~WitnessPlannerState() {
    seenState = PlannerProbe::stateOf(*watched).get();
    seenUses = PlannerProbe::stateOf(*watched).use_count();
    seenFollow = watched->followFunction;
  }
  // The findings are static because the object that made them is gone when the test reads them.
  // The starting values of null and -1 match none of the expectations, so a destructor that did
  // not run fails the test.
  static inline const Planner* watched = nullptr;
  static inline const vorel::msn::PlannerState* seenState = nullptr;
  static inline long seenUses = -1;
  static inline Planner::FollowFunction seenFollow = nullptr;
};

TEST_F(PlannerTest, AssignmentReleasesTheOldStateOnlyOnceTheNewOneIsInPlace) {
  ZuruzivIzevada target;
  // The temporary pointer ends with this statement and leaves target as the only owner, so the
  // assignment below is what destroys the witness.
  PlannerProbe::adopt(target, std::make_shared<WitnessPlannerState>());
  ZuruzivIzevada source;
  source.followFunction = &Planner::doMonitoringFollowTerrain;
  // Must be set before the assignment, because the witness's destructor reads it.
  WitnessPlannerState::watched = &target;

  target = source;

  EXPECT_EQ(WitnessPlannerState::seenState, PlannerProbe::stateOf(source).get());
  EXPECT_EQ(WitnessPlannerState::seenUses, 2) << "source and target already held the new state";
  // The follow function must also be copied before the old state is released. Otherwise the
  // witness would still see the one that target was built with.
  EXPECT_EQ(WitnessPlannerState::seenFollow, &Planner::doMonitoringFollowTerrain);
}

TEST_F(PlannerTest, SelfAssignmentLeavesStateAndCount) {
  ZuruzivIzevada planner;
  // Only the raw address is kept. A second shared pointer would keep the state alive and hide an
  // early release during self-assignment.
  const auto state = PlannerProbe::stateOf(planner).get();
  const long uses = PlannerProbe::stateOf(planner).use_count();
  ZuruzivIzevada& alias = planner;
  planner = alias;
  // The casts select Planner's own assignment operator, which needs the same protection as the
  // derived one exercised on the line before.
  static_cast<Planner&>(planner) = static_cast<Planner&>(alias);
  EXPECT_EQ(PlannerProbe::stateOf(planner).get(), state);
  EXPECT_EQ(PlannerProbe::stateOf(planner).use_count(), uses);
  EXPECT_EQ(integerParameter(planner, "needTarget"), 1);
}

TEST_F(PlannerTest, DestroyingThroughTheBaseReleasesTheState) {
  std::weak_ptr<vorel::msn::PlannerState> state;
  {
    // Deleting a derived planner through a Planner pointer needs a virtual destructor. The weak
    // pointer outlives the inner block and shows whether the shared state went with the object.
    std::unique_ptr<Planner> planner = std::make_unique<ZuruzivIzevada>();
    state = PlannerProbe::stateOf(*planner);
    EXPECT_FALSE(state.expired());
  }
  EXPECT_TRUE(state.expired());
}

TEST_F(PlannerTest, ReplanThroughACopyIsSeenByTheOriginal) {
  ZuruzivIzevada original;
  ZuruzivIzevada copy(original);
  Target target = vorel::test::targetOfKind(wkbLineString25D);
  DriverSwap ribbon("Ribbon", [](Planner&, Plan&, Target&, bool, vorel::msn::ProgressFunction) {});

  copy.replan(target, true, nullptr);

  // Both parameters were written through copy but live in the shared map, so original sees them.
  EXPECT_EQ(integerParameter(original, "isLastOne"), 1);
  EXPECT_EQ(integerParameter(original, "rotorWingPreEnter"), 0);
  // followFunction is a field of the handle, not of the shared state.
  EXPECT_EQ(copy.followFunction, &Planner::doFollowTerrain);
  EXPECT_NE(original.followFunction, &Planner::doFollowTerrain);
}

// StaticReplan -----------------------------------------------------------

void fillWithOnes(Planner&, Plan& plan, Target&, bool, vorel::msn::ProgressFunction) {
  // The last 1 closes the route and the second 1 closes a run, so both cases of the rewrite occur
  // in one plan.
  vorel::test::fillRoute(plan, {1, 1, 0, 1});
}

TEST_F(PlannerTest, StaticReplanFillsTheCallersPlanAndLeavesTheCallerPlanner) {
  DriverSwap block("Block", &fillWithOnes);
  Planner caller;
  // A value of 5 is neither 0 nor 1, so a flag written into the caller's map instead of a separate
  // planner's would show.
  caller.parameters()["isLastOne"] = 5;
  const auto callerFollow = caller.followFunction;
  // Held by value, so the caller's state cannot be freed and its address reused before the
  // comparison below.
  const auto callerState = PlannerProbe::stateOf(caller);
  const auto callerParameters = caller.parameters().size();
  Plan plan;
  const long planUses = plan.sharedState().use_count();
  Target target = vorel::test::targetOfKind(wkbPolygon25D);

  ZuruzivIzevada::StaticReplan(caller, plan, target, true, nullptr);

  // From 1, 1, 0, 1 the first point stays, as its successor is also 1. The second is followed by 0
  // and becomes 0, the third stays 0, and the last has no successor and becomes 0.
  EXPECT_EQ(vorel::test::actionTypesOf(plan), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(plan.sharedState().use_count(), planUses) << "the planner's handle on the plan is gone";
  EXPECT_EQ(PlannerProbe::stateOf(caller), callerState);
  EXPECT_EQ(caller.followFunction, callerFollow);
  EXPECT_EQ(caller.parameters().size(), callerParameters);
  EXPECT_EQ(integerParameter(caller, "isLastOne"), 5);
  EXPECT_EQ(caller.parameters().count("rotorWingPreEnter"), 0u);
}

TEST_F(PlannerTest, StaticReplanOfAnUnplannableTargetLeavesThePlanUntouched) {
  Planner caller;
  Plan plan;
  vorel::test::fillRoute(plan, {1, 1});
  const long planUses = plan.sharedState().use_count();
  // A line string without height is refused, before a sub-driver could touch the two points
  // already in the plan.
  Target target = vorel::test::targetOfKind(wkbLineString);

  try {
    ZuruzivIzevada::StaticReplan(caller, plan, target, false, nullptr);
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Invalid geometry type.");
  }
  EXPECT_EQ(vorel::test::actionTypesOf(plan), (std::vector<int>{1, 1}));
  // The rewrite changes the tags to "ENT_Actpoint", so the old tags show that it did not start.
  EXPECT_EQ(vorel::test::tagsOf(plan), (std::vector<std::string>{"ENT_Waypoint", "ENT_Waypoint"}));
  // The temporary planner's handle on the plan must be released on the exception path too.
  EXPECT_EQ(plan.sharedState().use_count(), planUses);
}

TEST_F(PlannerTest, StaticReplanReleasesItsCopiesOfTheProgressCallback) {
  DriverSwap block("Block", [](Planner&, Plan&, Target&, bool, vorel::msn::ProgressFunction progress) {
    // ASSERT_TRUE returns from this lambda only, not from the test. The call count checked after
    // the replan confirms that the callback was really reached.
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress(0.5, "half", nullptr), 1);
  });
  auto token = std::make_shared<int>(0);
  // The comma expression raises the counter and then returns 1. The captured token makes each
  // living copy of the callback visible in the token's use count.
  vorel::msn::ProgressFunction progress = [token](double, const char*, void*) { return ++*token, 1; };
  Planner caller;
  Plan plan;
  Target target = vorel::test::targetOfKind(wkbMultiPolygonZM);

  ZuruzivIzevada::StaticReplan(caller, plan, target, false, progress);

  EXPECT_EQ(*token, 1) << "the driver got a working copy of the callback";
  // One owner is the local token and the other is the capture inside progress. A copy left behind
  // by the replan would raise the count to 3.
  EXPECT_EQ(token.use_count(), 2) << "only our callback still holds the token";
}

}  // namespace
