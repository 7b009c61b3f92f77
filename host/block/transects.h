#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "block/runs.h"
#include "layout/layoutpoint.h"

class OGRGeometry;
class OGRLinearRing;
class OGRPolygon;

// The Block layout: parallel transects over an area, cut to it by a sweep
// line and flown cell by cell, back and forth. Pure geometry on OGR types; the
// driver in block.cpp feeds it from the planner and writes its points into
// the plan.

namespace vorel::block {

// transectOffsets makes no more transects than this. The layout's own bound
// is the point budget (LayoutOptions::maxPoints), checked first; this guard
// only keeps a raised budget from asking for an absurd offset list.
inline constexpr std::size_t kMaxTransects = 100000000;

// The default point budget of a layout: about 6 GB of route in vorel-host.
inline constexpr double kDefaultMaxPoints = 1e7;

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
  // The plane point at these frame coordinates.
  Point2 point(double along, double across) const {
    return {originX + along * alongX - across * alongY, originY + along * alongY + across * alongX};
  }
};

// The frame of the longest edge of the polygon's exterior ring; the first of
// equally long edges wins, and its along axis points east of north (west to
// east, or south to north for a north-south edge) whichever way the ring runs. Throws std::invalid_argument when the ring has no
// edge of positive length.
TransectFrame frameAlongLongestEdge(const OGRPolygon& polygon);

// The frame whose along axis points `degrees` clockwise from north (+y), as
// ground stations show a heading: 0 runs the transects north, 90 east. The
// origin is the exterior ring's first vertex. Throws std::invalid_argument
// for an angle that is not finite.
TransectFrame frameAtAngle(const OGRPolygon& polygon, double degrees);

// The box of the exterior ring in a frame: an oriented bounding box.
struct FrameExtent {
  double alongMin;
  double alongMax;
  double acrossMin;
  double acrossMax;
};
FrameExtent extentIn(const TransectFrame& frame, const OGRPolygon& polygon);

// Where the transects go across a part: the outermost ones lie `margin`
// inside each side of [low, high] (beyond it when negative), the others
// exactly `spacing` apart, all centred, so both margins are equal. When the
// width between the two margins is more than a whole number of spacings,
// one more transect is added, unless the excess is at most `sliver`: then the
// outermost transects lie up to sliver / 2 farther in than `margin`. So the
// outer margins lie between margin - spacing / 2 and margin + sliver / 2.
// At least one transect, in the middle when the width between the margins is
// no more than `sliver`.
struct TransectPlacement {
  double first;  // the lowest across position
  double count;  // the number of transects, a whole number (a double, so an absurd spacing cannot overflow)
};
TransectPlacement placeTransects(double low, double high, double spacing, double margin, double sliver);

// The across positions placeTransects gives. The three-argument form is the
// rule of a margin of half a spacing and no sliver tolerance: transects exactly
// `spacing` apart and centred, margins at most half a spacing. Throws
// std::invalid_argument for a spacing that is not a positive finite number or
// that needs more than kMaxTransects transects.
std::vector<double> transectOffsets(double low, double high, double spacing, double margin, double sliver);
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
// The sums are taken on coordinates scaled by a power of two when they are
// huge, so that no finite ring makes them overflow.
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

// How a layout is laid out and flown; every field but `spacing` has the
// default the driver uses when the planner does not set it.
struct LayoutOptions {
  // Distance between transects, a positive finite number.
  double spacing = 0.0;
  // The transects' direction in degrees clockwise from north (grid north of
  // the plane); none: each part at its automaticLineAngle.
  std::optional<double> lineAngle;
  // With no lineAngle: each part along its own longest exterior edge instead
  // of the automatic angle (the rule before it, kept for the clip reference).
  bool alongLongestEdge = false;
  // Each transect flown wherever its band (half a spacing either side of its
  // line) holds ground, so every part of the area is within half a spacing
  // of a run; false: only where its own line is inside (the rule before,
  // kept for the clip reference, which leaves wedges at oblique edges and
  // misses capes and islands between two lines).
  bool spanBands = true;
  // With no lineAngle: a part may be divided into the cells of a sweep, each
  // flown at its own automatic angle, when that gives a better route
  // (layoutTransects); false: one automatic angle per part.
  bool cellAngles = true;
  // Added beyond both ends of every run as transit, so that the aircraft
  // enters each line straight; a finite number >= 0.
  double turnaround = 0.0;
  // The corner the route starts from, looking along the first part's
  // transects: 0 back right, 1 front right, 2 back left, 3 front left. Its
  // bit 0 starts at the front (the end the along axis points to), bit 1 on
  // the left (the highest across position).
  int entry = 0;
  // The most points the route may have; a layout estimated to need more is
  // refused before any is laid out.
  double maxPoints = kDefaultMaxPoints;
  // How far inside the part's box the outermost transects lie; none: half a
  // spacing, so their bands reach the edge. Negative: the area is flown as
  // if grown by that much on every side (a GEOS buffer), so the ground that
  // near beyond the boundary is covered too, the grown area's outermost
  // transects half a spacing inside its box. Finite.
  std::optional<double> margin;
  // The width beyond a whole number of spacings that gets no extra transect
  // (placeTransects); none: a tenth of the spacing, at most a fifth of it
  // (then the outermost bands, which reach the box, hold no ground farther
  // than 0.6 of a spacing from their lines). Finite, >= 0.
  std::optional<double> sliverTolerance;
  // A run shorter than this is dropped where a neighbouring transect's run
  // spans it and all its ground lies within 0.6 of a spacing of that line,
  // and otherwise flown at this length, centred; none: a tenth of the
  // spacing. Finite, >= 0.
  std::optional<double> minRun;
  // Metres each run goes on beyond both of its ends, sensing; runs of one
  // transect that then meet are flown as one. Finite, >= 0.
  double overshoot = 0.0;
  // Whether the camera stays on through the turnarounds and hops: every point
  // is then sensing.
  bool turnaroundImages = false;
  // Whether the area is flown a second time with transects at right angles
  // to the first (each part's angle + 90 degrees), in the same route, the
  // second family entered from where the first ends.
  bool crosshatch = false;
};

// The direction, in degrees clockwise from north in [0, 180), that the
// automatic line angle chooses for one polygon at these options (whose
// lineAngle is ignored): the shortest route (sensing, turns, turnarounds and
// hops, crosshatch included); every angle covers the area, so length alone
// decides. Of the candidates (every whole degree and every edge of the
// convex hull; only the edges for a convex polygon) the few best by each of
// two estimates of the route's length from the edges, and by the fewest
// runs, are laid out in full with the longest exterior edge's direction,
// which wins ties, the frame's axes (0 and 90) and the six longest edges'
// directions; the best three are followed a degree at a time while that
// shortens the route. A polygon of more than 2000 vertices is searched on a
// copy simplified to a tenth of a spacing. A route of more than 50000 runs
// is chosen by its estimate alone.
double automaticLineAngle(const OGRPolygon& polygon, const LayoutOptions& options);

// Lays out a polygon or multi polygon (holes included) with parallel
// transects, `options.spacing` apart, at each part's automaticLineAngle or at
// `options.lineAngle`.
//
// Each part's transects are placed on its box (placeTransects) and flown
// where their bands hold ground (sweepBands, block/sweep.h), so a transect
// split by a hole or a concavity gives several runs; runs shorter than
// `minRun` are dropped or lengthened (LayoutOptions::minRun). The runs then form cells: a run and the run of the next
// transect that only it overlaps along, and that overlaps only it, belong to
// one cell, so a cell opens or closes wherever the transects' runs split or
// join. Each cell is flown back and forth, transect by transect; the cells are
// visited nearest first from the entry corner, then improved by 2-opt over
// their entry and exit corners. The layout keeps that order unless flying each
// part's transects in turn from the same corner (one transect in the along
// direction, the next against it) has less transit; so it never has more.
//
// A run gives its two ends, action type kSensing. Without a turnaround, one
// connecting point, kTransit, lies halfway along the straight hop between two
// runs; with one, each run is entered from a kTransit point `turnaround`
// before its start and left to one as far beyond its end, and the hop joins
// those, except where the next run goes on along the same line less than two
// turnarounds on: that gap gets the one connecting point. With an overshoot,
// every run is first lengthened by it at both ends (sensing). With
// turnaroundImages every point is sensing. With crosshatch the second family
// follows the first, laid out and ordered the same way from the first's last
// point. Points take their height from the part's HeightPlane, connecting
// points the mean of their two neighbours.
//
// `step`, if set, is called before each transect, and with 0 done now and
// then while the angle of a part of more than 2000 transects is searched, so
// that throwing from it cancels there too. Throws std::invalid_argument
// for a target that is not a polygon or multi polygon, is empty, is refused by
// checkArea (block/targetcheck.h), or that no transect crosses; for a bad
// option; for a route estimated to need more than `maxPoints` points (the
// message gives the estimate and names the parameter to raise); and for a
// route whose points are not finite numbers (a target near the end of the
// number range). std::bad_alloc when GEOS runs out of memory in the validity
// check.
std::vector<layout::LayoutPoint> layoutTransects(const OGRGeometry& area, const LayoutOptions& options,
                                                 const layout::StepCallback& step);

// The layout with the default options at `spacing`.
std::vector<layout::LayoutPoint> layoutTransects(const OGRGeometry& area, double spacing,
                                                 const layout::StepCallback& step);

}  // namespace vorel::block
