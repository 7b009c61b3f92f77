#pragma once

#include <cstddef>

class OGRPolygon;

namespace vorel::block {

struct TransectFrame;

// The number of crossings the transects first, first + spacing, ... (count of
// them) make with the polygon's edges: per edge, the transects its across
// range holds, O(1) each, so O(V) in all and no transect laid out. Twice the
// number of runs, give or take runs that touch; a double, so that an absurd
// spacing gives an absurd estimate rather than an overflow.
double estimateCrossings(const OGRPolygon& polygon, const TransectFrame& frame, double first, double spacing,
                         double count);

}  // namespace vorel::block
