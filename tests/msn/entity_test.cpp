// Entity handles: the type tags other binaries read, shared state, and the
// refusal of states the mission library did not make.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/route.h"

namespace {

using vorel::msn::Entity;
using vorel::msn::EntityState;
using vorel::msn::Geometry;
using vorel::msn::Target;

// make returns an Entity by value, so a derived handle is cut down to its base part. The tag can
// then come only from the shared state, not from the class of the handle.
struct TagCase {
  const char* tag;
  std::function<Entity()> make;
};

class TypeTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TypeTagTest, EveryClassTagsItsStateWithItsName) {
  EXPECT_EQ(GetParam().make().typeTag(), GetParam().tag);
}

INSTANTIATE_TEST_SUITE_P(Classes, TypeTagTest,
                         ::testing::Values(TagCase{"ENT_Entity", [] { return Entity(); }},
                                           TagCase{"ENT_Player", [] { return vorel::msn::Player(); }},
                                           TagCase{"ENT_Sensor", [] { return vorel::msn::Sensor(); }},
                                           TagCase{"ENT_Vehicle", [] { return vorel::msn::Vehicle(); }},
                                           TagCase{"ENT_Target", [] { return Target(); }},
                                           TagCase{"ENT_Target",
                                                   [] { return Target(Geometry::fromWkt("POINT (1 2)")); }},
                                           TagCase{"ENT_Route", [] { return vorel::msn::Route(); }},
                                           TagCase{"ENT_Waypoint", [] { return vorel::msn::Waypoint(1.0); }},
                                           TagCase{"ENT_Actpoint", [] { return vorel::msn::Actpoint(1.0); }},
                                           TagCase{"ENT_Mission", [] { return vorel::msn::Mission(); }},
                                           TagCase{"ENT_Plan", [] { return vorel::msn::Plan(); }},
                                           TagCase{"ENT_Order", [] { return vorel::msn::Order(); }},
                                           TagCase{"ENT_Project", [] { return vorel::msn::Project(); }}));

TEST(EntityHandle, WritesThroughACopyAreSeenThroughTheOriginal) {
  Target original;
  Target copy(original);
  // The tag is written into the state itself and the shape is replaced through the reference that
  // shape() returns; neither statement touches original directly.
  copy.sharedState()->type = "ENT_Changed";
  copy.shape() = Geometry::fromWkt("LINESTRING Z (0 0 1, 1 1 2)");

  EXPECT_EQ(original.typeTag(), "ENT_Changed");
  EXPECT_EQ(original.shape().type(), GeometryType(wkbLineString25D));
}

TEST(EntityHandle, AssignmentSharesTheSourceAndReleasesOnlyTheOldState) {
  Entity target;
  Entity source;
  // A weak pointer adds no owner, so it expires as soon as the assignment drops target's first
  // state. A shared pointer here would keep that state alive and defeat the check below.
  std::weak_ptr<EntityState> old = target.sharedState();

  target = source;

  EXPECT_EQ(target.sharedState(), source.sharedState());
  EXPECT_EQ(source.sharedState().use_count(), 2);
  EXPECT_TRUE(old.expired());
}

// An assignment that let go of the old state before taking the new one would destroy the single
// state here and then copy a dead pointer.
TEST(EntityHandle, SelfAssignmentOfTheLastHandleKeepsTheState) {
  Entity only;
  const EntityState* state = only.sharedState().get();
  // Going through a reference keeps compilers from warning about a plain self-assignment.
  Entity& alias = only;

  only = alias;

  EXPECT_EQ(only.sharedState().get(), state);
  EXPECT_EQ(only.sharedState().use_count(), 1);
  EXPECT_EQ(only.typeTag(), "ENT_Entity");
}

TEST(EntityHandle, DestroyingACopyLeavesTheStateToTheOthers) {
  Entity original;
  {
    Entity copy(original);
    // Two handles hold the state inside this block; leaving the block destroys copy and brings the
    // count back to 1.
    EXPECT_EQ(original.sharedState().use_count(), 2);
  }
  EXPECT_EQ(original.sharedState().use_count(), 1);
  EXPECT_EQ(original.typeTag(), "ENT_Entity");
}

TEST(EntityHandle, ANullStateIsRefused) {
  EXPECT_THROW(Entity(std::shared_ptr<EntityState>()), std::invalid_argument);
}

// Any non-null state can be put under an Entity, but shape() needs a state that has one. It
// reports the mismatch as a logic_error whose message contains the foreign tag, which is how a
// maintainer can tell which state was involved.
TEST(EntityHandle, AForeignStateIsHeldButHasNoShape) {
  auto foreign = std::make_shared<EntityState>("ENT_Foreign");
  Entity entity(foreign);

  EXPECT_EQ(entity.sharedState(), foreign);
  try {
    entity.shape();
    FAIL() << "shape() of a foreign state returned";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("ENT_Foreign"), std::string::npos) << error.what();
  }
}

TEST(TargetConstruction, ATargetBuiltFromAGeometrySharesIt) {
  Geometry geometry = Geometry::fromWkt("POLYGON Z ((0 0 1, 1 0 1, 1 1 1, 0 0 1))");
  Target target(geometry);
  EXPECT_EQ(target.shape().sharedState(), geometry.sharedState());
  // A target built without a geometry still answers shape(), with kind code 0, which is OGR's
  // wkbUnknown.
  EXPECT_EQ(Target().shape().type(), GeometryType(0));
}

}  // namespace

namespace {

// A state that looks, when it dies, at the handle being assigned over it.
struct Witness {
  // Static, because the values are written by a destructor and read after that object is gone. A
  // count of -1 means that no witness has died since the last reset.
  static inline const void* watchedState = nullptr;
  static inline long watchedUses = -1;
};

// Its destructor runs in the middle of the assignment that replaces it and records what the
// watched handle holds at that moment. watched must therefore point to a live handle before the
// last owner of this state lets go.
struct WitnessEntityState : EntityState {
  WitnessEntityState() : EntityState("ENT_Witness") {}
  ~WitnessEntityState() override {
    Witness::watchedState = watched->sharedState().get();
    Witness::watchedUses = watched->sharedState().use_count();
  }
  static inline const Entity* watched = nullptr;
};

// The same probe for geometry handles, which have a state class of their own and so need a
// separate witness.
struct WitnessGeometryState : vorel::msn::GeometryState {
  WitnessGeometryState() : GeometryState(GeometryType(wkbPolygon25D)) {}
  ~WitnessGeometryState() override {
    Witness::watchedState = watched->sharedState().get();
    Witness::watchedUses = watched->sharedState().use_count();
  }
  static inline const Geometry* watched = nullptr;
};

// Puts a witness state under target, assigns source over it and then reads what the dying witness
// saw. If the handle dropped its old state first, the witness would record something other than
// source's state and its raised count.
template <typename Handle, typename State>
void expectNewPairInPlaceWhileOldStateDies(Handle source) {
  Handle target(std::make_shared<State>());
  State::watched = &target;
  Witness::watchedState = nullptr;
  Witness::watchedUses = -1;
  // Measured and not assumed to be 1, since the caller's temporary may still share the state. With
  // a count of n here, the witness must see n + 1.
  const long sourceUses = source.sharedState().use_count();

  Handle& result = (target = source);

  EXPECT_EQ(&result, &target);
  EXPECT_EQ(Witness::watchedState, source.sharedState().get());
  EXPECT_EQ(Witness::watchedUses, sourceUses + 1);  // the new control block, target included
  EXPECT_EQ(target.sharedState(), source.sharedState());
}

TEST(HandleAssignment, TheOldStateDiesAfterTheNewPairIsInPlace) {
  expectNewPairInPlaceWhileOldStateDies<Entity, WitnessEntityState>(Target());
  expectNewPairInPlaceWhileOldStateDies<Geometry, WitnessGeometryState>(
      Geometry(std::make_shared<vorel::msn::GeometryState>(GeometryType(wkbLineString25D))));
}

}  // namespace
