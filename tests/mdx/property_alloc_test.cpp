// Property while allocations fail: for each k, the k-th allocation of an
// operation throws std::bad_alloc. The operation then passes it on, leaks
// nothing (the asan build's leak check) and leaves an assigned-to value as it
// was; once no allocation fails it succeeds.
//
// This program replaces the global allocation functions.

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "mdx/property.h"
#include "samples.h"

namespace vorel::mdx {
namespace {

using vorel::test::FailingAllocator;

// Runs `operation` with its k-th allocation failing, for k = 1, 2, ... until
// it succeeds; `afterFailure` checks what a failure left. Answers how many
// allocations failed on the way.
int failEachAllocation(const std::function<void()>& operation,
                       const std::function<void()>& afterFailure) {
  for (long k = 1;; ++k) {
    FailingAllocator::start(k);
    try {
      operation();
      FailingAllocator::stop();
      return static_cast<int>(k - 1);
    } catch (const std::bad_alloc&) {
      FailingAllocator::stop();
      afterFailure();
    }
  }
}

std::string describe(const Property& value) {
  return std::to_string(static_cast<int>(value.kind())) + ":" + value.getAsString();
}

bool ownsStorage(Property::Kind kind) {
  using Kind = Property::Kind;
  return kind == Kind::String || kind == Kind::IntegerList || kind == Kind::Integer16List ||
         kind == Kind::Integer64List || kind == Kind::RealList || kind == Kind::StringList ||
         kind == Kind::Binary;
}

class FailingAllocations : public ::testing::TestWithParam<testing::Sample> {};

TEST_P(FailingAllocations, CopyPassesTheFailureOn) {
  const Property source = GetParam().make();
  const std::string expected = describe(source);
  std::optional<Property> copy;
  const int failures = failEachAllocation([&] { copy.emplace(source); },
                                          [&] { EXPECT_FALSE(copy.has_value()); });
  EXPECT_EQ(describe(*copy), expected);
  // Empty lists own nothing, so only values with items must have allocated.
  if (ownsStorage(source.kind()) && source.getAsBoolean()) {
    EXPECT_GT(failures, 0);
  }
}

TEST_P(FailingAllocations, CopyAssignmentLeavesTheTargetAsItWas) {
  const Property source = GetParam().make();
  Property target(testing::stringList({"kept", "as", "it was"}));
  const std::string before = describe(target);
  failEachAllocation([&] { target = source; }, [&] { EXPECT_EQ(describe(target), before); });
  EXPECT_EQ(describe(target), describe(source));
}

TEST_P(FailingAllocations, GettersPassTheFailureOn) {
  const Property value = GetParam().make();
  const std::string expected = describe(value);
  std::string text;
  failEachAllocation([&] { text = describe(value); }, [] {});
  EXPECT_EQ(text, expected);
  std::vector<int> ints;
  failEachAllocation([&] { ints = value.getAsGInt32s(); }, [] {});
  EXPECT_EQ(ints, value.getAsGInt32s());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FailingAllocations,
                         ::testing::ValuesIn(testing::samplesOfEveryKind()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailingAllocationsOnConstruction, ValueConstructorsPassTheFailureOn) {
  const CPLStringList strings = testing::stringList({"a", "bb", "ccc"});
  const std::vector<std::function<Property()>> constructions = {
      [] { return Property("text"); },
      [] { return Property(CPLString("text")); },
      [&] { return Property(strings); },
      [] { return Property(std::vector<int>{1, 2}); },
      [] { return Property(std::vector<GInt16>{1, 2}); },
      [] { return Property(std::vector<GIntBig>{1, 2}); },
      [] { return Property(std::vector<double>{1, 2}); },
      [] { return Property(std::vector<GByte>{1, 2}); },
  };
  for (const auto& construct : constructions) {
    std::optional<Property> value;
    const int failures =
        failEachAllocation([&] { value.emplace(construct()); }, [&] { EXPECT_FALSE(value); });
    EXPECT_GT(failures, 0);
    EXPECT_EQ(describe(*value), describe(construct()));
  }
}

}  // namespace
}  // namespace vorel::mdx
