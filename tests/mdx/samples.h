/*
 * Supplies a fixed table of named factories, each of which makes a fresh mdx Property when called,
 * so a parameterized test can run the same checks over many kinds of value. A test picks a Sample
 * from the table, calls make for the value and uses name to label the case. Two small helpers
 * build the date and string-list values that some factories need.
 */
#pragma once

// One value of every kind the model library stores, for the tests that walk
// through them all (copies, moves, conversions).

#include <cmath>
#include <ctime>
#include <functional>
#include <ostream>
#include <limits>
#include <vector>

#include <cpl_string.h>

#include "mdx/property.h"

namespace vorel::mdx::testing {

struct Sample {
  const char* name;
  std::function<Property()> make;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in Sample's
// namespace.
inline void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }

inline tm leapDay() {
  tm time{};
  // tm counts years from 1900 and months from 0, so 124, 1 and 29 mean 29 February 2024.
  time.tm_year = 2024 - 1900;
  time.tm_mon = 1;
  time.tm_mday = 29;
  time.tm_hour = 13;
  time.tm_min = 45;
  time.tm_sec = 30;
  return time;
}

inline CPLStringList stringList(std::initializer_list<const char*> items) {
  CPLStringList list;
  for (const char* item : items)
    list.AddString(item);
  return list;
}

inline const std::vector<Sample>& samplesOfEveryKind() {
  // Built on the first call and kept until the program exits, so the returned reference can be
  // held.
  static const std::vector<Sample> samples = {
      {"Empty", [] { return Property(); }},
      {"Integer", [] { return Property(-42); }},
      {"Integer64", [] { return Property(GIntBig{12345678901}); }},
      {"Real", [] { return Property(3.75); }},
      {"RealNaN", [] { return Property(std::numeric_limits<double>::quiet_NaN()); }},
      {"String", [] { return Property("  17.5abc"); }},
      {"EmptyString", [] { return Property(""); }},
      {"IntegerList", [] { return Property(std::vector<int>{1, -2, 3}); }},
      {"Integer16List", [] { return Property(std::vector<GInt16>{7, -8}); }},
      {"Integer64List", [] { return Property(std::vector<GIntBig>{5000000000, -1}); }},
      {"RealList", [] { return Property(std::vector<double>{1.5, 0.1}); }},
      {"EmptyRealList", [] { return Property(std::vector<double>{}); }},
      {"StringList", [] { return Property(stringList({"a", "b c", ""})); }},
      {"EmptyStringList", [] { return Property(CPLStringList()); }},
      {"Binary", [] { return Property(std::vector<GByte>{0x00, 0xAB, 0x10}); }},
      {"DateTime", [] { return Property(leapDay()); }},
      {"Boolean", [] { return Property(true); }},
  };
  return samples;
}

}  // namespace vorel::mdx::testing
