#pragma once

#include <optional>
#include <string>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

namespace vorel::app {

class FeatureSelection;

// The targets of a series, read from one layer of a vector file.
struct TargetLayer {
  std::string where;  // "layer 'NAME' of 'PATH'", for messages
  std::optional<OGRSpatialReference> spatialReference;  // the layer's, if it has one
  std::vector<long long> features;                      // the selected indices, ascending
  // One per selected feature; null for a feature without geometry. They
  // carry no spatial reference, so that threads planning them share nothing.
  std::vector<OGRGeometryUniquePtr> geometries;
  // One per selected feature: why its geometry is null though the feature
  // has one (GDAL could not read it, or a vertex is not a finite number),
  // empty when it is fine or has none at all.
  std::vector<std::string> faults;
  std::vector<std::string> files;  // GDAL's file list of the layer's dataset
};

// Reads the selected features of the layer named `layer` (the first when it
// is empty) of the vector file `path`, in one pass. Throws UsageError when
// `path` is WKT text rather than a file or a selected index is beyond the
// layer, std::runtime_error when the file or the layer is missing.
TargetLayer readTargetLayer(const std::string& path, const std::string& layer,
                            const FeatureSelection& selection);

}  // namespace vorel::app
