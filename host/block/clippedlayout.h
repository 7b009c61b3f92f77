#pragma once

#include <vector>

#include "block/runs.h"
#include "block/transects.h"
#include "layout/layoutpoint.h"

class OGRGeometry;
class OGRPolygon;

// The Block layout as it was before the sweep line: every transect clipped to
// its part by its own OGR (GEOS) intersection, parts in order, each part's
// transects flown back and forth in turn. O(transects x vertices), so it is
// not the driver's; it stays as the reference the sweep layout is checked and
// timed against.

namespace vorel::block::clipping {

// The runs of the transect at `offset` across `frame`, clipped by GEOS and
// merged as mergeRuns does with the part's tolerance (1e-9 of its box).
std::vector<Run> clipTransect(const OGRPolygon& polygon, const TransectFrame& frame, double offset);

// The whole layout at `spacing` with this clipping and in this order; the
// same checks and errors as layoutTransects with the default options (without
// its point budget), plus std::runtime_error when OGR cannot clip.
std::vector<layout::LayoutPoint> layoutTransectsByClipping(const OGRGeometry& area, double spacing,
                                                           const layout::StepCallback& step);

}  // namespace vorel::block::clipping
