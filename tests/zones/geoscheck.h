#pragma once

// GEOS itself, through its C API, as the judge of what the zones code
// promises: no leg of a route touches a zone widened by the margin.

#include <geos_c.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorel::app::test {

class Geos {
 public:
  Geos() : context_(GEOS_init_r()) {}
  ~Geos() { GEOS_finish_r(context_); }
  Geos(const Geos&) = delete;
  Geos& operator=(const Geos&) = delete;

  struct Release {
    GEOSContextHandle_t context;
    void operator()(GEOSGeometry* geometry) const { GEOSGeom_destroy_r(context, geometry); }
  };
  using Geometry = std::unique_ptr<GEOSGeometry, Release>;

  Geometry wkt(const std::string& text) const {
    GEOSWKTReader* reader = GEOSWKTReader_create_r(context_);
    GEOSGeometry* geometry = GEOSWKTReader_read_r(context_, reader, text.c_str());
    GEOSWKTReader_destroy_r(context_, reader);
    if (geometry == nullptr) throw std::runtime_error("GEOS cannot read " + text);
    return Geometry(geometry, Release{context_});
  }
  Geometry segment(double x0, double y0, double x1, double y1) const {
    return wkt("LINESTRING (" + number(x0) + " " + number(y0) + ", " + number(x1) + " " + number(y1) + ")");
  }
  // Round arcs drawn finely (30 segments a quadrant, GDAL's default).
  Geometry buffer(const Geometry& geometry, double width) const {
    return Geometry(GEOSBuffer_r(context_, geometry.get(), width, 30), Release{context_});
  }
  Geometry intersection(const Geometry& a, const Geometry& b) const {
    return Geometry(GEOSIntersection_r(context_, a.get(), b.get()), Release{context_});
  }
  bool intersects(const Geometry& a, const Geometry& b) const { return GEOSIntersects_r(context_, a.get(), b.get()) == 1; }
  // The interiors meet: a path that only touches a boundary does not.
  bool interiorsMeet(const Geometry& a, const Geometry& b) const {
    return GEOSRelatePattern_r(context_, a.get(), b.get(), "T********") == 1;
  }
  double area(const Geometry& geometry) const {
    double value = 0.0;
    GEOSArea_r(context_, geometry.get(), &value);
    return value;
  }
  double length(const Geometry& geometry) const {
    double value = 0.0;
    GEOSLength_r(context_, geometry.get(), &value);
    return value;
  }

 private:
  static std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
  }
  GEOSContextHandle_t context_;
};

}  // namespace vorel::app::test
