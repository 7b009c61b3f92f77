// The model library's Property: storage, life cycle, conversions and order.
// The rules are written down in property_rules.h.

#include "mdx/property.h"

#include "property_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <cpl_conv.h>

namespace vorel::mdx {
namespace {

using Kind = Property::Kind;

// ---------------------------------------------------------------------------
// Storage

// A field with every byte defined, so that copies and raw reads never see
// indeterminate bits.
OGRField zeroedField() noexcept {
  OGRField field;
  // Zero bytes also stand for a null pointer and a count of 0, so a list constructor may leave the
  // field like this for an empty list and freeStorage() still works on it.
  std::memset(&field, 0, sizeof field);
  return field;
}

// GDAL's own "unset" form, which readers of the raw field recognise.
OGRField unsetField() noexcept {
  OGRField field = zeroedField();
  field.Set.nMarker1 = OGRUnsetMarker;
  field.Set.nMarker2 = OGRUnsetMarker;
  field.Set.nMarker3 = OGRUnsetMarker;
  return field;
}

// OGRField counts are ints; a longer list cannot be stored.
int checkedCount(std::size_t count) {
  // The comparison is made in size_t, before the narrowing cast; after it, an oversized count
  // could look negative or small.
  if (count > static_cast<std::size_t>(INT_MAX))
    throw std::length_error("Property: a list holds at most INT_MAX items");
  return static_cast<int>(count);
}

// An empty list is held as a null pointer with a count of 0, so it owns nothing. To may be wider
// than From: GInt16 items become ints here.
template <typename To, typename From>
std::unique_ptr<To[]> copyItems(const From* items, std::size_t count) {
  if (count == 0)
    return nullptr;
  std::unique_ptr<To[]> copy(new To[count]);
  std::copy_n(items, count, copy.get());
  return copy;
}

// `length` leaves out the terminator, for which one more char is allocated. Even a text of length
// 0 therefore gets an array of its own, and a String field is non-null whenever strlen or strcmp
// reads it.
std::unique_ptr<char[]> copyText(const char* text, std::size_t length) {
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), text, length);
  copy[length] = '\0';
  return copy;
}

// A null-terminated string list under construction; it frees what it holds
// unless released, so a failed copy leaks nothing.
class StringListBuilder {
 public:
  // The trailing () sets all count + 1 pointers to null, so the terminator is in place before the
  // first add().
  explicit StringListBuilder(std::size_t count) : items_(new char*[count + 1]()) {}
  StringListBuilder(const StringListBuilder&) = delete;
  StringListBuilder& operator=(const StringListBuilder&) = delete;
  ~StringListBuilder() {
    for (std::size_t i = 0; i < count_; ++i)
      delete[] items_[i];
  }

  // There is no bounds check: add() may be called at most as often as the count given to the
  // constructor. The counter moves only after the copy succeeded, so the destructor sees filled
  // slots alone.
  void add(const char* text) {
    items_[count_] = copyText(text, std::strlen(text)).release();
    ++count_;
  }
  // The counter is cleared first because the destructor would otherwise walk an array it no longer
  // holds. The caller takes over the array and each string in it, to be freed with delete[] as
  // freeStorage() does.
  char** release() noexcept {
    count_ = 0;
    return items_.release();
  }

 private:
  std::unique_ptr<char*[]> items_;
  std::size_t count_ = 0;
};

// `kind` selects the union member, so it must be the kind the field was built with. The pointers
// are left dangling; a caller that keeps the field has to overwrite it straight away.
void freeStorage(OGRField& field, Kind kind) noexcept {
  switch (kind) {
    case Kind::String:
      delete[] field.String;
      return;
    case Kind::IntegerList:
    // 16-bit items are stored as ints (see integerListField), so both kinds share one member and
    // one delete[].
    case Kind::Integer16List:
      delete[] field.IntegerList.paList;
      return;
    case Kind::Integer64List:
      delete[] field.Integer64List.paList;
      return;
    case Kind::RealList:
      delete[] field.RealList.paList;
      return;
    case Kind::StringList:
      // The strings go before the array that points to them. An empty list has a count of 0 and a
      // null array, so neither step does anything.
      for (int i = 0; i < field.StringList.nCount; ++i)
        delete[] field.StringList.paList[i];
      delete[] field.StringList.paList;
      return;
    case Kind::Binary:
      delete[] field.Binary.paData;
      return;
    default:
      return;
  }
}

// A deep copy; scalars and dates copy as they are. Each kind allocates in one
// step that either completes or frees what it took.
OGRField copyField(const OGRField& field, Kind kind) {
  // The bitwise copy brings over scalars, dates and list counts, but also the source's pointers.
  // Each owning kind below must replace its pointer, or two properties would free the same memory.
  // If an allocation throws, `copy` is a plain union without a destructor, so the source's storage
  // stays untouched.
  OGRField copy = field;
  switch (kind) {
    case Kind::String:
      copy.String = copyText(field.String, std::strlen(field.String)).release();
      break;
    case Kind::IntegerList:
    case Kind::Integer16List:
      copy.IntegerList.paList =
          copyItems<int>(field.IntegerList.paList, field.IntegerList.nCount).release();
      break;
    case Kind::Integer64List:
      copy.Integer64List.paList =
          copyItems<GIntBig>(field.Integer64List.paList, field.Integer64List.nCount).release();
      break;
    case Kind::RealList:
      copy.RealList.paList =
          copyItems<double>(field.RealList.paList, field.RealList.nCount).release();
      break;
    case Kind::StringList: {
      const int count = field.StringList.nCount;
      // Here the pointer copied from the source is already null, which is how an empty list is
      // kept.
      if (count == 0)
        break;
      StringListBuilder builder(count);
      for (int i = 0; i < count; ++i)
        builder.add(field.StringList.paList[i]);
      copy.StringList.paList = builder.release();
      break;
    }
    case Kind::Binary:
      copy.Binary.paData = copyItems<GByte>(field.Binary.paData, field.Binary.nCount).release();
      break;
    default:
      break;
  }
  return copy;
}

OGRField stringField(const char* text, std::size_t length) {
  OGRField field = zeroedField();
  field.String = copyText(text, length).release();
  return field;
}

// Takes vectors of int and of GInt16 alike and stores ints. The count is checked before anything
// is allocated, so a list that is too long throws with nothing to free.
template <typename T>
OGRField integerListField(const std::vector<T>& values) {
  OGRField field = zeroedField();
  field.IntegerList.nCount = checkedCount(values.size());
  field.IntegerList.paList = copyItems<int>(values.data(), values.size()).release();
  return field;
}

// ---------------------------------------------------------------------------
// Calendar

bool isLeapYear(long long year) noexcept {
  // Only remainders of 0 matter, so the rule also holds for negative years. 1900 is not a leap
  // year, 2000 is.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must already be 1 to 12, since it indexes the table unchecked; calendarFault() tests the
// month before it calls this.
int daysInMonth(long long year, int month) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, for any year.
long long daysFromCivil(long long year, int month, int day) noexcept {
  // January and February are counted with the year before, so that the year starts in March and a
  // leap day falls at its very end.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted to round down: year -1 gives (-1
  // - 399) / 400 = -1, and yearOfEra becomes 399 rather than negative.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 yields the days before each month: 0 for March, 31
  // for April, 61 for May.
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years, or 146097 days. For 1970-01-01 the year becomes 1969, era 4, yearOfEra
  // 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 + 135080 = 719468, so the result is 0.
  return era * 146097 + dayOfEra - 719468;
}

// The members are wider than those of OGRField's date, so that a value can be range-checked before
// it is narrowed.
struct CalendarTime {
  long long year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
};

// Why a calendar time cannot be stored, or null when it can.
const char* calendarFault(const CalendarTime& time) noexcept {
  // The order of the tests matters: the month must be known good before its length is looked up.
  // 2024-02-29 passes, 2023-02-29 is refused. The messages name tm members because the tm
  // constructor throws them; parseCalendarTime() only asks whether there is one.
  if (time.year < SHRT_MIN || time.year > SHRT_MAX)
    return "Property: the year of a date must fit in 16 bits";
  if (time.month < 1 || time.month > 12)
    return "Property: tm_mon must be 0 to 11";
  if (time.day < 1 || time.day > daysInMonth(time.year, time.month))
    return "Property: tm_mday must be a day of its month";
  if (time.hour < 0 || time.hour > 23)
    return "Property: tm_hour must be 0 to 23";
  if (time.minute < 0 || time.minute > 59)
    return "Property: tm_min must be 0 to 59";
  // 60 is accepted because a tm may hold a leap second.
  if (time.second < 0 || time.second > 60)
    return "Property: tm_sec must be 0 to 60";
  return nullptr;
}

// Expects a time that calendarFault() accepts, which keeps the narrowing of the year in range.
// Weekday and day of the year are computed from day numbers rather than by mktime, so the local
// time zone has no influence.
tm toTm(const CalendarTime& time) noexcept {
  tm result{};
  result.tm_year = static_cast<int>(time.year - 1900);
  result.tm_mon = time.month - 1;
  result.tm_mday = time.day;
  result.tm_hour = time.hour;
  result.tm_min = time.minute;
  result.tm_sec = time.second;
  const long long days = daysFromCivil(time.year, time.month, time.day);
  // The second +7 and % 7 repair the negative remainder of days before 1970: for 1969-12-27, days
  // is -5, (-5 + 4) % 7 is -1, and the result is 6, a Saturday.
  result.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // Counted from 0 as tm requires: 1 January gives 0, 1 March 2024 gives 60.
  result.tm_yday = static_cast<int>(days - daysFromCivil(time.year, 1, 1));
  result.tm_isdst = 0;
  return result;
}

// The cast cuts off a fraction of a second, and the time zone flag is not carried over.
CalendarTime calendarTimeOf(const OGRField& field) noexcept {
  return {field.Date.Year,   field.Date.Month,  field.Date.Day,
          field.Date.Hour,   field.Date.Minute, static_cast<int>(field.Date.Second)};
}

// Reads up to maxDigits decimal digits; false if there are none.
bool readNumber(const char*& text, int maxDigits, long long& value) noexcept {
  // `text` is left at the first character not consumed. The digit limit also rules out overflow; a
  // surplus digit stays in place and fails the caller's next check.
  value = 0;
  int digits = 0;
  while (digits < maxDigits && *text >= '0' && *text <= '9') {
    value = value * 10 + (*text - '0');
    ++text;
    ++digits;
  }
  return digits > 0;
}

bool readInt(const char*& text, int maxDigits, int& value) noexcept {
  long long wide = 0;
  if (!readNumber(text, maxDigits, wide))
    return false;
  value = static_cast<int>(wide);
  return true;
}

// "YYYY-MM-DD" or "YYYY/MM/DD", then optionally 'T' or ' ' and
// "HH:MM[:SS[.fff]]". The fraction is dropped: a tm holds whole seconds.
bool parseCalendarTime(const char* text, CalendarTime& time) noexcept {
  // The time of day starts at midnight, so a date alone is complete. `time` is overwritten even
  // when parsing fails, so callers must ignore it on false.
  time = {0, 0, 0, 0, 0, 0};
  const bool negativeYear = *text == '-';
  if (negativeYear)
    ++text;
  // Five digits leave room for the whole 16-bit range; calendarFault() refuses what lies beyond. A
  // compact "20240101" fails, since after 20240 comes a digit where the separator should be.
  if (!readNumber(text, 5, time.year))
    return false;
  if (negativeYear)
    time.year = -time.year;
  // The first separator is remembered and the second must match it, so "2024-01/05" is refused.
  const char separator = *text;
  if (separator != '-' && separator != '/')
    return false;
  ++text;
  // The || operators run left to right and stop at the first failure, which keeps the reads in
  // bounds: if the text ends early, the terminator differs from the separator and nothing behind
  // it is read.
  if (!readInt(text, 2, time.month) || *text++ != separator || !readInt(text, 2, time.day))
    return false;
  if (*text == 'T' || *text == ' ') {
    ++text;
    if (!readInt(text, 2, time.hour) || *text++ != ':' || !readInt(text, 2, time.minute))
      return false;
    if (*text == ':') {
      ++text;
      if (!readInt(text, 2, time.second))
        return false;
      if (*text == '.') {
        ++text;
        long long fraction = 0;
        // At least one digit must follow the point and at most nine are taken; a tenth would
        // remain and fail the end-of-text test.
        if (!readNumber(text, 9, fraction))
          return false;
      }
    }
  }
  // The whole text must be used up, so trailing blanks or a time zone suffix such as "Z" make it
  // fail.
  return *text == '\0' && calendarFault(time) == nullptr;
}

// ---------------------------------------------------------------------------
// Numbers

// The leading decimal integer of a text, as atoi and strtoll read it
// (spaces, an optional sign, digits), saturated to 64 bits; 0 if none.
GIntBig leadingInteger(const char* text) noexcept {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
    ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    ++text;
  // Accumulate toward the sign so that the most negative value fits.
  GIntBig value = 0;
  constexpr GIntBig kMin = std::numeric_limits<GIntBig>::min();
  constexpr GIntBig kMax = std::numeric_limits<GIntBig>::max();
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    if (negative) {
      // Tests whether value * 10 - digit would pass kMin without computing it. At value
      // -922337203685477580 the digit 8 still fits and gives kMin exactly; with 9 the bound
      // becomes -922337203685477579 and the result saturates.
      if (value < (kMin + digit) / 10)
        return kMin;
      value = value * 10 - digit;
    } else {
      // The mirror image: after 922337203685477580 the digit 7 still fits and gives kMax, while 8
      // saturates.
      if (value > (kMax - digit) / 10)
        return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

int clampToInt(GIntBig value) noexcept {
  // The explicit template argument makes all three values 64 bits wide, so the clamp comes before
  // the narrowing: 3000000000 becomes 2147483647.
  return static_cast<int>(std::clamp<GIntBig>(value, INT_MIN, INT_MAX));
}

// Truncation toward zero without the undefined cases: saturated, NaN is 0.
GIntBig truncateToInt64(double value) noexcept {
  // NaN needs its own test: it would fail both range tests below and reach the cast, which is
  // undefined for it.
  if (std::isnan(value))
    return 0;
  // 2^63 is exact as a double, whereas the largest GIntBig is not and would be rounded up to it.
  // Hence the test with >= against 2^63 instead of a comparison with the maximum.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63)
    return std::numeric_limits<GIntBig>::max();
  if (value <= -kTwoTo63)
    return std::numeric_limits<GIntBig>::min();
  return static_cast<GIntBig>(value);
}

int truncateToInt(double value) noexcept {
  if (std::isnan(value))
    return 0;
  // Both int limits are exact as doubles, so they can be compared directly; infinities and values
  // such as 2147483647.5 end at the limit.
  if (value >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (value <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(value);
}

// `word` must be in lower case, as only `text` is folded. Folding covers A to Z and does not
// depend on the locale.
bool equalsIgnoringCase(const char* text, const char* word) noexcept {
  for (; *text != '\0' && *word != '\0'; ++text, ++word) {
    const char lower = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (lower != *word)
      return false;
  }
  // The loop ends when either text does; they match only if both ended, so "tru" and "trues" both
  // differ from "true".
  return *text == *word;
}

// Words other than these three go through the numeric reading: "no" and "false" have no leading
// number and give 0, hence false, while "0.5" is true.
bool textAsBoolean(const char* text) noexcept {
  if (equalsIgnoringCase(text, "true") || equalsIgnoringCase(text, "yes") ||
      equalsIgnoringCase(text, "on"))
    return true;
  return CPLAtof(text) != 0.0;
}

// ---------------------------------------------------------------------------
// Order

enum class Order { Less, Equal, Greater, Unordered };

// Equal and Unordered mean the same from both sides, so they pass through.
Order reverse(Order order) noexcept {
  if (order == Order::Less)
    return Order::Greater;
  if (order == Order::Greater)
    return Order::Less;
  return order;
}

template <typename T>
Order compareOrdered(const T& a, const T& b) noexcept {
  if (a < b)
    return Order::Less;
  if (b < a)
    return Order::Greater;
  if (a == b)
    return Order::Equal;
  return Order::Unordered;  // NaN
}

// A number as the library keeps it: integral kinds exactly in 64 bits,
// reals as doubles.
struct Number {
  // Says which of the two values below counts; the other is just filled with 0. Keeping integers
  // apart from reals matters above 2^53, where a double can no longer tell 9007199254740993 from
  // 9007199254740992.
  bool integral;
  GIntBig integer;
  double real;

  static Number of(GIntBig value) noexcept { return {true, value, 0.0}; }
  static Number of(double value) noexcept { return {false, 0, value}; }
};

// Exact comparison of an integer with a double; no rounding of either.
Order compareIntegerWithReal(GIntBig integer, double real) noexcept {
  if (std::isnan(real))
    return Order::Unordered;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // No 64-bit integer reaches 2^63, so the answer is known without a cast; positive infinity ends
  // here too.
  if (real >= kTwoTo63)
    return Order::Less;
  // A strict comparison, because -2^63 itself is a valid GIntBig and must go through the exact
  // path below.
  if (real < -kTwoTo63)
    return Order::Greater;
  // After the range tests the whole part fits in 64 bits, so the cast is exact.
  const double whole = std::trunc(real);
  const Order byWhole = compareOrdered(integer, static_cast<GIntBig>(whole));
  if (byWhole != Order::Equal)
    return byWhole;
  // With equal whole parts the fraction decides. 2 against 2.5 compares 0.0 with 0.5 and is Less;
  // -2 against -2.5 compares 0.0 with -0.5 and is Greater.
  return compareOrdered(0.0, real - whole);
}

Order compareNumbers(const Number& a, const Number& b) noexcept {
  if (a.integral && b.integral)
    return compareOrdered(a.integer, b.integer);
  if (!a.integral && !b.integral)
    return compareOrdered(a.real, b.real);
  if (a.integral)
    return compareIntegerWithReal(a.integer, b.real);
  // The helper wants the integer first, so the operands are swapped and the answer is turned
  // round.
  return reverse(compareIntegerWithReal(b.integer, a.real));
}

enum class Group { Empty, Number, NumberList, String, StringList, Binary, DateTime };

// Kinds in one group are compared by value whatever their storage, so a Boolean true equals the
// Integer 1 and the Real 1.0. Kinds in different groups have no order.
Group groupOf(Kind kind) noexcept {
  switch (kind) {
    case Kind::Integer:
    case Kind::Integer64:
    case Kind::Real:
    case Kind::Boolean:
      return Group::Number;
    case Kind::IntegerList:
    case Kind::Integer16List:
    case Kind::Integer64List:
    case Kind::RealList:
      return Group::NumberList;
    case Kind::String:
      return Group::String;
    case Kind::StringList:
      return Group::StringList;
    case Kind::Binary:
      return Group::Binary;
    case Kind::DateTime:
      return Group::DateTime;
    case Kind::Empty:
      break;
  }
  return Group::Empty;
}

// Only for kinds of Group::Number.
Number numberOf(const OGRField& field, Kind kind) noexcept {
  if (kind == Kind::Integer64)
    return Number::of(field.Integer64);
  if (kind == Kind::Real)
    return Number::of(field.Real);
  // Integer and Boolean both live in the Integer member, the latter as 0 or 1.
  return Number::of(static_cast<GIntBig>(field.Integer));
}

// Only for kinds of Group::NumberList; all four share the count's place.
int listCount(const OGRField& field) noexcept { return field.IntegerList.nCount; }

// `index` must be below listCount(); it is not checked here.
Number listItem(const OGRField& field, Kind kind, int index) noexcept {
  if (kind == Kind::Integer64List)
    return Number::of(field.Integer64List.paList[index]);
  if (kind == Kind::RealList)
    return Number::of(field.RealList.paList[index]);
  return Number::of(static_cast<GIntBig>(field.IntegerList.paList[index]));
}

// Item by item, then the shorter first; an unordered item decides.
template <typename CompareItem>
Order compareSequences(int countA, int countB, CompareItem compareItem) {
  // (1,2) comes before (1,2,0) because the common part is equal and the count decides. (1,NaN)
  // against (1,3) is Unordered, whatever follows.
  const int common = std::min(countA, countB);
  for (int i = 0; i < common; ++i) {
    const Order order = compareItem(i);
    if (order != Order::Equal)
      return order;
  }
  return compareOrdered(countA, countB);
}

Order compareTexts(const char* a, const char* b) noexcept {
  const int result = std::strcmp(a, b);
  return result < 0 ? Order::Less : result > 0 ? Order::Greater : Order::Equal;
}

Order compareBytes(const GByte* a, int countA, const GByte* b, int countB) noexcept {
  const int common = std::min(countA, countB);
  // An empty Binary holds a null pointer, which memcmp must not be given even for a length of 0.
  const int result = common == 0 ? 0 : std::memcmp(a, b, static_cast<std::size_t>(common));
  if (result != 0)
    return result < 0 ? Order::Less : Order::Greater;
  return compareOrdered(countA, countB);
}

Order compareDates(const OGRField& a, const OGRField& b) noexcept {
  const auto& x = a.Date;
  const auto& y = b.Date;
  // Listed from the most significant part down, so the first difference decides. Seconds are
  // compared apart because they are a float and may hold a fraction. The time zone flag takes no
  // part.
  const int keysA[] = {x.Year, x.Month, x.Day, x.Hour, x.Minute};
  const int keysB[] = {y.Year, y.Month, y.Day, y.Hour, y.Minute};
  const Order byFields = compareSequences(5, 5, [&](int i) { return compareOrdered(keysA[i], keysB[i]); });
  if (byFields != Order::Equal)
    return byFields;
  return compareOrdered(x.Second, y.Second);
}

Order compareFields(const OGRField& a, Kind kindA, const OGRField& b, Kind kindB) noexcept {
  // Values of different groups are Unordered, so == and < are both false in either direction: the
  // String "5" neither equals the Integer 5 nor sorts before or after it. Code that sorts mixed
  // kinds cannot rely on < alone.
  const Group group = groupOf(kindA);
  if (group != groupOf(kindB))
    return Order::Unordered;
  switch (group) {
    case Group::Empty:
      return Order::Equal;
    case Group::Number:
      return compareNumbers(numberOf(a, kindA), numberOf(b, kindB));
    case Group::NumberList:
      // Items are compared as numbers, so an IntegerList (1,2) equals a RealList (1,2).
      return compareSequences(listCount(a), listCount(b), [&](int i) {
        return compareNumbers(listItem(a, kindA, i), listItem(b, kindB, i));
      });
    case Group::String:
      return compareTexts(a.String, b.String);
    case Group::StringList:
      return compareSequences(a.StringList.nCount, b.StringList.nCount, [&](int i) {
        return compareTexts(a.StringList.paList[i], b.StringList.paList[i]);
      });
    case Group::Binary:
      return compareBytes(a.Binary.paData, a.Binary.nCount, b.Binary.paData, b.Binary.nCount);
    case Group::DateTime:
      return compareDates(a, b);
  }
  return Order::Unordered;
}

Order compareWithNumber(const OGRField& field, Kind kind, const Number& operand) noexcept {
  if (groupOf(kind) != Group::Number)
    return Order::Unordered;
  return compareNumbers(numberOf(field, kind), operand);
}

// ---------------------------------------------------------------------------
// Text forms

// GDAL writes a real field with 15 significant digits and the items of a
// real list with 16.
CPLString realText(double value) {
  // CPLsnprintf writes a decimal point in every locale. One third comes out here as
  // 0.333333333333333, with one digit fewer than in a list.
  char buffer[64];
  CPLsnprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

CPLString realListItemText(double value) {
  char buffer[64];
  CPLsnprintf(buffer, sizeof buffer, "%.16g", value);
  return buffer;
}

// GDAL's "(count:a,b,c)" form of a list.
template <typename ItemText>
CPLString listText(int count, ItemText itemText) {
  // Three items read "(3:1,2,3)", an empty list "(0:)". Items are not quoted or escaped, so a
  // comma inside a string item looks like a separator.
  CPLString text = "(" + std::to_string(count) + ":";
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      text += ',';
    text += itemText(i);
  }
  text += ')';
  return text;
}

CPLString hexText(const GByte* data, int count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  CPLString text;
  // The count is widened before it is doubled, since twice a large int count would overflow.
  text.reserve(static_cast<std::size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    // High half first: the byte 0x3F is written as "3F".
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

CPLString dateText(const OGRField& field) {
  const auto& date = field.Date;
  char buffer[64];
  // Gives for example "2024/03/05 07:08:09", without any fraction or time zone.
  // parseCalendarTime() accepts this form, so a date turned into text can be read back as a date.
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", date.Year, date.Month,
                date.Day, date.Hour, date.Minute, static_cast<int>(date.Second));
  return buffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

Property::Property() noexcept : value_(unsetField()), kind_(Kind::Empty) {}

Property::Property(int value) : value_(zeroedField()), kind_(Kind::Integer) {
  value_.Integer = value;
}

Property::Property(GIntBig value) : value_(zeroedField()), kind_(Kind::Integer64) {
  value_.Integer64 = value;
}

Property::Property(double value) : value_(zeroedField()), kind_(Kind::Real) {
  value_.Real = value;
}

Property::Property(bool value) : value_(zeroedField()), kind_(Kind::Boolean) {
  value_.Integer = value ? 1 : 0;
}

Property::Property(const char* value) : value_(zeroedField()), kind_(Kind::String) {
  // The test has to come before strlen. Throwing here leaks nothing, because the zeroed field owns
  // no memory yet.
  if (value == nullptr)
    throw std::invalid_argument("Property: a string value must not be null");
  value_ = stringField(value, std::strlen(value));
}

Property::Property(const CPLString& value) : value_(zeroedField()), kind_(Kind::String) {
  // GDAL keeps strings NUL-terminated; the rest would be lost.
  if (value.find('\0') != CPLString::npos)
    throw std::invalid_argument("Property: a string value must not contain a NUL character");
  value_ = stringField(value.c_str(), value.size());
}

Property::Property(const std::vector<int>& values)
    : value_(integerListField(values)), kind_(Kind::IntegerList) {}

Property::Property(const std::vector<GInt16>& values)
    : value_(integerListField(values)), kind_(Kind::Integer16List) {}

Property::Property(const std::vector<GIntBig>& values)
    : value_(zeroedField()), kind_(Kind::Integer64List) {
  // A throwing constructor does not run the destructor, so nothing may be owned when a step fails:
  // the count is checked first, and the one allocation is stored only once it is complete.
  value_.Integer64List.nCount = checkedCount(values.size());
  value_.Integer64List.paList = copyItems<GIntBig>(values.data(), values.size()).release();
}

Property::Property(const std::vector<double>& values)
    : value_(zeroedField()), kind_(Kind::RealList) {
  value_.RealList.nCount = checkedCount(values.size());
  value_.RealList.paList = copyItems<double>(values.data(), values.size()).release();
}

Property::Property(const CPLStringList& values) : value_(zeroedField()), kind_(Kind::StringList) {
  const int count = values.Count();
  // The zeroed field already is an empty list; only the kind tells it from an Empty property.
  if (count == 0)
    return;
  StringListBuilder builder(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    builder.add(values[i]);
  // The count and the array are set together, after the last copy succeeded; until then the
  // builder owns the strings and frees them on a throw.
  value_.StringList.nCount = count;
  value_.StringList.paList = builder.release();
}

Property::Property(const std::vector<GByte>& bytes) : value_(zeroedField()), kind_(Kind::Binary) {
  value_.Binary.nCount = checkedCount(bytes.size());
  value_.Binary.paData = copyItems<GByte>(bytes.data(), bytes.size()).release();
}

Property::Property(const tm& dateTime) : value_(zeroedField()), kind_(Kind::DateTime) {
  // Checked before the month is shifted to 1 to 12, which could overflow.
  if (dateTime.tm_mon < 0 || dateTime.tm_mon > 11)
    throw std::invalid_argument("Property: tm_mon must be 0 to 11");
  // tm_year is widened before 1900 is added, as the sum could overflow an int.
  const CalendarTime time{static_cast<long long>(dateTime.tm_year) + 1900,
                          dateTime.tm_mon + 1,
                          dateTime.tm_mday,
                          dateTime.tm_hour,
                          dateTime.tm_min,
                          dateTime.tm_sec};
  // The narrowing casts below rely on this check; without it an out-of-range value would be stored
  // as a different date.
  if (const char* fault = calendarFault(time))
    throw std::invalid_argument(fault);
  value_.Date.Year = static_cast<GInt16>(time.year);
  value_.Date.Month = static_cast<GByte>(time.month);
  value_.Date.Day = static_cast<GByte>(time.day);
  value_.Date.Hour = static_cast<GByte>(time.hour);
  value_.Date.Minute = static_cast<GByte>(time.minute);
  value_.Date.TZFlag = 0;  // a tm carries no time zone
  value_.Date.Second = static_cast<float>(time.second);
}

Property::Property(const Property& other)
    : value_(copyField(other.value_, other.kind_)), kind_(other.kind_) {}

Property::Property(Property&& other) noexcept : value_(other.value_), kind_(other.kind_) {
  // The pointers now belong to this object. Unless the source is reset, both destructors would
  // free them; it stays usable as an Empty property.
  other.value_ = unsetField();
  other.kind_ = Kind::Empty;
}

Property& Property::operator=(const Property& other) {
  // Copy first, so that a failed copy leaves this value as it was.
  Property copy(other);
  *this = std::move(copy);
  return *this;
}

Property& Property::operator=(Property&& other) noexcept {
  // Without this test a self-move would free its own storage and then end up Empty.
  if (this == &other)
    return *this;
  // Must run while value_ and kind_ still describe the old content, for the kind decides what is
  // freed.
  freeStorage(value_, kind_);
  value_ = other.value_;
  kind_ = other.kind_;
  other.value_ = unsetField();
  other.kind_ = Kind::Empty;
  return *this;
}

Property& Property::operator=(int value) {
  // The old content is freed under its old kind before either member changes. Nothing here
  // allocates, so the assignment cannot stop halfway.
  freeStorage(value_, kind_);
  value_ = zeroedField();
  value_.Integer = value;
  kind_ = Kind::Integer;
  return *this;
}

Property::~Property() { freeStorage(value_, kind_); }

Property::Kind Property::kind() const noexcept { return kind_; }

// ---------------------------------------------------------------------------
// Equality and order

bool Property::operator==(const Property& other) const {
  // Two Empty properties are equal. A Real holding NaN is not equal even to itself, because
  // Unordered is not Equal.
  return compareFields(value_, kind_, other.value_, other.kind_) == Order::Equal;
}

bool Property::operator==(const int& value) const {
  return compareWithNumber(value_, kind_, Number::of(static_cast<GIntBig>(value))) == Order::Equal;
}

bool Property::operator==(const GIntBig& value) const {
  return compareWithNumber(value_, kind_, Number::of(value)) == Order::Equal;
}

bool Property::operator==(const double& value) const {
  return compareWithNumber(value_, kind_, Number::of(value)) == Order::Equal;
}

bool Property::operator<(const Property& other) const {
  return compareFields(value_, kind_, other.value_, other.kind_) == Order::Less;
}

bool Property::operator<(const int& value) const {
  // A false result does not mean "greater or equal": text, lists, dates, Empty and NaN also answer
  // false.
  return compareWithNumber(value_, kind_, Number::of(static_cast<GIntBig>(value))) == Order::Less;
}

bool Property::operator<(const GIntBig& value) const {
  return compareWithNumber(value_, kind_, Number::of(value)) == Order::Less;
}

bool Property::operator<(const double& value) const {
  return compareWithNumber(value_, kind_, Number::of(value)) == Order::Less;
}

// ---------------------------------------------------------------------------
// Getters

int Property::getAsGInt32() const {
  // Nothing here throws: out-of-range numbers saturate, Real -2.7 is cut to -2, and lists, dates,
  // Binary and Empty give 0. A 0 therefore does not prove that a number was stored.
  switch (kind_) {
    case Kind::Integer:
    case Kind::Boolean:
      return value_.Integer;
    case Kind::Integer64:
      return clampToInt(value_.Integer64);
    case Kind::Real:
      return truncateToInt(value_.Real);
    case Kind::String:
      // The text is read in 64 bits first, so "3000000000" ends at INT_MAX instead of wrapping.
      return clampToInt(leadingInteger(value_.String));
    default:
      return 0;
  }
}

GIntBig Property::getAsGInt64() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Boolean:
      return value_.Integer;
    case Kind::Integer64:
      return value_.Integer64;
    case Kind::Real:
      return truncateToInt64(value_.Real);
    case Kind::String:
      // Only leading digits count, so "12.9" gives 12 and "1e3" gives 1, whereas getAsDouble()
      // reads the latter as 1000.
      return leadingInteger(value_.String);
    default:
      return 0;
  }
}

double Property::getAsDouble() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Boolean:
      return value_.Integer;
    case Kind::Integer64:
      // Integers beyond 2^53 may be rounded here; the comparison operators avoid this by comparing
      // exactly.
      return static_cast<double>(value_.Integer64);
    case Kind::Real:
      return value_.Real;
    case Kind::String:
      return CPLAtof(value_.String);
    default:
      return 0.0;
  }
}

bool Property::getAsBoolean() const {
  switch (kind_) {
    case Kind::Empty:
      return false;
    case Kind::Integer:
    case Kind::Boolean:
      return value_.Integer != 0;
    case Kind::Integer64:
      return value_.Integer64 != 0;
    case Kind::Real:
      // NaN differs from 0.0 and so counts as true.
      return value_.Real != 0.0;
    case Kind::String:
      return textAsBoolean(value_.String);
    case Kind::DateTime:
      return true;
    case Kind::IntegerList:
    case Kind::Integer16List:
    case Kind::Integer64List:
    case Kind::RealList:
    case Kind::StringList:
    case Kind::Binary:
      break;
  }
  return listCount(value_) > 0;  // every list and Binary keep their count first
}

CPLString Property::getAsString() const {
  switch (kind_) {
    case Kind::Empty:
      return CPLString();
    case Kind::Integer:
    case Kind::Boolean:
      // A Boolean reads "1" or "0", not a word.
      return std::to_string(value_.Integer);
    case Kind::Integer64:
      return std::to_string(value_.Integer64);
    case Kind::Real:
      return realText(value_.Real);
    case Kind::String:
      return value_.String;
    case Kind::IntegerList:
    case Kind::Integer16List:
      return listText(value_.IntegerList.nCount,
                      [this](int i) { return std::to_string(value_.IntegerList.paList[i]); });
    case Kind::Integer64List:
      return listText(value_.Integer64List.nCount,
                      [this](int i) { return std::to_string(value_.Integer64List.paList[i]); });
    case Kind::RealList:
      return listText(value_.RealList.nCount,
                      [this](int i) { return realListItemText(value_.RealList.paList[i]); });
    case Kind::StringList:
      return listText(value_.StringList.nCount,
                      [this](int i) { return CPLString(value_.StringList.paList[i]); });
    case Kind::Binary:
      return hexText(value_.Binary.paData, value_.Binary.nCount);
    case Kind::DateTime:
      return dateText(value_);
  }
  return CPLString();
}

const tm Property::getAsDateTime() const {
  if (kind_ == Kind::DateTime)
    return toTm(calendarTimeOf(value_));
  CalendarTime time{};
  // The parsed time is used only if the whole text was accepted. Text in another form is not an
  // error; it falls through to the zeroed result.
  if (kind_ == Kind::String && parseCalendarTime(value_.String, time))
    return toTm(time);
  // A zeroed tm has tm_mday 0, which no real date has, so a caller can tell this result from a
  // converted one.
  return tm{};
}

const std::vector<GByte> Property::getAsGBytes() const {
  // For an empty Binary both ends are the same null pointer, which makes a valid empty range.
  if (kind_ == Kind::Binary)
    return std::vector<GByte>(value_.Binary.paData, value_.Binary.paData + value_.Binary.nCount);
  if (kind_ == Kind::String) {
    const auto* text = reinterpret_cast<const GByte*>(value_.String);
    // The text's bytes are returned without the terminating NUL.
    return std::vector<GByte>(text, text + std::strlen(value_.String));
  }
  return {};
}

const std::vector<GInt16> Property::getAsGInt16s() const {
  // An IntegerList is refused even if its items would fit in 16 bits. The opposite direction
  // works, as getAsGInt32s() accepts both kinds.
  if (kind_ != Kind::Integer16List)
    return {};
  const int* items = value_.IntegerList.paList;
  std::vector<GInt16> values(static_cast<std::size_t>(value_.IntegerList.nCount));
  std::transform(items, items + value_.IntegerList.nCount, values.begin(),
                 [](int item) { return static_cast<GInt16>(item); });  // stored from GInt16
  return values;
}

const std::vector<int> Property::getAsGInt32s() const {
  if (kind_ != Kind::IntegerList && kind_ != Kind::Integer16List)
    return {};
  const int* items = value_.IntegerList.paList;
  return std::vector<int>(items, items + value_.IntegerList.nCount);
}

const std::vector<GIntBig> Property::getAsGInt64s() const {
  // Lists of narrower integers are not widened; they give an empty vector, just like an empty
  // list.
  if (kind_ != Kind::Integer64List)
    return {};
  const GIntBig* items = value_.Integer64List.paList;
  return std::vector<GIntBig>(items, items + value_.Integer64List.nCount);
}

const std::vector<double> Property::getAsDoubles() const {
  // Integer lists are not converted to doubles; kind() tells that case from an empty RealList.
  if (kind_ != Kind::RealList)
    return {};
  const double* items = value_.RealList.paList;
  return std::vector<double>(items, items + value_.RealList.nCount);
}

const CPLStringList Property::getAsStrings() const {
  if (kind_ != Kind::StringList || value_.StringList.nCount == 0)
    return CPLStringList();
  // Built with GDAL's allocator, which CPLStringList frees; a failure is
  // reported rather than giving a shorter list.
  const int count = value_.StringList.nCount;
  // The zeroed extra slot ends the list. The zeroes matter during filling as well: CSLDestroy
  // stops at the first null, so a partly filled list can be freed.
  auto** list = static_cast<char**>(VSICalloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
  if (list == nullptr)
    throw std::bad_alloc();
  for (int i = 0; i < count; ++i) {
    list[i] = VSIStrdup(value_.StringList.paList[i]);
    if (list[i] == nullptr) {
      CSLDestroy(list);
      throw std::bad_alloc();
    }
  }
  // TRUE hands the list over to the CPLStringList, which frees it; it must not be freed here.
  return CPLStringList(list, TRUE);
}

// The pointer leads into this object, which keeps ownership of the strings and arrays behind it.
// They were made with new[], so GDAL's functions must not free them, and assigning to or
// destroying the property invalidates them.
const OGRField* Property::rawValueRef() const { return &value_; }

}  // namespace vorel::mdx
