#include "heights/heightmodel.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "targets/targetheights.h"
#include "targets/targetlayer.h"
#include "targets/targetsource.h"

namespace vorel::app {
namespace {

const char* const kAltitudeRenamed =
    "--altitude is now --ground: it gives the ground's height (metres above mean sea level), not the flying "
    "height; the route flies --param height above it";

// A target's own heights are the ground its route is flown above: a height
// no ground on Earth has (from the Dead Sea's shore, about -430 m, to above
// Everest, 8849 m, the same bounds as --ground) is a slip in the file or in
// its datum, and would be flown as home's altitude. Vertices are counted from
// 0 in the order the target lists them.
class GroundHeightChecker : public OGRDefaultConstGeometryVisitor {
 public:
  explicit GroundHeightChecker(const VerticalDatum& datum) : datum_(datum) {}
  using OGRDefaultConstGeometryVisitor::visit;
  void visit(const OGRPoint* point) override {
    if (point->Is3D() && !point->IsEmpty()) vertex(point->getX(), point->getY(), point->getZ());
  }
  void visit(const OGRLineString* curve) override { visitCurve(*curve); }
  void visit(const OGRLinearRing* curve) override { visitCurve(*curve); }
  void visit(const OGRCircularString* curve) override { visitCurve(*curve); }

 private:
  void visitCurve(const OGRSimpleCurve& curve) {
    if (!curve.Is3D()) return;
    for (int i = 0; i < curve.getNumPoints(); ++i) vertex(curve.getX(i), curve.getY(i), curve.getZ(i));
  }
  void vertex(double x, double y, double z) {
    if (z < kLowestHomeAltitude || z > kHighestHomeAltitude) {
      char text[160];
      std::snprintf(text, sizeof text, "vertex %lld at (%.10g, %.10g) is %.10g m above mean sea level", index_, x, y, z);
      throw std::runtime_error(std::string(text) +
                               (datum_.converts() ? " (moved from its " + datum_.name() + ")" : std::string()) +
                               ", a height no ground on Earth has (from -500 to 9000 m): give the target's heights in "
                               "metres above mean sea level, or its ground with --ground METRES");
    }
    ++index_;
  }

  const VerticalDatum& datum_;
  long long index_ = 0;
};

// The ground of one geometry by the model; false (and the geometry left)
// when it has none.
bool giveGround(OGRGeometry& geometry, bool onTheGround, const VerticalDatum& datum, const PlanOptions& options) {
  if (options.ground) {
    liftToAltitude(geometry, *options.ground);
    return true;
  }
  if (!geometry.Is3D() || onTheGround) {
    if (options.dem.empty()) return false;
    // The DEM is the ground the route follows; the target's z is not used.
    liftToAltitude(geometry, 0.0);
    return true;
  }
  datum.toAboveSeaLevel(geometry);
  // A geocentric target has no heights to check: planning refuses its CRS.
  const OGRSpatialReference* crs = geometry.getSpatialReference();
  if (crs == nullptr || !crs->IsGeocentric()) {
    GroundHeightChecker checker(datum);
    geometry.accept(&checker);
  }
  return true;
}

}  // namespace

std::string noGroundMessage(const std::string& what, bool kmlOnTheGround) {
  return what + (kmlOnTheGround ? " is placed on the ground (its KML altitude mode is not absolute), so it has no "
                                  "heights"
                                : " has no heights (2-D)") +
         ": give its ground with --ground METRES (metres above mean sea level), or fly it over a DEM with --dem FILE";
}

TargetGround groundTarget(OGRGeometry& target, const PlanOptions& options) {
  const std::vector<bool> kml = kmlFeaturesOnTheGround(options.target, options.layer, {options.feature});
  const bool onTheGround = !kml.empty() && kml.front();
  const bool ownHeights = !options.ground && target.Is3D() && !onTheGround;
  // A target without heights of its own is given them above sea level, and
  // its route is shown so.
  TargetGround ground{ownHeights ? VerticalDatum::forTarget(options.target, target.getSpatialReference(), options.srs)
                                 : VerticalDatum::aboveSeaLevel(),
                      {}};
  if (options.groundGivenAsAltitude) ground.warnings.push_back(kAltitudeRenamed);
  if (ownHeights) checkTargetHeights(options.target, options.feature);
  if (!giveGround(target, onTheGround, ground.datum, options))
    throw UsageError(noGroundMessage("the target", onTheGround));
  return ground;
}

SeriesGround groundSeries(TargetLayer& layer, const OGRSpatialReference* crs, const PlanOptions& options) {
  SeriesGround ground{options.ground ? VerticalDatum::aboveSeaLevel()
                                     : VerticalDatum::forTarget(options.target, crs, options.srs),
                      {}, {}};
  if (options.groundGivenAsAltitude) ground.warnings.push_back(kAltitudeRenamed);
  if (!options.ground)
    for (HeightFault& fault : geoJsonHeightFaults(options.target, layer.features))
      ground.faults.emplace(fault.feature, std::move(fault.reason));
  const std::vector<bool> kml = kmlFeaturesOnTheGround(options.target, options.layer, layer.features);
  for (std::size_t i = 0; i < layer.features.size(); ++i) {
    OGRGeometry* geometry = layer.geometries[i].get();
    const long long feature = layer.features[i];
    if (geometry == nullptr || ground.faults.count(feature) != 0) continue;
    const bool onTheGround = !kml.empty() && kml[i];
    try {
      if (!giveGround(*geometry, onTheGround, ground.datum, options))
        ground.faults.emplace(feature, noGroundMessage("feature " + std::to_string(feature), onTheGround));
    } catch (const std::runtime_error& error) {
      ground.faults.emplace(feature, error.what());
    }
  }
  return ground;
}

void toTargetHeights(std::vector<RoutePoint>& points, const VerticalDatum& datum) {
  if (!datum.converts()) return;
  for (RoutePoint& point : points) {
    if (std::isfinite(point.ground)) point.ground = datum.fromAboveSeaLevel(point.x, point.y, point.ground);
    point.z = datum.fromAboveSeaLevel(point.x, point.y, point.z);
  }
}

}  // namespace vorel::app
