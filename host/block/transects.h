#pragma once

#include <cstddef>
#include <vector>

#include "layout/layoutpoint.h"

class OGRGeometry;
class OGRLinearRing;
class OGRPolygon;

// The Block layout: parallel transects over an area, clipped to it and flown
// back and forth. Pure geometry on OGR types; the driver in block.cpp feeds it
// from the planner and writes its points into the plan.

namespace vorel::block {

// No layout makes more transects than this: a spacing that would need more is
// refused rather than left to exhaust time and memory.
inline constexpr std::size_t kMaxTransects = 1000000;

// A plane frame whose first axis ("along") runs in the direction of a
// polygon's longest exterior edge and whose second ("across") is at right
// angles to it, counter-clockwise. The origin is the ring's first vertex, which
// keeps the arithmetic local for projected coordinates in the millions.
struct TransectFrame {
  double originX;
  double originY;
  double alongX;  // unit vector along the longest edge
  double alongY;

  double along(double x, double y) const { return (x - originX) * alongX + (y - originY) * alongY; }
  double across(double x, double y) const { return (y - originY) * alongX - (x - originX) * alongY; }
};

// The frame of the longest edge of the polygon's exterior ring; the first of
// equally long edges wins. Throws std::invalid_argument when the ring has no
// edge of positive length.
TransectFrame frameAlongLongestEdge(const OGRPolygon& polygon);

// The box of the exterior ring in a frame: an oriented bounding box.
struct FrameExtent {
  double alongMin;
  double alongMax;
  double acrossMin;
  double acrossMax;
};
FrameExtent extentIn(const TransectFrame& frame, const OGRPolygon& polygon);

// The across positions of the transects that cover [low, high]: exactly
// `spacing` apart and centred, so both margins are equal and at most half a
// spacing (half a spacing when the width is a whole number of spacings). At
// least one transect, in the middle when the width is below one spacing.
// Throws std::invalid_argument for a spacing that is not a positive finite
// number or that needs more than kMaxTransects transects.
std::vector<double> transectOffsets(double low, double high, double spacing);

// The spacing used when the planner gives none: a twentieth of the shorter
// side of the oriented bounding box (frameAlongLongestEdge, extentIn). For a
// multi polygon, the box of the part whose shorter side is longest, so that
// one spacing covers every part and the largest gets about twenty transects.
// Throws std::invalid_argument as layoutTransects does for a target it
// refuses, and for a target whose boxes are all flat.
double defaultLineSpacing(const OGRGeometry& area);

// The heights of an area: the least-squares plane through the vertices of its
// exterior ring (the closing vertex counted once). A planar ring is reproduced
// exactly, a flat one gives its height everywhere. When the plane is
// ill-defined, because the vertices lie on one line in plan, the mean height
// of the vertices is used. A ring without heights gives NaN: no height known.
class HeightPlane {
 public:
  static HeightPlane fit(const OGRLinearRing& ring);

  double at(double x, double y) const {
    return meanZ_ + slopeX_ * (x - centreX_) + slopeY_ * (y - centreY_);
  }

 private:
  HeightPlane(double centreX, double centreY, double meanZ, double slopeX, double slopeY)
      : centreX_(centreX), centreY_(centreY), meanZ_(meanZ), slopeX_(slopeX), slopeY_(slopeY) {}

  double centreX_;
  double centreY_;
  double meanZ_;
  double slopeX_;
  double slopeY_;
};

// Lays out a polygon or multi polygon (holes included) with transects
// `spacing` apart, along each part's longest exterior edge.
//
// Each part in order: its transects from the lowest across position up, each
// clipped to the part with OGR (GEOS), so a transect split by a hole or a
// concavity gives several runs. Runs are flown end to end, back and forth: one
// transect in the along direction, the next against it. A run gives its two
// ends, action type kSensing; between two consecutive runs (and parts) comes
// one connecting point, kTransit, halfway along the straight hop. Run ends take
// their height from the part's HeightPlane, connecting points the mean of their
// two neighbours.
//
// `step`, if set, is called before each transect. Throws std::invalid_argument
// for a target that is not a polygon or multi polygon, is empty, has
// coordinates that are not finite, has no area, is not valid (crossing or
// overlapping rings or parts), or that no transect crosses; for a bad spacing
// as transectOffsets does; std::bad_alloc when OGR or GEOS run out of memory
// (GEOS only reports it as a message); and std::runtime_error when OGR cannot
// clip for another reason. GDAL's own messages about the refused geometry are
// kept quiet; the exception says it.
std::vector<layout::LayoutPoint> layoutTransects(const OGRGeometry& area, double spacing,
                                                 const layout::StepCallback& step);

}  // namespace vorel::block
