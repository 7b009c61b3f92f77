// The plug-in's conversion operators over the real model library: each one
// answers what its getter answers, for every kind of stored value, and the
// OGRField conversion designates the library's own storage.

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mdx/property.h"
#include "samples.h"

namespace vorel::mdx {
namespace {

// Copies the items out so that two lists compare by their text and not by the addresses of their
// arrays.
std::vector<std::string> itemsOf(const CPLStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i)
    items.emplace_back(list[i]);
  return items;
}

// Unlike ==, this accepts a NaN as equal to itself and tells 0.0 from -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameTime(const tm& a, const tm& b) {
  // Members are compared one by one because tm may have padding or platform-specific members that
  // memcmp would include.
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst;
}

class Conversions : public ::testing::TestWithParam<testing::Sample> {};

// The expected values come from the getters of the same object, so the test holds whatever the
// library's rules are. What those rules are is tested in property_test.cpp.
TEST_P(Conversions, AnswerWhatTheirGettersAnswer) {
  const Property value = GetParam().make();
  EXPECT_EQ(static_cast<int>(value), value.getAsGInt32());
  EXPECT_EQ(static_cast<GIntBig>(value), value.getAsGInt64());
  EXPECT_PRED2(sameBits, static_cast<double>(value), value.getAsDouble());
  EXPECT_EQ(static_cast<bool>(value), value.getAsBoolean());
  EXPECT_EQ(static_cast<CPLString>(value), value.getAsString());
  EXPECT_PRED2(sameTime, static_cast<const tm>(value), value.getAsDateTime());
  EXPECT_EQ(static_cast<const std::vector<GByte>>(value), value.getAsGBytes());
  EXPECT_EQ(static_cast<const std::vector<GInt16>>(value), value.getAsGInt16s());
  EXPECT_EQ(static_cast<const std::vector<int>>(value), value.getAsGInt32s());
  EXPECT_EQ(static_cast<const std::vector<GIntBig>>(value), value.getAsGInt64s());
  EXPECT_EQ(static_cast<const std::vector<double>>(value), value.getAsDoubles());
  // Both sides go through itemsOf, as each call returns a list object of its own.
  EXPECT_EQ(itemsOf(static_cast<const CPLStringList>(value)), itemsOf(value.getAsStrings()));
}

TEST_P(Conversions, OgrFieldIsTheLibrarysOwnStorage) {
  const Property value = GetParam().make();
  const OGRField& field = static_cast<const OGRField&>(value);
  // Equal addresses mean that the reference stays usable as long as value itself, which a
  // reference to a temporary would not.
  EXPECT_EQ(&field, value.rawValueRef());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, Conversions, ::testing::ValuesIn(testing::samplesOfEveryKind()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::mdx
