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
// copies its fields and never changes its source. Which level getBoundsOn
// answers for a key is the model library's rule (this project's writes it
// down in host/mdx/rasterpyramid_rules.h); operator[] hands the key to it
// unchanged.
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
