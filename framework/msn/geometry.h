#pragma once

#include <map>
#include <memory>

#include <cpl_string.h>
#include <ogr_core.h>

#include "mdx/property.h"
#include "vorel_export.h"

class OGRGeometry;

// The kind code of a geometry, numbered as GDAL's OGRwkbGeometryType, so that
// "LINESTRING Z" is wkbLineString25D and "LINESTRING ZM" is wkbLineStringZM.
enum GeometryType : unsigned int {
  kUnknownGeometry = wkbUnknown,
};

namespace vorel::msn {

// Shared state of a Geometry handle. The mission library derives its own
// state, with the coordinates, from it.
struct GeometryState {
  explicit GeometryState(GeometryType code) : code(code) {}
  virtual ~GeometryState() = default;
  GeometryType code;
};

// A shape: a handle on a shared, reference-counted geometry state. Copies share
// the state; the last handle frees it.
class VOREL_API Geometry {
 public:
  Geometry();  // plug-in: Geometry(GeometryType(0))
  // Mission library: a geometry of that kind, without coordinates.
  explicit Geometry(GeometryType type);
  // Mission library: a handle on the given state; throws std::invalid_argument
  // for null.
  explicit Geometry(std::shared_ptr<GeometryState> state);
  Geometry(const Geometry& other);             // mission library
  Geometry& operator=(const Geometry& other);  // mission library
  virtual ~Geometry();                         // plug-in

  GeometryType type() const;                        // mission library
  bool operator==(const Geometry& other) const;     // mission library
  bool operator!=(const Geometry& other) const;     // plug-in

  // Mission library: geometries with coordinates, through GDAL's OGR.
  // fromWkt throws std::invalid_argument naming the text when OGR cannot read it.
  static Geometry fromWkt(const char* wkt);
  static Geometry fromOgr(const OGRGeometry& geometry);  // takes a copy
  const OGRGeometry* ogr() const;  // null for a geometry without coordinates
  CPLString toWkt() const;         // "" for a geometry without coordinates

  const std::shared_ptr<GeometryState>& sharedState() const noexcept { return state_; }

 protected:
  std::shared_ptr<GeometryState> state_;
};

// A geometry with attributes. Only its equality matters to planners.
class VOREL_API Feature {
 public:
  bool operator==(const Feature& other) const;  // mission library
  bool operator!=(const Feature& other) const;  // plug-in

  Geometry geometry;
  std::map<CPLString, mdx::Property> attributes;
};

}  // namespace vorel::msn

static_assert(sizeof(vorel::msn::Geometry) == sizeof(void*) + sizeof(std::shared_ptr<vorel::msn::GeometryState>));
static_assert(sizeof(GeometryType) == sizeof(OGRwkbGeometryType));
