// Geometries and features.
//
// Rules of this library: a geometry's state holds its kind code and, where the
// kind has coordinates, an OGRGeometry. type() answers the stored code, which
// for a geometry read from WKT or taken from OGR is OGR's getGeometryType():
// "LINESTRING Z" is wkbLineString25D and "LINESTRING ZM" wkbLineStringZM. Two
// geometries are equal when their codes are equal and either neither has
// coordinates or both do and OGR finds them exactly equal. Copies share the
// state.

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <ogr_geometry.h>

#include "msn/geometry.h"
#include "states.h"

namespace vorel::msn {
namespace {

std::shared_ptr<GeometryState> newGeometryState(GeometryType code, OGRGeometryUniquePtr ogr) {
  return std::make_shared<impl::OgrGeometryState>(code, std::move(ogr));
}

std::shared_ptr<GeometryState> requireState(std::shared_ptr<GeometryState> state) {
  if (state == nullptr) throw std::invalid_argument("Geometry: the shared state must not be null");
  return state;
}

Geometry adopt(OGRGeometryUniquePtr ogr) {
  const auto code = static_cast<GeometryType>(ogr->getGeometryType());
  return Geometry(newGeometryState(code, std::move(ogr)));
}

// Only blanks may follow the geometry OGR read.
bool onlyBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return *text == '\0';
}

}  // namespace

Geometry::Geometry(GeometryType type) : state_(newGeometryState(type, nullptr)) {}
Geometry::Geometry(std::shared_ptr<GeometryState> state) : state_(requireState(std::move(state))) {}
Geometry::Geometry(const Geometry& other) = default;
// As Entity's: the new pair in place first, the old state released last.
Geometry& Geometry::operator=(const Geometry& other) {
  std::shared_ptr<GeometryState> old = other.state_;
  state_.swap(old);
  return *this;
}

GeometryType Geometry::type() const { return state_->code; }

bool Geometry::operator==(const Geometry& other) const {
  if (state_ == other.state_) return true;
  if (type() != other.type()) return false;
  const OGRGeometry* mine = ogr();
  const OGRGeometry* theirs = other.ogr();
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  return mine->Equals(theirs) != FALSE;
}

Geometry Geometry::fromWkt(const char* wkt) {
  if (wkt == nullptr) throw std::invalid_argument("Geometry::fromWkt: the WKT text is null");
  impl::GdalErrorTrap trap;
  const char* rest = wkt;
  OGRGeometry* parsed = nullptr;
  const OGRErr error = OGRGeometryFactory::createFromWkt(&rest, nullptr, &parsed);
  OGRGeometryUniquePtr geometry(parsed);
  if (error != OGRERR_NONE || geometry == nullptr || !onlyBlanks(rest))
    throw std::invalid_argument(std::string("Geometry::fromWkt: cannot read \"") + wkt + "\" as WKT");
  return adopt(std::move(geometry));
}

Geometry Geometry::fromOgr(const OGRGeometry& geometry) {
  OGRGeometryUniquePtr copy(geometry.clone());
  if (copy == nullptr) throw std::bad_alloc();
  return adopt(std::move(copy));
}

const OGRGeometry* Geometry::ogr() const {
  const auto* state = dynamic_cast<const impl::OgrGeometryState*>(state_.get());
  return state != nullptr ? state->ogr.get() : nullptr;
}

CPLString Geometry::toWkt() const {
  const OGRGeometry* geometry = ogr();
  if (geometry == nullptr) return CPLString();
  OGRWktOptions options;
  options.variant = wkbVariantIso;  // keeps Z and M, so the text reads back to the same code
  OGRErr error = OGRERR_NONE;
  std::string wkt = geometry->exportToWkt(options, &error);
  if (error != OGRERR_NONE) throw std::runtime_error("Geometry::toWkt: OGR cannot write the geometry as WKT");
  return CPLString(wkt);
}

bool Feature::operator==(const Feature& other) const {
  return geometry == other.geometry && attributes == other.attributes;
}

namespace impl {
namespace {

void addVertices(const OGRGeometry& geometry, std::vector<Coordinate>& out);

void addCurve(const OGRSimpleCurve& curve, std::vector<Coordinate>& out) {
  const bool hasZ = curve.Is3D() != FALSE;
  for (int i = 0; i < curve.getNumPoints(); ++i)
    out.push_back({curve.getX(i), curve.getY(i), hasZ ? curve.getZ(i) : kNaN, kMissionEpoch});
}

void addVertices(const OGRGeometry& geometry, std::vector<Coordinate>& out) {
  if (const auto* point = dynamic_cast<const OGRPoint*>(&geometry)) {
    if (point->IsEmpty()) return;
    out.push_back({point->getX(), point->getY(), point->Is3D() ? point->getZ() : kNaN, kMissionEpoch});
  } else if (const auto* curve = dynamic_cast<const OGRSimpleCurve*>(&geometry)) {
    addCurve(*curve, out);
  } else if (const auto* compound = dynamic_cast<const OGRCompoundCurve*>(&geometry)) {
    for (int i = 0; i < compound->getNumCurves(); ++i) addVertices(*compound->getCurve(i), out);
  } else if (const auto* polygon = dynamic_cast<const OGRCurvePolygon*>(&geometry)) {
    if (polygon->getExteriorRingCurve() != nullptr) addVertices(*polygon->getExteriorRingCurve(), out);
    for (int i = 0; i < polygon->getNumInteriorRings(); ++i)
      addVertices(*polygon->getInteriorRingCurve(i), out);
  } else if (const auto* collection = dynamic_cast<const OGRGeometryCollection*>(&geometry)) {
    for (int i = 0; i < collection->getNumGeometries(); ++i) addVertices(*collection->getGeometryRef(i), out);
  } else if (const auto* surface = dynamic_cast<const OGRPolyhedralSurface*>(&geometry)) {
    for (int i = 0; i < surface->getNumGeometries(); ++i) addVertices(*surface->getGeometryRef(i), out);
  }
}

}  // namespace

std::vector<Coordinate> vertices(const OGRGeometry& geometry) {
  std::vector<Coordinate> out;
  addVertices(geometry, out);
  return out;
}

void CPL_STDCALL GdalErrorTrap::handle(CPLErr level, CPLErrorNum /*number*/, const char* text) {
  if (level != CE_Failure && level != CE_Fatal) return;
  auto* trap = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
  if (trap == nullptr || trap->failed_) return;
  trap->failed_ = true;
  CPLStrlcpy(trap->message_, text != nullptr ? text : "", sizeof trap->message_);
}

}  // namespace impl
}  // namespace vorel::msn
