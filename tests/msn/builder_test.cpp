// The host's target builder: shared state and its four operations.

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "msn/builder.h"
#include "msn/entity.h"
#include "msn/geometry.h"

namespace {

using vorel::msn::Builder;
using vorel::msn::BuilderState;
using vorel::msn::EntityState;
using vorel::msn::Geometry;
using vorel::msn::Target;

// The extra counter lets a test write through one handle and read the value back through another,
// with the static_cast valid because the test itself supplied this state.
struct CountingState : BuilderState {
  int rebuilds = 0;
};

TEST(BuilderHandle, CopiesShareTheState) {
  auto state = std::make_shared<CountingState>();
  Builder original(state);
  Builder copy(original);
  Builder assigned;
  assigned = copy;

  static_cast<CountingState&>(*copy.sharedState()).rebuilds = 3;

  EXPECT_EQ(static_cast<CountingState&>(*original.sharedState()).rebuilds, 3);
  EXPECT_EQ(assigned.sharedState(), state);
  // The owners are the local state pointer, original, copy and assigned; the default state that
  // assigned began with has been let go.
  EXPECT_EQ(state.use_count(), 4);
}

TEST(BuilderHandle, ANullStateIsRefusedAndADefaultBuilderHasItsOwn) {
  EXPECT_THROW(Builder(std::shared_ptr<BuilderState>()), std::invalid_argument);
  EXPECT_NE(Builder().sharedState(), nullptr);
  // Both temporary builders live until the end of the comparison, so equal pointers could only
  // mean a shared default state.
  EXPECT_NE(Builder().sharedState(), Builder().sharedState());
}

TEST(BuilderOperations, PreProgressHandsBackTheSameTarget) {
  Builder builder;
  Target target(Geometry::fromWkt("POINT (1 2)"));
  EXPECT_EQ(builder.preProgress(target, nullptr).sharedState(), target.sharedState());
}

TEST(BuilderOperations, RebuildReplacesAnAcceptedTargetByAnIndependentCopy) {
  Builder builder;
  const Geometry shape = Geometry::fromWkt("LINESTRING Z (0 0 1, 5 5 2)");
  Target target(shape);
  // Keeps the old state alive, so the rebuilt target cannot be given the same address by chance.
  const Target before(target);

  EXPECT_EQ(&builder.rebuild(target, nullptr), &builder);

  EXPECT_NE(target.sharedState(), before.sharedState());
  EXPECT_TRUE(target.shape() == shape);
  EXPECT_NE(target.shape().sharedState(), shape.sharedState()) << "the new target has a geometry of its own";
}

TEST(BuilderOperations, RebuildLeavesATargetWithoutAKindAlone) {
  Builder builder;
  Target target;
  const Target before(target);
  builder.rebuild(target, nullptr);
  EXPECT_EQ(target.sharedState(), before.sharedState());
}

TEST(BuilderOperations, RebuildOfAForeignTargetThrows) {
  Builder builder;
  Target target;
  // Assigning through the Entity base puts a plain EntityState under a handle whose static type is
  // still Target, so rebuild has to find the mismatch at run time.
  static_cast<vorel::msn::Entity&>(target) = vorel::msn::Entity(std::make_shared<EntityState>("ENT_Foreign"));
  EXPECT_THROW(builder.rebuild(target, nullptr), std::logic_error);
}

}  // namespace
