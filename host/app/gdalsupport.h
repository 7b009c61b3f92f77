#pragma once

#include <memory>
#include <string>

#include <cpl_error.h>
#include <ogr_spatialref.h>

namespace vorel::app {

// GDAL's last error message, or `fallback` when GDAL left none.
inline std::string gdalReason(const char* fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? message : fallback;
}

// Spatial references are reference counted (a geometry keeps its own), so an
// owned one is released, never deleted.
struct ReleaseSpatialReference {
  void operator()(OGRSpatialReference* reference) const { reference->Release(); }
};
using SpatialReferencePtr = std::unique_ptr<OGRSpatialReference, ReleaseSpatialReference>;

}  // namespace vorel::app
