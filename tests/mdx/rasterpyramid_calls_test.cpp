// The plug-in's RasterPyramid lookup over a recording stand-in for the model
// library's getBoundsOn: the key reaches it unchanged, once per lookup, and
// its answer comes back as it is.
//
// This program compiles the plug-in's operations from framework/mdx and
// defines getBoundsOn below; it does not link the library.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "mdx/rasterpyramid.h"

namespace vorel::mdx {
namespace {

std::vector<std::uint64_t> keysAsked;  // bit patterns, so -0.0 and NaN payloads show

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double withBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Every answer differs from the last, so that a kept or reused answer shows.
RasterBounds RasterPyramid::getBoundsOn(double resolution) const {
  keysAsked.push_back(bitsOf(resolution));
  const int call = static_cast<int>(keysAsked.size());
  return RasterBounds{minX + call, minY, maxX, maxY, width + call, height, call};
}

namespace {

TEST(PyramidLookup, PassesEveryKeyUnchangedAndCallsTheLibraryOncePerLookup) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> keys = {
      0.0, -0.0, -1.0, 0.5, 1e308, -inf, inf, std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::quiet_NaN(), withBits(0xfff4000000000001ull) /* a negative NaN with a payload */};
  RasterPyramid pyramid;
  pyramid.minX = 10.0;
  pyramid.width = 100;

  for (const double key : keys) {
    keysAsked.clear();
    const RasterBounds first = pyramid[key];
    const RasterBounds second = pyramid[key];

    EXPECT_EQ(keysAsked, (std::vector<std::uint64_t>{bitsOf(key), bitsOf(key)})) << key;
    EXPECT_EQ(first.level, 1) << key;
    EXPECT_EQ(first.minX, 11.0) << key;
    EXPECT_EQ(first.width, 101) << key;
    EXPECT_EQ(second.level, 2) << "the second lookup asks again: " << key;
    EXPECT_EQ(second.minX, 12.0) << key;
  }
}

}  // namespace
}  // namespace vorel::mdx
