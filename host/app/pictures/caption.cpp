#include "pictures/caption.h"

#include <filesystem>

#include <ogr_spatialref.h>

#include "frame/planningframe.h"
#include "options.h"
#include "targets/targetsource.h"

namespace vorel::app {
namespace {

std::string what(const PlanOptions& options) {
  if (looksLikeWktText(options.target) && !std::filesystem::exists(options.target)) return "WKT target";
  std::string name = std::filesystem::path(options.target).filename().string();
  if (name.empty()) name = options.target;
  if (!options.layer.empty()) name += ", layer " + options.layer;
  return name;
}

}  // namespace

PictureCaption pictureCaption(const PlanOptions& options, const PlanningFrame& frame, std::size_t targets,
                              const std::string& featureName) {
  PictureCaption caption;
  caption.title = what(options);
  if (options.features) {
    caption.title += ", " + std::to_string(targets) + " target" + (targets == 1 ? "" : "s") + " in " +
                     (options.order == SeriesOrder::Nearest ? "nearest" : "file") + " order";
    caption.numberTargets = true;
  } else if (caption.title != "WKT target") {
    caption.title += ", feature " + std::to_string(options.feature);
    if (!featureName.empty()) caption.title = featureName + " (" + caption.title + ")";
  }
  const OGRSpatialReference* crs = frame.targetCrs();
  if (crs == nullptr) {
    caption.coordinateSystem = "local metres, no coordinate system";
    caption.hasCoordinateSystem = false;
    return caption;
  }
  const char* name = crs->GetName();
  caption.coordinateSystem = name != nullptr && *name != '\0' ? name : "unnamed coordinate system";
  if (const char* code = crs->GetAuthorityCode(nullptr); code != nullptr && crs->GetAuthorityName(nullptr) != nullptr)
    caption.coordinateSystem += std::string(" (") + crs->GetAuthorityName(nullptr) + ":" + code + ")";
  // The picture is drawn on the ground, which for a target in degrees is a
  // plane of its own.
  if (frame.frameCrs() != nullptr && !frame.frameCrs()->IsSame(crs))
    caption.coordinateSystem += ", drawn in metres on the ground";
  return caption;
}

}  // namespace vorel::app
