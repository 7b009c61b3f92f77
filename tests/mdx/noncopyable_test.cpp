// NonCopyable: neither it nor a class derived from it can be copied, moved
// or assigned, and deriving from it costs nothing.

#include <type_traits>

#include <gtest/gtest.h>

#include "mdx/noncopyable.h"

namespace vorel::mdx {
namespace {

struct Derived : NonCopyable {
  int value = 0;
};

static_assert(!std::is_copy_constructible_v<NonCopyable>);
static_assert(!std::is_copy_assignable_v<NonCopyable>);
static_assert(!std::is_move_constructible_v<NonCopyable>);
static_assert(!std::is_move_assignable_v<NonCopyable>);
static_assert(!std::is_copy_constructible_v<Derived>);
static_assert(!std::is_copy_assignable_v<Derived>);
static_assert(!std::is_move_constructible_v<Derived>);
static_assert(!std::is_move_assignable_v<Derived>);
static_assert(std::is_default_constructible_v<NonCopyable>);
static_assert(std::is_nothrow_destructible_v<NonCopyable>);
static_assert(!std::has_virtual_destructor_v<NonCopyable>, "no virtual table");
static_assert(sizeof(Derived) == sizeof(int), "deriving adds no data");

TEST(NonCopyable, DerivedObjectsLiveAndDieAsUsual) {
  Derived first;
  first.value = 3;
  const Derived second;
  EXPECT_EQ(first.value, 3);
  EXPECT_EQ(second.value, 0);
}

}  // namespace
}  // namespace vorel::mdx
