#include "heights/legclearance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ogr_spatialref.h>

#include "msn/terrain.h"

namespace vorel::app {
namespace {

struct LegSampler {
  LegSampler(const msn::TerrainModel& terrain, std::shared_ptr<OGRCoordinateTransformation> toFrame)
      : sampler(terrain), toFrame(std::move(toFrame)), halfCell(terrain.cellSize() / 2.0) {}

  void moveToFrame(double longitude, double latitude, double& x, double& y) {
    x = longitude;
    y = latitude;
    if (!toFrame->Transform(1, &x, &y))
      throw std::runtime_error("cannot move " + std::to_string(longitude) + ", " + std::to_string(latitude) +
                               " into the planning frame");
  }

  LegLowest lowest(double x0, double y0, double z0, double x1, double y1, double z1) {
    const auto clearanceAt = [&](double t, double& ground) {
      ground = sampler.groundAt(x0 + t * (x1 - x0), y0 + t * (y1 - y0));
      return z0 + t * (z1 - z0) - ground;
    };
    sampler.crossings(x0, y0, x1, y1, breaks);
    breaks.insert(breaks.begin(), 0.0);
    breaks.push_back(1.0);
    const double length = std::hypot(x1 - x0, y1 - y0);
    LegLowest best;
    best.clearance = clearanceAt(0.0, best.ground);
    // The sample at the start of each span is the one that ended the span before.
    double startValue = best.clearance;
    double startGround = best.ground;
    for (std::size_t b = 0; b + 1 < breaks.size(); ++b) {
      const double a = breaks[b];
      const double span = breaks[b + 1] - a;
      if (!(span > 0.0)) continue;
      // At least the middle, so that a parabola has its three points.
      const auto pieces = static_cast<std::size_t>(std::max(2.0, std::ceil(span * length / halfCell)));
      const double step = span / static_cast<double>(pieces);
      values.assign(pieces + 1, startValue);
      grounds.assign(pieces + 1, startGround);
      std::size_t least = 0;
      for (std::size_t k = 1; k <= pieces; ++k) {
        values[k] = clearanceAt(k == pieces ? breaks[b + 1] : a + step * static_cast<double>(k), grounds[k]);
        if (values[k] < values[least]) least = k;
      }
      startValue = values[pieces];
      startGround = grounds[pieces];
      if (values[least] < best.clearance) best = {a + step * static_cast<double>(least), grounds[least], values[least]};
      if (least == 0 || least == pieces) continue;
      // Between crossings the ground is one cell's blend: the clearance is a
      // parabola in t, and its vertex lies within a step of the least sample.
      const double before = values[least - 1], at = values[least], after = values[least + 1];
      const double curvature = before - 2.0 * at + after;
      if (!(curvature > 0.0)) continue;
      const double offset = 0.5 * (before - after) / curvature;  // in steps, within (-1, 1)
      const double t = a + step * (static_cast<double>(least) + offset);
      double ground = 0.0;
      const double value = clearanceAt(t, ground);
      if (value < best.clearance) best = {t, ground, value};
    }
    return best;
  }

  msn::TerrainModel::Sampler sampler;
  std::shared_ptr<OGRCoordinateTransformation> toFrame;
  double halfCell;
  std::vector<double> breaks, values, grounds;
};

}  // namespace

LowestAlongLeg lowestAlongLeg(const msn::TerrainModel* terrain, const PlanningFrame& frame) {
  if (terrain == nullptr || frame.frameCrs() == nullptr) return {};
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::shared_ptr<OGRCoordinateTransformation> toFrame(OGRCreateCoordinateTransformation(&wgs84, frame.frameCrs()));
  if (toFrame == nullptr) throw std::runtime_error("cannot move WGS 84 positions into the planning frame");
  auto legs = std::make_shared<LegSampler>(*terrain, std::move(toFrame));
  return [legs](double fromLongitude, double fromLatitude, double fromAltitude, double toLongitude, double toLatitude,
                double toAltitude) {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    legs->moveToFrame(fromLongitude, fromLatitude, x0, y0);
    legs->moveToFrame(toLongitude, toLatitude, x1, y1);
    return legs->lowest(x0, y0, fromAltitude, x1, y1, toAltitude);
  };
}

}  // namespace vorel::app
