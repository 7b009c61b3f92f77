// The operations of Property that ship in the plug-in. Each is defined by
// calls to the model library's operations on the same object, and the host
// relies on their exact order: > asks < first and never asks == when < holds.

#include "mdx/property.h"

namespace vorel::mdx {

bool Property::operator!=(const Property& other) const { return !(*this == other); }

bool Property::operator!=(const int& value) const { return !(*this == value); }

bool Property::operator!=(const GIntBig& value) const { return !(*this == value); }

bool Property::operator!=(const double& value) const { return !(*this == value); }

bool Property::operator>(const Property& other) const {
  if (*this < other)
    return false;
  return !(*this == other);
}

bool Property::operator>(const int& value) const {
  if (*this < value)
    return false;
  return !(*this == value);
}

bool Property::operator>(const GIntBig& value) const {
  if (*this < value)
    return false;
  return !(*this == value);
}

bool Property::operator>(const double& value) const {
  if (*this < value)
    return false;
  return !(*this == value);
}

Property::operator CPLString() const { return getAsString(); }

Property::operator const tm() const { return getAsDateTime(); }

Property::operator const std::vector<GByte>() const { return getAsGBytes(); }

Property::operator const std::vector<GInt16>() const { return getAsGInt16s(); }

Property::operator const std::vector<int>() const { return getAsGInt32s(); }

Property::operator const std::vector<double>() const { return getAsDoubles(); }

Property::operator const std::vector<GIntBig>() const { return getAsGInt64s(); }

Property::operator const CPLStringList() const { return getAsStrings(); }

// The model library never answers null, so the pointer is not tested.
Property::operator const OGRField&() const { return *rawValueRef(); }

Property::operator int() const { return getAsGInt32(); }

Property::operator double() const { return getAsDouble(); }

Property::operator GIntBig() const { return getAsGInt64(); }

Property::operator bool() const { return getAsBoolean(); }

}  // namespace vorel::mdx
