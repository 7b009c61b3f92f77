#pragma once

// Zones to avoid (--avoid FILE): no-fly areas that neither sensing nor
// transit may cross, widened by a margin.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "frame/planningframe.h"
#include "output/routetable.h"
#include "zones/obstacles.h"

namespace vorel::app {

// One zone as read, in the planning frame, and a name for messages
// ("feature 2 of zones.geojson").
struct AvoidZone {
  std::shared_ptr<const OGRGeometry> area;  // a polygon or multi polygon
  std::string name;
};

// Reads every polygon feature of every layer of a vector file as a zone and
// moves it into the planning frame from the file's coordinate system (any
// GDAL reads). Throws std::runtime_error for a file GDAL cannot open, a file
// without polygons, a feature that is not a polygon, and a file without a
// coordinate system under a frame that has one (or one with a coordinate
// system under a frame without).
std::vector<AvoidZone> readAvoidZones(const std::string& path, const PlanningFrame& frame);

// The zones widened by `margin` metres, and what planning needs of them.
// Everything here works in the planning frame.
//
// What is promised: no leg of a route the zones have had their say on comes
// nearer a zone than the margin (it may touch no zone widened by the
// margin). To keep that when the planners' points land on a boundary, the
// transit is routed around the zones widened a little further (a fortieth
// of the margin and 5 cm more, so that the widening's arcs, drawn as chords
// of 11.25 degrees to keep the corners few, still hold the margin), and areas
// and legs are cut back by as much again. A zone of more than 2000 corners
// is first thinned to within half that extra of itself (its forbidden
// widening reaching as much further), so that a zone digitized with 10^5
// corners widens in a moment;
// what the router goes round is thinned again and grown back over it,
// never reaching further out than half of the extra.
class AvoidZones {
 public:
  AvoidZones(std::vector<AvoidZone> zones, double margin);

  double margin() const { return margin_; }
  const std::vector<AvoidZone>& zones() const { return zones_; }
  // The zones widened by the margin: what no leg may touch.
  const OGRGeometry& forbidden() const { return *forbidden_; }

  // An area target with the zones taken out, so that no sensing enters them:
  // z of the new vertices interpolated along the target's edges. Throws
  // std::runtime_error naming `what` and the zone when nothing is left.
  OGRGeometryUniquePtr subtractFrom(const OGRGeometry& area, const std::string& what) const;

  // Throws std::runtime_error naming `what` (which says where the point is)
  // and the zone when the point lies inside a zone or within the margin of one.
  void checkOutside(PlanePoint point, const std::string& what) const;

  // The shortest transit path from one point to another that stays clear of
  // the zones, both ends included. Throws std::runtime_error when there is none.
  std::vector<PlanePoint> transit(PlanePoint from, PlanePoint to) const;

  // The lowest altitude a transit leg from `a` to `b` may fly at (the ground
  // under it plus the flying height), or -infinity when the ground is not known.
  using LowestAltitude = std::function<double(PlanePoint a, PlanePoint b)>;

  // The route (planning frame) with every stretch inside a zone taken out: a
  // transit leg that crosses one is routed around it; a sensing leg that
  // enters one ends its run where it enters (a transit point) and starts a
  // new run where it leaves, and the way between is routed around; points
  // inside are dropped. The points added on a way around fly at one
  // altitude: the higher of its two ends, raised to `lowest` along it.
  // Indices are renumbered from 0. Throws std::runtime_error naming `what`
  // when no sensing is left, and when no way around exists.
  std::vector<RoutePoint> avoid(const std::vector<RoutePoint>& route, const std::string& what,
                                const LowestAltitude& lowest = {}) const;

 private:
  const AvoidZone* zoneAt(PlanePoint point) const;

  std::vector<AvoidZone> zones_;
  double margin_;
  std::unique_ptr<OGRGeometry> forbidden_;
  std::vector<std::unique_ptr<OGRGeometry>> widened_;  // each zone by the margin, for the messages
  std::unique_ptr<OGRGeometry> cutter_;                 // widened further, taken out of areas
  PolygonSet cut_;                                      // the cutter, for legs
  ObstacleRouter router_;                               // around the zones widened in between
};

}  // namespace vorel::app
