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
// operand type; a conversion operator returns its getter's answer itself.
//
// What a host's model library promises: Property() is empty and an assigned
// int reads back unchanged through getAsGInt32(); copies hold the source's
// value and outlive it; a moved-from value stays destructible; rawValueRef()
// is never null. How values are stored, how one kind converts to another and
// the order < defines are the library's own: this project's model library
// writes its rules down in host/mdx/property_rules.h.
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
