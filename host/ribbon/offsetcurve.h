#pragma once

#include <vector>

// Offset curves of a polyline: the passes of a corridor beside a line target.
// Plane geometry on plain coordinates, no OGR, so that a line of millions of
// vertices is offset in time proportional to its size.

namespace vorel::ribbon {

// A point of a line or of a pass; z is NaN when the line has no heights.
struct LinePoint {
  double x;
  double y;
  double z;
};
using Polyline = std::vector<LinePoint>;

// The curves at `distance` (> 0, finite) to the left and to the right of
// `line`, each as the pieces that remain once the parts of the raw offset that
// come closer than `distance` to the line are removed. So a pass never folds
// back on itself at a bend tighter than its offset, and where it would vanish
// (a hairpin, a zigzag sharper than the offset, two parts of the line closer
// than twice the offset) it is cut, and its pieces are listed in order along
// the line. Both sides run in the line's direction.
//
// Outer bends get round joins around the vertex (steps of at most 11.25
// degrees; the chords touch the circle of `distance` and their points lie
// up to 0.5 % outside it, so the curve never comes nearer the line than
// `distance` there; with `minLeg` > 0, fewer and longer chords, still
// tangent to the circle, no half chord shorter than minLeg where the turn
// allows and none turning more than 90 degrees); inner bends are mitred where the two offset segments
// meet. With `reach` (> 0: the half spacing of a corridor's passes) a mitre
// goes in toward the vertex by reach (1 / cos(turn / 2) - 1) and back, so
// that the ground between it and the next curve inward stays within `reach`
// of one of them. Heights are carried from the
// line: a point offset from a segment has the line's height interpolated at
// its foot, a join the height of its vertex.
//
// `line` has at least two points and no two consecutive points at the same
// position in plan. `closed` says that the last point repeats the first: the
// line is a ring (a ring road), its offsets are rings too, and an uncut one is
// one piece whose last point repeats its first.
//
// Throws std::invalid_argument for a line that runs over itself so often
// (the same circle many times) that the work would grow with the square of
// its size.
struct OffsetSides {
  std::vector<Polyline> left;
  std::vector<Polyline> right;
};
OffsetSides offsetCurves(const Polyline& line, bool closed, double distance, double reach = 0.0,
                         double minLeg = 0.0);

}  // namespace vorel::ribbon
