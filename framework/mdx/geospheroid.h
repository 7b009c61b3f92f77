#pragma once

#include "vorel_export.h"

namespace vorel::mdx {

// A reference spheroid, known by its semi-major axis in metres.
class VOREL_API GeoSpheroid {
 public:
  GeoSpheroid() = default;
  GeoSpheroid(const GeoSpheroid&) = default;
  GeoSpheroid& operator=(const GeoSpheroid& other);  // plug-in: copies the number bit for bit

  double semiMajorAxis = 6378137.0;  // WGS 84
};

static_assert(sizeof(GeoSpheroid) == 8, "a spheroid is one 64-bit number");

}  // namespace vorel::mdx
