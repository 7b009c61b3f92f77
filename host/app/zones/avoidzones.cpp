#include "zones/avoidzones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cancellation.h"
#include "gdalsupport.h"

namespace vorel::app {
namespace {

// The widening's arcs as chords of 90 / 8 degrees: few corners for the
// router, and a chord's middle stays within 2 % of the radius of its arc.
constexpr int kRouterQuadrantSegments = 8;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// How much further than the margin the transit keeps off (see the header).
double clearance(double margin) { return 0.025 * margin + 0.05; }

std::string metres(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g m", value);
  return text;
}


// A zone as its file names it: its "name" field where it has one (the name
// a pilot gave it), and always where it is in the file.
std::string zoneName(const OGRFeature& feature, const std::string& path) {
  const std::string place = "feature " + std::to_string(feature.GetFID()) + " of " + path;
  for (const char* field : {"name", "Name", "NAME"}) {
    const int index = feature.GetFieldIndex(field);
    if (index < 0 || !feature.IsFieldSetAndNotNull(index)) continue;
    const std::string name = feature.GetFieldAsString(index);
    if (!name.empty()) return "'" + name + "' (" + place + ")";
  }
  return place;
}

void addPolygon(const OGRPolygon& polygon, std::vector<PlanePolygon>& polygons) {
  PlanePolygon rings;
  for (const OGRLinearRing* ring : polygon) {
    std::vector<PlanePoint> points;
    for (const OGRPoint& point : *ring) points.push_back(PlanePoint{point.getX(), point.getY()});
    rings.push_back(std::move(points));
  }
  polygons.push_back(std::move(rings));
}

// The polygons of a GEOS result, whatever collection they come in.
void collectPolygons(const OGRGeometry& geometry, std::vector<PlanePolygon>& polygons) {
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPolygon:
      addPolygon(*geometry.toPolygon(), polygons);
      break;
    case wkbMultiPolygon:
    case wkbGeometryCollection:
      for (const OGRGeometry* part : *geometry.toGeometryCollection()) collectPolygons(*part, polygons);
      break;
    default:
      break;
  }
}

// Zones of more corners than this are thinned before they are widened.
constexpr std::size_t kDenseZone = 2000;

std::size_t cornersOf(const OGRGeometry& area) {
  std::size_t corners = 0;
  if (wkbFlatten(area.getGeometryType()) == wkbPolygon) {
    for (const OGRLinearRing* ring : *area.toPolygon()) corners += static_cast<std::size_t>(ring->getNumPoints());
  } else if (wkbFlatten(area.getGeometryType()) == wkbMultiPolygon) {
    for (const OGRPolygon* polygon : *area.toMultiPolygon()) corners += cornersOf(*polygon);
  }
  return corners;
}

bool isArea(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  return type == wkbPolygon || type == wkbMultiPolygon;
}

// Only the polygons of a GEOS result (an overlay may leave lines or points
// where boundaries touch), as a polygon or a multi polygon, keeping Z.
OGRGeometryUniquePtr polygonsOnly(OGRGeometryUniquePtr geometry) {
  if (geometry == nullptr || geometry->IsEmpty()) return nullptr;
  if (isArea(*geometry)) return geometry;
  if (wkbFlatten(geometry->getGeometryType()) != wkbGeometryCollection) return nullptr;
  auto parts = std::make_unique<OGRMultiPolygon>();
  for (const OGRGeometry* part : *geometry->toGeometryCollection()) {
    if (wkbFlatten(part->getGeometryType()) == wkbPolygon) parts->addGeometry(part);
    if (wkbFlatten(part->getGeometryType()) == wkbMultiPolygon)
      for (const OGRPolygon* polygon : *part->toMultiPolygon()) parts->addGeometry(polygon);
  }
  if (parts->IsEmpty()) return nullptr;
  if (parts->getNumGeometries() == 1) return OGRGeometryUniquePtr(parts->getGeometryRef(0)->clone());
  return OGRGeometryUniquePtr(parts.release());
}

void addParts(const OGRGeometry& area, OGRMultiPolygon& into) {
  if (wkbFlatten(area.getGeometryType()) == wkbPolygon) into.addGeometry(&area);
  if (wkbFlatten(area.getGeometryType()) == wkbMultiPolygon)
    for (const OGRPolygon* polygon : *area.toMultiPolygon()) into.addGeometry(polygon);
}

std::unique_ptr<OGRGeometry> checked(OGRGeometry* geometry, const char* what) {
  if (geometry == nullptr) throw std::runtime_error(std::string("cannot ") + what + ": " + gdalReason("GEOS failed"));
  return std::unique_ptr<OGRGeometry>(geometry);
}

}  // namespace

std::vector<AvoidZone> readAvoidZones(const std::string& path, const PlanningFrame& frame) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (dataset == nullptr)
    throw std::runtime_error("cannot read the zones to avoid '" + path + "': " + gdalReason("not a vector file"));
  std::vector<AvoidZone> zones;
  for (OGRLayer* layer : dataset->GetLayers()) {
    const OGRSpatialReference* layerCrs = layer->GetSpatialRef();
    if ((layerCrs == nullptr) != !frame.hasCrs())
      throw std::runtime_error("the zones to avoid in '" + path + "' (layer " + layer->GetName() + ") have " +
                               (layerCrs == nullptr ? "no coordinate system, and the target has one"
                                                    : "a coordinate system, and the target has none") +
                               ": give both the same kind");
    std::unique_ptr<OGRCoordinateTransformation> toFrame;
    if (layerCrs != nullptr) {
      OGRSpatialReference source(*layerCrs);
      source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      toFrame.reset(OGRCreateCoordinateTransformation(&source, frame.frameCrs()));
      if (toFrame == nullptr)
        throw std::runtime_error("cannot move the zones to avoid in '" + path + "' into the planning frame: " +
                                 gdalReason("no transformation"));
    }
    for (const OGRFeatureUniquePtr& feature : *layer) {
      checkCancelled();
      const std::string name = zoneName(*feature, path);
      const OGRGeometry* geometry = feature->GetGeometryRef();
      if (geometry == nullptr) continue;
      if (!isArea(*geometry))
        throw std::runtime_error("the zone to avoid " + name + " is a " + geometry->getGeometryName() +
                                 ": zones are polygons");
      OGRGeometryUniquePtr onGround(geometry->clone());
      onGround->flattenTo2D();
      if (toFrame != nullptr && onGround->transform(toFrame.get()) != OGRERR_NONE)
        throw std::runtime_error("cannot move the zone to avoid " + name + " into the planning frame: " +
                                 gdalReason("a vertex does not transform"));
      onGround->assignSpatialReference(nullptr);
      if (!onGround->IsValid())
        throw std::runtime_error("the zone to avoid " + name + " is not a valid polygon (" +
                                 gdalReason("it crosses itself") + ")");
      zones.push_back(AvoidZone{std::shared_ptr<const OGRGeometry>(onGround.release()), name});
    }
  }
  if (zones.empty()) throw std::runtime_error("'" + path + "' holds no polygon to avoid");
  return zones;
}

AvoidZones::AvoidZones(std::vector<AvoidZone> zones, double margin) : zones_(std::move(zones)), margin_(margin) {
  if (!(margin_ >= 0.0) || !std::isfinite(margin_))
    throw std::invalid_argument("a margin around zones to avoid is 0 metres or more");
  // A zone of many corners is thinned to within `thin` of itself first: a
  // densely digitized zone (10^5 corners a few centimetres apart) then
  // widens in a fraction of a second where GEOS takes minutes over every
  // corner. What no leg may touch then reaches `thin` further, so that it
  // covers the zone as given; the transit's widening takes `thin` out of
  // its clearance, which is five times what its chords need.
  const double thin = clearance(margin_) / 2.0;
  OGRMultiPolygon all;
  OGRMultiPolygon widened;
  for (const AvoidZone& zone : zones_) {
    checkCancelled();
    std::unique_ptr<OGRGeometry> thinned;
    if (cornersOf(*zone.area) > kDenseZone) thinned.reset(zone.area->SimplifyPreserveTopology(thin));
    const bool thinnedOut = thinned != nullptr && !thinned->IsEmpty() && isArea(*thinned);
    if (!thinnedOut) thinned.reset(zone.area->clone());
    widened_.push_back(checked(thinned->Buffer(margin_ + (thinnedOut ? thin : 0.0)), "widen a zone to avoid"));
    addParts(*thinned, all);
    addParts(*widened_.back(), widened);
  }
  forbidden_ = checked(widened.UnionCascaded(), "join the zones to avoid");
  const std::unique_ptr<OGRGeometry> joined = checked(all.UnionCascaded(), "join the zones to avoid");
  const double around = margin_ + clearance(margin_);
  const std::unique_ptr<OGRGeometry> routed =
      checked(joined->Buffer(around, kRouterQuadrantSegments), "widen the zones to avoid");
  cutter_ = checked(joined->Buffer(around + clearance(margin_), kRouterQuadrantSegments), "widen the zones to avoid");
  // The router goes round an outer simplification of that: within a
  // quarter of the clearance of it, widened again by a little more than
  // that, so that it covers the zones widened by `around` and stays inside
  // the cutter, with the corners of a dense zone file (or of the widening's
  // arcs) thinned to what the clearance can tell apart.
  const double slack = clearance(margin_) / 4.0;
  const std::unique_ptr<OGRGeometry> thinned =
      checked(routed->SimplifyPreserveTopology(slack), "simplify the zones to avoid");
  const std::unique_ptr<OGRGeometry> covering = checked(thinned->Buffer(1.1 * slack, 2), "widen the zones to avoid");
  std::vector<PlanePolygon> obstacles;
  collectPolygons(*covering, obstacles);
  router_ = ObstacleRouter(PolygonSet(obstacles));
  std::vector<PlanePolygon> cut;
  collectPolygons(*cutter_, cut);
  cut_ = PolygonSet(cut);
}

const AvoidZone* AvoidZones::zoneAt(PlanePoint point) const {
  const OGRPoint probe(point.x, point.y);
  const AvoidZone* nearest = nullptr;
  double nearestDistance = kInfinity;
  for (std::size_t i = 0; i < zones_.size(); ++i) {
    const double distance = zones_[i].area->Distance(&probe);
    if (distance < nearestDistance) {
      nearest = &zones_[i];
      nearestDistance = distance;
    }
  }
  return nearest;
}

OGRGeometryUniquePtr AvoidZones::subtractFrom(const OGRGeometry& area, const std::string& what) const {
  OGRGeometryUniquePtr left = polygonsOnly(OGRGeometryUniquePtr(area.Difference(cutter_.get())));
  if (left != nullptr) {
    if (area.Is3D()) left->set3D(TRUE);
    left->assignSpatialReference(area.getSpatialReference());
    return left;
  }
  std::string names;
  for (const AvoidZone& zone : zones_) {
    const std::unique_ptr<OGRGeometry> near(zone.area->Buffer(margin_ + 2 * clearance(margin_)));
    if (near == nullptr || !near->Intersects(&area)) continue;
    names += (names.empty() ? "" : ", ") + zone.name;
  }
  throw std::runtime_error(what + " lies entirely inside the zones to avoid (" + names + ", with avoidMargin " +
                           metres(margin_) + "): nothing of it is left to plan");
}

void AvoidZones::checkOutside(PlanePoint point, const std::string& what) const {
  if (!cut_.inside(point)) return;
  const AvoidZone* zone = zoneAt(point);
  const OGRPoint probe(point.x, point.y);
  const bool within = zone->area->Intersects(&probe);
  throw std::runtime_error(what + " lies " +
                           (within ? "inside the zone to avoid " + zone->name
                                   : "within avoidMargin (" + metres(margin_) + ") of the zone to avoid " + zone->name) +
                           ": choose a point outside");
}

std::vector<PlanePoint> AvoidZones::transit(PlanePoint from, PlanePoint to) const { return router_.route(from, to); }

std::vector<RoutePoint> AvoidZones::avoid(const std::vector<RoutePoint>& route, const std::string& what,
                                          const LowestAltitude& lowest) const {
  std::vector<RoutePoint> out;
  const auto at = [](const RoutePoint& point) { return PlanePoint{point.x, point.y}; };
  const auto between = [](const RoutePoint& a, const RoutePoint& b, double t) {
    RoutePoint point = a;
    point.x = a.x + t * (b.x - a.x);
    point.y = a.y + t * (b.y - a.y);
    point.z = a.z + t * (b.z - a.z);
    point.ground = std::numeric_limits<double>::quiet_NaN();
    return point;
  };
  // The way around from `from` to `to`, its inner vertices appended in transit.
  // `from` is a copy: it is often out.back(), which the appending moves.
  const auto goAround = [&](const RoutePoint from, const RoutePoint& to) {
    const std::vector<PlanePoint> path = router_.route(at(from), at(to));
    if (path.size() <= 2) return;
    double altitude = std::max(from.z, to.z);
    if (lowest)
      for (std::size_t i = 0; i + 1 < path.size(); ++i) altitude = std::max(altitude, lowest(path[i], path[i + 1]));
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
      RoutePoint vertex = from;
      vertex.x = path[i].x;
      vertex.y = path[i].y;
      vertex.z = altitude;
      vertex.actionType = 0;
      vertex.ground = std::numeric_limits<double>::quiet_NaN();
      out.push_back(vertex);
    }
  };

  bool sensedBefore = false;
  bool inside = route.empty() ? false : cut_.inside(at(route.front()));
  bool entered = false;  // inside, having come in from outside at out.back()
  if (!route.empty() && !inside) out.push_back(route.front());
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    if (i % 64 == 0) checkCancelled();
    const RoutePoint& a = route[i];
    const RoutePoint& b = route[i + 1];
    sensedBefore = sensedBefore || a.actionType == 1;
    const std::vector<std::pair<double, double>> stretches = cut_.insideStretches(at(a), at(b));
    if (stretches.empty()) {
      if (!inside) out.push_back(b);
      continue;
    }
    // A transit leg between two points outside: the shortest way round.
    if (!inside && a.actionType != 1 && !cut_.inside(at(b))) {
      goAround(a, b);
      out.push_back(b);
      continue;
    }
    for (const auto& [t0, t1] : stretches) {
      if (!inside) {
        // Where the leg goes in, it ends: a sensing run closes there.
        if (t0 > 0.0) out.push_back(between(a, b, t0));
        out.back().actionType = 0;
        inside = true;
        entered = true;
      }
      if (t1 < 1.0) {
        RoutePoint leaving = between(a, b, t1);
        leaving.actionType = a.actionType;
        if (entered) goAround(out.back(), leaving);
        out.push_back(leaving);
        inside = false;
      }
    }
    // A stretch that ends on the boundary at the leg's end leaves there.
    if (inside && !cut_.inside(at(b))) {
      RoutePoint leaving = b;
      if (entered) goAround(out.back(), leaving);
      out.push_back(leaving);
      inside = false;
      continue;
    }
    if (!inside) out.push_back(b);
  }
  bool sensing = false;
  for (std::size_t i = 0; i + 1 < out.size(); ++i) sensing = sensing || out[i].actionType == 1;
  if (sensedBefore && !sensing)
    throw std::runtime_error(what + " lies entirely inside the zones to avoid (with avoidMargin " + metres(margin_) +
                             "): none of its sensing is left");
  if (out.empty())
    throw std::runtime_error(what + " lies entirely inside the zones to avoid (with avoidMargin " + metres(margin_) + ")");
  if (!out.empty()) out.back().actionType = 0;
  for (std::size_t i = 0; i < out.size(); ++i) out[i].index = static_cast<int>(i);
  return out;
}

}  // namespace vorel::app
