#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "block/runs.h"

class OGRPolygon;

// The sweep line that cuts Block's transects to an area, and the estimate of
// its work that the point budget is checked against.

namespace vorel::block {

struct TransectFrame;

// The runs of each transect of one polygon (holes and concavities included),
// cut by a sweep line over its edges in `frame`: a transect at across
// position c crosses the edges whose ends lie on both sides of it, and the
// crossings sorted along it pair up into runs by the even-odd rule. The cost
// is O(V log T + T + K) for V vertices, T transects (sorted by across
// position) and K crossings. A
// transect through a vertex or along an edge gets the closed area's runs,
// as a clip would; runs that touch within `tolerance` along are joined and
// shorter ones dropped. `step`, if set, is called before each transect with
// its index.
std::vector<std::vector<Run>> sweepTransects(const OGRPolygon& polygon, const TransectFrame& frame,
                                             const std::vector<double>& offsets, double tolerance,
                                             const std::function<void(std::size_t)>& step);

// The number of crossings the transects first, first + spacing, ... (count of
// them) make with the polygon's edges: per edge, the transects its across
// range holds, O(1) each, so O(V) in all and no transect laid out. Twice the
// number of runs, give or take runs that touch; a double, so that an absurd
// spacing gives an absurd estimate rather than an overflow.
double estimateCrossings(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                         double count);

}  // namespace vorel::block
