#include "mdx/rasterpyramid.h"

namespace vorel::mdx {

// Both assignments copy the plain fields and leave the source as it is, so
// self-assignment and a later use of a moved-from pyramid are harmless.
RasterPyramid& RasterPyramid::operator=(const RasterPyramid& other) {
  minX = other.minX;
  minY = other.minY;
  maxX = other.maxX;
  maxY = other.maxY;
  width = other.width;
  height = other.height;
  levelCount = other.levelCount;
  return *this;
}

RasterPyramid& RasterPyramid::operator=(RasterPyramid&& other) {
  return *this = static_cast<const RasterPyramid&>(other);
}

RasterBounds RasterPyramid::operator[](double resolution) const {
  return getBoundsOn(resolution);
}

}  // namespace vorel::mdx
