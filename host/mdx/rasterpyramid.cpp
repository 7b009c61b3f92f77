// The model library's lookup of a pyramid level by ground resolution. The
// rules, degenerate pyramids and keys included, are in rasterpyramid_rules.h.

#include "mdx/rasterpyramid.h"

#include "rasterpyramid_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorel::mdx {
namespace {

// After 31 halvings every int size is one pixel, so deeper levels repeat the
// last distinct one and can never be strictly nearer.
constexpr int kDistinctLevels = 32;

// ceil(size / 2^level) without overflow; size is at least 1.
int levelSize(int size, int level) noexcept {
  if (level >= kDistinctLevels)
    return 1;
  const long long divisor = 1LL << level;
  return static_cast<int>((static_cast<long long>(size) + divisor - 1) / divisor);
}

// Pixel sizes grow with the level, so the nearest level is the first that
// reaches the key or the one before it. Comparing the two gaps, rather than
// absolute differences with every level, stays exact for keys far beyond
// the coarsest level. Ties go to the finer level.
template <typename PixelSize>
int nearestLevel(double resolution, int levels, PixelSize pixelSize) {
  int level = 0;
  while (level < levels - 1 && pixelSize(level) < resolution)
    ++level;
  if (level > 0 && resolution - pixelSize(level - 1) <= pixelSize(level) - resolution)
    --level;
  while (level > 0 && pixelSize(level - 1) == pixelSize(level))
    --level;
  return level;
}

}  // namespace

RasterBounds RasterPyramid::getBoundsOn(double resolution) const {
  RasterBounds bounds{minX, minY, maxX, maxY, 0, 0, 0};
  if (width < 1 || height < 1)
    return bounds;

  const int levels = std::max(levelCount, 1);
  const double extentX = std::fabs(maxX - minX);
  const double extentY = std::fabs(maxY - minY);
  const bool measurable = std::isfinite(extentX) && std::isfinite(extentY);
  auto pixelSize = [&](int level) {
    return std::max(extentX / levelSize(width, level), extentY / levelSize(height, level));
  };

  int chosen = 0;
  if (resolution == std::numeric_limits<double>::infinity()) {
    chosen = levels - 1;
  } else if (measurable && !std::isnan(resolution)) {
    chosen = nearestLevel(resolution, std::min(levels, kDistinctLevels), pixelSize);
  }
  bounds.width = levelSize(width, chosen);
  bounds.height = levelSize(height, chosen);
  bounds.level = chosen;
  return bounds;
}

}  // namespace vorel::mdx
