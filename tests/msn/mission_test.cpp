// Mission documents: what they keep, their operations, Plan's own forms,
// Order::create and the project's operations.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_json.h>
#include <cpl_vsi.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mdx/property.h"
#include "msn/entity.h"
#include "msn/mission.h"
#include "msn/route.h"

namespace {

using vorel::msn::Entity;
using vorel::msn::EntityState;
using vorel::msn::Mission;
using vorel::msn::Order;
using vorel::msn::Plan;
using vorel::msn::Player;
using vorel::msn::Project;
using vorel::msn::Route;
using vorel::msn::Waypoint;

// Lists the direct subsets in order, without going down into their own subsets, so one comparison
// checks both content and order.
std::vector<std::string> namesOf(const Mission& mission) {
  std::vector<std::string> names;
  for (const Mission& subset : mission.subsets()) names.push_back(subset.name());
  return names;
}

// The document shares state with the objects passed in and does not clone them, so the checks
// compare state pointers. Comparing tags or names would not tell a copy from a shared object.
TEST(DocumentFields, TheSixArgumentsAreKeptAsHandlesOnTheCallersObjects) {
  Player commander;
  Player performer;
  Entity origination;
  Entity destination;
  const Plan plan("survey", commander, performer, origination, destination, "north field");

  EXPECT_EQ(plan.name(), "survey");
  EXPECT_EQ(plan.description(), "north field");
  EXPECT_EQ(plan.commander().sharedState(), commander.sharedState());
  EXPECT_EQ(plan.performer().sharedState(), performer.sharedState());
  EXPECT_EQ(plan.origination().sharedState(), origination.sharedState());
  EXPECT_EQ(plan.destination().sharedState(), destination.sharedState());
}

TEST(DocumentFields, SettersAreSeenThroughEveryHandleOnTheDocument) {
  Mission mission("m");
  // A second handle on the same document; everything below is set through mission and read back
  // through this one.
  const Mission other(mission);
  Player player;
  Entity place;
  Mission chosen("chosen");

  mission.commander(player);
  mission.roadmap(place);
  // stage() returns a reference into the shared state, so assigning to the call changes the
  // document itself.
  mission.stage() = 3;
  mission.selection(chosen);

  EXPECT_EQ(other.commander().sharedState(), player.sharedState());
  EXPECT_EQ(other.roadmap().sharedState(), place.sharedState());
  EXPECT_EQ(other.stage(), 3);
  EXPECT_EQ(other.selection().sharedState(), chosen.sharedState());
}

TEST(DocumentFields, WithoutASelectionAnEmptyMissionIsReturned) {
  const Mission mission("m");
  EXPECT_EQ(mission.selection().name(), "");
  EXPECT_NE(mission.selection().sharedState(), mission.sharedState());
  EXPECT_EQ(mission.stage(), 0);
}

TEST(Subsets, AppendInsertAndRemoveByNameOrIndex) {
  Mission mission("root");
  Mission a("a"), b("b"), c("c"), b2("b");

  EXPECT_TRUE(mission.append(a));
  EXPECT_TRUE(mission.append(b));
  // The list grows from a, b to c, a, b and then takes b2 at index 3. An index equal to the size
  // is valid and appends.
  EXPECT_TRUE(mission.insert(0, c));
  EXPECT_TRUE(mission.insert(3, b2));
  // Four subsets are held now, so valid positions run from 0 to 4 and both 5 and -1 are refused
  // without a change.
  EXPECT_FALSE(mission.insert(5, a)) << "past the end";
  EXPECT_FALSE(mission.insert(-1, a));
  EXPECT_EQ(namesOf(mission), (std::vector<std::string>{"c", "a", "b", "b"}));

  EXPECT_TRUE(mission.remove(CPLString("b")));
  // With the first b gone the list is c, a, b2. The two share a name, so the state pointer is what
  // shows which one stayed.
  EXPECT_EQ(mission.subsets()[2].sharedState(), b2.sharedState()) << "the first of that name goes";
  EXPECT_FALSE(mission.remove(CPLString("missing")));
  EXPECT_TRUE(mission.remove(0));
  // Removing c left two subsets, so index 2 is one past the last. Unlike insert, remove does not
  // accept an index equal to the size.
  EXPECT_FALSE(mission.remove(2));
  EXPECT_EQ(namesOf(mission), (std::vector<std::string>{"a", "b"}));

  std::vector<Mission> replacement{c};
  mission.subsets(replacement);
  EXPECT_EQ(namesOf(mission), (std::vector<std::string>{"c"}));
}

// Documents own what they link to through shared pointers, so a link from inner back to outer
// would close a ring that nothing frees. append and insert refuse it by returning false, while the
// setters throw invalid_argument.
TEST(Subsets, ADocumentIsNeverLinkedIntoItself) {
  // Weak pointers outlive the block without owning anything, so they can tell afterwards whether
  // both documents were destroyed.
  std::weak_ptr<EntityState> outerState;
  std::weak_ptr<EntityState> innerState;
  {
    Mission outer("outer");
    Mission inner("inner");
    outerState = outer.sharedState();
    innerState = inner.sharedState();
    ASSERT_TRUE(outer.append(inner));

    EXPECT_FALSE(outer.append(outer));
    EXPECT_FALSE(inner.append(outer)) << "through a subset";
    EXPECT_FALSE(inner.insert(0, outer));
    EXPECT_THROW(inner.selection(outer), std::invalid_argument);
    // The same document under a plain Entity handle: the check has to go by the state, because the
    // class of the handle no longer says that it is a document.
    Entity asEntity(outer);
    EXPECT_THROW(inner.origination(asEntity), std::invalid_argument);
    std::vector<Mission> withOuter{outer};
    EXPECT_THROW(inner.subsets(withOuter), std::invalid_argument);
    EXPECT_TRUE(inner.subsets().empty()) << "a refused link changes nothing";
  }
  EXPECT_TRUE(outerState.expired()) << "no cycle keeps the documents alive";
  EXPECT_TRUE(innerState.expired());
}

// A plan with two subsets and three route points, handled as a Plan or as a
// Mission on the same state: the class of the handle chooses the operation.
class PlanVersusMission : public ::testing::Test {
 protected:
  void SetUp() override {
    Mission first("first"), second("second");
    plan_.append(first);
    plan_.append(second);
    // path() gives access to the plan's own route, so the points appended here stay in the plan,
    // at x 0, 1 and 2.
    for (double x : {0.0, 1.0, 2.0}) plan_.path().append(Waypoint(x));
  }
  int points() const { return plan_.path().count(); }
  std::size_t subsets() const { return plan_.subsets().size(); }

  Plan plan_{"plan"};
};

TEST_F(PlanVersusMission, RemoveByIndexTakesARoutePointFromAPlan) {
  // A Mission object sharing the plan's state. Being a separate object and not a reference to the
  // Plan, it runs Mission's form of each operation.
  Mission asMission(plan_);
  EXPECT_TRUE(plan_.remove(0));
  EXPECT_EQ(points(), 2);
  EXPECT_EQ(subsets(), 2u);
  // Index 0 was the point at x 0, so the point at x 1 has moved to the front.
  EXPECT_EQ(plan_.path()[0].position().x, 1.0);

  // The same index through the Mission handle takes the subset named first and leaves the two
  // remaining points alone.
  EXPECT_TRUE(asMission.remove(0));
  EXPECT_EQ(points(), 2);
  EXPECT_EQ(namesOf(plan_), (std::vector<std::string>{"second"}));

  EXPECT_FALSE(plan_.remove(2));
}

// Mission's clear drops the subsets and leaves the route; Plan's drops both.
TEST_F(PlanVersusMission, ClearEmptiesThePlansRouteButNotAMissions) {
  Mission asMission(plan_);
  asMission.clear();
  EXPECT_EQ(points(), 3);
  EXPECT_EQ(subsets(), 0u);

  // The subsets are already gone, so one is added back to make the plan's clear have something of
  // each sort to remove.
  Mission again("again");
  plan_.append(again);
  plan_.clear();
  EXPECT_EQ(points(), 0);
  EXPECT_EQ(subsets(), 0u);
}

// Only removal by index has a special meaning for a plan; a name still selects a subset and the
// three route points stay.
TEST_F(PlanVersusMission, RemoveByNameTakesASubsetFromEither) {
  EXPECT_TRUE(plan_.remove(CPLString("first")));
  EXPECT_EQ(points(), 3);
  EXPECT_EQ(namesOf(plan_), (std::vector<std::string>{"second"}));
}

TEST(Sync, ReportsCompletionToTheCallbackIfThereIsOne) {
  Mission mission("m");
  std::vector<double> reported;
  const auto progress = [&](double done, const char*, void*) {
    reported.push_back(done);
    // Returning 1 means carry on in GDAL's progress convention.
    return 1;
  };
  mission.uponsync(progress);
  mission.downsync(progress);
  mission.uponsync(nullptr);

  // One report of 1.0 comes from each direction; the call with a null callback adds none and must
  // not try to call it.
  EXPECT_EQ(reported, (std::vector<double>{1.0, 1.0}));
}

// The caller gives no commander, because the plan takes the order's. The new plan is both returned
// and appended to the order's subsets, and the two handles share one state, so later changes to
// either are seen in both.
TEST(OrderCreate, MakesAPlanUnderTheOrdersCommanderAndKeepsIt) {
  Player commander;
  Player performer;
  Order order("order", commander);
  Entity from;
  Entity to;

  const Plan plan = order.create("leg", performer, from, to, "first leg");

  EXPECT_EQ(plan.typeTag(), "ENT_Plan");
  EXPECT_EQ(plan.name(), "leg");
  EXPECT_EQ(plan.description(), "first leg");
  EXPECT_EQ(plan.commander().sharedState(), commander.sharedState());
  EXPECT_EQ(plan.performer().sharedState(), performer.sharedState());
  EXPECT_EQ(plan.origination().sharedState(), from.sharedState());
  ASSERT_EQ(order.subsets().size(), 1u);
  EXPECT_EQ(order.subsets()[0].sharedState(), plan.sharedState());
}

// The plan is both a subset and the selection of the project, so a test of close() can see that
// each link is dropped.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.append(plan_);
    project_.selection(plan_);
  }
  // Runs for tests that wrote no file too; the failure to delete is then ignored.
  void TearDown() override { VSIUnlink(path_); }

  // One file per test and process: ctest runs the tests of this fixture side by side.
  const CPLString path_ = ::testing::TempDir() + "msn_project_test_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                          std::to_string(getpid()) + ".json";
  // The quotation marks and the line break must be escaped in the JSON output, so reading them
  // back unchanged checks the escaping.
  Project project_{"field \"7\"", Player(), Player(), Entity(), Entity(), "two\nlines"};
  Plan plan_{"leg"};
};

TEST_F(ProjectTest, SaveAsWritesAJsonDescriptionToThePath) {
  int reported = 0;
  project_.saveAs(path_, "JSON", [&](double done, const char*, void*) {
    // Adds 1 only for a completed report, so the total of 1 below means that completion was
    // announced exactly once, whatever partial progress came before it.
    reported += done == 1.0;
    return 1;
  });

  // The file is parsed and not compared as text, so spacing and key order are free to change.
  CPLJSONDocument document;
  ASSERT_TRUE(document.Load(path_));
  const CPLJSONObject root = document.GetRoot();
  EXPECT_EQ(root.GetString("type"), "ENT_Project");
  EXPECT_EQ(root.GetString("name"), "field \"7\"");
  EXPECT_EQ(root.GetString("description"), "two\nlines");
  EXPECT_EQ(root.GetInteger("stage"), 0);
  const CPLJSONArray subsets = root.GetArray("subsets");
  ASSERT_EQ(subsets.Size(), 1);
  EXPECT_EQ(subsets[0].GetString("name"), "leg");
  EXPECT_EQ(subsets[0].GetString("type"), "ENT_Plan");
  EXPECT_EQ(reported, 1);
}

// The two failures have different types: a path that cannot be opened is a runtime_error naming
// the path, an unknown format an invalid_argument.
TEST_F(ProjectTest, SaveAsRefusesAPathItCannotOpenAndAnUnknownFormat) {
  const CPLString unwritable = "/nonexistent-msn-dir/project.json";
  try {
    project_.saveAs(unwritable, "", nullptr);
    FAIL() << "wrote to " << unwritable;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(unwritable), std::string::npos) << error.what();
  }
  // The format has to be checked before the file is opened, or an empty file would be left behind.
  EXPECT_THROW(project_.saveAs(path_, "XML", nullptr), std::invalid_argument);
  VSIStatBufL stat;
  EXPECT_NE(VSIStatL(path_, &stat), 0) << "nothing is written for an unknown format";
}

TEST_F(ProjectTest, GetEntityFindsASubsetByItsStateAddress) {
  // The address of the shared state serves as the handle. It owns nothing, so the document must be
  // kept alive elsewhere.
  void* const handle = plan_.sharedState().get();
  EXPECT_EQ(project_.getEntity(handle).sharedState(), plan_.sharedState());

  // The temporary plan dies at the end of this line, so the pointer no longer refers to an object.
  // getEntity has to compare addresses and must not read through it.
  void* const stranger = Plan().sharedState().get();
  EXPECT_THROW(project_.getEntity(stranger), std::out_of_range);
}

// Closing drops the subsets and the selection, after which selection() answers with an empty
// mission, but the project keeps its name.
TEST_F(ProjectTest, CloseEmptiesTheProject) {
  project_.close();
  EXPECT_TRUE(project_.subsets().empty());
  EXPECT_EQ(project_.selection().name(), "");
  EXPECT_EQ(project_.name(), "field \"7\"");
}

TEST(ForeignDocuments, ADocumentHandleOnAForeignStateThrowsInsteadOfCrashing) {
  Mission mission("m");
  // Replaces the state through the Entity base, which leaves a Mission handle on a state that is
  // no document. Each operation must check the state before using it as one.
  static_cast<Entity&>(mission) = Entity(std::make_shared<EntityState>("ENT_Foreign"));
  EXPECT_THROW(mission.name(), std::logic_error);
  EXPECT_THROW(mission.clear(), std::logic_error);
  Mission subset("s");
  EXPECT_THROW(mission.append(subset), std::logic_error);
}

}  // namespace
