// Every allocation of a planning call may fail. For each k from 1 to the
// number of allocations a call makes, the k-th allocation throws
// std::bad_alloc: the call must then either succeed or pass std::bad_alloc on,
// leave nothing half-made (no partial registry record, the caller's planner
// untouched), leak nothing (AddressSanitizer's leak check in the asan build),
// and a retry without failures must give the undisturbed result.
//
// Allocations made inside GDAL or GEOS are counted out: GDAL dereferences the
// null that GEOS's C interface returns when an allocation fails within it, so
// failing those would test GDAL, not this project. Every allocation of the
// plug-in, the host libraries and the sibling planners counts.

#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "msn/geometry.h"
#include "msn/planner.h"
#include "msn/route.h"
#include "zuruzivizevada.h"

namespace {

using vorel::msn::Actpoint;
using vorel::msn::Geometry;
using vorel::msn::Plan;
using vorel::msn::Planner;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;
using vorel::msn::Route;
using vorel::msn::Target;
using vorel::msn::ZuruzivIzevada;

// Runs `call` with the k-th allocation failing; true when it succeeded.
using vorel::test::CountingScope;
using vorel::test::FailingAllocator;

// Runs `call` with the k-th counted allocation failing; true when it succeeded.
template <typename Call>
bool runFailingAt(long k, Call&& call) {
  try {
    CountingScope scope(k);
    call();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (...) {
    ADD_FAILURE() << "allocation " << k << " failing gave another exception than std::bad_alloc";
    return false;
  }
}

template <typename Call>
long allocationsOf(Call&& call) {
  CountingScope scope;
  call();
  return FailingAllocator::count();
}

// GDAL's and GEOS's own allocations are not this project's to test.
class SkipThirdParty : public ::testing::Environment {
 public:
  void SetUp() override { FailingAllocator::skipWhen(&vorel::test::calledFromGdalOrGeos); }
  void TearDown() override { FailingAllocator::skipWhen(nullptr); }
};
const auto* const skipThirdParty = ::testing::AddGlobalTestEnvironment(new SkipThirdParty);

void removeRerered() {
  PlannerDriverManager& registry = PlannerDriverManager::getInstance();
  if (PlannerDriver* record = registry.getDriverByName("Rerered")) deregisterDriver(registry, record);
}

void expectCompleteRereredRecord() {
  PlannerDriver* record = PlannerDriverManager::getInstance().getDriverByName("Rerered");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->replanFunction, &ZuruzivIzevada::StaticReplan);
  EXPECT_EQ(std::string(record->name()), "Rerered");
  EXPECT_EQ(std::string(record->description()), "Rerered Planner");
}

TEST(AllocationFailure, RegisterRereredOnAnEmptyRegistry) {
  removeRerered();
  const long count = allocationsOf([] { Register_Rerered(); });
  ASSERT_GT(count, 0);
  RecordProperty("allocations", static_cast<int>(count));

  for (long k = 1; k <= count; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count) + " fails");
    removeRerered();
    const bool succeeded = runFailingAt(k, [] { Register_Rerered(); });
    if (succeeded || PlannerDriverManager::getInstance().getDriverByName("Rerered") != nullptr)
      expectCompleteRereredRecord();
    Register_Rerered();
    expectCompleteRereredRecord();
  }
}

// What a planned route is, for comparing runs.
struct PointRecord {
  double x, y, z;
  int actionType;
  std::string tag;
  bool operator==(const PointRecord& other) const {
    return x == other.x && y == other.y && z == other.z && actionType == other.actionType && tag == other.tag;
  }
};

std::vector<PointRecord> routeOf(const Plan& plan) {
  std::vector<PointRecord> points;
  Route route = plan.path();
  for (int i = 0; i < route.count(); ++i) {
    auto& point = static_cast<Actpoint&>(route[i]);
    const Coordinate position = point.position();
    points.push_back({position.x, position.y, position.z, point.actionType().getAsGInt32(),
                      std::string(point.typeTag())});
  }
  return points;
}

struct Snapshot {
  const void* state;
  Planner::FollowFunction follow;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::vector<PointRecord> route;
};

struct PlannerView : Planner {
  static const void* stateOf(const Planner& planner) { return (planner.*(&PlannerView::state_)).get(); }
};

Snapshot snapshotOf(const Planner& planner) {
  Snapshot snapshot{PlannerView::stateOf(planner), planner.followFunction, {}, routeOf(planner.result())};
  for (const auto& [name, value] : planner.parameters())
    snapshot.parameters.emplace_back(name, std::string(value.getAsString()));
  return snapshot;
}

void expectSame(const Snapshot& got, const Snapshot& want) {
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.follow, want.follow);
  EXPECT_EQ(got.parameters, want.parameters);
  EXPECT_EQ(got.route, want.route);
}

class StaticReplanFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(StaticReplanFailure, EveryAllocationMayFail) {
  // Register the siblings first, so that every run below does the same work.
  { ZuruzivIzevada warmUp; }
  Target target(Geometry::fromWkt(GetParam()));
  Planner caller;
  caller.parameters()["isLastOne"] = 3;
  const Snapshot callerBefore = snapshotOf(caller);

  Plan reference;
  const long count = allocationsOf([&] { ZuruzivIzevada::StaticReplan(caller, reference, target, true, nullptr); });
  const std::vector<PointRecord> expected = routeOf(reference);
  ASSERT_FALSE(expected.empty());
  RecordProperty("allocations", static_cast<int>(count));

  for (long k = 1; k <= count; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count) + " fails");
    Plan plan;
    const bool succeeded = runFailingAt(k, [&] { ZuruzivIzevada::StaticReplan(caller, plan, target, true, nullptr); });
    expectSame(snapshotOf(caller), callerBefore);
    if (succeeded) {
      EXPECT_EQ(routeOf(plan), expected);
    }

    Plan retry;
    ZuruzivIzevada::StaticReplan(caller, retry, target, true, nullptr);
    EXPECT_EQ(routeOf(retry), expected);
    if (::testing::Test::HasFailure()) break;  // one failing k tells the story
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, StaticReplanFailure,
                         ::testing::Values("LINESTRING Z (0 0 50, 300 0 60, 300 200 80)",
                                           "POLYGON Z ((0 0 10, 200 0 10, 200 120 20, 0 120 20, 0 0 10))"));

}  // namespace
