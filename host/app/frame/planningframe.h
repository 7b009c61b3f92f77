#pragma once

#include <memory>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "gdalsupport.h"

namespace vorel::app {

// The host's one answer to "where on Earth is this point": a metric local
// plane for planning. Planner drivers work in metres in this plane and know
// nothing of coordinate systems; the host moves a target into it before
// planning and the route back out afterwards.
//
// The frame chosen for a target whose coordinates are in
// - no CRS: the coordinates themselves, taken as metres; every transform is
//   the identity and nothing can be placed on Earth;
// - a geographic CRS: a transverse Mercator projection on the target's own
//   datum, centred on the target (scale 1 at the centre, so distances over a
//   target up to kLargestTarget across agree with geodesic ones within
//   0.1 %); correct at the poles, on the equator and across the
//   antimeridian, where the target's longitudes are taken as one continuous
//   range;
// - a projected CRS in metres: that CRS;
// - a projected CRS in another linear unit (feet, US survey feet): that CRS
//   with its unit, and its false easting and northing, in metres;
// - a projected CRS whose scale at the target's centre or at its outermost
//   vertices is off by more than kLargestScaleError (Web Mercator anywhere,
//   Mercator away from the equator, a zone used far from its own): a local
//   transverse Mercator frame as for a geographic target, so that distances
//   stay metres on the ground.
// Every CRS is used in GIS axis order (easting or longitude first), whatever
// its authority says. Only x and y are transformed: heights stay as the
// target gives them. A compound CRS is planned by its horizontal part.
//
// A frame owns OGR coordinate transformations, which are not safe to use
// from two threads at once, even through the const members: use one frame
// per thread. Copies share nothing,
// so copying a frame for each thread is safe.
class PlanningFrame {
  // Geometries the frame moves keep their own reference to the frame's CRS.
  using Reference = SpatialReferencePtr;

 public:
  // The widest target, east-west or north-south in the frame, that one local
  // frame of a geographic target holds, in metres.
  static constexpr double kLargestTarget = 500000.0;
  // The largest relative scale error of a projected CRS planned in itself.
  static constexpr double kLargestScaleError = 0.001;

  PlanningFrame();  // no CRS
  ~PlanningFrame();
  PlanningFrame(const PlanningFrame& other);
  PlanningFrame& operator=(const PlanningFrame& other);
  PlanningFrame(PlanningFrame&& other) noexcept;
  PlanningFrame& operator=(PlanningFrame&& other) noexcept;

  // The frame for a target geometry whose coordinates are in `crs` (nullptr:
  // no CRS). Throws std::runtime_error when the CRS is neither geographic nor
  // projected, when no transformation to the frame exists, and when a target
  // planned in a local frame is wider than kLargestTarget.
  static PlanningFrame forTarget(const OGRGeometry& target, const OGRSpatialReference* crs);

  bool hasCrs() const;
  const OGRSpatialReference* targetCrs() const;  // nullptr without CRS
  const OGRSpatialReference* frameCrs() const;   // the metric frame, nullptr without CRS
  // True when the target's CRS is geographic (coordinates in degrees).
  bool targetIsGeographic() const;

  // Target CRS -> frame, in place; the geometry's spatial reference becomes
  // the frame's. Throws std::runtime_error naming the vertex that does not
  // transform.
  void toFrame(OGRGeometry& geometry) const;
  // Frame -> target CRS. A geographic target gets its longitudes back in the
  // range its own coordinates use. Throws std::runtime_error on failure.
  void toTarget(double& x, double& y) const;
  // Frame -> WGS 84 longitude, latitude in degrees. Throws std::runtime_error
  // without CRS or on failure.
  void toLonLat(double& x, double& y) const;
  // Metres on the WGS 84 ellipsoid per metre of the frame at x, y (the
  // projection's scale there, the same every way for the conformal frames
  // used); 1 without CRS. A projected CRS planned in itself is off by up to
  // kLargestScaleError: what is counted per metre on the ground (photos
  // every trigger distance) is counted with this.
  double groundScaleAt(double x, double y) const;

 private:
  struct Transforms;

  Reference targetCrs_;
  Reference frameCrs_;
  std::unique_ptr<Transforms> transforms_;
  // A geographic target's longitudes lie within 180 degrees of this one.
  double referenceLongitude_ = 0.0;
  bool keepLongitudesNear_ = false;
};

}  // namespace vorel::app
