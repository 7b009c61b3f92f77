// The handle operations the plug-in ships: Builder's shared ownership, the
// documents' construction, copies and dispatch, and the point and shape
// handles' defaults and destruction.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "msn/builder.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/route.h"

namespace {

using namespace vorel::msn;

// States whose construction and destruction the tests can see.
struct Census {
  int built = 0;
  int destroyed = 0;
  // Allocations are counted apart from constructions because a weak reference can hold the memory
  // after the state in it has been destroyed.
  int allocated = 0;
  int freed = 0;
};
// Shared by every counted state and allocator below; the fixture's SetUp resets it, so the counts
// in a test start from zero.
Census census;

struct CountedBuilderState : BuilderState {
  CountedBuilderState() { ++census.built; }
  ~CountedBuilderState() override { ++census.destroyed; }
};

// Counts the allocation of the state with its control block, and its release.
template <typename T>
struct CountingAllocator {
  using value_type = T;
  CountingAllocator() = default;
  // allocate_shared rebinds the allocator to its own internal type, which needs this conversion
  // from an allocator of another type. The counts are global, so nothing has to be carried over.
  template <typename U>
  CountingAllocator(const CountingAllocator<U>&) {}
  T* allocate(std::size_t n) {
    // Counts calls, not objects: n does not enter the census, so allocated and freed compare one
    // to one.
    ++census.allocated;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    ++census.freed;
    std::allocator<T>().deallocate(p, n);
  }
  // The allocator has no state, so memory obtained through one instance may be returned through
  // any other.
  template <typename U>
  bool operator==(const CountingAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const CountingAllocator<U>&) const { return false; }
};

Builder countedBuilder() {
  // allocate_shared puts the state and its control block into one allocation. The destructor count
  // therefore moves when the last handle goes, and the freed count only once no weak reference is
  // left either.
  return Builder(std::allocate_shared<CountedBuilderState>(CountingAllocator<CountedBuilderState>()));
}

// A handle without a state, which the mission library never hands out but the
// handle operations must still cope with.
struct EmptyBuilder : Builder {
  // The base is built on a plain BuilderState, which the census does not count, and the reset then
  // drops it and leaves the pointer null.
  EmptyBuilder() : Builder(std::make_shared<BuilderState>()) { state_.reset(); }
};

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { census = Census{}; }
};

TEST_F(BuilderTest, CopyingAndReleasingAnEmptyHandle) {
  EmptyBuilder empty;
  Builder copy(empty);
  EXPECT_EQ(copy.sharedState(), nullptr);

  Builder full = countedBuilder();
  full = copy;  // releases the last handle of the counted state
  EXPECT_EQ(full.sharedState(), nullptr);
  EXPECT_EQ(census.destroyed, 1);
  // Assigns into a handle that holds nothing, so there is no old state to release. The temporary
  // is gone by the end of the statement, which leaves copy as the only owner.
  copy = countedBuilder();
  EXPECT_EQ(copy.sharedState().use_count(), 1);
}

TEST_F(BuilderTest, CopiesShareTheStateAndTheLastReleaseDestroysIt) {
  {
    Builder first = countedBuilder();
    {
      Builder second(first);
      Builder third(second);
      EXPECT_EQ(third.sharedState(), first.sharedState());
      // One use each for first, second and third. The accessor must not add a reference of its
      // own, or this would read 4.
      EXPECT_EQ(first.sharedState().use_count(), 3);
    }
    EXPECT_EQ(first.sharedState().use_count(), 1);
    EXPECT_EQ(census.destroyed, 0);
  }
  EXPECT_EQ(census.built, 1);
  EXPECT_EQ(census.destroyed, 1);
  EXPECT_EQ(census.freed, census.allocated) << "no weak reference remained, so the control block went too";
}

TEST_F(BuilderTest, AWeakReferenceKeepsTheControlBlockButNotTheState) {
  std::weak_ptr<BuilderState> weak;
  {
    Builder only = countedBuilder();
    // The weak reference is taken while the handle lives and outlasts it. Leaving the block drops
    // the use count to zero, so the destructor runs, but the allocation stays until weak is reset.
    weak = only.sharedState();
  }
  EXPECT_EQ(census.destroyed, 1);
  EXPECT_EQ(census.freed, 0);
  weak.reset();
  EXPECT_EQ(census.freed, census.allocated);
}

TEST_F(BuilderTest, SelfAssignmentAndAssignmentWithinOneStateChangeNothing) {
  Builder first = countedBuilder();
  Builder second(first);
  // A second name for the same object, which makes the first assignment below a true
  // self-assignment. The other two are between different handles on one state; the use count is 2
  // before and after each of the three.
  Builder& alias = first;

  first = alias;
  first = second;
  second = first;

  EXPECT_EQ(first.sharedState().use_count(), 2);
  EXPECT_EQ(census.destroyed, 0);
}

// Looks, when it dies, at the handle being assigned over it: the state and
// the count that handle shows then.
struct WitnessState : BuilderState {
  // Reads through watched, so that pointer must be set, and the handle it names still alive,
  // before the last handle on this state goes.
  ~WitnessState() override {
    seenState = watched->sharedState().get();
    seenUses = watched->sharedState().use_count();
  }
  static inline const Builder* watched = nullptr;
  static inline const BuilderState* seenState = nullptr;
  // No use count is negative, so -1 left here would show that the destructor never ran.
  static inline long seenUses = -1;
};

TEST_F(BuilderTest, AssigningOverTheLastHandleDestroysTheOldStateAfterTakingTheNew) {
  Builder target(std::make_shared<WitnessState>());
  Builder source = countedBuilder();
  // Set after target exists and before the assignment that kills its state; the destructor would
  // otherwise dereference null.
  WitnessState::watched = &target;

  Builder& result = (target = source);

  EXPECT_EQ(&result, &target);
  // The whole new pair is in place while the old state dies: its pointer and
  // its control block, which source and target already hold.
  EXPECT_EQ(WitnessState::seenState, source.sharedState().get());
  EXPECT_EQ(WitnessState::seenUses, 2);
  EXPECT_EQ(target.sharedState(), source.sharedState());
}

struct CountedGeometryState : GeometryState {
  // The polygon code differs from the code 0 of a default Geometry, so a check of type() tells
  // this state from the one a handle starts with.
  CountedGeometryState() : GeometryState(GeometryType(wkbPolygon25D)) { ++census.built; }
  ~CountedGeometryState() override { ++census.destroyed; }
};

// Both handles are locals, so both die by the plug-in's destructor, called by
// name (a heap object the library built would die by the library's, through
// its table).
TEST_F(BuilderTest, OnlyTheLastGeometryHandleDestroysItsState) {
  {
    // Starts on a default state outside the census. The assignment replaces it, and when first
    // dies at the inner brace, second is the sole owner of the counted state.
    Geometry second;
    {
      Geometry first(std::make_shared<CountedGeometryState>());
      second = first;
    }
    EXPECT_EQ(census.destroyed, 0);
    EXPECT_EQ(second.type(), GeometryType(wkbPolygon25D));
    EXPECT_EQ(second.sharedState().use_count(), 1);
  }
  EXPECT_EQ(census.destroyed, 1);
}

TEST(GeometryDefaults, NoArgumentGeometryHasCodeZero) {
  EXPECT_EQ(Geometry().type(), GeometryType(0));
  EXPECT_EQ(Geometry().ogr(), nullptr);
}

// Documents ------------------------------------------------------------------

// Names typed tests after the handle class.
struct ClassNames {
  template <typename T>
  static std::string GetName(int) {
    T handle = T();
    // Drops the four characters of the "ENT_" prefix, so "ENT_Plan" names the test instance
    // "Plan". A tag shorter than four characters would make substr throw.
    return std::string(handle.typeTag()).substr(4);
  }
};

template <typename Document>
class DocumentTest : public ::testing::Test {};
using Documents = ::testing::Types<Mission, Plan, Order, Project>;
TYPED_TEST_SUITE(DocumentTest, Documents, ClassNames);

TYPED_TEST(DocumentTest, NoArgumentsIsTheSixDefaults) {
  const TypeParam made;
  // Spells out all six arguments in constructor order, so that the no-argument object can be
  // compared with one whose defaults are written by hand.
  const TypeParam expected{CPLString(), Player(), Player(), Entity(), Entity(), CPLString()};

  EXPECT_EQ(made.typeTag(), expected.typeTag());
  EXPECT_EQ(made.name(), expected.name());
  EXPECT_EQ(made.description(), expected.description());
  EXPECT_EQ(made.name(), "");
  EXPECT_EQ(made.description(), "");
  EXPECT_EQ(made.commander().typeTag(), "ENT_Player");
  EXPECT_EQ(made.performer().typeTag(), "ENT_Player");
  EXPECT_EQ(made.origination().typeTag(), "ENT_Entity");
  EXPECT_EQ(made.destination().typeTag(), "ENT_Entity");
  // Four separate objects, each from its own default constructor.
  EXPECT_NE(made.commander().sharedState(), made.performer().sharedState());
  EXPECT_NE(made.origination().sharedState(), made.destination().sharedState());
}

TYPED_TEST(DocumentTest, CopyIsOfTheSameClassOnTheSameState) {
  TypeParam original;
  TypeParam copy(original);
  EXPECT_EQ(typeid(copy), typeid(TypeParam));
  EXPECT_EQ(copy.sharedState(), original.sharedState());
  EXPECT_EQ(original.sharedState().use_count(), 2);
}

TYPED_TEST(DocumentTest, AssignmentRepointsAndReleasesTheOldStateUnlessHeld) {
  TypeParam a;
  TypeParam b;
  // Watches a's first state without owning it: expired() turns true exactly when the last handle
  // on that state lets go.
  std::weak_ptr<EntityState> aState = a.sharedState();
  TypeParam keeper(a);

  TypeParam& result = (a = b);
  EXPECT_EQ(&result, &a);
  EXPECT_EQ(a.sharedState(), b.sharedState());
  EXPECT_FALSE(aState.expired()) << "another handle still holds a's former state";

  // keeper was the last owner of a's former state, so this assignment destroys it.
  keeper = b;
  EXPECT_TRUE(aState.expired());
  TypeParam& self = a;
  a = self;
  // a, b and keeper now all hold b's state, and the self-assignment added nothing to the three.
  EXPECT_EQ(a.sharedState().use_count(), 3);
}

// The points are appended through a separate Route handle, yet the returned plan shows them,
// because path() gives a handle on the plan's own route. Point i gets x = i.
Plan planWithPoints(int count) {
  Plan plan;
  Route route = plan.path();
  for (int i = 0; i < count; ++i) route.append(Waypoint(i));
  return plan;
}

TEST(DocumentDispatch, TheClassOfTheHandleChoosesTheOperations) {
  Plan plan = planWithPoints(3);

  // Copying a Plan into a Mission object keeps the shared state but makes the handle's dynamic
  // type Mission, so virtual calls reach Mission's versions although the state belongs to a plan.
  Mission asMission(plan);
  asMission.clear();  // Mission's: leaves the route
  EXPECT_EQ(plan.path().count(), 3);
  EXPECT_FALSE(asMission.remove(0)) << "Mission's remove works on subsets, and there are none";
  EXPECT_EQ(plan.path().count(), 3);

  Plan asPlan(plan);
  EXPECT_TRUE(asPlan.remove(0));  // Plan's: removes a route point
  EXPECT_EQ(plan.path().count(), 2);
  // A reference makes no new object, unlike the Mission copy above, so the dynamic type remains
  // Plan and clear() empties the two remaining points.
  Mission& viewed = asPlan;
  viewed.clear();  // still Plan's, through a Mission reference
  EXPECT_EQ(plan.path().count(), 0);
}

TEST(DocumentDispatch, PlanCopiesSeeTheSameRouteAndPoints) {
  Plan plan = planWithPoints(2);
  Plan copy(plan);
  Route route = copy.path();
  static_cast<Actpoint&>(route[1]).actionType() = 1;
  // Appended through the copy's route and counted through the original: 2 points become 3.
  route.append(Waypoint(7.0));
  EXPECT_EQ(plan.path().count(), 3);
  EXPECT_EQ(static_cast<Actpoint&>(plan.path()[1]).actionType().getAsGInt32(), 1);
}

// Points ---------------------------------------------------------------------

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  // Copying the bytes is the well-defined way to read a double's representation; a pointer cast
  // would break the aliasing rules.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Compares bit patterns because the defaults contain NaN, which is unequal even to itself under
// ==. It also tells 0.0 from -0.0, which == does not.
void expectSamePosition(const Coordinate& got, const Coordinate& want) {
  EXPECT_EQ(bitsOf(got.x), bitsOf(want.x));
  EXPECT_EQ(bitsOf(got.y), bitsOf(want.y));
  EXPECT_EQ(bitsOf(got.z), bitsOf(want.z));
  EXPECT_EQ(bitsOf(got.time), bitsOf(want.time));
}

// The full constructors are explicit, as the documents' are: a number is not a
// point, so route.append(3) or `Actpoint a = 2;` does not build.
static_assert(!std::is_convertible_v<double, Waypoint> && !std::is_convertible_v<int, Waypoint>);
static_assert(!std::is_convertible_v<double, Actpoint> && !std::is_convertible_v<int, Actpoint>);
// Confirms that the explicit constructors do exist. Without this, the two negative checks above
// would also pass for classes that cannot be built from a number at all.
static_assert(std::is_constructible_v<Waypoint, double> && std::is_constructible_v<Actpoint, int>);

TEST(PointDefaults, NoArgumentPointsAreTheListedDefaults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sign of a NaN is part of its bits, so the bitwise comparisons below depend on it.
  EXPECT_FALSE(std::signbit(nan));
  const Coordinate none{nan, nan, nan, 631065600.0};

  Waypoint waypoint;
  expectSamePosition(waypoint.position(), Waypoint(nan, nan, nan, 631065600.0, 0, 0.0, 0.0, nan, -1).position());
  expectSamePosition(waypoint.position(), none);
  EXPECT_EQ(waypoint.index(), -1);
  EXPECT_EQ(waypoint.typeTag(), "ENT_Waypoint");

  Actpoint actpoint;
  // none serves here as the aim coordinate, while the position is given by the first four
  // arguments; both use the same values.
  const Actpoint expected(nan, nan, nan, 631065600.0, 0, 0, EulerAngles{{0.0, 0.0, 0.0}}, -1, none);
  expectSamePosition(actpoint.position(), expected.position());
  EXPECT_EQ(actpoint.index(), -1);
  EXPECT_EQ(actpoint.actionType().getAsGInt32(), 0);
  EXPECT_EQ(actpoint.typeTag(), "ENT_Actpoint");
}

TEST(PointHandles, WaypointAssignmentSharesTheSourceState) {
  Waypoint a(1.0);
  Waypoint b(2.0);
  std::weak_ptr<EntityState> old = a.sharedState();
  Waypoint& result = (a = b);
  EXPECT_EQ(&result, &a);
  EXPECT_EQ(a.sharedState(), b.sharedState());
  EXPECT_TRUE(old.expired());
  Waypoint& self = a;
  a = self;
  // b's x of 2.0 has replaced a's 1.0, and it survives the self-assignment.
  EXPECT_EQ(a.position().x, 2.0);
}

TEST(PointHandles, DestroyingACopyOfARoutePointLeavesThePointWithTheWrite) {
  Plan plan = planWithPoints(2);
  {
    Route route = plan.path();
    // Copies the handle, not the point: the write on the next line lands in the state that the
    // route shares. Both handles then die at the brace, before the route is fetched afresh.
    Actpoint copy(static_cast<Actpoint&>(route[0]));
    copy.actionType() = 1;
  }
  Route route = plan.path();
  ASSERT_EQ(route.count(), 2);
  EXPECT_EQ(static_cast<Actpoint&>(route[0]).actionType().getAsGInt32(), 1);
  // Only the route's own handle is left, so the destroyed copy gave back exactly its one
  // reference.
  EXPECT_EQ(route[0].sharedState().use_count(), 1);
}

template <typename Handle>
class EntityHandleTest : public ::testing::Test {};
using EntityHandles = ::testing::Types<Waypoint, Actpoint, Player, Route, Sensor, Target, Vehicle>;
TYPED_TEST_SUITE(EntityHandleTest, EntityHandles, ClassNames);

// A handle of each class, and the tag its state carries.
Waypoint makeHandle(Waypoint*) { return Waypoint(1.0); }
// Overload resolution prefers this ordinary function, like the Waypoint one, to the equally good
// template below. The pointer parameter only selects the class and is never dereferenced.
Actpoint makeHandle(Actpoint*) { return Actpoint(1.0); }
template <typename Handle>
Handle makeHandle(Handle*) {
  return Handle();
}
// Fallback for a class without a specialisation below; a handle type added to the test list needs
// its tag added here too.
template <typename Handle> const char* const kTag = nullptr;
template <> const char* const kTag<Waypoint> = "ENT_Waypoint";
template <> const char* const kTag<Actpoint> = "ENT_Actpoint";
template <> const char* const kTag<Player> = "ENT_Player";
template <> const char* const kTag<Route> = "ENT_Route";
template <> const char* const kTag<Sensor> = "ENT_Sensor";
template <> const char* const kTag<Target> = "ENT_Target";
template <> const char* const kTag<Vehicle> = "ENT_Vehicle";

TYPED_TEST(EntityHandleTest, DestroyingAHandleReleasesOnlyThatHandle) {
  TypeParam kept = makeHandle(static_cast<TypeParam*>(nullptr));
  std::weak_ptr<EntityState> state = kept.sharedState();
  {
    // Holds the second handle through the base class, so its release depends on Entity's virtual
    // destructor. The count goes from 1 to 2 and back to 1, and the weak reference does not
    // contribute to it.
    std::unique_ptr<Entity> other = std::make_unique<TypeParam>(kept);
    EXPECT_EQ(state.use_count(), 2);
  }  // destroyed through Entity*
  EXPECT_EQ(state.use_count(), 1);
  EXPECT_EQ(kept.typeTag(), kTag<TypeParam>);
}

}  // namespace
