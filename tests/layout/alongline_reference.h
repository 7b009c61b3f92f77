#pragma once

#include <cstddef>
#include <vector>

#include "layout/layoutpoint.h"

class OGRGeometry;

namespace vorel::test::reference {

inline constexpr std::size_t kReferenceMaxPoints = 1000000;

// Points along a line string or multi line string, at most `spacing` apart,
// every vertex kept, parts joined in order; see alongline_reference.cpp.
std::vector<layout::LayoutPoint> layoutAlongLine(const OGRGeometry& line, double spacing);

}  // namespace vorel::test::reference
