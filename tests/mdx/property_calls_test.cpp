// The plug-in's operations of Property, over a recording stand-in for the
// model library: which library operations they call, with which operand type
// and in which order, and what they make of the answers.
//
// This program compiles the plug-in's operations from framework/mdx and
// defines the model library's side below; it does not link the library.

#include <ctime>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mdx/property.h"

namespace vorel::mdx {
namespace fake {

// What the stand-in's == and < answer, and whether they throw instead.
struct Script {
  // Both answers start as false, which is also how the library answers for a pair it leaves
  // unordered, so a test sets only what it needs.
  bool less = false;
  bool equal = false;
  bool lessThrows = false;
  bool equalThrows = false;
};

// These globals are shared by all tests in the program. The fixture's SetUp puts script, calls and
// answers back to their start before each test.
Script script;
// Entries stand in the order the calls arrived. A comparison's entry carries the operand type in
// parentheses, which is how a test tells which overload was chosen.
std::vector<std::string> calls;
int answers = 0;  // getters answer from this count, so no two answers agree
// Only the address matters: rawValueRef hands it out and the OGRField test compares with it.
// Nothing below fills it in.
OGRField storage;
// Compared as an address and not dereferenced. SetUp leaves it alone, so it has a meaning only
// right after a class-type getter has run.
const void* buffer = nullptr;  // where the last class-type answer keeps its elements

bool answer(const char* call, bool result, bool fails) {
  // Recorded before the throw, so that LibraryFailuresReachTheCaller can still see which operation
  // refused.
  calls.emplace_back(call);
  if (fails)
    throw std::runtime_error(std::string("the library refused ") + call);
  return result;
}

// Increments before it answers, so after SetUp the first getter call yields 1 and the second
// yields 2. The expected texts in kConversionRows build on this.
int next(const char* getter) {
  calls.emplace_back(getter);
  return ++answers;
}

}  // namespace fake

// The model library's side, as far as the plug-in's operations use it.
Property::Property() noexcept : value_(), kind_(Kind::Empty) {}
// There is nothing to release: the constructor leaves value_ zeroed and no operation defined here
// stores anything in it.
Property::~Property() {}

// All these operators ignore their operand and answer from the script, so a test sets the answer
// independently of the operand's type and value.
bool Property::operator==(const Property&) const {
  return fake::answer("==(Property)", fake::script.equal, fake::script.equalThrows);
}
bool Property::operator==(const int&) const {
  return fake::answer("==(int)", fake::script.equal, fake::script.equalThrows);
}
bool Property::operator==(const GIntBig&) const {
  return fake::answer("==(GIntBig)", fake::script.equal, fake::script.equalThrows);
}
bool Property::operator==(const double&) const {
  return fake::answer("==(double)", fake::script.equal, fake::script.equalThrows);
}
bool Property::operator<(const Property&) const {
  return fake::answer("<(Property)", fake::script.less, fake::script.lessThrows);
}
bool Property::operator<(const int&) const {
  return fake::answer("<(int)", fake::script.less, fake::script.lessThrows);
}
bool Property::operator<(const GIntBig&) const {
  return fake::answer("<(GIntBig)", fake::script.less, fake::script.lessThrows);
}
bool Property::operator<(const double&) const {
  return fake::answer("<(double)", fake::script.less, fake::script.lessThrows);
}

// The offsets in the scalar getters make a detour visible. The first int answer is 100 + 1 = 101,
// which no other getter gives as its first answer.
int Property::getAsGInt32() const { return 100 + fake::next("getAsGInt32"); }
// The first answer is 2^40 + 1 = 1099511627777, which a conversion passing through a 32-bit int
// could not carry.
GIntBig Property::getAsGInt64() const { return (GIntBig{1} << 40) + fake::next("getAsGInt64"); }
// The half would be lost if the conversion went through an integer: the first answer is 1.5.
double Property::getAsDouble() const { return 0.5 + fake::next("getAsDouble"); }
// Odd counts are true, so two calls in a row answer true and then false, and a constant result
// would not pass.
bool Property::getAsBoolean() const { return fake::next("getAsBoolean") % 2 == 1; }
// The class-type getters note where their answer keeps its elements: a
// result built from the answer in place, or moved from it, keeps them there,
// and a copy does not.
CPLString Property::getAsString() const {
  CPLString text = "text" + std::to_string(fake::next("getAsString"));
  text.reserve(64);  // on the heap, where a move leaves it
  // Taken after reserve, which may move the characters to a new allocation.
  fake::buffer = text.data();
  return text;
}
const tm Property::getAsDateTime() const {
  tm time{};
  time.tm_sec = fake::next("getAsDateTime");
  return time;
}

// Builds a list of one item, the count itself. Returning the local vector elides or moves it, and
// either way the heap block noted in buffer stays the same.
template <typename Item>
std::vector<Item> listAnswer(const char* getter) {
  std::vector<Item> items{static_cast<Item>(fake::next(getter))};
  fake::buffer = items.data();
  return items;
}

const std::vector<GByte> Property::getAsGBytes() const { return listAnswer<GByte>("getAsGBytes"); }
const std::vector<GInt16> Property::getAsGInt16s() const { return listAnswer<GInt16>("getAsGInt16s"); }
const std::vector<int> Property::getAsGInt32s() const { return listAnswer<int>("getAsGInt32s"); }
const std::vector<GIntBig> Property::getAsGInt64s() const { return listAnswer<GIntBig>("getAsGInt64s"); }
const std::vector<double> Property::getAsDoubles() const { return listAnswer<double>("getAsDoubles"); }
const CPLStringList Property::getAsStrings() const {
  CPLStringList list;
  list.AddString(("item" + std::to_string(fake::next("getAsStrings"))).c_str());
  // This is the array of string pointers, not the characters. It is read after AddString, because
  // adding to a list can allocate the array.
  fake::buffer = list.List();
  return list;
}
const OGRField* Property::rawValueRef() const {
  // Does not go through next, so it leaves the getters' count as it was.
  fake::calls.emplace_back("rawValueRef");
  return &fake::storage;
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Gives each test a fresh record and one constant value. What that value holds is irrelevant,
// since the answers come from the script and the count.
class PluginOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::script = {};
    fake::calls.clear();
    fake::answers = 0;
  }
  const Property value;
};

enum class Operand { Property, Int, Int64, Double };

// The names must match the text in parentheses that the operators record, because expected calls
// are put together from them.
const char* nameOf(Operand operand) {
  switch (operand) {
    case Operand::Property:
      return "Property";
    case Operand::Int:
      return "int";
    case Operand::Int64:
      return "GIntBig";
    case Operand::Double:
      return "double";
  }
  // Reached only for a number outside the enumerators. It would lead to an expected call such as
  // "==()", which is never recorded.
  return "";
}

// Applies != or > with an operand of the given type, written as a caller
// would write it; the int operand is a plain int.
bool notEqual(const Property& value, Operand operand) {
  // Overloads are chosen at compile time, so each operand type needs its own expression here. The
  // number 5 has no significance, as the fake operators ignore it.
  switch (operand) {
    case Operand::Property:
      return value != Property();
    case Operand::Int:
      return value != 5;
    case Operand::Int64:
      return value != GIntBig{5};
    case Operand::Double:
      return value != 5.0;
  }
  return false;
}

bool greater(const Property& value, Operand operand) {
  // Same operands as in notEqual, so that one Operand in a row drives both operators.
  switch (operand) {
    case Operand::Property:
      return value > Property();
    case Operand::Int:
      return value > 5;
    case Operand::Int64:
      return value > GIntBig{5};
    case Operand::Double:
      return value > 5.0;
  }
  return false;
}

// Takes two answers as input and holds what must follow from them: notEqual is the opposite of
// equal, and greater is true only when both less and equal are false.
struct DerivedRow {
  const char* name;
  Operand operand;
  bool less;   // the library's answer to <
  bool equal;  // the library's answer to ==
  bool notEqual;
  bool greater;
  // One entry when less is true, since that settles the result and == is not asked. Two entries
  // when less is false.
  std::vector<std::string> greaterCalls;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in messages instead
// of its raw bytes.
void PrintTo(const DerivedRow& row, std::ostream* out) { *out << row.name; }

// Equal, less and greater values, values the library leaves unordered (a
// NaN, or kinds it does not order, for which it denies both < and ==), and a
// library that claims both at once.
const DerivedRow kDerivedRows[] = {
    {"EqualProperty", Operand::Property, false, true, false, false, {"<(Property)", "==(Property)"}},
    {"LessProperty", Operand::Property, true, false, true, false, {"<(Property)"}},
    {"GreaterProperty", Operand::Property, false, false, true, true, {"<(Property)", "==(Property)"}},
    {"UnorderedKindsProperty", Operand::Property, false, false, true, true, {"<(Property)", "==(Property)"}},
    {"LessAndEqualProperty", Operand::Property, true, true, false, false, {"<(Property)"}},
    {"EqualInt", Operand::Int, false, true, false, false, {"<(int)", "==(int)"}},
    {"LessInt", Operand::Int, true, false, true, false, {"<(int)"}},
    {"GreaterInt", Operand::Int, false, false, true, true, {"<(int)", "==(int)"}},
    {"UnorderedStringInt", Operand::Int, false, false, true, true, {"<(int)", "==(int)"}},
    {"LessAndEqualInt", Operand::Int, true, true, false, false, {"<(int)"}},
    {"EqualInt64", Operand::Int64, false, true, false, false, {"<(GIntBig)", "==(GIntBig)"}},
    {"LessInt64", Operand::Int64, true, false, true, false, {"<(GIntBig)"}},
    {"GreaterInt64", Operand::Int64, false, false, true, true, {"<(GIntBig)", "==(GIntBig)"}},
    {"UnorderedNaNInt64", Operand::Int64, false, false, true, true, {"<(GIntBig)", "==(GIntBig)"}},
    {"LessAndEqualInt64", Operand::Int64, true, true, false, false, {"<(GIntBig)"}},
    {"EqualDouble", Operand::Double, false, true, false, false, {"<(double)", "==(double)"}},
    {"LessDouble", Operand::Double, true, false, true, false, {"<(double)"}},
    {"GreaterDouble", Operand::Double, false, false, true, true, {"<(double)", "==(double)"}},
    {"UnorderedNaNDouble", Operand::Double, false, false, true, true, {"<(double)", "==(double)"}},
    {"LessAndEqualDouble", Operand::Double, true, true, false, false, {"<(double)"}},
};

class DerivedComparisons : public PluginOperations,
                           public ::testing::WithParamInterface<DerivedRow> {};

TEST_P(DerivedComparisons, NotEqualAsksOnlyEqualityOfItsOwnOperandType) {
  const DerivedRow& row = GetParam();
  fake::script.less = row.less;
  fake::script.equal = row.equal;
  EXPECT_EQ(notEqual(value, row.operand), row.notEqual);
  // ElementsAre demands exactly this one call. Asking < as well, or converting an int operand to
  // double first, would fail here.
  EXPECT_THAT(fake::calls, ElementsAre(std::string("==(") + nameOf(row.operand) + ")"));
}

TEST_P(DerivedComparisons, GreaterAsksLessFirstThenEquality) {
  const DerivedRow& row = GetParam();
  fake::script.less = row.less;
  fake::script.equal = row.equal;
  EXPECT_EQ(greater(value, row.operand), row.greater);
  // The order counts too: the row LessInt expects "<(int)" alone, EqualInt expects "<(int)"
  // followed by "==(int)".
  EXPECT_THAT(fake::calls, ElementsAreArray(row.greaterCalls));
}

TEST_P(DerivedComparisons, LibraryFailuresReachTheCaller) {
  const DerivedRow& row = GetParam();
  fake::script.lessThrows = true;
  EXPECT_THROW(greater(value, row.operand), std::runtime_error);
  // The exception leaves > at its first question, so == must not have been recorded.
  EXPECT_THAT(fake::calls, ElementsAre(std::string("<(") + nameOf(row.operand) + ")"));
  fake::calls.clear();
  // This flag is what makes != throw: as tested above, it asks == and does not touch <, whose flag
  // is still set.
  fake::script.equalThrows = true;
  EXPECT_THROW(notEqual(value, row.operand), std::runtime_error);
}

// The generator turns each row's name into part of the test name, so names must be unique within
// the table and use characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(EveryOperandType, DerivedComparisons, ::testing::ValuesIn(kDerivedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The count is checked first because an empty list has no item to build a std::string from.
std::string firstItem(const CPLStringList& list) { return list.Count() > 0 ? list[0] : ""; }

struct ConversionRow {
  const char* name;
  std::function<std::string(const Property&)> convert;  // the result, as text
  const char* getter;
  // The two texts differ in every row, since the count moves on between calls. A conversion that
  // kept its first answer would be caught.
  std::vector<std::string> results;  // of two conversions in a row
};

void PrintTo(const ConversionRow& row, std::ostream* out) { *out << row.name; }

// Each expected text can be worked out from the count: Double gives 0.5 + 1, which std::to_string
// writes with six decimals as 1.500000, and then 2.500000. List items carry no offset, so they
// read 1 and 2.
const ConversionRow kConversionRows[] = {
    {"Int", [](const Property& p) { return std::to_string(static_cast<int>(p)); }, "getAsGInt32",
     {"101", "102"}},
    {"Int64", [](const Property& p) { return std::to_string(static_cast<GIntBig>(p)); },
     "getAsGInt64", {"1099511627777", "1099511627778"}},
    {"Double", [](const Property& p) { return std::to_string(static_cast<double>(p)); },
     "getAsDouble", {"1.500000", "2.500000"}},
    {"Bool", [](const Property& p) { return std::to_string(static_cast<bool>(p)); },
     "getAsBoolean", {"1", "0"}},
    {"String", [](const Property& p) { return std::string(static_cast<CPLString>(p)); },
     "getAsString", {"text1", "text2"}},
    {"DateTime", [](const Property& p) { return std::to_string(static_cast<const tm>(p).tm_sec); },
     "getAsDateTime", {"1", "2"}},
    {"Bytes",
     [](const Property& p) { return std::to_string(static_cast<const std::vector<GByte>>(p).at(0)); },
     "getAsGBytes", {"1", "2"}},
    {"Int16s",
     [](const Property& p) { return std::to_string(static_cast<const std::vector<GInt16>>(p).at(0)); },
     "getAsGInt16s", {"1", "2"}},
    {"Int32s",
     [](const Property& p) { return std::to_string(static_cast<const std::vector<int>>(p).at(0)); },
     "getAsGInt32s", {"1", "2"}},
    {"Int64s",
     [](const Property& p) {
       // The item is the bare count, without the 2^40 of the scalar getter. With at, an empty
       // answer would throw instead of reading past the end.
       return std::to_string(static_cast<const std::vector<GIntBig>>(p).at(0));
     },
     "getAsGInt64s", {"1", "2"}},
    {"Doubles",
     [](const Property& p) { return std::to_string(static_cast<const std::vector<double>>(p).at(0)); },
     "getAsDoubles", {"1.000000", "2.000000"}},
    {"Strings", [](const Property& p) { return firstItem(static_cast<const CPLStringList>(p)); },
     "getAsStrings", {"item1", "item2"}},
};

class Conversions : public PluginOperations, public ::testing::WithParamInterface<ConversionRow> {};

TEST_P(Conversions, EachCallAsksItsOwnGetterOnceAndReturnsItsAnswer) {
  const ConversionRow& row = GetParam();
  // Two separate statements fix the order of the conversions, on which the expected texts depend.
  const std::string first = row.convert(value);
  const std::string second = row.convert(value);
  EXPECT_THAT((std::vector<std::string>{first, second}), ElementsAreArray(row.results));
  // Two entries for two conversions: a second getter call within one conversion, or a different
  // getter, would break the match.
  EXPECT_THAT(fake::calls, ElementsAre(row.getter, row.getter));
}

INSTANTIATE_TEST_SUITE_P(EveryConversion, Conversions, ::testing::ValuesIn(kConversionRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PluginOperations, OgrFieldConversionDesignatesTheLibrarysStorage) {
  const OGRField& field = static_cast<const OGRField&>(value);
  // Comparing addresses shows that the conversion refers to the storage itself and not to a
  // temporary or a copy.
  EXPECT_EQ(&field, &fake::storage);
  EXPECT_THAT(fake::calls, ElementsAre("rawValueRef"));
}

// Each class-type conversion is the getter's answer itself, built in the
// caller's result: the elements stay where the getter put them.
TEST_F(PluginOperations, ClassTypeConversionsHandOverTheGettersAnswerWithoutACopy) {
  // Every getter overwrites buffer, so each result must be checked before the next conversion
  // runs. A copy would be allocated while its source still held its own block, and so would have
  // another address.
  const CPLString text = static_cast<CPLString>(value);
  // The cast makes the macro compare and print a plain address rather than treat the pointer as
  // text.
  EXPECT_EQ(static_cast<const void*>(text.data()), fake::buffer);
  const std::vector<GByte> bytes = static_cast<const std::vector<GByte>>(value);
  EXPECT_EQ(static_cast<const void*>(bytes.data()), fake::buffer);
  const std::vector<GInt16> shorts = static_cast<const std::vector<GInt16>>(value);
  EXPECT_EQ(static_cast<const void*>(shorts.data()), fake::buffer);
  const std::vector<int> ints = static_cast<const std::vector<int>>(value);
  EXPECT_EQ(static_cast<const void*>(ints.data()), fake::buffer);
  const std::vector<GIntBig> longs = static_cast<const std::vector<GIntBig>>(value);
  EXPECT_EQ(static_cast<const void*>(longs.data()), fake::buffer);
  const std::vector<double> reals = static_cast<const std::vector<double>>(value);
  EXPECT_EQ(static_cast<const void*>(reals.data()), fake::buffer);
  const CPLStringList strings = static_cast<const CPLStringList>(value);
  // List gives the pointer array, the same thing getAsStrings noted.
  EXPECT_EQ(static_cast<const void*>(strings.List()), fake::buffer);
}

}  // namespace
}  // namespace vorel::mdx
