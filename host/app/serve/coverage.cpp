#include "serve/coverage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "check/photocoverage.h"
#include "flight/flownmission.h"
#include "mission/camera.h"
#include "mission/photostops.h"
#include "options.h"

namespace vorel::app::serve {
namespace {

// The area of a geometry, its polygons only.
OGRGeometryUniquePtr areaPart(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPolygon || type == wkbMultiPolygon) return OGRGeometryUniquePtr(geometry.clone());
  if (type == wkbGeometryCollection) {
    auto polygons = std::make_unique<OGRMultiPolygon>();
    for (const OGRGeometry* part : *geometry.toGeometryCollection()) {
      OGRGeometryUniquePtr area = areaPart(*part);
      if (area == nullptr) continue;
      if (wkbFlatten(area->getGeometryType()) == wkbPolygon) polygons->addGeometry(area.get());
      else
        for (const OGRPolygon* polygon : *area->toMultiPolygon()) polygons->addGeometry(polygon);
    }
    if (polygons->IsEmpty()) return nullptr;
    return OGRGeometryUniquePtr(polygons.release());
  }
  return nullptr;
}

// The ground under a photo: the route's ground (or z less the height)
// along the leg the photo lies on, in the proportion the photo's altitude
// is taken along it. Photos come in flying order, so the search starts at
// the leg the last one lay on.
class RouteGround {
 public:
  RouteGround(std::vector<GeoPosition> positions, std::vector<double> grounds)
      : positions_(std::move(positions)), grounds_(std::move(grounds)) {}
  double operator()(double longitude, double latitude) {
    if (positions_.size() < 2) return grounds_.front();
    const double stretch = std::cos(latitude * M_PI / 180.0);
    double best = std::numeric_limits<double>::infinity();
    double ground = grounds_.front();
    std::size_t found = cursor_;
    const auto search = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to && i + 1 < positions_.size(); ++i) {
        const double ax = positions_[i].longitude * stretch, ay = positions_[i].latitude;
        const double bx = positions_[i + 1].longitude * stretch, by = positions_[i + 1].latitude;
        const double px = longitude * stretch, py = latitude;
        const double length = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        const double t = length > 0.0 ? std::clamp(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / length, 0.0, 1.0) : 0.0;
        const double dx = ax + t * (bx - ax) - px, dy = ay + t * (by - ay) - py;
        const double distance = dx * dx + dy * dy;
        if (distance < best) {
          best = distance;
          ground = grounds_[i] + t * (grounds_[i + 1] - grounds_[i]);
          found = i;
        }
      }
    };
    search(cursor_, cursor_ + 64);
    // Not on the legs searched (more than a few metres off): all of them.
    if (!(best < 1e-14)) search(0, positions_.size());
    cursor_ = found;
    return ground;
  }

 private:
  std::vector<GeoPosition> positions_;
  std::vector<double> grounds_;
  std::size_t cursor_ = 0;
};

double heightOf(const std::vector<std::pair<std::string, std::string>>& parameters) {
  try {
    return flightHeight(parameters);
  } catch (const UsageError&) {
    return 0.0;
  }
}

}  // namespace

Coverage coverageOf(const std::vector<RoutePoint>& route, const PlanningFrame& frame, double triggerDistance,
                    const std::vector<std::pair<std::string, std::string>>& parameters, const OGRGeometry* area,
                    int cellsAcross, std::size_t mostPhotos) {
  Coverage coverage;
  if (!(triggerDistance > 0.0) || route.size() < 2) return coverage;
  if (!frame.hasCrs()) {
    coverage.note = "the target has no coordinate system: no photo can be placed on Earth";
    return coverage;
  }

  // The route as the model flies it: a leg from each point to the next, the
  // camera on along those that start at a sensing point.
  const double height = heightOf(parameters);
  std::vector<GeoPosition> positions;
  std::vector<double> grounds;
  for (const RoutePoint& point : route) {
    double longitude = point.x;
    double latitude = point.y;
    frame.toLonLat(longitude, latitude);
    positions.push_back({longitude, latitude, point.z});
    grounds.push_back(std::isfinite(point.ground) ? point.ground : point.z - height);
  }
  FlownMission flown;
  flown.home = positions.front();
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    FlownLeg leg;
    leg.start = positions[i];
    leg.end = positions[i + 1];
    leg.groundAtStart = grounds[i];
    leg.groundAtEnd = grounds[i + 1];
    leg.sensing = route[i].actionType == 1;
    flown.legs.push_back(leg);
  }
  // Each run's end photo, where the missions take one.
  std::vector<GeoRoutePoint> points;
  for (std::size_t i = 0; i < route.size(); ++i) points.push_back({positions[i], route[i].actionType, grounds[i]});
  const std::vector<bool> endPhoto = runEndPhotos(points, triggerDistance);
  for (std::size_t i = 1; i < route.size(); ++i)
    if (endPhoto[i]) flown.legs[i - 1].photos = 1;
  PhotoTriggering triggering;
  triggering.runTriggerDistances = {triggerDistance};
  triggering.shootsAtRunStart = true;
  const std::vector<Photo> photos = missionPhotos(flown, triggering);
  if (photos.size() > mostPhotos) {
    coverage.note = std::to_string(photos.size()) + " photos: too many to draw";
    return coverage;
  }
  for (const Photo& photo : photos) coverage.triggers.push_back({photo.position.longitude, photo.position.latitude});

  std::optional<CameraOverlaps> camera;
  try {
    camera = cameraFromParameters(parameters);
  } catch (const UsageError&) {
    // The plan says what the camera lacks; its footprints wait for it.
  }
  const OGRGeometryUniquePtr target = area != nullptr ? areaPart(*area) : nullptr;
  if (!camera) {
    coverage.note = "give the camera to see the photos' footprints";
    return coverage;
  }
  if (target == nullptr) {
    coverage.note = "the target has no area to cover";
    return coverage;
  }
  RouteGround ground(positions, grounds);
  const PhotoCoverage model(photos, *camera, *target, frame,
                            [&ground](double longitude, double latitude) { return ground(longitude, latitude); });

  for (const auto& footprint : model.footprints()) {
    const OGRLinearRing* ring = footprint->getExteriorRing();
    if (ring == nullptr || ring->getNumPoints() < 4) continue;
    coverage.footprints.push_back({PlanePoint2{ring->getX(0), ring->getY(0)}, PlanePoint2{ring->getX(1), ring->getY(1)},
                                   PlanePoint2{ring->getX(2), ring->getY(2)}, PlanePoint2{ring->getX(3), ring->getY(3)}});
  }
  const CoverageFigures& figures = model.figures();
  coverage.seen = figures.coveredPercent / 100.0;
  coverage.enough = figures.enoughPercent / 100.0;
  coverage.needed = figures.needed;

  // The grid sampled for the page: every step-th cell of the model's, the
  // least over every cell in the target.
  const int columns = model.columns();
  const int rows = model.rows();
  const int step = std::max(1, static_cast<int>(std::ceil(std::max(columns, rows) / static_cast<double>(cellsAcross))));
  coverage.cell = figures.cell * step;
  const std::vector<int>& counts = model.counts();
  const std::vector<unsigned char>& inside = model.inTarget();
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (inside[i]) coverage.leastOverlap = std::min(coverage.leastOverlap.value_or(counts[i]), counts[i]);
  for (int row = step / 2; row < rows; row += step)
    for (int column = step / 2; column < columns; column += step) {
      const std::size_t i = static_cast<std::size_t>(row) * columns + column;
      if (!inside[i]) continue;
      coverage.cells.push_back({{model.originX() + (column + 0.5) * figures.cell, model.originY() - (row + 0.5) * figures.cell},
                                counts[i]});
    }
  return coverage;
}

}  // namespace vorel::app::serve
