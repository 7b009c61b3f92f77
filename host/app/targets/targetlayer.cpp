#include "targets/targetlayer.h"

#include <stdexcept>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "options.h"
#include "series/series.h"
#include "targets/targetsource.h"

namespace vorel::app {

TargetLayer readTargetLayer(const std::string& path, const std::string& layerName,
                            const FeatureSelection& selection) {
  VSIStatBufL status;
  if (VSIStatL(path.c_str(), &status) != 0) {
    if (looksLikeWktText(path))
      throw UsageError("--features picks from a vector file, not from WKT text");
    throw std::runtime_error("cannot open '" + path + "': no such file");
  }
  GDALDatasetUniquePtr dataset = openVectorFile(path);
  OGRLayer& layer = chooseLayer(*dataset, path, layerName);

  TargetLayer targets;
  targets.where = "layer '" + std::string(layer.GetName()) + "' of '" + path + "'";
  targets.files = datasetFiles(*dataset);
  if (const OGRSpatialReference* reference = layer.GetSpatialRef()) targets.spatialReference = *reference;

  // Counting first keeps an out-of-range selection from reading any geometry.
  layer.ResetReading();
  long long count = 0;
  while (OGRFeatureUniquePtr(layer.GetNextFeature()) != nullptr) ++count;
  targets.features = selection.resolve(count, targets.where);

  layer.ResetReading();
  auto wanted = targets.features.begin();
  for (long long index = 0; wanted != targets.features.end(); ++index) {
    CPLErrorReset();
    OGRFeatureUniquePtr feature(layer.GetNextFeature());
    if (feature == nullptr) throw std::runtime_error(targets.where + " changed while it was read");
    if (index != *wanted) continue;
    OGRGeometryUniquePtr geometry(feature->StealGeometry());
    std::string fault;
    if (geometry == nullptr) {
      fault = unreadableGeometry(*dataset, layer, *feature,
                                 CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "");
    } else {
      fault = nonFiniteVertex(*geometry);
      // Not a target to plan, but one to name (or leave out) like any other.
      if (!fault.empty()) geometry.reset();
    }
    if (geometry != nullptr) geometry->assignSpatialReference(nullptr);
    targets.geometries.push_back(std::move(geometry));
    targets.faults.push_back(std::move(fault));
    ++wanted;
  }
  return targets;
}

}  // namespace vorel::app
