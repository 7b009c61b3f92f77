// GeoSpheroid: assignment copies its number bit for bit.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "mdx/geospheroid.h"

namespace vorel::mdx {
namespace {

GeoSpheroid withBits(std::uint64_t bits) {
  GeoSpheroid spheroid;
  std::memcpy(&spheroid.semiMajorAxis, &bits, sizeof bits);
  return spheroid;
}

struct BitsRow {
  const char* name;
  std::uint64_t bits;
};

void PrintTo(const BitsRow& row, std::ostream* out) { *out << row.name; }

const BitsRow kBitsRows[] = {
    {"Wgs84", 0x415854A640000000},             // 6378137
    {"NegativeZero", 0x8000000000000000},
    {"QuietNaNWithPayload", 0x7FF80000000ABCDE},
    {"SignallingNaNWithPayload", 0x7FF4000000000123},
    {"NegativeNaN", 0xFFF8000000000001},
    {"Denormal", 0x0000000000000001},
    {"Infinity", 0x7FF0000000000000},
};

class SpheroidAssignment : public ::testing::TestWithParam<BitsRow> {};

TEST_P(SpheroidAssignment, CopiesTheNumberBitForBit) {
  const GeoSpheroid source = withBits(GetParam().bits);
  GeoSpheroid target;
  GeoSpheroid& result = (target = source);
  EXPECT_EQ(&result, &target);
  EXPECT_EQ(std::memcmp(&target, &source, sizeof target), 0);
}

TEST_P(SpheroidAssignment, FromATemporaryCopiesToo) {
  GeoSpheroid target;
  target = withBits(GetParam().bits);
  const GeoSpheroid expected = withBits(GetParam().bits);
  EXPECT_EQ(std::memcmp(&target, &expected, sizeof target), 0);
}

TEST_P(SpheroidAssignment, SelfAssignmentKeepsTheBits) {
  GeoSpheroid value = withBits(GetParam().bits);
  GeoSpheroid& alias = value;
  value = alias;
  const GeoSpheroid expected = withBits(GetParam().bits);
  EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0);
}

INSTANTIATE_TEST_SUITE_P(Numbers, SpheroidAssignment, ::testing::ValuesIn(kBitsRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorel::mdx
