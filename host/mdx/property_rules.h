#pragma once

// This model library's Property (mdx/property.h): how it stores values, how
// its getters convert one kind into another, the order its == and < define,
// and its errors. These are the library's own rules; a plug-in built against
// mdx/property.h relies on none of them.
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
// getters answer as it does for the matching field type. * marks this
// library's own rules: where GDAL has no getter, where its answer is
// undefined (out-of-range casts), and where it departs from GDAL on purpose:
// GDAL's GetFieldAsDateTime answers "not a date" for a String, which this
// library parses instead:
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
//                  fraction dropped), valid dates only. Otherwise: not a
//                  date, as GDAL answers, which a tm says zeroed (tm_mday 0
//                  is no day at all).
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
