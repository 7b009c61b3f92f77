// Waypoint() and Actpoint() call the full constructors with exactly the
// listed defaults. This program defines those two constructors itself, as a
// host's own definitions would be, so that it sees the arguments the plug-in
// passes; the dynamic linker binds the plug-in's calls to them.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "msn/route.h"

namespace {

struct Arguments {
  std::vector<double> reals;
  std::vector<int> integers;
};
Arguments seen;

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

const std::uint64_t kQuietNaN = bitsOf(std::numeric_limits<double>::quiet_NaN());

}  // namespace

namespace vorel::msn {

Waypoint::Waypoint(double x, double y, double z, double time, int kind, double speed, double heading,
                   double height, int index)
    : Entity(std::make_shared<EntityState>("ENT_Waypoint")) {
  seen = Arguments{{x, y, z, time, speed, heading, height}, {kind, index}};
}

Actpoint::Actpoint(double x, double y, double z, double time, int kind, int actionType,
                   const EulerAngles& attitude, int index, const Coordinate& aim)
    : Waypoint(std::make_shared<EntityState>("ENT_Actpoint")) {
  seen = Arguments{{x, y, z, time, attitude.angles[0], attitude.angles[1], attitude.angles[2], aim.x, aim.y,
                    aim.z, aim.time},
                   {kind, actionType, index}};
}

}  // namespace vorel::msn

namespace {

void expectBits(const std::vector<double>& got, const std::vector<std::uint64_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(bitsOf(got[i]), want[i]) << "argument " << i;
}

TEST(PointDefaults, WaypointPassesTheNineDefaults) {
  seen = {};
  vorel::msn::Waypoint point;
  // x, y, z, time, then speed, heading, height; kind and index apart.
  expectBits(seen.reals, {kQuietNaN, kQuietNaN, kQuietNaN, bitsOf(631065600.0), bitsOf(0.0), bitsOf(0.0), kQuietNaN});
  EXPECT_EQ(seen.integers, (std::vector<int>{0, -1}));
}

TEST(PointDefaults, ActpointPassesTheNineDefaults) {
  seen = {};
  vorel::msn::Actpoint point;
  // x, y, z, time, the three angles, then the aim coordinate's four components.
  expectBits(seen.reals, {kQuietNaN, kQuietNaN, kQuietNaN, bitsOf(631065600.0), bitsOf(0.0), bitsOf(0.0),
                          bitsOf(0.0), kQuietNaN, kQuietNaN, kQuietNaN, bitsOf(631065600.0)});
  EXPECT_EQ(seen.integers, (std::vector<int>{0, 0, -1}));
}

TEST(PointDefaults, TheQuietNaNIsThePositiveOne) {
  EXPECT_EQ(kQuietNaN, 0x7ff8000000000000u);
}

}  // namespace
