#include "block/clippedlayout.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include <ogr_core.h>
#include <ogr_geometry.h>

#include "block/gdalerrortrap.h"
#include "block/targetcheck.h"

namespace vorel::block::clipping {

namespace {

using layout::kSensing;
using layout::kTransit;
using layout::LayoutPoint;

void collectPieces(const OGRGeometry& clipped, const TransectFrame& frame, std::vector<Run>& pieces) {
  switch (wkbFlatten(clipped.getGeometryType())) {
    case wkbLineString: {
      const OGRLineString& line = *clipped.toLineString();
      if (line.getNumPoints() < 2) return;
      Run piece{};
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
      for (const OGRGeometry* member : *clipped.toGeometryCollection()) collectPieces(*member, frame, pieces);
      return;
    default:
      return;  // a point where the transect only touches the area
  }
}

double toleranceOf(const FrameExtent& extent) {
  return 1e-9 * std::max(extent.alongMax - extent.alongMin, extent.acrossMax - extent.acrossMin);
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

}  // namespace

std::vector<Run> clipTransect(const OGRPolygon& polygon, const TransectFrame& frame, double offset) {
  const FrameExtent extent = extentIn(frame, polygon);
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
    clipped.reset(polygon.Intersection(&transect));
    trap.passOnOutOfMemory();
  }
  if (!clipped) throw std::runtime_error("Block: OGR could not clip a transect to the target polygon");
  std::vector<Run> pieces;
  collectPieces(*clipped, frame, pieces);
  return mergeRuns(std::move(pieces), toleranceOf(extent));
}

std::vector<LayoutPoint> layoutTransectsByClipping(const OGRGeometry& area, double spacing,
                                                   const layout::StepCallback& step) {
  const std::vector<const OGRPolygon*> polygons = nonEmptyPolygonsOf(area);
  checkArea(area, polygons);
  struct Part {
    const OGRPolygon* polygon;
    TransectFrame frame;
    std::vector<double> offsets;
  };
  std::vector<Part> parts;
  std::size_t total = 0;
  for (const OGRPolygon* polygon : polygons) {
    const TransectFrame frame = frameAlongLongestEdge(*polygon);
    const FrameExtent extent = extentIn(frame, *polygon);
    parts.push_back({polygon, frame, transectOffsets(extent.acrossMin, extent.acrossMax, spacing)});
    total += parts.back().offsets.size();
  }

  std::vector<LayoutPoint> points;
  std::size_t done = 0;
  for (const Part& part : parts) {
    const HeightPlane heights = HeightPlane::fit(*part.polygon->getExteriorRing());
    bool forward = true;
    for (const double offset : part.offsets) {
      if (step) step(done, total);
      ++done;
      const std::vector<Run> runs = clipTransect(*part.polygon, part.frame, offset);
      if (runs.empty()) continue;
      if (forward) {
        for (const Run& run : runs) appendRun(points, run.start, run.end, heights);
      } else {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) appendRun(points, run->end, run->start, heights);
      }
      forward = !forward;
    }
  }
  if (points.empty()) refuse("no transect crosses the target polygon");
  return points;
}

}  // namespace vorel::block::clipping
