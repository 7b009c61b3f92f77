#include "heights/groundunder.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <ogr_spatialref.h>

#include "msn/terrain.h"

namespace vorel::app {

GroundAtLonLat groundAtLonLat(const msn::TerrainModel* terrain, const PlanningFrame& frame) {
  if (terrain == nullptr || frame.frameCrs() == nullptr) return {};
  auto wgs84 = std::make_shared<OGRSpatialReference>();
  wgs84->importFromEPSG(4326);
  wgs84->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::shared_ptr<OGRCoordinateTransformation> toFrame(
      OGRCreateCoordinateTransformation(wgs84.get(), frame.frameCrs()));
  if (toFrame == nullptr) throw std::runtime_error("cannot move WGS 84 positions into the planning frame");
  return [terrain, wgs84, toFrame](double longitude, double latitude) {
    double x = longitude;
    double y = latitude;
    if (!toFrame->Transform(1, &x, &y))
      throw std::runtime_error("cannot move " + std::to_string(longitude) + ", " + std::to_string(latitude) +
                               " into the planning frame");
    return terrain->groundAt(x, y);
  };
}

}  // namespace vorel::app
