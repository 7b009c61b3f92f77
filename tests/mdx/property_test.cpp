// The model library's Property: what every getter answers for every kind,
// equality and order across operand types, deep copies and moves, and the
// refusal of bad input.

#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cpl_error.h>
#include <ogr_api.h>
#include <ogr_feature.h>

#include "mdx/property.h"
#include "samples.h"

namespace vorel::mdx {
namespace {

using testing::leapDay;
using testing::samplesOfEveryKind;
using testing::stringList;
using Kind = Property::Kind;

// A quiet NaN is unequal to itself and neither less nor greater than another number, so tests need
// sameReal or Relation::Unordered for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is 2^63 - 1, which a double cannot hold: converted, it rounds up to 2^63. Several rows
// below depend on that gap of one.
constexpr GIntBig kInt64Max = std::numeric_limits<GIntBig>::max();
constexpr GIntBig kInt64Min = std::numeric_limits<GIntBig>::min();

// Turns calendar numbers into tm's conventions: dateTime(2024, 3, 1) has tm_year 124 and tm_mon 2.
// It checks nothing, so tests can also build dates that do not exist. Weekday, day of the year and
// the daylight flag stay zero.
tm dateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

// Same number, NaN and the sign of zero included.
bool sameReal(double a, double b) {
  // Handled first because == is false as soon as one side is NaN. Two NaNs count as the same,
  // whatever their bits.
  if (std::isnan(a) || std::isnan(b))
    return std::isnan(a) && std::isnan(b);
  // 0.0 == -0.0 is true, so only the sign bit tells them apart.
  return a == b && std::signbit(a) == std::signbit(b);
}

// Keeps empty items and their places: a list of "a", "b c" and "" gives three strings.
std::vector<std::string> itemsOf(const CPLStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i)
    items.emplace_back(list[i]);
  return items;
}

// Leaves out the terminating zero, as the expected answers of getAsGBytes do. Text with a zero
// byte inside would be cut at that byte.
std::vector<GByte> bytesOf(const char* text) {
  return std::vector<GByte>(text, text + std::strlen(text));
}

// ---------------------------------------------------------------------------
// Getters

struct ScalarRow {
  const char* name;
  // A factory, so the value is built when the test runs, and each test has one of its own.
  std::function<Property()> make;
  // Values outside int stop at its limits: 12345678901 gives INT_MAX and -5000000000 gives
  // INT_MIN. Fractions are cut toward zero, so -3.75 gives -3.
  int gint32;
  // Stops at the 64-bit limits in the same way. The double 2^63 is one beyond the largest value
  // and gives kInt64Max; NaN gives 0.
  GIntBig gint64;
  // Compared with sameReal, so the rows for NaN and negative zero check more than == could.
  double real;
  // Numbers are true unless zero, and NaN counts as true. Strings are true for words such as "Yes"
  // and "on" or a nonzero number, so "0.0" and "abc" are false. Lists and binaries are true when
  // they have items.
  bool boolean;
  // A single real is written with up to fifteen significant digits, so 0.1 + 0.2 reads "0.3".
  // Reals in a list get sixteen, which is why one third is a digit longer there. Lists begin with
  // their item count.
  const char* text;
};

void PrintTo(const ScalarRow& row, std::ostream* out) { *out << row.name; }

// Some rows tell two ways of reading apart. The 64-bit value 9007199254740993 is 2^53 + 1: text
// and integer stay exact while the double becomes ...992. The string "1e3" gives the integer 1,
// because integer reading stops at the letter, but the real 1000. Likewise "0x1F" gives 0 as an
// integer and 31 as a real.
const ScalarRow kScalarRows[] = {
    {"Empty", [] { return Property(); }, 0, 0, 0.0, false, ""},
    {"Integer", [] { return Property(42); }, 42, 42, 42.0, true, "42"},
    {"NegativeInteger", [] { return Property(-7); }, -7, -7, -7.0, true, "-7"},
    {"ZeroInteger", [] { return Property(0); }, 0, 0, 0.0, false, "0"},
    {"Integer64", [] { return Property(GIntBig{12345678901}); }, INT_MAX, 12345678901,
     12345678901.0, true, "12345678901"},
    {"NegativeInteger64", [] { return Property(GIntBig{-5000000000}); }, INT_MIN, -5000000000,
     -5000000000.0, true, "-5000000000"},
    {"Integer64BeyondDoubles", [] { return Property(GIntBig{9007199254740993}); }, INT_MAX,
     9007199254740993, 9007199254740992.0, true, "9007199254740993"},
    {"ZeroInteger64", [] { return Property(GIntBig{0}); }, 0, 0, 0.0, false, "0"},
    {"Real", [] { return Property(3.75); }, 3, 3, 3.75, true, "3.75"},
    {"NegativeRealTruncatesTowardZero", [] { return Property(-3.75); }, -3, -3, -3.75, true,
     "-3.75"},
    {"RealBelowOne", [] { return Property(0.5); }, 0, 0, 0.5, true, "0.5"},
    {"RealWithFifteenDigits", [] { return Property(1.0 / 3); }, 0, 0, 1.0 / 3, true,
     "0.333333333333333"},
    {"RealRoundedToFifteenDigits", [] { return Property(0.1 + 0.2); }, 0, 0, 0.1 + 0.2, true, "0.3"},
    {"LargeReal", [] { return Property(1e15); }, INT_MAX, 1000000000000000, 1e15, true, "1e+15"},
    {"RealBeyond64Bits", [] { return Property(1e20); }, INT_MAX, kInt64Max, 1e20, true, "1e+20"},
    {"RealBelow64Bits", [] { return Property(-1e20); }, INT_MIN, kInt64Min, -1e20, true, "-1e+20"},
    {"RealTwoTo63", [] { return Property(9223372036854775808.0); }, INT_MAX, kInt64Max,
     9223372036854775808.0, true, "9.22337203685478e+18"},
    {"RealMinusTwoTo63", [] { return Property(-9223372036854775808.0); }, INT_MIN, kInt64Min,
     -9223372036854775808.0, true, "-9.22337203685478e+18"},
    {"RealInfinity", [] { return Property(kInf); }, INT_MAX, kInt64Max, kInf, true, "inf"},
    {"RealNaN", [] { return Property(kNaN); }, 0, 0, kNaN, true, "nan"},
    {"RealNegativeZero", [] { return Property(-0.0); }, 0, 0, -0.0, false, "-0"},
    {"String", [] { return Property("  17.5abc"); }, 17, 17, 17.5, true, "  17.5abc"},
    {"StringHex", [] { return Property("0x1F"); }, 0, 0, 31.0, true, "0x1F"},
    {"StringWithSign", [] { return Property("+7"); }, 7, 7, 7.0, true, "+7"},
    {"StringWithSpaces", [] { return Property("\t\n 12"); }, 12, 12, 12.0, true, "\t\n 12"},
    {"StringExponent", [] { return Property("1e3"); }, 1, 1, 1000.0, true, "1e3"},
    {"StringBeyondInt", [] { return Property("-2147483649"); }, INT_MIN, -2147483649,
     -2147483649.0, true, "-2147483649"},
    {"StringBeyond64Bits", [] { return Property("99999999999999999999"); }, INT_MAX, kInt64Max,
     1e20, true, "99999999999999999999"},
    {"StringBelow64Bits", [] { return Property("-99999999999999999999"); }, INT_MIN, kInt64Min,
     -1e20, true, "-99999999999999999999"},
    {"StringTrue", [] { return Property("TRUE"); }, 0, 0, 0.0, true, "TRUE"},
    {"StringYes", [] { return Property("Yes"); }, 0, 0, 0.0, true, "Yes"},
    {"StringOn", [] { return Property("on"); }, 0, 0, 0.0, true, "on"},
    {"StringOff", [] { return Property("off"); }, 0, 0, 0.0, false, "off"},
    {"StringFalse", [] { return Property("false"); }, 0, 0, 0.0, false, "false"},
    {"StringZeroReal", [] { return Property("0.0"); }, 0, 0, 0.0, false, "0.0"},
    {"StringWord", [] { return Property("abc"); }, 0, 0, 0.0, false, "abc"},
    {"EmptyString", [] { return Property(""); }, 0, 0, 0.0, false, ""},
    {"IntegerList", [] { return Property(std::vector<int>{1, -2, 3}); }, 0, 0, 0.0, true,
     "(3:1,-2,3)"},
    {"EmptyIntegerList", [] { return Property(std::vector<int>{}); }, 0, 0, 0.0, false, "(0:)"},
    {"Integer16List", [] { return Property(std::vector<GInt16>{7, -8}); }, 0, 0, 0.0, true,
     "(2:7,-8)"},
    {"Integer64List", [] { return Property(std::vector<GIntBig>{5000000000, -1}); }, 0, 0, 0.0,
     true, "(2:5000000000,-1)"},
    {"RealList", [] { return Property(std::vector<double>{1.5, 1.0 / 3, 1e16}); }, 0, 0, 0.0,
     true, "(3:1.5,0.3333333333333333,1e+16)"},
    {"EmptyRealList", [] { return Property(std::vector<double>{}); }, 0, 0, 0.0, false, "(0:)"},
    {"StringList", [] { return Property(stringList({"a", "b c", ""})); }, 0, 0, 0.0, true,
     "(3:a,b c,)"},
    {"EmptyStringList", [] { return Property(CPLStringList()); }, 0, 0, 0.0, false, "(0:)"},
    {"Binary", [] { return Property(std::vector<GByte>{0x00, 0xAB, 0x10}); }, 0, 0, 0.0, true,
     "00AB10"},
    {"EmptyBinary", [] { return Property(std::vector<GByte>{}); }, 0, 0, 0.0, false, ""},
    {"DateTime", [] { return Property(leapDay()); }, 0, 0, 0.0, true, "2024/02/29 13:45:30"},
    {"EarlyDateTime", [] { return Property(dateTime(5, 1, 2, 3, 4, 5)); }, 0, 0, 0.0, true,
     "0005/01/02 03:04:05"},
    {"BooleanTrue", [] { return Property(true); }, 1, 1, 1.0, true, "1"},
    {"BooleanFalse", [] { return Property(false); }, 0, 0, 0.0, false, "0"},
};

class ScalarGetters : public ::testing::TestWithParam<ScalarRow> {};

// All five getters are asked on the same constant object, so an answer that disturbed the stored
// value could show in the getters after it.
TEST_P(ScalarGetters, AnswerTheDocumentedConversion) {
  const ScalarRow& row = GetParam();
  const Property value = row.make();
  EXPECT_EQ(value.getAsGInt32(), row.gint32);
  EXPECT_EQ(value.getAsGInt64(), row.gint64);
  // With EXPECT_PRED2 a failure prints both numbers, which a bare EXPECT_TRUE around sameReal
  // would not.
  EXPECT_PRED2(sameReal, value.getAsDouble(), row.real);
  EXPECT_EQ(value.getAsBoolean(), row.boolean);
  EXPECT_EQ(value.getAsString(), row.text);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ScalarGetters, ::testing::ValuesIn(kScalarRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Calendar fields as people write them (month 1 to 12), with the weekday
// (0 is Sunday) and day of the year (0 is 1 January) the getter computes.
struct DateFields {
  // The rows fill this by position, so the order of the members matters. For 29 February 2024 the
  // day of the year is 31 + 29 - 1 = 59 and the weekday is 4, a Thursday.
  int year, month, day, hour, minute, second, weekday, yearDay;
};

// Holds one expected answer for each getter that returns a list or a date. Empty braces mean that
// the getter must answer with nothing for that kind, not that the answer goes unchecked.
struct CompoundRow {
  const char* name;
  std::function<Property()> make;
  // Strings answer here too, with their characters as bytes: "AB" gives 0x41, 0x42.
  std::vector<GByte> bytes;
  // Filled only for 16-bit lists. An IntegerList answers with nothing here, even when its items
  // would fit.
  std::vector<GInt16> int16s;
  // A 16-bit list also answers as 32-bit items, so {7, -8, SHRT_MIN} appears in both members of
  // that row.
  std::vector<int> int32s;
  std::vector<GIntBig> int64s;
  std::vector<double> reals;
  std::vector<std::string> strings;
  // The zeroed tm cannot be mistaken for a date, because a real one has tm_mday of at least 1.
  // That holds for 1 January 1900 too, whose year and month are both zero.
  std::optional<DateFields> date;  // none: a zeroed tm
};

void PrintTo(const CompoundRow& row, std::ostream* out) { *out << row.name; }

const CompoundRow kCompoundRows[] = {
    {"Empty", [] { return Property(); }, {}, {}, {}, {}, {}, {}, {}},
    {"Integer", [] { return Property(42); }, {}, {}, {}, {}, {}, {}, {}},
    {"Integer64", [] { return Property(GIntBig{42}); }, {}, {}, {}, {}, {}, {}, {}},
    {"Real", [] { return Property(3.75); }, {}, {}, {}, {}, {}, {}, {}},
    {"Boolean", [] { return Property(true); }, {}, {}, {}, {}, {}, {}, {}},
    {"String", [] { return Property("AB"); }, {0x41, 0x42}, {}, {}, {}, {}, {}, {}},
    {"EmptyString", [] { return Property(""); }, {}, {}, {}, {}, {}, {}, {}},
    {"StringDateTime", [] { return Property("2024-02-29T13:45:30.25"); },
     bytesOf("2024-02-29T13:45:30.25"), {}, {}, {}, {}, {},
     DateFields{2024, 2, 29, 13, 45, 30, 4, 59}},
    {"StringDate", [] { return Property("2024/02/29"); }, bytesOf("2024/02/29"), {}, {}, {}, {}, {},
     DateFields{2024, 2, 29, 0, 0, 0, 4, 59}},
    {"StringLeapSecond", [] { return Property("1999-12-31 23:59:60"); },
     bytesOf("1999-12-31 23:59:60"), {}, {}, {}, {}, {},
     DateFields{1999, 12, 31, 23, 59, 60, 5, 364}},
    {"StringNotADay", [] { return Property("2023-02-29"); }, bytesOf("2023-02-29"), {}, {}, {}, {},
     {}, {}},
    {"StringWithZone", [] { return Property("2024-02-29T13:45Z"); }, bytesOf("2024-02-29T13:45Z"),
     {}, {}, {}, {}, {}, {}},
    {"StringMixedSeparators", [] { return Property("2024-02/29"); }, bytesOf("2024-02/29"), {}, {},
     {}, {}, {}, {}},
    {"IntegerList", [] { return Property(std::vector<int>{1, -2, 3}); }, {}, {}, {1, -2, 3}, {},
     {}, {}, {}},
    {"Integer16List", [] { return Property(std::vector<GInt16>{7, -8, SHRT_MIN}); }, {},
     {7, -8, SHRT_MIN}, {7, -8, SHRT_MIN}, {}, {}, {}, {}},
    {"Integer64List", [] { return Property(std::vector<GIntBig>{5000000000, -1}); }, {}, {}, {},
     {5000000000, -1}, {}, {}, {}},
    {"RealList", [] { return Property(std::vector<double>{1.5, -0.25}); }, {}, {}, {}, {},
     {1.5, -0.25}, {}, {}},
    {"StringList", [] { return Property(stringList({"a", "b c", ""})); }, {}, {}, {}, {}, {},
     {"a", "b c", ""}, {}},
    {"Binary", [] { return Property(std::vector<GByte>{0x00, 0xAB, 0x10}); }, {0x00, 0xAB, 0x10},
     {}, {}, {}, {}, {}, {}},
    {"DateTime", [] { return Property(leapDay()); }, {}, {}, {}, {}, {}, {},
     DateFields{2024, 2, 29, 13, 45, 30, 4, 59}},
    {"DateTimeOf1900", [] { return Property(dateTime(1900, 1, 1)); }, {}, {}, {}, {}, {}, {},
     DateFields{1900, 1, 1, 0, 0, 0, 1, 0}},
    {"DateTimeEndOfLeapYear", [] { return Property(dateTime(2000, 12, 31, 23, 59, 59)); }, {}, {},
     {}, {}, {}, {}, DateFields{2000, 12, 31, 23, 59, 59, 0, 365}},
    {"DateTimeBeforeYearOne", [] { return Property(dateTime(-1, 3, 1)); }, {}, {}, {}, {}, {}, {},
     DateFields{-1, 3, 1, 0, 0, 0, 1, 59}},
};

// Compares a getter's answer with calendar numbers, or with the zeroed tm when no date is
// expected.
void expectDate(const tm& actual, const std::optional<DateFields>& expected) {
  if (!expected) {
    const tm zeroed{};
    // Compares the whole object, so members that a platform adds to the standard ones must be zero
    // as well.
    EXPECT_EQ(std::memcmp(&actual, &zeroed, sizeof zeroed), 0) << "a zeroed tm";
    // Without this return the lines below would read an empty optional.
    return;
  }
  // The expected numbers are brought to tm's conventions here, the same shifts that dateTime
  // makes.
  EXPECT_EQ(actual.tm_year, expected->year - 1900);
  EXPECT_EQ(actual.tm_mon, expected->month - 1);
  EXPECT_EQ(actual.tm_mday, expected->day);
  EXPECT_EQ(actual.tm_hour, expected->hour);
  EXPECT_EQ(actual.tm_min, expected->minute);
  EXPECT_EQ(actual.tm_sec, expected->second);
  // dateTime leaves weekday and day of the year at zero, so these two checks show that the answer
  // does not just echo the input.
  EXPECT_EQ(actual.tm_wday, expected->weekday);
  EXPECT_EQ(actual.tm_yday, expected->yearDay);
  EXPECT_EQ(actual.tm_isdst, 0);
}

class CompoundGetters : public ::testing::TestWithParam<CompoundRow> {};

// Each getter is asked for each kind, including those with nothing to give, so a getter that read
// another kind's storage would show up.
TEST_P(CompoundGetters, AnswerTheDocumentedConversion) {
  const CompoundRow& row = GetParam();
  const Property value = row.make();
  EXPECT_EQ(value.getAsGBytes(), row.bytes);
  EXPECT_EQ(value.getAsGInt16s(), row.int16s);
  EXPECT_EQ(value.getAsGInt32s(), row.int32s);
  EXPECT_EQ(value.getAsGInt64s(), row.int64s);
  EXPECT_EQ(value.getAsDoubles(), row.reals);
  EXPECT_EQ(itemsOf(value.getAsStrings()), row.strings);
  expectDate(value.getAsDateTime(), row.date);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CompoundGetters, ::testing::ValuesIn(kCompoundRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Where GDAL has a field getter and its answer is defined, ours must agree
// with it. The values avoid the cases documented as our own (reals beyond
// int, integer text beyond 64 bits), where GDAL's casts are undefined.
class GdalAgreement : public ::testing::TestWithParam<testing::Sample> {
 protected:
  // GDAL reports some conversions through its error handler, such as a 64-bit value clamped to
  // int. The quiet handler keeps such messages out of the test output.
  void SetUp() override { CPLPushErrorHandler(CPLQuietErrorHandler); }
  // The handlers form a stack, so each push needs its pop, or the quiet handler would stay active
  // for later tests.
  void TearDown() override { CPLPopErrorHandler(); }
};

// The GDAL field type, and subtype, that holds each kind.
std::pair<OGRFieldType, OGRFieldSubType> gdalTypeOf(Kind kind) {
  // With no default case, compilers that check switches over enums can point out a Kind that has
  // been added but not mapped.
  switch (kind) {
    case Kind::Empty:
    case Kind::Integer:
      // Empty has no GDAL type of its own. It borrows the integer type, and the test leaves the
      // field unset.
      return {OFTInteger, OFSTNone};
    case Kind::Boolean:
      // Booleans are kept as integers, so the subtype alone sets the two apart.
      return {OFTInteger, OFSTBoolean};
    case Kind::Integer64:
      return {OFTInteger64, OFSTNone};
    case Kind::Real:
      return {OFTReal, OFSTNone};
    case Kind::String:
      return {OFTString, OFSTNone};
    case Kind::IntegerList:
      return {OFTIntegerList, OFSTNone};
    case Kind::Integer16List:
      // The items are stored as plain ints here as well, and the subtype limits their range.
      return {OFTIntegerList, OFSTInt16};
    case Kind::Integer64List:
      return {OFTInteger64List, OFSTNone};
    case Kind::RealList:
      return {OFTRealList, OFSTNone};
    case Kind::StringList:
      return {OFTStringList, OFSTNone};
    case Kind::Binary:
      return {OFTBinary, OFSTNone};
    case Kind::DateTime:
      return {OFTDateTime, OFSTNone};
  }
  return {OFTInteger, OFSTNone};
}

TEST_P(GdalAgreement, GettersAnswerAsGdalFieldGettersDo) {
  const Property value = GetParam().make();
  // Definitions are reference counted and start at zero. Reference takes the test's share, the
  // feature takes another, and Release at the end gives up the first and deletes the definition
  // when no share is left.
  OGRFeatureDefn* definition = new OGRFeatureDefn("values");
  definition->Reference();
  const auto [type, subType] = gdalTypeOf(value.kind());
  OGRFieldDefn field("value", type);
  field.SetSubType(subType);
  // GDAL copies the field definition, so the local object may go out of scope. The field has to be
  // in place before a feature is made from the definition.
  definition->AddFieldDefn(&field);
  {
    // The inner block destroys the feature, and with it the feature's share of the definition,
    // before Release is called.
    OGRFeature feature(definition);
    // An Empty value leaves the field unset, and GDAL's getters then give their defaults: zero,
    // empty text and empty lists. For the other kinds SetField reads the union by the field's
    // type, so gdalTypeOf must name the type that matches the storage.
    if (value.kind() != Kind::Empty)
      feature.SetField(0, value.rawValueRef());

    EXPECT_EQ(value.getAsGInt32(), feature.GetFieldAsInteger(0));
    EXPECT_EQ(value.getAsGInt64(), feature.GetFieldAsInteger64(0));
    EXPECT_PRED2(sameReal, value.getAsDouble(), feature.GetFieldAsDouble(0));
    // The returned text lives in a buffer of the feature that later calls may reuse, so it is
    // copied at once.
    EXPECT_EQ(value.getAsString(), std::string(feature.GetFieldAsString(0)));

    int count = 0;
    // For a field of another type GDAL returns null and sets the count to 0, and the range from
    // null to null is a valid empty one. The array belongs to the feature, hence the copy.
    const int* ints = feature.GetFieldAsIntegerList(0, &count);
    EXPECT_EQ(value.getAsGInt32s(), std::vector<int>(ints, ints + count));
    const GIntBig* int64s = feature.GetFieldAsInteger64List(0, &count);
    EXPECT_EQ(value.getAsGInt64s(), std::vector<GIntBig>(int64s, int64s + count));
    const double* reals = feature.GetFieldAsDoubleList(0, &count);
    EXPECT_EQ(value.getAsDoubles(), std::vector<double>(reals, reals + count));
    const GByte* bytes = feature.GetFieldAsBinary(0, &count);
    EXPECT_EQ(value.getAsGBytes(), std::vector<GByte>(bytes, bytes + count));
    // The list still belongs to the feature. CPLStringList makes its own copy, and a null list
    // becomes an empty one.
    const CSLConstList strings = feature.GetFieldAsStringList(0);
    EXPECT_EQ(itemsOf(value.getAsStrings()), itemsOf(CPLStringList(strings)));

    // Only stored date-times are compared. Date strings are left out here and covered by
    // kCompoundRows.
    if (value.kind() == Kind::DateTime) {
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
      float second = 0;
      ASSERT_TRUE(feature.GetFieldAsDateTime(0, &year, &month, &day, &hour, &minute, &second, &zone));
      const tm time = value.getAsDateTime();
      EXPECT_EQ(time.tm_year + 1900, year);
      EXPECT_EQ(time.tm_mon + 1, month);
      EXPECT_EQ(time.tm_mday, day);
      EXPECT_EQ(time.tm_hour, hour);
      EXPECT_EQ(time.tm_min, minute);
      // GDAL keeps seconds as a float with a fraction, while tm has whole seconds, so the fraction
      // is cut before comparing.
      EXPECT_EQ(time.tm_sec, static_cast<int>(second));
    }
  }
  definition->Release();
}

// The 64-bit value beyond int belongs here because GDAL clamps 64-bit integers itself; it is casts
// from reals that must be avoided. The value 1e-310 is below the smallest normal double, so it
// checks that tiny reals are neither flushed to zero nor written differently.
const testing::Sample kGdalDefined[] = {
    {"Empty", [] { return Property(); }},
    {"Integer", [] { return Property(-42); }},
    {"Integer64BeyondInt", [] { return Property(GIntBig{-12345678901}); }},
    {"Real", [] { return Property(-3.75); }},
    {"RealThird", [] { return Property(1.0 / 3); }},
    {"RealTiny", [] { return Property(1e-310); }},
    {"RealNegativeZero", [] { return Property(-0.0); }},
    {"String", [] { return Property("  17.5abc"); }},
    {"StringHex", [] { return Property("0x1F"); }},
    {"StringExponent", [] { return Property("-1e3"); }},
    {"EmptyString", [] { return Property(""); }},
    {"IntegerList", [] { return Property(std::vector<int>{1, -2, 3}); }},
    {"EmptyIntegerList", [] { return Property(std::vector<int>{}); }},
    {"Integer16List", [] { return Property(std::vector<GInt16>{7, -8}); }},
    {"Integer64List", [] { return Property(std::vector<GIntBig>{5000000000, -1}); }},
    {"RealList", [] { return Property(std::vector<double>{1.5, 1.0 / 3, 1e-310, 0.1 + 0.2}); }},
    {"StringList", [] { return Property(stringList({"a", "b c", ""})); }},
    {"Binary", [] { return Property(std::vector<GByte>{0x00, 0xAB, 0x10}); }},
    {"DateTime", [] { return Property(leapDay()); }},
    {"BooleanTrue", [] { return Property(true); }},
    {"BooleanFalse", [] { return Property(false); }},
};

INSTANTIATE_TEST_SUITE_P(DefinedCases, GdalAgreement, ::testing::ValuesIn(kGdalDefined),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Equality and order

enum class Relation { Less, Equal, Greater, Unordered };

// Gives the relation with the two sides exchanged. Equal and Unordered read the same from both
// sides and pass through.
Relation reversed(Relation relation) {
  if (relation == Relation::Less)
    return Relation::Greater;
  if (relation == Relation::Greater)
    return Relation::Less;
  return relation;
}

using Operand = std::variant<int, GIntBig, double, std::function<Property()>>;

struct OrderRow {
  const char* name;
  std::function<Property()> make;
  // The alternative chosen decides which overload is tested, so a 64-bit operand is written
  // GIntBig{3} and a double 3.0. A Property operand is given as a factory, to be built afresh for
  // each comparison.
  Operand operand;
  // Seen from the value made by this row: Less means that the value is below the operand.
  Relation expected;
};

void PrintTo(const OrderRow& row, std::ostream* out) { *out << row.name; }

// Takes a captureless lambda as a function pointer and returns the std::function type that Operand
// has as its fourth alternative.
auto make(Property (*factory)()) { return std::function<Property()>(factory); }

// Several rows would change if numbers were first converted to double. 2^53 + 1 would equal 2^53
// instead of being above it, and the largest 64-bit integer would equal 2^63 instead of being
// below it. Bytes compare unsigned: 0xC3 comes after "z", which is 0x7A, although it is negative
// as a signed char. In lists the first differing item decides, so 1.0 against 2.0 settles the
// result before a NaN behind them is reached.
const OrderRow kOrderRows[] = {
    // Numbers against int, GIntBig and double operands.
    {"IntegerEqualsInt", [] { return Property(3); }, 3, Relation::Equal},
    {"IntegerBelowInt", [] { return Property(3); }, 5, Relation::Less},
    {"IntegerAboveInt", [] { return Property(3); }, 1, Relation::Greater},
    {"IntegerEqualsInt64", [] { return Property(3); }, GIntBig{3}, Relation::Equal},
    {"IntegerBelowInt64", [] { return Property(INT_MAX); }, GIntBig{2147483648}, Relation::Less},
    {"IntegerEqualsDouble", [] { return Property(3); }, 3.0, Relation::Equal},
    {"IntegerBelowFraction", [] { return Property(3); }, 3.5, Relation::Less},
    {"IntegerAboveFraction", [] { return Property(3); }, 2.5, Relation::Greater},
    {"NegativeIntegerAboveFraction", [] { return Property(-3); }, -3.5, Relation::Greater},
    {"Integer64AboveInt", [] { return Property(GIntBig{5000000000}); }, INT_MAX, Relation::Greater},
    {"Integer64ExactlyAboveDouble", [] { return Property(GIntBig{9007199254740993}); },
     9007199254740992.0, Relation::Greater},
    {"Integer64EqualsDouble", [] { return Property(GIntBig{9007199254740992}); },
     9007199254740992.0, Relation::Equal},
    {"Integer64MaxBelowTwoTo63", [] { return Property(kInt64Max); }, 9223372036854775808.0,
     Relation::Less},
    {"Integer64MinEqualsMinusTwoTo63", [] { return Property(kInt64Min); }, -9223372036854775808.0,
     Relation::Equal},
    {"Integer64AboveMinusInfinity", [] { return Property(kInt64Min); }, -kInf, Relation::Greater},
    {"RealAboveInt", [] { return Property(2.5); }, 2, Relation::Greater},
    {"NegativeZeroEqualsInt", [] { return Property(-0.0); }, 0, Relation::Equal},
    {"InfinityAboveInt64", [] { return Property(kInf); }, kInt64Max, Relation::Greater},
    {"NaNAgainstDouble", [] { return Property(kNaN); }, kNaN, Relation::Unordered},
    {"NaNAgainstInt", [] { return Property(kNaN); }, 0, Relation::Unordered},
    {"NaNAgainstInt64", [] { return Property(kNaN); }, GIntBig{0}, Relation::Unordered},
    {"NaNAgainstInfinity", [] { return Property(kNaN); }, kInf, Relation::Unordered},
    {"BooleanEqualsOne", [] { return Property(true); }, 1, Relation::Equal},
    {"BooleanBelowTwo", [] { return Property(true); }, 2.0, Relation::Less},
    {"FalseEqualsZero", [] { return Property(false); }, GIntBig{0}, Relation::Equal},
    // Only numbers compare with numbers.
    {"NumericStringAgainstInt", [] { return Property("5"); }, 5, Relation::Unordered},
    {"NumericStringAgainstDouble", [] { return Property("5"); }, 5.0, Relation::Unordered},
    {"EmptyAgainstInt", [] { return Property(); }, 0, Relation::Unordered},
    {"ListAgainstInt", [] { return Property(std::vector<int>{1}); }, 1, Relation::Unordered},
    {"DateTimeAgainstInt64", [] { return Property(leapDay()); }, GIntBig{0}, Relation::Unordered},
    // Numbers against Property operands, across kinds.
    {"IntegerEqualsReal", [] { return Property(1); }, make([] { return Property(1.0); }),
     Relation::Equal},
    {"IntegerBelowInteger64", [] { return Property(1); },
     make([] { return Property(GIntBig{5000000000}); }), Relation::Less},
    {"Integer64ExactlyAboveReal", [] { return Property(GIntBig{9007199254740993}); },
     make([] { return Property(9007199254740992.0); }), Relation::Greater},
    {"BooleanAboveZero", [] { return Property(true); }, make([] { return Property(0); }),
     Relation::Greater},
    {"NegativeZeroEqualsZero", [] { return Property(-0.0); }, make([] { return Property(0.0); }),
     Relation::Equal},
    {"NaNAgainstItself", [] { return Property(kNaN); }, make([] { return Property(kNaN); }),
     Relation::Unordered},
    {"NaNAgainstInteger", [] { return Property(kNaN); }, make([] { return Property(1); }),
     Relation::Unordered},
    // Strings, byte by byte.
    {"StringsEqual", [] { return Property("abc"); }, make([] { return Property("abc"); }),
     Relation::Equal},
    {"StringBelow", [] { return Property("abc"); }, make([] { return Property("abd"); }),
     Relation::Less},
    {"PrefixFirst", [] { return Property("ab"); }, make([] { return Property("abc"); }),
     Relation::Less},
    {"EmptyStringFirst", [] { return Property(""); }, make([] { return Property("a"); }),
     Relation::Less},
    {"HighBytesAfterAscii", [] { return Property("\xC3\xA9"); }, make([] { return Property("z"); }),
     Relation::Greater},
    {"CaseMatters", [] { return Property("B"); }, make([] { return Property("a"); }),
     Relation::Less},
    {"StringAgainstInteger", [] { return Property("1"); }, make([] { return Property(1); }),
     Relation::Unordered},
    {"StringAgainstBinaryOfSameBytes", [] { return Property("AB"); },
     make([] { return Property(std::vector<GByte>{0x41, 0x42}); }), Relation::Unordered},
    // Number lists, item by item as numbers, across list kinds.
    {"IntegerListEqualsRealList", [] { return Property(std::vector<int>{1, 2}); },
     make([] { return Property(std::vector<double>{1.0, 2.0}); }), Relation::Equal},
    {"Integer16ListEqualsInteger64List", [] { return Property(std::vector<GInt16>{-1, 2}); },
     make([] { return Property(std::vector<GIntBig>{-1, 2}); }), Relation::Equal},
    {"ListBelowAtFirstDifference", [] { return Property(std::vector<int>{1, 2, 9}); },
     make([] { return Property(std::vector<int>{1, 3}); }), Relation::Less},
    {"ShorterListFirst", [] { return Property(std::vector<int>{1, 2}); },
     make([] { return Property(std::vector<int>{1, 2, 0}); }), Relation::Less},
    {"EmptyListFirst", [] { return Property(std::vector<double>{}); },
     make([] { return Property(std::vector<int>{0}); }), Relation::Less},
    {"ListAboveByFirstItem", [] { return Property(std::vector<GIntBig>{2}); },
     make([] { return Property(std::vector<double>{1.5, 7.0}); }), Relation::Greater},
    {"NaNItemUnordered", [] { return Property(std::vector<double>{1.0, kNaN}); },
     make([] { return Property(std::vector<double>{1.0, kNaN}); }), Relation::Unordered},
    {"DifferenceBeforeNaNDecides", [] { return Property(std::vector<double>{1.0, kNaN}); },
     make([] { return Property(std::vector<double>{2.0, kNaN}); }), Relation::Less},
    {"ListAgainstScalar", [] { return Property(std::vector<int>{1}); },
     make([] { return Property(1); }), Relation::Unordered},
    {"NumberListAgainstStringList", [] { return Property(std::vector<int>{}); },
     make([] { return Property(CPLStringList()); }), Relation::Unordered},
    // String lists, binaries and date-times.
    {"StringListsEqual", [] { return Property(stringList({"a", "b"})); },
     make([] { return Property(stringList({"a", "b"})); }), Relation::Equal},
    {"StringListBelow", [] { return Property(stringList({"a", "b"})); },
     make([] { return Property(stringList({"a", "c"})); }), Relation::Less},
    {"ShorterStringListFirst", [] { return Property(stringList({"a"})); },
     make([] { return Property(stringList({"a", ""})); }), Relation::Less},
    {"BinariesEqual", [] { return Property(std::vector<GByte>{1, 2}); },
     make([] { return Property(std::vector<GByte>{1, 2}); }), Relation::Equal},
    {"BinaryBytesUnsigned", [] { return Property(std::vector<GByte>{0x01}); },
     make([] { return Property(std::vector<GByte>{0xFF}); }), Relation::Less},
    {"EmptyBinaryFirst", [] { return Property(std::vector<GByte>{}); },
     make([] { return Property(std::vector<GByte>{0}); }), Relation::Less},
    {"DateTimesEqual", [] { return Property(leapDay()); }, make([] { return Property(leapDay()); }),
     Relation::Equal},
    {"DateTimeBelowNextDay", [] { return Property(dateTime(2024, 2, 29, 23, 59, 59)); },
     make([] { return Property(dateTime(2024, 3, 1)); }), Relation::Less},
    {"DateTimeBySeconds", [] { return Property(dateTime(2024, 2, 29, 0, 0, 2)); },
     make([] { return Property(dateTime(2024, 2, 29, 0, 0, 1)); }), Relation::Greater},
    {"DateTimeAgainstItsText", [] { return Property(leapDay()); },
     make([] { return Property("2024/02/29 13:45:30"); }), Relation::Unordered},
    // Empty equals only Empty.
    {"EmptyEqualsEmpty", [] { return Property(); }, make([] { return Property(); }),
     Relation::Equal},
    {"EmptyAgainstZero", [] { return Property(); }, make([] { return Property(0); }),
     Relation::Unordered},
    {"EmptyAgainstEmptyString", [] { return Property(); }, make([] { return Property(""); }),
     Relation::Unordered},
};

struct Comparison {
  // The members are filled by position in compare, so their order must match the order of the
  // operators there.
  bool equal, less, notEqual, greater;
};

// Runs all four operators with the operand in its own type. The lambda names its return type
// because a braced list alone gives the compiler nothing to deduce from.
Comparison compare(const Property& value, const Operand& operand) {
  return std::visit(
      [&](const auto& raw) -> Comparison {
        using T = std::decay_t<decltype(raw)>;
        // The choice is made at compile time, so comparisons between a Property and a
        // std::function are never instantiated for the factory alternative.
        if constexpr (std::is_same_v<T, std::function<Property()>>) {
          // Made once and kept in a variable, so that all four operators see the same operand.
          const Property other = raw();
          return {value == other, value < other, value != other, value > other};
        } else {
          // raw has the exact type int, GIntBig or double, so overload resolution needs no
          // conversion.
          return {value == raw, value < raw, value != raw, value > raw};
        }
      },
      operand);
}

class Ordering : public ::testing::TestWithParam<OrderRow> {};

// != and > come from the plug-in's operations, here over the real library.
void expectRelation(const Comparison& actual, Relation expected) {
  // At most one of equal and less may hold. For an unordered pair both must be false.
  EXPECT_EQ(actual.equal, expected == Relation::Equal);
  EXPECT_EQ(actual.less, expected == Relation::Less);
  EXPECT_EQ(actual.notEqual, expected != Relation::Equal);
  // The plug-in's > is true whenever neither < nor == is, so an unordered pair reads as greater.
  // For example, Property("5") > 5 is true although a string does not compare with numbers.
  EXPECT_EQ(actual.greater, expected == Relation::Greater || expected == Relation::Unordered);
}

TEST_P(Ordering, ComparesAsDocumented) {
  const OrderRow& row = GetParam();
  const Property value = row.make();
  expectRelation(compare(value, row.operand), row.expected);
  // A Property operand compared the other way gives the reverse answer.
  if (const auto* operand = std::get_if<std::function<Property()>>(&row.operand)) {
    // Only Property operands can change sides this way, since a plain number cannot stand in for
    // the value under test.
    const Property other = (*operand)();
    // The row's own factory now supplies the operand. IntegerBelowInteger64 expects Less at first
    // and Greater here, while unordered rows must stay unordered in both directions.
    expectRelation(compare(other, Operand(row.make)), reversed(row.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(AcrossOperandTypes, Ordering, ::testing::ValuesIn(kOrderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Life cycle

// What a value reads as, whole: its kind and its text form, which shows
// every item of every kind.
std::string describe(const Property& value) {
  // The kind goes first because texts alone can coincide: the integer 1 and the boolean true both
  // read "1", and an Empty value and an empty string both read "".
  return std::to_string(static_cast<int>(value.kind())) + ":" + value.getAsString();
}

// The heap storage a value owns, or null for kinds that own none.
const void* storageOf(const Property& value) {
  // Dereferenced without a check, which relies on rawValueRef never being null.
  // RawValueIsAlwaysThere tests that.
  const OGRField& field = *value.rawValueRef();
  // OGRField is a union, and the kind tells which member is in use. Reading a pointer through
  // another member would give a meaningless address.
  switch (value.kind()) {
    case Kind::String:
      return field.String;
    case Kind::IntegerList:
    case Kind::Integer16List:
      // Both kinds keep their items in the same int array.
      return field.IntegerList.paList;
    case Kind::Integer64List:
      return field.Integer64List.paList;
    case Kind::RealList:
      return field.RealList.paList;
    case Kind::StringList:
      return field.StringList.paList;
    case Kind::Binary:
      return field.Binary.paData;
    default:
      // Numbers, booleans, date-times and Empty live inside the union itself, so there is no block
      // to compare.
      return nullptr;
  }
}

class LifeCycle : public ::testing::TestWithParam<testing::Sample> {};

TEST_P(LifeCycle, CopyIsDeepAndOutlivesItsSource) {
  // Held in an optional so that the test can destroy the source at a chosen moment.
  auto source = std::make_optional(GetParam().make());
  const std::string before = describe(*source);
  const Property copy(*source);
  // Values without heap storage give null on both sides, and demanding different addresses would
  // fail for them.
  if (storageOf(*source) != nullptr) {
    EXPECT_NE(storageOf(copy), storageOf(*source));
  }
  // If the copy shared the source's block, that block would be gone by the time describe reads it
  // below.
  source.reset();
  EXPECT_EQ(describe(copy), before);
}

TEST_P(LifeCycle, CopyAssignmentReplacesValuesOfEveryKind) {
  // Together with the parameter this covers each pair of source and target kinds, so replacing a
  // value that owns storage by one that owns none is included, and the reverse.
  for (const auto& target : samplesOfEveryKind()) {
    // Adds the target's name to failure messages, as the test name only tells the source.
    SCOPED_TRACE(target.name);
    auto source = std::make_optional(GetParam().make());
    const std::string before = describe(*source);
    // Built anew in each round, so every assignment starts from the target's kind and not from the
    // previous result.
    Property assigned = target.make();
    assigned = *source;
    if (storageOf(*source) != nullptr) {
      EXPECT_NE(storageOf(assigned), storageOf(*source));
    }
    // The source is gone before the result is read, as in the copy test, so shared storage would
    // show.
    source.reset();
    EXPECT_EQ(describe(assigned), before);
  }
}

TEST_P(LifeCycle, MoveTakesTheStorageAndLeavesAnEmptyValue) {
  Property source = GetParam().make();
  const std::string before = describe(source);
  // Has to be read before the move, after which the source no longer knows its storage.
  const void* storage = storageOf(source);
  const Property moved(std::move(source));
  EXPECT_EQ(describe(moved), before);
  // The same address means that the block changed owner and was not copied. Kinds without storage
  // compare null with null.
  EXPECT_EQ(storageOf(moved), storage);
  EXPECT_EQ(source.kind(), Kind::Empty);  // NOLINT(bugprone-use-after-move)
  // The kind alone is not enough: the raw field must carry GDAL's unset mark too, so that the
  // source keeps no claim on the block that moved holds now.
  EXPECT_TRUE(OGR_RawField_IsUnset(source.rawValueRef()));
  source = 7;  // a moved-from value is still a value
  EXPECT_EQ(source.getAsGInt32(), 7);
}

TEST_P(LifeCycle, MoveAssignmentReplacesValuesOfEveryKind) {
  for (const auto& target : samplesOfEveryKind()) {
    SCOPED_TRACE(target.name);
    Property source = GetParam().make();
    const std::string before = describe(source);
    Property assigned = target.make();
    // The target already holds a value here, unlike in move construction, so the old contents must
    // give way to the source's.
    assigned = std::move(source);
    EXPECT_EQ(describe(assigned), before);
    EXPECT_EQ(source.kind(), Kind::Empty);  // NOLINT(bugprone-use-after-move)
  }
}

TEST_P(LifeCycle, SelfAssignmentKeepsTheValue) {
  Property value = GetParam().make();
  const std::string before = describe(value);
  // alias is the same object, so both assignments below have value as source and target. An
  // assignment that cleared its target before reading the source would lose the value.
  Property& alias = value;
  value = alias;
  EXPECT_EQ(describe(value), before);
  // std::move only casts, and an object moved onto itself must keep its contents here rather than
  // end up Empty.
  value = std::move(alias);
  EXPECT_EQ(describe(value), before);
}

TEST_P(LifeCycle, AssigningAnIntMakesAnIntegerThatReadsBack) {
  // Covers zero, both signs and both limits of int, where a detour through a narrower type or a
  // float would lose digits.
  for (const int number : {0, 1, -1, INT_MIN, INT_MAX}) {
    // A new value for each number, so each assignment replaces the parameter's kind and not an
    // Integer left from the round before.
    Property value = GetParam().make();
    value = number;
    EXPECT_EQ(value.kind(), Kind::Integer);
    EXPECT_EQ(value.getAsGInt32(), number);
  }
}

TEST_P(LifeCycle, RawValueIsAlwaysThere) {
  const Property value = GetParam().make();
  const OGRField* raw = value.rawValueRef();
  ASSERT_NE(raw, nullptr);
  // The pointer must stay the same between calls on an unchanged value, as callers may hold on to
  // it or to the reference the OGRField conversion gives.
  EXPECT_EQ(raw, value.rawValueRef());
  // The raw field counts as unset exactly when the kind is Empty, so GDAL and Property agree on
  // which values are there. A zero or an empty string is a set value.
  EXPECT_EQ(static_cast<bool>(OGR_RawField_IsUnset(raw)), value.kind() == Kind::Empty);
  if (value.kind() == Kind::StringList && raw->StringList.nCount > 0) {
    // The count leaves out the terminator, so the entry at index nCount is the closing null. Empty
    // lists are skipped, since GDAL allows them to have no array.
    EXPECT_EQ(raw->StringList.paList[raw->StringList.nCount], nullptr) << "null-terminated";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LifeCycle, ::testing::ValuesIn(samplesOfEveryKind()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Construction

TEST(PropertyConstruction, StoresEachKindAsGdalKeepsIt) {
  // The kind is Boolean while the union holds an ordinary integer, 1 for true.
  const Property boolean(true);
  EXPECT_EQ(boolean.rawValueRef()->Integer, 1);
  // The 16-bit items are widened into GDAL's int array, and the sign must survive, as -8 shows.
  const Property int16s(std::vector<GInt16>{7, -8});
  EXPECT_EQ(int16s.rawValueRef()->IntegerList.nCount, 2);
  EXPECT_EQ(int16s.rawValueRef()->IntegerList.paList[1], -8);
  const Property date(leapDay());
  // GDAL keeps calendar numbers where tm keeps offsets: tm_year 124 becomes 2024 and tm_mon 1
  // becomes 2.
  EXPECT_EQ(date.rawValueRef()->Date.Year, 2024);
  EXPECT_EQ(date.rawValueRef()->Date.Month, 2);
  // Zero is GDAL's mark for an unknown time zone, which fits because the standard members of tm
  // name no zone.
  EXPECT_EQ(date.rawValueRef()->Date.TZFlag, 0);
  EXPECT_EQ(date.rawValueRef()->Date.Second, 30.0f);
}

TEST(PropertyConstruction, RefusesANullString) {
  // Reading text through a null pointer is undefined, so the refusal has to come before the
  // string's length is taken.
  const char* none = nullptr;
  EXPECT_THROW(Property{none}, std::invalid_argument);
}

TEST(PropertyConstruction, RefusesAStringThatGdalWouldCut) {
  // The explicit length keeps all five characters, including the zero in the middle. OGRField
  // holds a plain C string, which would end there and keep only "ab".
  const CPLString withNul(std::string("ab\0cd", 5));
  EXPECT_THROW(Property{withNul}, std::invalid_argument);
  // The same constructor takes text without a zero byte, so the refusal above is due to that byte
  // and not to the type.
  EXPECT_EQ(Property(CPLString("abcd")).getAsString(), "abcd");
}

struct DateRow {
  const char* name;
  // Edits the leap day that the test starts from, or replaces it with a whole new date.
  std::function<void(tm&)> change;
  // When false, construction must throw std::invalid_argument; when true, the date must read back
  // unchanged.
  bool valid;
};

void PrintTo(const DateRow& row, std::ostream* out) { *out << row.name; }

// The year limits are those of a signed 16-bit number, so 32767 passes and 32768 does not. For
// INT_MAX in tm_year, adding 1900 in int would overflow, so this row needs a range check that
// avoids that sum. 1900 can be divided by 100 but not by 400 and has no 29 February, while 2000
// has one. Second 60 passes as a leap second and 61 does not.
const DateRow kDateRows[] = {
    {"LeapDayOf2000", [](tm& t) { t = dateTime(2000, 2, 29); }, true},
    {"LeapSecond", [](tm& t) { t.tm_sec = 60; }, true},
    {"LargestYear", [](tm& t) { t = dateTime(32767, 12, 31, 23, 59, 59); }, true},
    {"SmallestYear", [](tm& t) { t = dateTime(-32768, 1, 1); }, true},
    {"YearBeyond16Bits", [](tm& t) { t.tm_year = 32768 - 1900; }, false},
    {"YearBelow16Bits", [](tm& t) { t.tm_year = -32769 - 1900; }, false},
    {"HugeYear", [](tm& t) { t.tm_year = INT_MAX; }, false},
    {"MonthTwelve", [](tm& t) { t.tm_mon = 12; }, false},
    {"NegativeMonth", [](tm& t) { t.tm_mon = -1; }, false},
    {"HugeMonth", [](tm& t) { t.tm_mon = INT_MAX; }, false},
    {"DayZero", [](tm& t) { t.tm_mday = 0; }, false},
    {"LeapDayOf2023", [](tm& t) { t = dateTime(2023, 2, 29); }, false},
    {"LeapDayOf1900", [](tm& t) { t = dateTime(1900, 2, 29); }, false},
    {"ThirtyFirstOfApril", [](tm& t) { t = dateTime(2024, 4, 31); }, false},
    {"Hour24", [](tm& t) { t.tm_hour = 24; }, false},
    {"NegativeHour", [](tm& t) { t.tm_hour = -1; }, false},
    {"Minute60", [](tm& t) { t.tm_min = 60; }, false},
    {"Second61", [](tm& t) { t.tm_sec = 61; }, false},
    {"NegativeSecond", [](tm& t) { t.tm_sec = -1; }, false},
};

class DateConstruction : public ::testing::TestWithParam<DateRow> {};

TEST_P(DateConstruction, TakesCalendarDatesOnlyAndReadsThemBack) {
  // Starting from a valid date means that a row changing just the hour, minute or second is
  // refused for that change.
  tm time = leapDay();
  GetParam().change(time);
  if (!GetParam().valid) {
    EXPECT_THROW(Property{time}, std::invalid_argument);
    // No Property exists for a refused date, so there is nothing to read back.
    return;
  }
  // The getter returns its tm by value, so the result outlives the temporary Property.
  const tm back = Property(time).getAsDateTime();
  // Weekday and day of the year are left out of the comparison: the input may hold zeros there,
  // while the getter computes them.
  EXPECT_EQ(back.tm_year, time.tm_year);
  EXPECT_EQ(back.tm_mon, time.tm_mon);
  EXPECT_EQ(back.tm_mday, time.tm_mday);
  EXPECT_EQ(back.tm_hour, time.tm_hour);
  EXPECT_EQ(back.tm_min, time.tm_min);
  EXPECT_EQ(back.tm_sec, time.tm_sec);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateConstruction, ::testing::ValuesIn(kDateRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::mdx
