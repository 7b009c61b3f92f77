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

// The runs of each transect that cover the polygon's ground in its band:
// transect t (at across position offsets[t]) is flown wherever the strip
// between bandEdges[t] and bandEdges[t + 1] holds ground, its span the
// projection onto its line of the polygon clipped to the strip (edges inside
// the strip, and the cross-sections at its two sides, which the sweep above
// cuts). So a cape between two transects, an oblique edge or an island
// thinner than the strip is flown over, not left beside a line that misses
// it. bandEdges has one more entry than offsets, increasing. Each run carries
// the across range of the ground it covers (Run::groundLow, groundHigh).
// O(V log T + T + K), K the pieces of edges in strips.
std::vector<std::vector<Run>> sweepBands(const OGRPolygon& polygon, const TransectFrame& frame,
                                         const std::vector<double>& offsets, const std::vector<double>& bandEdges,
                                         double tolerance, const std::function<void(std::size_t)>& step);

// The number of crossings the transects first, first + spacing, ... (count of
// them) make with the polygon's edges: per edge, the transects its across
// range holds, O(1) each, so O(V) in all and no transect laid out. Twice the
// number of runs, give or take runs that touch; a double, so that an absurd
// spacing gives an absurd estimate rather than an overflow.
double estimateCrossings(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                         double count);

// The total length of the transects first, first + spacing, ... (count of
// them) inside the polygon, exactly, without cutting them: per edge, the sum
// of its crossings' along positions, each an exit or an entry by the way the
// edge runs (an arithmetic series, O(1) per edge), so O(V) in all.
double lineSensing(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                   double count);

// The sensing the bands of sweepBands would fly, estimated without cutting
// runs: per band, from the first to the last along position of its ground
// (the pieces of edges in it), so a band split in two counts its gap too.
// Transects first, first + spacing, ... (count of them), the outermost
// bands reaching `low` and `high`. O(V + K) and no sort.
double estimateBandSpans(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                         std::size_t count, double low, double high);

}  // namespace vorel::block
