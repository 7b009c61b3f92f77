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
  calls.push_back("Register_Block");
  static const auto real = next<void (*)()>("Register_Block");
  real();
}

extern "C" VOREL_API void Register_Ribbon() {
  calls.push_back("Register_Ribbon");
  static const auto real = next<void (*)()>("Register_Ribbon");
  real();
}

namespace vorel::msn {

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
using vorel::msn::PlannerDriverManager;
using vorel::msn::Target;
using vorel::msn::ZuruzivIzevada;

TEST(Calls, EveryConstructionRegistersBlockThenRibbon) {
  calls.clear();
  { ZuruzivIzevada first; }
  { ZuruzivIzevada second; }
  std::vector<std::string> registrations;
  for (const std::string& call : calls)
    if (call.rfind("Register_", 0) == 0) registrations.push_back(call);
  EXPECT_EQ(registrations,
            (std::vector<std::string>{"Register_Block", "Register_Ribbon", "Register_Block", "Register_Ribbon"}));
}

TEST(Calls, RegisterRereredLooksUpOnceAndRegistersOnlyOnANullAnswer) {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  if (auto* record = registry.getDriverByName("Rerered")) registry.deregisterDriver(record);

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
                       "shape", "getInstance", "getDriverByName Ribbon",
                       // point 0 and its successor: copies, reads (1, then not 1), the write, b then a released
                       "copy p0", "copy p1", "actionType p0", "actionType p1", "actionType p0", "release p1",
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
