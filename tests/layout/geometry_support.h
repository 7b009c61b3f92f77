#pragma once

// Reading layouts back in the layout tests: WKT targets, the sensing runs of
// a laid-out route, and small plane geometry.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "layout/layoutpoint.h"

namespace vorel::test {

using layout::kSensing;
using layout::kTransit;
using layout::LayoutPoint;

inline std::unique_ptr<OGRGeometry> geometryFromWkt(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  if (OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry) != OGRERR_NONE)
    throw std::invalid_argument("test WKT not read: " + wkt);
  return std::unique_ptr<OGRGeometry>(geometry);
}

// A sensing run of a Block route: two consecutive kSensing points.
struct SensingRun {
  LayoutPoint start;
  LayoutPoint end;
};

inline std::vector<SensingRun> runsOf(const std::vector<LayoutPoint>& points) {
  std::vector<SensingRun> runs;
  for (std::size_t i = 0; i + 1 < points.size(); i += 3) runs.push_back({points[i], points[i + 1]});
  return runs;
}

inline OGRLineString segment(const LayoutPoint& a, const LayoutPoint& b) {
  OGRLineString line;
  line.addPoint(a.x, a.y);
  line.addPoint(b.x, b.y);
  return line;
}

// Signed distance of p from the line through the origin along (ux, uy).
inline double acrossOf(const LayoutPoint& p, double ux, double uy) { return p.y * ux - p.x * uy; }
inline double alongOf(const LayoutPoint& p, double ux, double uy) { return p.x * ux + p.y * uy; }

}  // namespace vorel::test
