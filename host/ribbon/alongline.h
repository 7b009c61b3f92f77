#pragma once

#include <cstddef>
#include <vector>

#include "layout/layoutpoint.h"

class OGRGeometry;

// The Ribbon layout: points along a line target, on the line itself or on the
// parallel passes of a corridor beside it. Pure geometry on OGR types; the
// driver in ribbon.cpp feeds it from the planner and writes its points into
// the plan.

namespace vorel::ribbon {

// No layout makes more points than this unless told otherwise: a spacing that
// would need more is refused rather than left to exhaust time and memory.
inline constexpr std::size_t kDefaultMaxPoints = 10000000;

// The spacing used when the planner gives none: a twentieth of the line's
// length in plan, all parts together. Throws std::invalid_argument as
// layoutAlongLine does for a target it refuses, and for a line too long for
// its length to be a number or too short to be divided.
double defaultPointSpacing(const OGRGeometry& line);

// How a corridor is flown. Lengths are in the target's units.
struct CorridorOptions {
  double pointSpacing = 0;  // the largest distance between points along a pass
  double width = 0;         // 0: one pass, on the line
  double lineSpacing = 0;   // the distance between passes; needed when width > 0
  double turnaround = 0;    // transit beyond both ends of every sensing run
  // Where the route starts: 0 at the line's first vertex on its left-hand
  // pass (looking from the first vertex along the line), 1 first vertex on
  // the right-hand pass, 2 last vertex on the left, 3 last vertex right.
  int entry = 0;
  std::size_t maxPoints = kDefaultMaxPoints;
  // Whether ground a tight bend leaves farther than half a spacing from every
  // pass gets runs of its own (see layoutCorridor); false flies the offset
  // passes alone.
  bool coverBends = true;
  // The waypoint acceptance radius of the autopilot that flies the route:
  // no leg of the route is shorter, since a waypoint nearer the one before
  // is accepted early and the corner cut. 2 m is ArduPilot's default
  // WPNAV_RADIUS; PX4's NAV_ACC_RAD defaults to 10 m. 0 keeps every point.
  double waypointRadius = 2.0;
};

// The number of passes of a corridor: ceil(width / lineSpacing), at least one.
double passCount(double width, double lineSpacing);

// Lays out a line string or multi line string, part by part in order.
//
// One pass (width 0, or a width up to one line spacing): every vertex of a part
// is kept, but for those nearer the last one kept than waypointRadius (and
// those before the part's end nearer it), so the route stays on the line,
// and each segment is cut into equal pieces no longer than the point
// spacing in plan (x and y), so consecutive points of a part are at most that
// far apart, unless that would make a piece shorter than waypointRadius:
// then the pieces are as many as the radius allows (between the radius and
// twice it). Repeated vertices give one point. Where a part starts at the point
// where the one before it ends, the two are flown as one; otherwise one
// connecting point, kTransit, halfway along the straight hop (or, for a hop
// shorter than twice waypointRadius, off to its side, the radius from both
// ends), with the mean height of its two neighbours, tells the host that the
// hop is no part of the line. Entries 2 and 3 fly every part from its last vertex.
//
// A corridor: passCount() passes, lineSpacing apart and centred on the line,
// each the offset curve of the line at its distance (offsetcurve.h: round at
// outer bends, mitred at inner ones, cut where it would come nearer the line
// than its offset), points along it as above. Passes are flown from the
// entry's side across, alternately in opposite directions. Each part is its
// own corridor; the first starts as `entry` says, every later one at the end
// and side nearest the point where the one before it ended.
//
// A pass has no spike in toward a bend's vertex, and turns back by at most
// 120 degrees at a point: where an offset makes a cusp (inside a bend about
// as tight as it), it is cut there and each side flown as a run of its own.
// Where a bend tighter than an offset cuts a pass (between the arms of a
// U-turn, in the wedge of a hairpin), in front of an inner mitre (between
// its pass and the next one inward, whose coverage has a sharp corner
// there), and between two passes' round joins, ground of the corridor (the
// line buffered by half the width, flat at its ends) is left farther than
// half a spacing from every pass. With coverBends each such piece, where it
// is more than 0.8 % of a spacing thick, gets straight runs along the long
// side of its narrowest box, a spacing apart and centred, none shorter than
// waypointRadius (measured in square tiles of 25 spacings or 4 widths,
// whichever is larger, so a piece a tile's edge crosses gets runs on each
// side). Each is flown as a side trip from the vertex of a pass
// nearest its two ends (both within two spacings; a ring pass is flown
// whole), the pass taken up again there; the rest after the part's passes,
// nearest first, each from its nearer end. Thinner slivers are left.
//
// No leg anywhere in the route is shorter than waypointRadius: round joins
// take fewer, longer chords (offsetcurve.h); points on a straight between
// their neighbours are left out; the shortest leg under the radius goes
// first, its two points made one where the legs on either side meet (a
// curve drawn with short legs becomes fewer tangents outside it) or, where
// they meet far off, halfway along it; a piece of a pass shorter than the
// radius goes (the bends' runs cover its ground); transit hops are as above,
// and a turnaround shorter than the radius is refused. Only a part shorter
// than the radius keeps a shorter leg.
//
// Every sensing run (a pass, a piece of a cut pass, a bend's run) is a run of kSensing
// points. Runs are joined by the connecting point above, or, with a
// turnaround, by two kTransit points `turnaround` beyond the end of the run
// before and before the start of the next, along their directions there;
// the first run has its lead-in and the last its run-out. Heights are the
// line's, interpolated along it (NaN when the line has none); transit points
// take the height of the run end they belong to.
//
// `step`, if set, is called before each pass of each part. Throws
// std::invalid_argument for a target that is not a line string or multi line
// string, is empty, has coordinates that are not finite or has no length; for
// a point spacing that is not a positive finite number, a negative or non-
// finite width, turnaround or waypoint radius, a turnaround above 0 and
// shorter than the waypoint radius, a corridor without a positive line
// spacing, an entry outside 0..3; for a layout that needs more than maxPoints points; and
// for a target whose coordinates are so large that a planned point is not a
// finite number.
std::vector<layout::LayoutPoint> layoutCorridor(const OGRGeometry& line, const CorridorOptions& options,
                                                const layout::StepCallback& step);

// layoutCorridor with one pass on the line and no options.
std::vector<layout::LayoutPoint> layoutAlongLine(const OGRGeometry& line, double spacing,
                                                 const layout::StepCallback& step);

}  // namespace vorel::ribbon
