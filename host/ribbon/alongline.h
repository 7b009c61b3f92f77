#pragma once

#include <cstddef>
#include <vector>

#include "layout/layoutpoint.h"

class OGRGeometry;

// The Ribbon layout: points along a line target. Pure geometry on OGR types;
// the driver in ribbon.cpp feeds it from the planner and writes its points
// into the plan.

namespace vorel::ribbon {

// No layout makes more points than this: a spacing that would need more is
// refused rather than left to exhaust time and memory.
inline constexpr std::size_t kMaxPoints = 1000000;

// The spacing used when the planner gives none: a twentieth of the line's
// length in plan, all parts together. Throws std::invalid_argument as
// layoutAlongLine does for a target it refuses.
double defaultPointSpacing(const OGRGeometry& line);

// Lays out a line string or multi line string, part by part in order.
//
// Every vertex of a part is kept, and each segment is cut into equal pieces no
// longer than `spacing` in plan (x and y), so consecutive points of a part are
// at most `spacing` apart. Repeated vertices give one point. Every point on the
// line has action type kSensing and a height interpolated linearly along its
// segment from the line's own heights (NaN when the line has none).
//
// Parts are joined in order. Where a part starts at the point where the one
// before it ends, the two are flown as one; otherwise one connecting point,
// kTransit, halfway along the straight hop, with the mean height of its two
// neighbours, tells the host that the hop is no part of the line.
//
// `step`, if set, is called before each part. Throws std::invalid_argument for
// a target that is not a line string or multi line string, is empty, has
// coordinates that are not finite or has no length, and for a spacing that is
// not a positive finite number or that needs more than kMaxPoints points.
std::vector<layout::LayoutPoint> layoutAlongLine(const OGRGeometry& line, double spacing,
                                                 const layout::StepCallback& step);

}  // namespace vorel::ribbon
