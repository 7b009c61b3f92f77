// Which host operations the plug-in calls, and in what order. This program
// stands in for some mission-library functions, as a host's own definitions
// would: the dynamic linker binds the plug-in's calls to the definitions
// here, which record the call and, where the real work matters, hand it on to
// the mission library's definition.

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block/block.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/route.h"
#include "ribbon/ribbon.h"
#include "support.h"
#include "zuruzivizevada.h"

namespace {

// Kept alive until the very end: handles may still be destroyed during exit.
std::vector<std::string>& calls = *new std::vector<std::string>;

template <typename Function>
Function next(const char* symbol) {
  void* address = dlsym(RTLD_NEXT, symbol);
  if (address == nullptr) {
    ADD_FAILURE() << "no next definition of " << symbol;
    std::abort();
  }
  return reinterpret_cast<Function>(address);
}

// The planner whose Planner() ran last: the one being constructed when the
// sibling entry points are called.
const vorel::msn::Planner* underConstruction = nullptr;

// Which of the plug-in's two defaults that planner holds already.
std::string defaultsPresent() {
  if (underConstruction == nullptr) return "";
  std::string present;
  for (const char* name : {"isLastOne", "needTarget"})
    if (underConstruction->parameters().count(name) != 0) present += std::string(" ") + name;
  return present.empty() ? "" : " with" + present;
}

bool scriptedEquality = false;
int equalityCalls = 0;

// The entity states whose copies, action-type reads and releases are traced,
// by name; empty: none.
std::map<const void*, std::string>& traced = *new std::map<const void*, std::string>;

void trace(const char* what, const void* state) {
  const auto found = traced.find(state);
  if (found != traced.end()) calls.push_back(std::string(what) + " " + found->second);
}

}  // namespace

extern "C" VOREL_API void Register_Block() {
  calls.push_back("Register_Block" + defaultsPresent());
  static const auto real = next<void (*)()>("Register_Block");
  real();
}

extern "C" VOREL_API void Register_Ribbon() {
  calls.push_back("Register_Ribbon" + defaultsPresent());
  static const auto real = next<void (*)()>("Register_Ribbon");
  real();
}

namespace vorel::msn {

// The mission library's constructor runs on this object: it (re)initialises
// the members, which start out empty here.
Planner::Planner() : followFunction(nullptr) {
  calls.push_back("Planner()");
  static const auto real = next<void (*)(Planner*)>("_ZN5vorel3msn7PlannerC2Ev");
  real(this);
  underConstruction = this;
}

PlannerDriverManager& PlannerDriverManager::getInstance() {
  calls.push_back("getInstance");
  static const auto real = next<PlannerDriverManager& (*)()>("_ZN5vorel3msn20PlannerDriverManager11getInstanceEv");
  return real();
}

Geometry& Entity::shape() {
  calls.push_back("shape");
  static const auto real = next<Geometry& (*)(Entity*)>("_ZN5vorel3msn6Entity5shapeEv");
  return real(this);
}

// Entity's and Actpoint's copy constructors and Entity's destructor do no
// more than their members' (the shared pointer's) work, so these are
// complete definitions.
Entity::~Entity() { trace("release", state_.get()); }
Entity::Entity(const Entity& other) : state_(other.state_) { trace("Entity(copy)", state_.get()); }

// Traced by the state assigned over, so that an assignment made anywhere on
// a traced handle shows.
Entity& Entity::operator=(const Entity& other) {
  trace("Entity=", state_.get());
  static const auto real = next<Entity& (*)(Entity*, const Entity&)>("_ZN5vorel3msn6EntityaSERKS1_");
  return real(this, other);
}

Mission& Mission::operator=(const Mission& other) {
  trace("Mission=", state_.get());
  static const auto real = next<Mission& (*)(Mission*, const Mission&)>("_ZN5vorel3msn7MissionaSERKS1_");
  return real(this, other);
}
Actpoint::Actpoint(const Actpoint& other) : Waypoint(other) { trace("copy", state_.get()); }

mdx::Property& Actpoint::actionType() {
  trace("actionType", state_.get());
  static const auto real = next<mdx::Property& (*)(Actpoint*)>("_ZN5vorel3msn8Actpoint10actionTypeEv");
  return real(this);
}

PlannerDriver* PlannerDriverManager::getDriverByName(const CPLString& name) {
  calls.push_back("getDriverByName " + name);
  // A member function called through its symbol takes the object first.
  using Real = PlannerDriver* (*)(PlannerDriverManager*, const CPLString&);
  static const auto real = next<Real>("_ZN5vorel3msn20PlannerDriverManager15getDriverByNameERK9CPLString");
  return real(this, name);
}

void PlannerDriverManager::registerDriver(PlannerDriver* driver) {
  calls.push_back("registerDriver " + driver->name());
  using Real = void (*)(PlannerDriverManager*, PlannerDriver*);
  static const auto real = next<Real>("_ZN5vorel3msn20PlannerDriverManager14registerDriverEPNS0_13PlannerDriverE");
  real(this, driver);
}

// The documents' destructors release only their handle; the Entity base
// destructor that runs after these bodies does that.
Mission::~Mission() { calls.push_back("~Mission"); }
Order::~Order() { calls.push_back("~Order"); }

bool Geometry::operator==(const Geometry&) const {
  ++equalityCalls;
  return scriptedEquality;
}

bool Feature::operator==(const Feature&) const {
  ++equalityCalls;
  return scriptedEquality;
}

}  // namespace vorel::msn

namespace {

using vorel::msn::Entity;
using vorel::msn::Feature;
using vorel::msn::Geometry;
using vorel::msn::Mission;
using vorel::msn::Order;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::Project;
using vorel::msn::PlannerDriverManager;
using vorel::msn::Target;
using vorel::msn::ZuruzivIzevada;

TEST(Calls, ConstructionRunsPlannerThenBlockThenRibbonThenInsertsTheDefaults) {
  calls.clear();
  { ZuruzivIzevada first; }
  {
    ZuruzivIzevada second;
    EXPECT_EQ(vorel::test::integerParameter(second, "isLastOne"), 0);
    EXPECT_EQ(vorel::test::integerParameter(second, "needTarget"), 1);
  }
  underConstruction = nullptr;
  // The registry calls the sibling entry points make are theirs, not ours.
  std::vector<std::string> ours;
  for (const std::string& call : calls)
    if (call == "Planner()" || call.rfind("Register_", 0) == 0) ours.push_back(call);
  // Neither default is in the map while the siblings register.
  const std::vector<std::string> once = {"Planner()", "Register_Block", "Register_Ribbon"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(ours, twice);
}

TEST(Calls, RegisterRereredLooksUpOnceAndRegistersOnlyOnANullAnswer) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  if (auto* record = registry.getDriverByName("Rerered")) deregisterDriver(registry, record);

  calls.clear();
  Register_Rerered();
  EXPECT_EQ(calls, (std::vector<std::string>{"getInstance", "getDriverByName Rerered", "registerDriver Rerered"}));

  calls.clear();
  Register_Rerered();
  EXPECT_EQ(calls, (std::vector<std::string>{"getInstance", "getDriverByName Rerered"}));
}

TEST(Calls, ReplanLooksUpADriverOnlyForAnAcceptedCode) {
  ZuruzivIzevada planner;
  vorel::test::DriverSwap ribbon("Ribbon", [](Planner&, Plan&, Target&, bool, vorel::msn::ProgressFunction) {});

  Target rejected = vorel::test::targetOfKind(1002);
  calls.clear();
  EXPECT_THROW(planner.replan(rejected, false, nullptr), std::runtime_error);
  EXPECT_EQ(calls, std::vector<std::string>{"shape"}) << "no registry call for a refused code";

  Target accepted = vorel::test::targetOfKind(wkbLineString25D);
  calls.clear();
  planner.replan(accepted, false, nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"shape", "getInstance", "getDriverByName Ribbon"}));
}

TEST(Calls, MissingIsLastOneFailsBeforeTheTargetIsRead) {
  ZuruzivIzevada planner;
  planner.parameters().erase("isLastOne");
  Target target = vorel::test::targetOfKind(wkbLineStringZM);
  calls.clear();
  EXPECT_THROW(planner.replan(target, false, nullptr), std::out_of_range);
  EXPECT_TRUE(calls.empty());
}

TEST(Calls, TheRewriteCopiesReadsWritesAndReleasesInItsOrder) {
  ZuruzivIzevada planner;
  vorel::test::DriverSwap ribbon("Ribbon", [](Planner&, Plan&, Target&, bool, vorel::msn::ProgressFunction) {});
  vorel::test::fillRoute(planner.result(), {1, 0});
  {
    vorel::msn::Route route = planner.result().path();
    traced = {{route.sharedState().get(), "route"},
              {route[0].sharedState().get(), "p0"},
              {route[1].sharedState().get(), "p1"}};
  }
  Target target = vorel::test::targetOfKind(wkbLineStringZM);

  calls.clear();
  planner.replan(target, false, nullptr);
  traced.clear();

  EXPECT_EQ(calls, (std::vector<std::string>{
                       "shape", "getInstance", "getDriverByName Ribbon", "Entity(copy) route",
                       // point 0 and its successor: copies, reads (1, then not 1), the write, b then a released
                       "Entity(copy) p0", "copy p0", "Entity(copy) p1", "copy p1", "actionType p0", "actionType p1", "actionType p0", "release p1",
                       "release p0",
                       // the last point, in place
                       "actionType p1", "release route"}));
  EXPECT_EQ(vorel::test::actionTypesOf(planner.result()), (std::vector<int>{0, 0}));
}

TEST(Calls, DocumentsAreDestroyedByTheirDynamicTypesDestructor) {
  struct Case {
    Entity* document;
    std::vector<std::string> destructors;
  };
  for (const Case& c : {Case{new Plan(), {"~Mission"}}, Case{new Order(), {"~Order", "~Mission"}},
                        Case{new Mission(), {"~Mission"}}}) {
    calls.clear();
    delete c.document;
    EXPECT_EQ(calls, c.destructors);
  }
}

// Copies and assignments of the documents forward to the one library
// operation and do nothing else.
template <typename Document>
void expectDocumentCopyAndAssignment(const char* name) {
  SCOPED_TRACE(name);
  Document source;
  Document target;
  traced = {{source.sharedState().get(), "source"}, {target.sharedState().get(), "target"}};

  calls.clear();
  const Document copy(source);
  EXPECT_EQ(calls, std::vector<std::string>{"Entity(copy) source"});

  calls.clear();
  Document& result = (target = source);
  traced.clear();
  EXPECT_EQ(&result, &target);
  // The library's Mission assignment is Entity's.
  EXPECT_EQ(calls, (std::vector<std::string>{"Mission= target", "Entity= target"}));
  EXPECT_EQ(target.sharedState(), source.sharedState());
}

TEST(Calls, DocumentCopiesAreEntitysAndAssignmentsAreMissions) {
  expectDocumentCopyAndAssignment<Mission>("Mission");
  expectDocumentCopyAndAssignment<Plan>("Plan");
  expectDocumentCopyAndAssignment<Order>("Order");
  expectDocumentCopyAndAssignment<Project>("Project");
}

// Where this process binds a symbol.
std::string libraryOf(const char* symbol) {
  Dl_info info{};
  void* address = dlsym(RTLD_DEFAULT, symbol);
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "nowhere";
  const std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

// A local handle dies by its class's complete-object destructor, called by
// name: the plug-in's, as the first check shows. It runs Entity's destructor
// (Plan's: Mission's) on the handle, and nothing else.
template <typename Handle>
void expectDestructorReleasesOnly(Handle kept, const char* destructor, std::vector<std::string> expected) {
  SCOPED_TRACE(destructor);
  EXPECT_EQ(libraryOf(destructor), "librerered.so");
  traced = {{kept.sharedState().get(), "kept"}};
  {
    Handle copy(kept);
    calls.clear();
  }
  traced.clear();
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(kept.sharedState().use_count(), 1);
}

TEST(Calls, ThePluginsDestructorsReleaseTheHandleAndDoNothingElse) {
  using namespace vorel::msn;
  const std::vector<std::string> release = {"release kept"};
  expectDestructorReleasesOnly(Waypoint(1.0), "_ZN5vorel3msn8WaypointD1Ev", release);
  expectDestructorReleasesOnly(Actpoint(1.0), "_ZN5vorel3msn8ActpointD1Ev", release);
  expectDestructorReleasesOnly(Player(), "_ZN5vorel3msn6PlayerD1Ev", release);
  expectDestructorReleasesOnly(Route(), "_ZN5vorel3msn5RouteD1Ev", release);
  expectDestructorReleasesOnly(Sensor(), "_ZN5vorel3msn6SensorD1Ev", release);
  expectDestructorReleasesOnly(Target(), "_ZN5vorel3msn6TargetD1Ev", release);
  expectDestructorReleasesOnly(Vehicle(), "_ZN5vorel3msn7VehicleD1Ev", release);
  expectDestructorReleasesOnly(Plan(), "_ZN5vorel3msn4PlanD1Ev", {"~Mission", "release kept"});
  // Geometry is no Entity; its release is seen in the handle tests.
  EXPECT_EQ(libraryOf("_ZN5vorel3msn8GeometryD1Ev"), "librerered.so");
}

TEST(Calls, InequalityIsTheNegationOfOneEqualityCall) {
  for (bool equal : {true, false}) {
    scriptedEquality = equal;
    Geometry a;
    Geometry b;
    equalityCalls = 0;
    EXPECT_EQ(a != b, !equal);
    EXPECT_EQ(equalityCalls, 1);

    Feature f;
    Feature g;
    equalityCalls = 0;
    EXPECT_EQ(f != g, !equal);
    EXPECT_EQ(equalityCalls, 1);
  }
}

}  // namespace
