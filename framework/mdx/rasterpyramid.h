#pragma once

#include "vorel_export.h"

namespace vorel::mdx {

// The extent and size of one level of a raster pyramid.
struct RasterBounds {
  double minX;
  double minY;
  double maxX;
  double maxY;
  int width;   // pixels
  int height;  // pixels
  int level;   // 0 is the full-resolution base
};

// A raster pyramid: a base raster over an extent, and overview levels that
// each halve the resolution of the one before. A plain record; assignment
// copies its fields and never changes its source.
//
// Level k is ceil(width / 2^k) by ceil(height / 2^k) pixels over the whole
// extent, and its pixel size is the coarser of |maxX - minX| / its width and
// |maxY - minY| / its height. getBoundsOn answers the level whose pixel size
// is nearest the key (smallest absolute difference, the finer level on a
// tie), with the pyramid's extent, that level's size and its index:
//   - 0, negative keys, -inf and NaN answer the base level, level 0;
//     +inf answers the coarsest level, levelCount - 1.
//   - levelCount below 1 counts as 1: the base always exists.
//   - A pyramid without pixels (width or height below 1) answers its extent,
//     0 by 0 pixels, level 0, for every key.
//   - A NaN or infinite extent has no pixel size: level 0 for every key but
//     +inf.
class VOREL_API RasterPyramid {
 public:
  RasterPyramid() = default;
  RasterPyramid(const RasterPyramid&) = default;
  RasterPyramid(RasterPyramid&&) = default;
  RasterPyramid& operator=(const RasterPyramid& other);  // plug-in
  RasterPyramid& operator=(RasterPyramid&& other);       // plug-in: the source is unchanged

  // Model library: the bounds of the level whose pixel size is nearest the
  // requested ground resolution (map units per pixel).
  RasterBounds getBoundsOn(double resolution) const;
  RasterBounds operator[](double resolution) const;  // plug-in: getBoundsOn

  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;
  int width = 0;       // pixels of the base level
  int height = 0;      // pixels of the base level
  int levelCount = 1;  // the base and its overviews
};

}  // namespace vorel::mdx
