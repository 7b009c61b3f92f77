// Replanning: the choice of sub-driver, what it sets up, the action-type
// rewrite, and what each failure leaves behind.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msn/geometry.h"
#include "support.h"
#include "zuruzivizevada.h"

namespace {

using vorel::msn::EntityState;
using vorel::msn::Geometry;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::ProgressFunction;
using vorel::msn::Target;
using vorel::msn::Waypoint;
using vorel::msn::ZuruzivIzevada;
using vorel::test::actionTypesOf;
using vorel::test::DriverRemoval;
using vorel::test::DriverSwap;
using vorel::test::fillRoute;
using vorel::test::integerParameter;
using vorel::test::tagsOf;
using vorel::test::targetOfKind;

// What the scripted sub-drivers saw and should do.
struct SubDriverLog {
  // Collects one name per call, so a test can tell both which driver ran and that it ran just
  // once.
  std::vector<std::string> calls;
  // These three pointers are kept to compare identity: the driver must receive the very objects
  // the test holds, not copies.
  Planner* planner = nullptr;
  Plan* plan = nullptr;
  Target* target = nullptr;
  bool isLastOne = false;
  std::vector<int> route;  // action types the driver leaves
};
// Driver records hold plain function pointers, which cannot carry captured data, so the scripted
// drivers report through this object at namespace scope.
SubDriverLog subDriverLog;

// The name is a template argument, so each driver is a distinct function that knows its own name
// without any captured state.
template <const char* Name>
void scriptedDriver(Planner& planner, Plan& plan, Target& target, bool isLastOne, ProgressFunction) {
  subDriverLog.calls.push_back(Name);
  subDriverLog.planner = &planner;
  subDriverLog.plan = &plan;
  subDriverLog.target = &target;
  subDriverLog.isLastOne = isLastOne;
  // The route is input, unlike the other log fields. A test must set it before replanning; left
  // empty, it gives a plan without points.
  fillRoute(plan, subDriverLog.route);
}
// A string literal cannot be a template argument directly, but a named array with static storage
// can.
constexpr char kRibbon[] = "Ribbon";
constexpr char kBlock[] = "Block";

class ReplanTest : public ::testing::Test {
 protected:
  ReplanTest() : ribbon_("Ribbon", &scriptedDriver<kRibbon>), block_("Block", &scriptedDriver<kBlock>) {
    // GoogleTest builds a new fixture for each test, so this discards what an earlier test
    // recorded.
    subDriverLog = SubDriverLog{};
  }

  ZuruzivIzevada planner_;  // registers the real siblings first; the swaps then stand in for them
  // Members are destroyed in reverse order, so both swaps end while planner_ still exists.
  DriverSwap ribbon_;
  DriverSwap block_;
};

// The rewrite --------------------------------------------------------------

struct RewriteCase {
  std::vector<int> before;
  std::vector<int> after;
};

// ReplanTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RewriteTest : public ReplanTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(RewriteTest, LastPointOfEverySensingRunAndOfTheRouteBecomeTransit) {
  subDriverLog.route = GetParam().before;
  Target target = targetOfKind(wkbLineStringZM);

  planner_.replan(target, false, nullptr);

  EXPECT_EQ(actionTypesOf(planner_.result()), GetParam().after);
  // Each point is retagged, including those whose action type did not change.
  EXPECT_EQ(tagsOf(planner_.result()), std::vector<std::string>(GetParam().after.size(), "ENT_Actpoint"));
}

// A 1 becomes 0 when the next point is not 1, while other types are left alone until the end. In
// 1, 2, 1 the first 1 is followed by 2 and becomes 0, the 2 stays although a 1 follows, and the
// final 1 becomes 0. The last point becomes 0 whatever it was, as 2 to 0 shows, and an empty route
// stays empty.
INSTANTIATE_TEST_SUITE_P(
    ActionTypes, RewriteTest,
    ::testing::Values(RewriteCase{{}, {}}, RewriteCase{{1}, {0}}, RewriteCase{{0}, {0}}, RewriteCase{{2}, {0}},
                      RewriteCase{{1, 1}, {1, 0}}, RewriteCase{{1, 0}, {0, 0}}, RewriteCase{{0, 1}, {0, 0}},
                      RewriteCase{{2, 2, 2}, {2, 2, 0}}, RewriteCase{{1, 2, 1}, {0, 2, 0}},
                      RewriteCase{{1, 1, 1, 0, 1, 1, 2, 1}, {1, 1, 0, 0, 1, 0, 2, 0}},
                      RewriteCase{{0, 1, 1, 1, 0, 0}, {0, 1, 1, 0, 0, 0}}));

TEST_F(ReplanTest, WritesReachTheCallersPlanThroughCopiesOfItsPoints) {
  subDriverLog.route = {1, 1, 0};
  Plan callers;
  // A Plan is a handle, so after this assignment both share one state and changes made through the
  // planner can be read from callers.
  planner_.result() = callers;
  Target target = targetOfKind(wkbPolygonZM);

  planner_.replan(target, true, nullptr);

  EXPECT_EQ(actionTypesOf(callers), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(tagsOf(callers), (std::vector<std::string>{"ENT_Actpoint", "ENT_Actpoint", "ENT_Actpoint"}));
  // The driver is given the planner's own handle and not callers, though both lead to the same
  // route.
  EXPECT_EQ(subDriverLog.plan, &planner_.result());
}

TEST_F(ReplanTest, PassesItselfItsPlanTheTargetAndTheFlag) {
  Target target = targetOfKind(wkbMultiLineString25D);

  Planner& result = planner_.replan(target, true, nullptr);

  EXPECT_EQ(&result, &planner_);
  EXPECT_EQ(subDriverLog.planner, &planner_);
  EXPECT_EQ(subDriverLog.plan, &planner_.result());
  EXPECT_EQ(subDriverLog.target, &target);
  EXPECT_TRUE(subDriverLog.isLastOne);
}

TEST_F(ReplanTest, SetsTheFlagRotorWingPreEnterAndTerrainFollowing) {
  Target target = targetOfKind(wkbPolygon25D);
  // Checked beforehand, because otherwise the expectation in the loop could hold without replan
  // setting anything.
  EXPECT_NE(planner_.followFunction, &Planner::doFollowTerrain);

  // Going from true to false and back shows that the flag is rewritten on each call and can be
  // cleared as well as set.
  for (bool flag : {true, false, true}) {
    // Put back to 9 in each round, so the 0 found afterwards must have been written by that
    // round's replan.
    planner_.parameters()["rotorWingPreEnter"] = 9;
    planner_.replan(target, flag, nullptr);
    EXPECT_EQ(integerParameter(planner_, "isLastOne"), flag ? 1 : 0);
    EXPECT_EQ(integerParameter(planner_, "rotorWingPreEnter"), 0);
    EXPECT_EQ(planner_.parameters().count("rotorWingPreEnter"), 1u);
    EXPECT_EQ(integerParameter(planner_, "needTarget"), 1);
    EXPECT_EQ(planner_.followFunction, &Planner::doFollowTerrain);
  }
}

// The geometry codes -------------------------------------------------------

struct CodeCase {
  // Unsigned, because the 25D codes set the top bit of a 32-bit value and some cases are not
  // enumerators at all.
  unsigned int code;
  const char* driver;  // null: refused
};

class GeometryCodeTest : public ReplanTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(GeometryCodeTest, ChoosesTheDriverByCodeOrRefuses) {
  Target target = targetOfKind(GetParam().code);
  // Starting from 0 makes the 1 expected after a refusal proof that this replan stored it.
  planner_.parameters()["isLastOne"] = 0;

  if (GetParam().driver != nullptr) {
    planner_.replan(target, true, nullptr);
    EXPECT_EQ(subDriverLog.calls, std::vector<std::string>{GetParam().driver});
    // The remaining checks describe a refused target and do not hold once a driver has run.
    return;
  }
  try {
    planner_.replan(target, true, nullptr);
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Invalid geometry type.");
  }
  EXPECT_TRUE(subDriverLog.calls.empty());
  EXPECT_EQ(integerParameter(planner_, "isLastOne"), 1) << "the flag is stored before the target is read";
  // The order is flag, geometry code, driver lookup, then the other settings. A refusal at the
  // second step therefore leaves rotorWingPreEnter and the follow function as they were.
  EXPECT_EQ(planner_.parameters().count("rotorWingPreEnter"), 0u);
  EXPECT_NE(planner_.followFunction, &Planner::doFollowTerrain);
}

// Lines go to "Ribbon" and polygons to "Block", single or multi, but only as 25D or ZM. The match
// is on the whole code: 0xBBA is 3002, the ZM line string, yet with the 25D bit added to it the
// code is refused.
INSTANTIATE_TEST_SUITE_P(
    Codes, GeometryCodeTest,
    ::testing::Values(
        CodeCase{wkbLineStringZM, "Ribbon"}, CodeCase{wkbMultiLineStringZM, "Ribbon"},
        CodeCase{wkbLineString25D, "Ribbon"}, CodeCase{wkbMultiLineString25D, "Ribbon"},
        CodeCase{wkbPolygonZM, "Block"}, CodeCase{wkbMultiPolygonZM, "Block"}, CodeCase{wkbPolygon25D, "Block"},
        CodeCase{wkbMultiPolygon25D, "Block"},
        // Without height, with Z or M alone in ISO numbering, points, collections and others.
        CodeCase{wkbUnknown, nullptr}, CodeCase{wkbLineString, nullptr}, CodeCase{wkbPolygon, nullptr},
        CodeCase{wkbMultiLineString, nullptr}, CodeCase{wkbMultiPolygon, nullptr},
        CodeCase{1002, nullptr},
        CodeCase{1003, nullptr}, CodeCase{1005, nullptr}, CodeCase{1006, nullptr},
        CodeCase{2002, nullptr}, CodeCase{2003, nullptr}, CodeCase{2005, nullptr}, CodeCase{2006, nullptr}, CodeCase{wkbPoint, nullptr}, CodeCase{wkbPoint25D, nullptr},
        CodeCase{wkbPointZM, nullptr}, CodeCase{wkbMultiPoint25D, nullptr},
        CodeCase{wkbGeometryCollection, nullptr}, CodeCase{wkbGeometryCollection25D, nullptr},
        CodeCase{wkbGeometryCollectionZM, nullptr}, CodeCase{wkbCurvePolygonZM, nullptr},
        CodeCase{wkbCompoundCurveZM, nullptr}, CodeCase{wkbTINZM, nullptr}, CodeCase{wkbNone, nullptr},
        CodeCase{0xBBAu | 0x80000000u, nullptr}, CodeCase{0xFFFFFFFFu, nullptr}));

// Failures -----------------------------------------------------------------

TEST_F(ReplanTest, MissingIsLastOneFailsBeforeAnythingChanges) {
  // The flag is stored into an existing entry and not inserted, so a missing key makes the very
  // first step throw.
  planner_.parameters().erase("isLastOne");
  Target target = targetOfKind(wkbLineStringZM);
  const auto follow = planner_.followFunction;
  try {
    planner_.replan(target, true, nullptr);
    FAIL() << "expected std::out_of_range";
  } catch (const std::out_of_range& error) {
    // This is the wording that Microsoft's standard library uses for a failed map::at.
    EXPECT_STREQ(error.what(), "invalid map<K, T> key");
  }
  EXPECT_EQ(planner_.parameters().count("isLastOne"), 0u);
  EXPECT_EQ(planner_.parameters().count("rotorWingPreEnter"), 0u);
  EXPECT_EQ(planner_.followFunction, follow);
  EXPECT_TRUE(subDriverLog.calls.empty());
}

TEST_F(ReplanTest, MissingSubDriverFailsAfterTheFlagOnly) {
  for (const char* name : {"Ribbon", "Block"}) {
    // Built before the removal, because constructing a planner registers the sibling drivers and
    // would put the removed one back.
    ZuruzivIzevada planner;
    DriverRemoval removal(name);
    Target target = targetOfKind(std::string(name) == "Ribbon" ? wkbLineString25D : wkbMultiPolygon25D);
    const auto follow = planner.followFunction;
    EXPECT_THROW(
        {
          try {
            planner.replan(target, true, nullptr);
          } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid geometry type.");
            // Rethrown so that the surrounding EXPECT_THROW still sees the exception after its
            // text has been checked.
            throw;
          }
        },
        std::runtime_error);
    EXPECT_EQ(integerParameter(planner, "isLastOne"), 1);
    EXPECT_EQ(planner.parameters().count("rotorWingPreEnter"), 0u);
    EXPECT_EQ(planner.followFunction, follow);
  }
}

TEST_F(ReplanTest, RecordWithoutAFunctionCountsAsMissing) {
  // Lies on top of the fixture's own "Ribbon" swap and is destroyed before it, so the two are
  // undone in reverse order.
  DriverSwap empty("Ribbon", nullptr);
  Target target = targetOfKind(wkbLineStringZM);
  EXPECT_THROW(planner_.replan(target, false, nullptr), std::runtime_error);
  EXPECT_EQ(planner_.parameters().count("rotorWingPreEnter"), 0u);
}

// A type of its own tells this failure apart from the planner's plain std::runtime_error, so a
// replan that caught and replaced the exception would fail the test.
struct DriverFailure : std::runtime_error {
  DriverFailure() : std::runtime_error("the sub-driver gave up") {}
};

TEST_F(ReplanTest, SubDriverExceptionPassesUnchangedAndNothingIsRewritten) {
  DriverSwap failing("Block", [](Planner&, Plan& plan, Target&, bool, ProgressFunction) {
    // The points are added before the throw, so there is a route that a rewrite could have
    // changed.
    fillRoute(plan, {1, 1});
    throw DriverFailure();
  });
  Target target = targetOfKind(wkbPolygonZM);

  EXPECT_THROW(planner_.replan(target, true, nullptr), DriverFailure);

  // The settings made before the driver was called are not rolled back when it fails.
  EXPECT_EQ(integerParameter(planner_, "isLastOne"), 1);
  EXPECT_EQ(integerParameter(planner_, "rotorWingPreEnter"), 0);
  EXPECT_EQ(planner_.followFunction, &Planner::doFollowTerrain);
  // A rewrite would have turned 1, 1 into 1, 0.
  EXPECT_EQ(actionTypesOf(planner_.result()), (std::vector<int>{1, 1}));
  EXPECT_EQ(tagsOf(planner_.result()), (std::vector<std::string>{"ENT_Waypoint", "ENT_Waypoint"}));
}

// A route point whose state the mission library did not make: reading its
// action type throws from inside the rewrite.
struct ForeignPoint : Waypoint {
  ForeignPoint() : Waypoint(std::make_shared<EntityState>("ENT_Foreign")) {}
};

TEST_F(ReplanTest, HostFailureDuringTheRewriteKeepsThePointsAlreadyDone) {
  DriverSwap odd("Ribbon", [](Planner&, Plan& plan, Target&, bool, ProgressFunction) {
    // The first 1 is followed by 0 and becomes 0, and the second point stays 0. The third is a 1,
    // so its successor's type is needed, and that successor is the foreign point whose read
    // throws.
    fillRoute(plan, {1, 0, 1});
    plan.path().append(ForeignPoint());
  });
  Target target = targetOfKind(wkbLineStringZM);
  EXPECT_THROW(planner_.replan(target, false, nullptr), std::logic_error);

  vorel::msn::Route route = planner_.result().path();
  // Asserted rather than expected, because the indexing below needs all four points.
  ASSERT_EQ(route.count(), 4);
  EXPECT_EQ(static_cast<vorel::msn::Actpoint&>(route[0]).actionType().getAsGInt32(), 0);
  EXPECT_EQ(static_cast<vorel::msn::Actpoint&>(route[1]).actionType().getAsGInt32(), 0);
  EXPECT_EQ(route[0].typeTag(), "ENT_Actpoint");
  EXPECT_EQ(route[2].typeTag(), "ENT_Actpoint");
  EXPECT_EQ(route[3].typeTag(), "ENT_Actpoint") << "the successor is tagged before it is read";
  EXPECT_EQ(route.sharedState().use_count(), 2) << "only the plan and this test hold the route";
  // A count of 1 means that the route alone holds the point, so no handle taken by the rewrite
  // survived the exception.
  for (int i = 0; i < route.count(); ++i)
    EXPECT_EQ(route[i].sharedState().use_count(), 1) << "the rewrite released its copy of point " << i;
}

}  // namespace
