#include "mdx/geospheroid.h"

#include <cstring>

namespace vorel::mdx {

GeoSpheroid& GeoSpheroid::operator=(const GeoSpheroid& other) {
  // A byte copy keeps every bit of the number, a signalling NaN's payload
  // included, which a floating-point load need not.
  if (this != &other)
    std::memcpy(&semiMajorAxis, &other.semiMajorAxis, sizeof semiMajorAxis);
  return *this;
}

}  // namespace vorel::mdx
