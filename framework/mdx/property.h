#pragma once

#include <ctime>
#include <vector>

#include <cpl_port.h>
#include <cpl_string.h>
#include <ogr_core.h>

#include "vorel_export.h"

namespace vorel::mdx {

// The host's variant value: one value of one of GDAL's field kinds, stored as
// an OGRField that the Property owns, and readable as any of several plain
// types.
//
// Storage, life cycle, == and <, and the getters are the model library's;
// != and > and the conversion operators are built from them in the plug-in:
// != is !(==) and > is "neither < nor ==", < asked first, each with its own
// operand type; a conversion operator returns its getter's result.
//
// Storage. The value lives in the OGRField member GDAL uses for its kind and
// is owned deeply (copies duplicate strings, lists and bytes). Boolean is an
// Integer 0 or 1 and Integer16List an IntegerList, as GDAL keeps its boolean
// and 16-bit subtypes; DateTime holds whole seconds and no time zone (TZFlag
// 0), as a tm does; empty lists and bytes hold a null pointer; string lists
// are null-terminated. Empty holds GDAL's unset markers, rawValueRef() is
// never null, and a moved-from value is Empty.
//
// Reading. Where GDAL has a field getter (OGRFeature::GetFieldAs*) the
// getters answer as it does for the matching field type; * marks our rules,
// where GDAL has none or its answer is undefined:
//   getAsGInt32    Integer, Boolean: the value. Integer64: clamped to int.
//                  Real: truncated toward zero, clamped*, NaN 0*. String: its
//                  leading decimal integer as atoi reads it (spaces, sign,
//                  digits), clamped*. Other kinds: 0.
//   getAsGInt64    The same in 64 bits.
//   getAsDouble    Numbers: the value (Integer64 to the nearest double).
//                  String: its leading number as CPLAtof reads it (also hex,
//                  "inf", "nan"). Other kinds: 0.
//   getAsBoolean*  Numbers: nonzero (NaN is nonzero, as in C++). String:
//                  "true", "yes" or "on" in any case, else its leading number
//                  is nonzero. Lists, Binary: not empty. DateTime: true.
//                  Empty: false.
//   getAsString    Empty "". Integer, Integer64: decimal. Boolean "1" or "0".
//                  Real "%.15g". String: itself. Lists "(count:a,b,c)", reals
//                  "%.16g", strings as they are. Binary: upper-case hex.
//                  DateTime "YYYY/MM/DD HH:MM:SS".
//   getAsDateTime  DateTime: its fields, tm_wday and tm_yday computed,
//                  tm_isdst 0. String*: "YYYY-MM-DD" or "YYYY/MM/DD",
//                  optionally then 'T' or ' ' and "HH:MM[:SS[.fff]]" (the
//                  fraction dropped), valid dates only. Otherwise*: a zeroed
//                  tm, whose tm_mday 0 is no day at all.
//   getAsGBytes    Binary: its bytes. String: its characters, no terminator.
//   getAsGInt16s*  Integer16List: its values.
//   getAsGInt32s   IntegerList, Integer16List: the values.
//   getAsGInt64s   Integer64List: the values.
//   getAsDoubles   RealList: the values.
//   getAsStrings   StringList: the strings.
// A list getter gives an empty list for every kind it does not name, as
// GDAL's do: scalars are not lists of one.
//
// Order*. Values fall into groups, and only values of one group are equal or
// ordered; int, GIntBig and double operands are numbers:
//   numbers        Integer, Integer64, Real, Boolean (0, 1): by exact value,
//                  never rounded (2^53 + 1 > 2^53 as a double); -0.0 == 0.0;
//                  NaN is neither equal to nor ordered with anything, itself
//                  included.
//   number lists   the four list kinds, item by item as numbers: the first
//                  item that is not equal decides (an unordered one leaves
//                  the lists unordered), else the shorter list first.
//   strings        byte by byte, unsigned, then the shorter first.
//   string lists   item by item as strings, then the shorter first.
//   binaries       byte by byte, then the shorter first.
//   date-times     chronologically.
//   Empty          equal to Empty only.
// So a string never equals a number, and < is false for every pair that is
// not ordered.
//
// Errors. A null const char* or a CPLString holding a NUL (the rest would be
// lost) is refused with std::invalid_argument, and so is a tm that is not a
// calendar date and time with a 16-bit year; a list longer than INT_MAX items
// with std::length_error. Allocation failures throw std::bad_alloc, leave
// nothing allocated, and leave an assigned-to value as it was.
class VOREL_API Property {
 public:
  enum class Kind {
    Empty,
    Integer,
    Integer64,
    Real,
    String,
    IntegerList,
    Integer16List,
    Integer64List,
    RealList,
    StringList,
    Binary,
    DateTime,
    Boolean,
  };

  // Model library.
  Property() noexcept;  // Kind::Empty
  explicit Property(int value);
  explicit Property(GIntBig value);
  explicit Property(double value);
  explicit Property(bool value);
  explicit Property(const char* value);  // null is refused with std::invalid_argument
  explicit Property(const CPLString& value);
  explicit Property(const std::vector<int>& values);
  explicit Property(const std::vector<GInt16>& values);
  explicit Property(const std::vector<GIntBig>& values);
  explicit Property(const std::vector<double>& values);
  explicit Property(const CPLStringList& values);
  explicit Property(const std::vector<GByte>& bytes);
  explicit Property(const tm& dateTime);
  Property(const Property& other);
  Property(Property&& other) noexcept;
  Property& operator=(const Property& other);
  Property& operator=(Property&& other) noexcept;
  Property& operator=(int value);
  ~Property();

  Kind kind() const noexcept;

  // Model library: equality and order.
  bool operator==(const Property& other) const;
  bool operator==(const int& value) const;
  bool operator==(const GIntBig& value) const;
  bool operator==(const double& value) const;
  bool operator<(const Property& other) const;
  bool operator<(const int& value) const;
  bool operator<(const GIntBig& value) const;
  bool operator<(const double& value) const;

  // Plug-in: != is not ==; > is neither < nor ==, < asked first.
  bool operator!=(const Property& other) const;
  bool operator!=(const int& value) const;
  bool operator!=(const GIntBig& value) const;
  bool operator!=(const double& value) const;
  bool operator>(const Property& other) const;
  bool operator>(const int& value) const;
  bool operator>(const GIntBig& value) const;
  bool operator>(const double& value) const;

  // Model library: the getters.
  int getAsGInt32() const;
  GIntBig getAsGInt64() const;
  double getAsDouble() const;
  bool getAsBoolean() const;
  CPLString getAsString() const;
  const tm getAsDateTime() const;
  const std::vector<GByte> getAsGBytes() const;
  const std::vector<GInt16> getAsGInt16s() const;
  const std::vector<int> getAsGInt32s() const;
  const std::vector<GIntBig> getAsGInt64s() const;
  const std::vector<double> getAsDoubles() const;
  const CPLStringList getAsStrings() const;
  const OGRField* rawValueRef() const;  // never null

  // Plug-in: each returns its getter's result.
  explicit operator CPLString() const;
  explicit operator const tm() const;
  explicit operator const std::vector<GByte>() const;
  explicit operator const std::vector<GInt16>() const;
  explicit operator const std::vector<int>() const;
  explicit operator const std::vector<double>() const;
  explicit operator const std::vector<GIntBig>() const;
  explicit operator const CPLStringList() const;
  explicit operator const OGRField&() const;
  explicit operator int() const;
  explicit operator double() const;
  explicit operator GIntBig() const;
  explicit operator bool() const;

 private:
  OGRField value_;
  Kind kind_;
};

}  // namespace vorel::mdx
