#include "frame/planningframe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <ogr_core.h>
#include <ogr_srs_api.h>

#include <GeographicLib/Geodesic.hpp>

#include "gdalsupport.h"

namespace vorel::app {
namespace {

constexpr double kPi = 3.14159265358979323846;

using Transformation = std::unique_ptr<OGRCoordinateTransformation>;

using Reference = SpatialReferencePtr;

std::string projReason() { return gdalReason("PROJ gave no reason"); }

std::string crsName(const OGRSpatialReference& crs) {
  const char* name = crs.GetName();
  return name != nullptr && *name != '\0' ? name : "unnamed";
}

std::string formatPair(double x, double y) {
  char text[64];
  std::snprintf(text, sizeof text, "(%.10g, %.10g)", x, y);
  return text;
}

OGRSpatialReference* inGisOrder(OGRSpatialReference* crs) {
  crs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return crs;
}

Transformation transformation(const OGRSpatialReference& from, const OGRSpatialReference& to) {
  CPLErrorReset();
  Transformation created(OGRCreateCoordinateTransformation(&from, &to));
  if (created == nullptr)
    throw std::runtime_error("cannot transform from the coordinate system '" + crsName(from) +
                             "' to '" + crsName(to) + "': " + projReason());
  return created;
}

// Moves one point; false when GDAL cannot, or gives a value that is not a
// number (projReason() then says why).
bool transformed(OGRCoordinateTransformation& transformation, double& x, double& y) {
  int success = FALSE;
  CPLErrorReset();
  return transformation.Transform(1, &x, &y, nullptr, &success) && success && std::isfinite(x) &&
         std::isfinite(y);
}

Transformation cloned(const Transformation& transformation) {
  return Transformation(transformation != nullptr ? transformation->Clone() : nullptr);
}

// Every vertex of a geometry, curves included; a curve's read straight from
// it rather than as a point object each (a series' frame reads them all).
class VertexCollector : public OGRDefaultConstGeometryVisitor {
 public:
  using OGRDefaultConstGeometryVisitor::visit;
  void visit(const OGRPoint* point) override {
    if (!point->IsEmpty()) vertices.emplace_back(point->getX(), point->getY());
  }
  void visit(const OGRLineString* curve) override { collect(*curve); }
  void visit(const OGRLinearRing* curve) override { collect(*curve); }
  void visit(const OGRCircularString* curve) override { collect(*curve); }
  std::vector<std::pair<double, double>> vertices;

 private:
  void collect(const OGRSimpleCurve& curve) {
    for (int i = 0; i < curve.getNumPoints(); ++i) vertices.emplace_back(curve.getX(i), curve.getY(i));
  }
};

std::vector<std::pair<double, double>> vertices(const OGRGeometry& geometry) {
  VertexCollector collector;
  geometry.accept(&collector);
  return collector.vertices;
}

// Moves x and y of every vertex through a transformation, leaving heights
// and measures as they are; counts vertices so that a failure names one.
class VertexTransformer : public OGRDefaultGeometryVisitor {
 public:
  VertexTransformer(OGRCoordinateTransformation& transformation, const char* where)
      : transformation_(transformation), where_(where) {}
  using OGRDefaultGeometryVisitor::visit;

  void visit(OGRPoint* point) override {
    if (point->IsEmpty()) return;
    double x = point->getX();
    double y = point->getY();
    move(x, y);
    point->setX(x);
    point->setY(y);
  }
  void visit(OGRLineString* curve) override { moveCurve(*curve); }
  void visit(OGRLinearRing* curve) override { moveCurve(*curve); }
  void visit(OGRCircularString* curve) override { moveCurve(*curve); }

 private:
  void moveCurve(OGRSimpleCurve& curve) {
    for (int i = 0; i < curve.getNumPoints(); ++i) {
      double x = curve.getX(i);
      double y = curve.getY(i);
      move(x, y);
      curve.setPoint(i, x, y);  // keeps the vertex's Z and M
    }
  }

  void move(double& x, double& y) {
    const double fromX = x;
    const double fromY = y;
    if (!transformed(transformation_, x, y))
      throw std::runtime_error("cannot transform vertex " + std::to_string(vertex_) + " " +
                               formatPair(fromX, fromY) + " of the target " + where_ + ": " +
                               projReason());
    ++vertex_;
  }

  OGRCoordinateTransformation& transformation_;
  const char* where_;
  long long vertex_ = 0;
};

void transformPoint(OGRCoordinateTransformation& transformation, double& x, double& y,
                    const char* where) {
  const double fromX = x;
  const double fromY = y;
  if (!transformed(transformation, x, y))
    throw std::runtime_error("cannot transform the planned point " + formatPair(fromX, fromY) +
                             " " + where + ": " + projReason());
}

// Half a turn in the geographic CRS's angular unit (180 in degrees).
double halfTurn(const OGRSpatialReference& crs) { return kPi / crs.GetAngularUnits(nullptr); }

// The longitude equal to `longitude` modulo a full turn that lies within half
// a turn of `reference`.
double nearestLongitude(double longitude, double reference, double half) {
  return longitude - 2.0 * half * std::round((longitude - reference) / (2.0 * half));
}

// The centre of a geographic target, in the target's units, its longitudes
// taken as one continuous range: a target that crosses the antimeridian is a
// few hundred metres wide there, not a full turn.
struct GeographicCentre {
  double longitude;
  double latitude;
  bool beyondHalfTurn;  // some longitude lies outside [-half turn, half turn]
};

GeographicCentre geographicCentre(const OGRGeometry& target, double half) {
  const std::vector<std::pair<double, double>> points = vertices(target);
  if (points.empty()) throw std::runtime_error("the target has no vertex to plan");
  const double reference = points.front().first;
  double west = reference, east = reference;
  double south = points.front().second, north = south;
  bool beyond = false;
  for (const auto& [longitude, latitude] : points) {
    const double unwrapped = nearestLongitude(longitude, reference, half);
    west = std::min(west, unwrapped);
    east = std::max(east, unwrapped);
    south = std::min(south, latitude);
    north = std::max(north, latitude);
    beyond = beyond || std::fabs(longitude) > half;
  }
  return {(west + east) / 2.0, (south + north) / 2.0, beyond};
}

// Transverse Mercator on the target's datum, centred on the target, in metres.
OGRSpatialReference* localTransverseMercator(const OGRSpatialReference& geographic,
                                             const GeographicCentre& centre) {
  const double toDegrees = geographic.GetAngularUnits(nullptr) * 180.0 / kPi;
  const double latitude = std::clamp(centre.latitude * toDegrees, -90.0, 90.0);
  const double longitude = nearestLongitude(centre.longitude * toDegrees, 0.0, 180.0);
  auto* frame = new OGRSpatialReference();
  char name[96];
  std::snprintf(name, sizeof name, "Local transverse Mercator at %.6f, %.6f", longitude, latitude);
  if (frame->SetProjCS(name) != OGRERR_NONE || frame->CopyGeogCSFrom(&geographic) != OGRERR_NONE ||
      frame->SetTM(latitude, longitude, 1.0, 0.0, 0.0) != OGRERR_NONE ||
      frame->SetLinearUnits(SRS_UL_METER, 1.0) != OGRERR_NONE) {
    frame->Release();
    throw std::runtime_error("cannot build a planning frame on the datum of '" +
                             crsName(geographic) + "': " + projReason());
  }
  return inGisOrder(frame);
}

// The projected CRS itself, in metres.
OGRSpatialReference* metricProjection(const OGRSpatialReference& projected) {
  OGRSpatialReference* frame = inGisOrder(projected.Clone());
  if (std::fabs(projected.GetLinearUnits(nullptr) - 1.0) < 1e-15) return frame;
  if (frame->SetLinearUnitsAndUpdateParameters(SRS_UL_METER, 1.0) != OGRERR_NONE) {
    frame->Release();
    throw std::runtime_error("cannot plan '" + crsName(projected) + "' in metres: " + projReason());
  }
  return frame;
}

void transformOne(OGRCoordinateTransformation& transformation, double& x, double& y) {
  int success = FALSE;
  CPLErrorReset();
  if (!transformation.Transform(1, &x, &y, nullptr, &success) || !success || !std::isfinite(x) ||
      !std::isfinite(y))
    throw std::runtime_error("cannot transform the point " + formatPair(x, y) +
                             " of the target to its datum: " + projReason());
}

// Geodesics on the ellipsoid of a geographic CRS, and its angular unit in
// degrees.
struct Ellipsoid {
  GeographicLib::Geodesic geodesic;
  double toDegrees;
};

Ellipsoid ellipsoidOf(const OGRSpatialReference& geographic) {
  const double inverseFlattening = geographic.GetInvFlattening(nullptr);
  return {GeographicLib::Geodesic(geographic.GetSemiMajor(nullptr),
                                  inverseFlattening == 0.0 ? 0.0 : 1.0 / inverseFlattening),
          geographic.GetAngularUnits(nullptr) * 180.0 / kPi};
}

// How far a projection's scale at (x, y) is from 1, east or north: `step`
// (ten metres in the projection's unit) each way, measured on the ground as
// a geodesic. One transformation serves every point (making one costs PROJ
// database look-ups; measuring in a frame centred on each point took five).
double scaleError(const Ellipsoid& ellipsoid, OGRCoordinateTransformation& toGeographic, double step, double x,
                  double y) {
  double x0 = x, y0 = y, eastX = x + step, eastY = y, northX = x, northY = y + step;
  transformOne(toGeographic, x0, y0);
  transformOne(toGeographic, eastX, eastY);
  transformOne(toGeographic, northX, northY);
  const auto metres = [&ellipsoid, x0, y0](double longitude, double latitude) {
    double distance = 0.0;
    const double d = ellipsoid.toDegrees;
    ellipsoid.geodesic.Inverse(y0 * d, x0 * d, latitude * d, longitude * d, distance);
    return distance;
  };
  const double east = metres(eastX, eastY) / 10.0;
  const double north = metres(northX, northY) / 10.0;
  return std::max(std::fabs(east - 1.0), std::fabs(north - 1.0));
}

// The frame centred on a projected target's extent, and the largest scale
// error of the projection at that centre and at the target's westernmost,
// easternmost, southernmost and northernmost vertices.
struct ProjectedScale {
  Reference groundFrame;
  double error;
};

ProjectedScale projectedScale(const OGRGeometry& target, const OGRSpatialReference& projected) {
  const std::vector<std::pair<double, double>> points = vertices(target);
  if (points.empty()) throw std::runtime_error("the target has no vertex to plan");
  const Reference geographic(inGisOrder(projected.CloneGeogCS()));
  const Transformation toGeographic = transformation(projected, *geographic);
  const Ellipsoid ellipsoid = ellipsoidOf(*geographic);
  const double step = 10.0 / projected.GetLinearUnits(nullptr);
  OGREnvelope extent;
  target.getEnvelope(&extent);
  GeographicCentre centre{(extent.MinX + extent.MaxX) / 2.0, (extent.MinY + extent.MaxY) / 2.0, false};
  double error = scaleError(ellipsoid, *toGeographic, step, centre.longitude, centre.latitude);
  const auto byX = std::minmax_element(points.begin(), points.end());
  const auto byY = std::minmax_element(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  for (const auto& vertex : {*byX.first, *byX.second, *byY.first, *byY.second})
    error = std::max(error, scaleError(ellipsoid, *toGeographic, step, vertex.first, vertex.second));
  transformOne(*toGeographic, centre.longitude, centre.latitude);
  return {Reference(localTransverseMercator(*geographic, centre)), error};
}

void checkExtent(const OGRGeometry& target, OGRCoordinateTransformation& toFrame) {
  const OGRGeometryUniquePtr inFrame(target.clone());
  VertexTransformer transformer(toFrame, "into its planning frame");
  inFrame->accept(&transformer);
  OGREnvelope extent;
  inFrame->getEnvelope(&extent);
  const double across = std::max(extent.MaxX - extent.MinX, extent.MaxY - extent.MinY);
  if (across <= PlanningFrame::kLargestTarget) return;
  char message[200];
  std::snprintf(message, sizeof message,
                "the target is %.0f km across; one local planning frame holds targets up to %.0f km"
                " across without distorting distances, so plan it in parts",
                across / 1000.0, PlanningFrame::kLargestTarget / 1000.0);
  throw std::runtime_error(message);
}

}  // namespace

// The transformations between the target's CRS, the frame and WGS 84. A null
// transformation between the target and the frame is the identity.
struct PlanningFrame::Transforms {
  Transformation toFrame;
  Transformation toTarget;
  Transformation toLonLat;
  std::string lonLatFailure;  // why toLonLat is null
};

PlanningFrame::PlanningFrame() = default;
PlanningFrame::~PlanningFrame() = default;
PlanningFrame::PlanningFrame(PlanningFrame&& other) noexcept = default;
PlanningFrame& PlanningFrame::operator=(PlanningFrame&& other) noexcept = default;

PlanningFrame::PlanningFrame(const PlanningFrame& other)
    : targetCrs_(other.targetCrs_ != nullptr ? other.targetCrs_->Clone() : nullptr),
      frameCrs_(other.frameCrs_ != nullptr ? other.frameCrs_->Clone() : nullptr),
      referenceLongitude_(other.referenceLongitude_),
      keepLongitudesNear_(other.keepLongitudesNear_) {
  if (other.transforms_ == nullptr) return;
  transforms_ = std::make_unique<Transforms>(Transforms{cloned(other.transforms_->toFrame),
                                                        cloned(other.transforms_->toTarget),
                                                        cloned(other.transforms_->toLonLat),
                                                        other.transforms_->lonLatFailure});
}

PlanningFrame& PlanningFrame::operator=(const PlanningFrame& other) {
  if (this != &other) *this = PlanningFrame(other);
  return *this;
}

PlanningFrame PlanningFrame::forTarget(const OGRGeometry& target, const OGRSpatialReference* crs) {
  PlanningFrame frame;
  if (crs == nullptr) return frame;

  frame.targetCrs_.reset(inGisOrder(crs->Clone()));
  OGRSpatialReference& targetCrs = *frame.targetCrs_;
  // Heights are not transformed, so a vertical part plays no role.
  if (targetCrs.IsCompound()) targetCrs.StripVertical();
  targetCrs.DemoteTo2D(nullptr);

  bool onGround = false;  // in a local frame centred on the target
  if (targetCrs.IsGeographic()) {
    const GeographicCentre centre = geographicCentre(target, halfTurn(targetCrs));
    frame.referenceLongitude_ = centre.longitude;
    frame.keepLongitudesNear_ = centre.beyondHalfTurn;
    frame.frameCrs_.reset(localTransverseMercator(targetCrs, centre));
    onGround = true;
  } else if (targetCrs.IsProjected()) {
    // Planned in the CRS itself unless its scale at the target is too far
    // from true (Web Mercator, a zone far from its own): then on the ground,
    // as a geographic target is.
    ProjectedScale scale = projectedScale(target, targetCrs);
    if (scale.error <= kLargestScaleError) {
      frame.frameCrs_.reset(metricProjection(targetCrs));
    } else {
      frame.frameCrs_.reset(scale.groundFrame.release());
      onGround = true;
    }
  } else {
    throw std::runtime_error("the target's coordinate system '" + crsName(targetCrs) +
                             "' is neither geographic nor projected: it cannot be planned on the "
                             "ground");
  }

  auto transforms = std::make_unique<Transforms>();
  if (!frame.frameCrs_->IsSame(&targetCrs)) {
    transforms->toFrame = transformation(targetCrs, *frame.frameCrs_);
    transforms->toTarget = transformation(*frame.frameCrs_, targetCrs);
  }
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  inGisOrder(&wgs84);
  CPLErrorReset();
  transforms->toLonLat.reset(OGRCreateCoordinateTransformation(frame.frameCrs_.get(), &wgs84));
  if (transforms->toLonLat == nullptr) transforms->lonLatFailure = projReason();
  frame.transforms_ = std::move(transforms);

  if (onGround && frame.transforms_->toFrame != nullptr)
    checkExtent(target, *frame.transforms_->toFrame);
  return frame;
}

bool PlanningFrame::hasCrs() const { return targetCrs_ != nullptr; }
const OGRSpatialReference* PlanningFrame::targetCrs() const { return targetCrs_.get(); }
const OGRSpatialReference* PlanningFrame::frameCrs() const { return frameCrs_.get(); }
bool PlanningFrame::targetIsGeographic() const {
  return targetCrs_ != nullptr && targetCrs_->IsGeographic();
}

void PlanningFrame::toFrame(OGRGeometry& geometry) const {
  if (transforms_ != nullptr && transforms_->toFrame != nullptr) {
    VertexTransformer transformer(*transforms_->toFrame, "into its planning frame");
    geometry.accept(&transformer);
  }
  geometry.assignSpatialReference(frameCrs_.get());
}

void PlanningFrame::toTarget(double& x, double& y) const {
  if (transforms_ == nullptr || transforms_->toTarget == nullptr) return;
  transformPoint(*transforms_->toTarget, x, y, "back to the target's coordinate system");
  if (!targetIsGeographic()) return;
  const double half = halfTurn(*targetCrs_);
  x = keepLongitudesNear_ ? nearestLongitude(x, referenceLongitude_, half)
                          : nearestLongitude(x, 0.0, half);
}

double PlanningFrame::groundScaleAt(double x, double y) const {
  if (transforms_ == nullptr || transforms_->toLonLat == nullptr) return 1.0;
  constexpr double kStep = 10.0;  // metres of the frame, short against any curvature
  double x0 = x, y0 = y, x1 = x + kStep, y1 = y;
  toLonLat(x0, y0);
  toLonLat(x1, y1);
  double metres = 0.0;
  GeographicLib::Geodesic::WGS84().Inverse(y0, x0, y1, x1, metres);
  return metres > 0.0 && std::isfinite(metres) ? metres / kStep : 1.0;
}

void PlanningFrame::toLonLat(double& x, double& y) const {
  if (transforms_ == nullptr)
    throw std::runtime_error(
        "the target has no coordinate system, so its points have no longitude and latitude");
  if (transforms_->toLonLat == nullptr)
    throw std::runtime_error("cannot transform the planning frame to WGS 84: " +
                             transforms_->lonLatFailure);
  transformPoint(*transforms_->toLonLat, x, y, "to WGS 84 longitude and latitude");
}

}  // namespace vorel::app
