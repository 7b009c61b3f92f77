// The Ribbon layout as it was before corridors: one pass along the line,
// kept unchanged as the oracle that a corridor of width 0 must reproduce.
#include "alongline_reference.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <ogr_core.h>
#include <ogr_geometry.h>

namespace vorel::test::reference {

namespace {

using layout::kSensing;
using layout::kTransit;
using layout::LayoutPoint;

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("Ribbon: " + why); }

std::vector<const OGRLineString*> partsOf(const OGRGeometry& line) {
  std::vector<const OGRLineString*> parts;
  switch (wkbFlatten(line.getGeometryType())) {
    case wkbLineString:
      if (!line.IsEmpty()) parts.push_back(line.toLineString());
      break;
    case wkbMultiLineString:
      for (const OGRLineString* part : *line.toMultiLineString()) {
        if (!part->IsEmpty()) parts.push_back(part);
      }
      break;
    default:
      refuse("the target is not a line string or a multi line string");
  }
  if (parts.empty()) refuse("the target has no coordinates");
  return parts;
}

double segmentLength(const OGRLineString& part, int i) {
  return std::hypot(part.getX(i + 1) - part.getX(i), part.getY(i + 1) - part.getY(i));
}

// The checked parts of a line target and their length in plan.
struct CheckedLine {
  std::vector<const OGRLineString*> parts;
  double length;
};

CheckedLine checkLine(const OGRGeometry& line) {
  CheckedLine checked{partsOf(line), 0.0};
  for (const OGRLineString* part : checked.parts) {
    for (int i = 0; i < part->getNumPoints(); ++i) {
      const bool finite = std::isfinite(part->getX(i)) && std::isfinite(part->getY(i)) &&
                          (!part->Is3D() || std::isfinite(part->getZ(i)));
      if (!finite) refuse("the target has coordinates that are not finite numbers");
    }
    for (int i = 0; i + 1 < part->getNumPoints(); ++i) checked.length += segmentLength(*part, i);
  }
  if (!(checked.length > 0.0)) refuse("the target line has no length");
  return checked;
}

double heightAt(const OGRLineString& part, int i) { return part.Is3D() ? part.getZ(i) : std::nan(""); }

// The pieces a segment is cut into; 0 for a repeated vertex.
std::size_t piecesOf(double length, double spacing) {
  if (!(length > 0.0)) return 0;
  const double needed = length / spacing - 1e-9;  // a whole number of spacings needs no extra piece
  return needed <= 1.0 ? 1 : static_cast<std::size_t>(std::ceil(needed));
}

std::size_t countPoints(const std::vector<const OGRLineString*>& parts, double spacing) {
  double count = 0.0;  // in double: a tiny spacing must not overflow the count
  for (const OGRLineString* part : parts) {
    count += 2.0;  // its first vertex, and a connecting point
    for (int i = 0; i + 1 < part->getNumPoints(); ++i) count += std::ceil(segmentLength(*part, i) / spacing);
  }
  if (count > static_cast<double>(kReferenceMaxPoints))
    refuse("the point spacing is too small for the target: it needs more than " +
           std::to_string(kReferenceMaxPoints) + " points");
  return static_cast<std::size_t>(count);
}

void appendPart(std::vector<LayoutPoint>& points, const OGRLineString& part, double spacing) {
  const LayoutPoint first{part.getX(0), part.getY(0), heightAt(part, 0), kSensing};
  const bool joined = !points.empty() && points.back().x == first.x && points.back().y == first.y;
  if (!points.empty() && !joined) {
    const LayoutPoint& last = points.back();
    points.push_back({(last.x + first.x) / 2, (last.y + first.y) / 2, (last.z + first.z) / 2, kTransit});
  }
  if (!joined) points.push_back(first);
  for (int i = 0; i + 1 < part.getNumPoints(); ++i) {
    const std::size_t pieces = piecesOf(segmentLength(part, i), spacing);
    const double x0 = part.getX(i), y0 = part.getY(i), z0 = heightAt(part, i);
    const double x1 = part.getX(i + 1), y1 = part.getY(i + 1), z1 = heightAt(part, i + 1);
    for (std::size_t k = 1; k < pieces; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(pieces);
      points.push_back({x0 + t * (x1 - x0), y0 + t * (y1 - y0), z0 + t * (z1 - z0), kSensing});
    }
    // The vertex itself, not an interpolation, so the line's corners stay exact.
    if (pieces > 0) points.push_back({x1, y1, z1, kSensing});
  }
}

void checkSpacing(double spacing) {
  if (!std::isfinite(spacing) || !(spacing > 0.0)) refuse("the point spacing must be a positive number");
}

}  // namespace

std::vector<LayoutPoint> layoutAlongLine(const OGRGeometry& line, double spacing) {
  const CheckedLine checked = checkLine(line);
  checkSpacing(spacing);
  std::vector<LayoutPoint> points;
  points.reserve(countPoints(checked.parts, spacing));
  const std::size_t total = checked.parts.size();
  for (std::size_t done = 0; done < total; ++done) {
    appendPart(points, *checked.parts[done], spacing);
  }
  return points;
}

}  // namespace vorel::test::reference
