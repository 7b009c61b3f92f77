#include "block/transects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <cpl_error.h>
#include <ogr_core.h>
#include <ogr_geometry.h>

namespace vorel::block {

namespace {

using layout::kSensing;
using layout::kTransit;
using layout::LayoutPoint;

// Pieces of a transect shorter than this share of the part's size are
// touching points, and gaps shorter than it are no gaps.
constexpr double kRelativeTolerance = 1e-9;

[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument("Block: " + why); }

std::vector<const OGRPolygon*> polygonsOf(const OGRGeometry& area) {
  std::vector<const OGRPolygon*> polygons;
  switch (wkbFlatten(area.getGeometryType())) {
    case wkbPolygon:
      if (!area.IsEmpty()) polygons.push_back(area.toPolygon());
      return polygons;
    case wkbMultiPolygon:
      for (const OGRPolygon* part : *area.toMultiPolygon()) {
        if (!part->IsEmpty()) polygons.push_back(part);
      }
      return polygons;
    default:
      refuse("the target is not a polygon or a multi polygon");
  }
}

std::vector<const OGRPolygon*> nonEmptyPolygonsOf(const OGRGeometry& area) {
  std::vector<const OGRPolygon*> polygons = polygonsOf(area);
  if (polygons.empty()) refuse("the target has no coordinates");
  return polygons;
}

bool ringIsFinite(const OGRLinearRing& ring) {
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    if (!std::isfinite(ring.getX(i)) || !std::isfinite(ring.getY(i))) return false;
    if (ring.Is3D() && !std::isfinite(ring.getZ(i))) return false;
  }
  return true;
}

bool polygonIsFinite(const OGRPolygon& polygon) {
  for (const OGRLinearRing* ring : polygon) {
    if (!ringIsFinite(*ring)) return false;
  }
  return true;
}

// Keeps GDAL's messages from the host while OGR and GEOS work, and notes
// whether they ran out of memory: GEOS catches its own std::bad_alloc and
// reports it only as a message, which must not turn into "invalid polygon".
// The thread's error state is restored afterwards.
class GdalErrorTrap {
 public:
  GdalErrorTrap() : pusher_(&GdalErrorTrap::note, this) {}
  GdalErrorTrap(const GdalErrorTrap&) = delete;
  GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

  // Throws std::bad_alloc if GDAL or GEOS reported running out of memory.
  void passOnOutOfMemory() const {
    if (outOfMemory_) throw std::bad_alloc();
  }

 private:
  static void CPL_STDCALL note(CPLErr, CPLErrorNum number, const char* message) {
    auto* trap = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
    if (number == CPLE_OutOfMemory || (message != nullptr && std::strstr(message, "bad_alloc") != nullptr))
      trap->outOfMemory_ = true;
  }

  CPLErrorStateBackuper state_;
  CPLErrorHandlerPusher pusher_;
  bool outOfMemory_ = false;
};

void checkArea(const OGRGeometry& area, const std::vector<const OGRPolygon*>& polygons) {
  double total = 0.0;
  for (const OGRPolygon* polygon : polygons) {
    if (!polygonIsFinite(*polygon)) refuse("the target has coordinates that are not finite numbers");
    total += polygon->get_Area();
  }
  if (!(total > 0.0)) refuse("the target polygon has no area");
  if (!OGRGeometryFactory::haveGEOS())
    throw std::runtime_error("Block: clipping needs GDAL built with GEOS");
  GdalErrorTrap trap;
  const bool valid = area.IsValid();
  trap.passOnOutOfMemory();
  if (!valid) refuse("the target polygon is not valid: its rings or parts cross or overlap");
}

struct Point2 {
  double x;
  double y;
};

// A clipped piece of a transect, its ends ordered along the frame.
struct Piece {
  double from;
  double to;
  Point2 start;
  Point2 end;
};

void collectPieces(const OGRGeometry& clipped, const TransectFrame& frame, std::vector<Piece>& pieces) {
  switch (wkbFlatten(clipped.getGeometryType())) {
    case wkbLineString: {
      const OGRLineString& line = *clipped.toLineString();
      if (line.getNumPoints() < 2) return;
      Piece piece{};
      for (int i = 0; i < line.getNumPoints(); ++i) {
        const double position = frame.along(line.getX(i), line.getY(i));
        const Point2 point{line.getX(i), line.getY(i)};
        if (i == 0 || position < piece.from) {
          piece.from = position;
          piece.start = point;
        }
        if (i == 0 || position > piece.to) {
          piece.to = position;
          piece.end = point;
        }
      }
      pieces.push_back(piece);
      return;
    }
    case wkbMultiLineString:
    case wkbGeometryCollection:
      for (const OGRGeometry* member : *clipped.toGeometryCollection()) {
        collectPieces(*member, frame, pieces);
      }
      return;
    default:
      return;  // a point where the transect only touches the area
  }
}

// Joins pieces that touch or overlap and drops those of no length.
std::vector<Piece> mergePieces(std::vector<Piece> pieces, double tolerance) {
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.from < b.from; });
  std::vector<Piece> runs;
  for (const Piece& piece : pieces) {
    if (!runs.empty() && piece.from <= runs.back().to + tolerance) {
      if (piece.to > runs.back().to) {
        runs.back().to = piece.to;
        runs.back().end = piece.end;
      }
      continue;
    }
    runs.push_back(piece);
  }
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [tolerance](const Piece& run) { return run.to - run.from <= tolerance; }),
             runs.end());
  return runs;
}

// The part's outline and how it is crossed.
struct PartLayout {
  const OGRPolygon* polygon;
  TransectFrame frame;
  FrameExtent extent;
  std::vector<double> offsets;
  HeightPlane heights;
};

PartLayout planPart(const OGRPolygon& polygon, double spacing) {
  const TransectFrame frame = frameAlongLongestEdge(polygon);
  const FrameExtent extent = extentIn(frame, polygon);
  return PartLayout{&polygon, frame, extent,
                    transectOffsets(extent.acrossMin, extent.acrossMax, spacing),
                    HeightPlane::fit(*polygon.getExteriorRing())};
}

double toleranceOf(const FrameExtent& extent) {
  const double size = std::max(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin);
  return kRelativeTolerance * size;
}

// The runs of one transect, in the along direction.
std::vector<Piece> clipTransect(const PartLayout& part, double offset) {
  const TransectFrame& frame = part.frame;
  const FrameExtent& extent = part.extent;
  // Reach past the ring on both sides so the clip, not the line, makes the ends.
  const double margin = 0.01 * (extent.alongMax - extent.alongMin);
  const double from = extent.alongMin - margin;
  const double to = extent.alongMax + margin;
  const double acrossX = -frame.alongY;
  const double acrossY = frame.alongX;
  OGRLineString transect;
  transect.addPoint(frame.originX + from * frame.alongX + offset * acrossX,
                    frame.originY + from * frame.alongY + offset * acrossY);
  transect.addPoint(frame.originX + to * frame.alongX + offset * acrossX,
                    frame.originY + to * frame.alongY + offset * acrossY);

  std::unique_ptr<OGRGeometry> clipped;
  {
    GdalErrorTrap trap;
    clipped.reset(part.polygon->Intersection(&transect));
    trap.passOnOutOfMemory();
  }
  if (!clipped) throw std::runtime_error("Block: OGR could not clip a transect to the target polygon");
  std::vector<Piece> pieces;
  collectPieces(*clipped, frame, pieces);
  return mergePieces(std::move(pieces), toleranceOf(extent));
}

void appendRun(std::vector<LayoutPoint>& points, const Point2& start, const Point2& end,
               const HeightPlane& heights) {
  const double startZ = heights.at(start.x, start.y);
  if (!points.empty()) {
    const LayoutPoint& last = points.back();
    points.push_back({(last.x + start.x) / 2, (last.y + start.y) / 2, (last.z + startZ) / 2, kTransit});
  }
  points.push_back({start.x, start.y, startZ, kSensing});
  points.push_back({end.x, end.y, heights.at(end.x, end.y), kSensing});
}

void appendTransect(std::vector<LayoutPoint>& points, const std::vector<Piece>& runs, bool forward,
                    const HeightPlane& heights) {
  if (forward) {
    for (const Piece& run : runs) appendRun(points, run.start, run.end, heights);
    return;
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) appendRun(points, run->end, run->start, heights);
}

}  // namespace

TransectFrame frameAlongLongestEdge(const OGRPolygon& polygon) {
  const OGRLinearRing* ring = polygon.getExteriorRing();
  double longest = 0.0;
  TransectFrame frame{0.0, 0.0, 1.0, 0.0};
  for (int i = 0; ring != nullptr && i + 1 < ring->getNumPoints(); ++i) {
    const double dx = ring->getX(i + 1) - ring->getX(i);
    const double dy = ring->getY(i + 1) - ring->getY(i);
    const double length = std::hypot(dx, dy);
    if (!(length > longest)) continue;
    longest = length;
    frame.alongX = dx / length;
    frame.alongY = dy / length;
  }
  if (!(longest > 0.0)) refuse("the target polygon has no area");
  frame.originX = ring->getX(0);
  frame.originY = ring->getY(0);
  return frame;
}

FrameExtent extentIn(const TransectFrame& frame, const OGRPolygon& polygon) {
  const OGRLinearRing& ring = *polygon.getExteriorRing();
  FrameExtent extent{0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < ring.getNumPoints(); ++i) {
    const double along = frame.along(ring.getX(i), ring.getY(i));
    const double across = frame.across(ring.getX(i), ring.getY(i));
    if (i == 0) {
      extent = {along, along, across, across};
      continue;
    }
    extent.alongMin = std::min(extent.alongMin, along);
    extent.alongMax = std::max(extent.alongMax, along);
    extent.acrossMin = std::min(extent.acrossMin, across);
    extent.acrossMax = std::max(extent.acrossMax, across);
  }
  return extent;
}

std::vector<double> transectOffsets(double low, double high, double spacing) {
  if (!std::isfinite(spacing) || !(spacing > 0.0)) refuse("the line spacing must be a positive number");
  // A width that is a whole number of spacings, give or take rounding, needs
  // no extra transect.
  const double needed = (high - low) / spacing - 1e-9;
  if (needed > static_cast<double>(kMaxTransects))
    refuse("the line spacing is too small for the target: it needs more than " +
           std::to_string(kMaxTransects) + " transects");
  const std::size_t count = needed <= 1.0 ? 1 : static_cast<std::size_t>(std::ceil(needed));
  const double middle = (low + high) / 2;
  const double first = static_cast<double>(count - 1) / 2;
  std::vector<double> offsets;
  offsets.reserve(count);
  for (std::size_t k = 0; k < count; ++k) offsets.push_back(middle + (static_cast<double>(k) - first) * spacing);
  return offsets;
}

double defaultLineSpacing(const OGRGeometry& area) {
  double side = 0.0;
  for (const OGRPolygon* polygon : nonEmptyPolygonsOf(area)) {
    if (!polygonIsFinite(*polygon)) refuse("the target has coordinates that are not finite numbers");
    const FrameExtent extent = extentIn(frameAlongLongestEdge(*polygon), *polygon);
    side = std::max(side, std::min(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin));
  }
  if (!(side > 0.0)) refuse("the target polygon has no area");
  return side / 20;
}

HeightPlane HeightPlane::fit(const OGRLinearRing& ring) {
  const double noHeight = std::nan("");
  int count = ring.getNumPoints();
  if (count > 1 && ring.get_IsClosed()) --count;
  if (!ring.Is3D() || count == 0) return HeightPlane(0.0, 0.0, noHeight, 0.0, 0.0);

  double sumX = 0.0, sumY = 0.0, sumZ = 0.0;
  for (int i = 0; i < count; ++i) {
    sumX += ring.getX(i);
    sumY += ring.getY(i);
    sumZ += ring.getZ(i);
  }
  const double centreX = sumX / count, centreY = sumY / count, meanZ = sumZ / count;
  double xx = 0.0, xy = 0.0, yy = 0.0, xz = 0.0, yz = 0.0;
  for (int i = 0; i < count; ++i) {
    const double dx = ring.getX(i) - centreX, dy = ring.getY(i) - centreY, dz = ring.getZ(i) - meanZ;
    xx += dx * dx;
    xy += dx * dy;
    yy += dy * dy;
    xz += dx * dz;
    yz += dy * dz;
  }
  const double determinant = xx * yy - xy * xy;
  const double scale = (xx + yy) * (xx + yy);
  if (!(determinant > 1e-12 * scale)) return HeightPlane(centreX, centreY, meanZ, 0.0, 0.0);
  return HeightPlane(centreX, centreY, meanZ, (yy * xz - xy * yz) / determinant,
                     (xx * yz - xy * xz) / determinant);
}

std::vector<LayoutPoint> layoutTransects(const OGRGeometry& area, double spacing,
                                         const layout::StepCallback& step) {
  const std::vector<const OGRPolygon*> polygons = nonEmptyPolygonsOf(area);
  checkArea(area, polygons);
  // Every part's transects are known before the first is clipped, so the
  // progress total is right and a too fine spacing fails before any work.
  std::vector<PartLayout> parts;
  std::size_t total = 0;
  for (const OGRPolygon* polygon : polygons) {
    parts.push_back(planPart(*polygon, spacing));
    total += parts.back().offsets.size();
    if (total > kMaxTransects)
      refuse("the line spacing is too small for the target: it needs more than " +
             std::to_string(kMaxTransects) + " transects");
  }

  std::vector<LayoutPoint> points;
  std::size_t done = 0;
  for (const PartLayout& part : parts) {
    bool forward = true;
    for (const double offset : part.offsets) {
      if (step) step(done, total);
      ++done;
      const std::vector<Piece> runs = clipTransect(part, offset);
      if (runs.empty()) continue;
      appendTransect(points, runs, forward, part.heights);
      forward = !forward;
    }
  }
  if (points.empty()) refuse("no transect crosses the target polygon");
  return points;
}

}  // namespace vorel::block
