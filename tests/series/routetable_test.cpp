// The route table against the printf formats it was first printed with:
// every line the same, byte for byte, for values where decimal rounding is
// delicate (exact halves, negative zero, large and tiny numbers, not
// finite), in metres and in degrees, with and without the ground columns.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "output/routetable.h"

namespace vorel::app {
namespace {

// The table as printRouteTable() printed it with fprintf alone.
std::string printfTable(const std::vector<RoutePoint>& points, const CoordinateColumns& columns, bool ground) {
  std::string text;
  char line[2048];
  std::snprintf(line, sizeof line, "%5s %14s %14s %10s", "index", columns.x, columns.y, "z");
  text += line;
  if (ground) {
    std::snprintf(line, sizeof line, " %10s %10s", "ground", "clearance");
    text += line;
  }
  std::snprintf(line, sizeof line, " %6s  %-12s %6s\n", "action", "type", "target");
  text += line;
  for (const RoutePoint& point : points) {
    std::snprintf(line, sizeof line, "%5d %14.*f %14.*f %10.3f", point.index, columns.decimals, point.x,
                  columns.decimals, point.y, point.z);
    text += line;
    if (ground) {
      std::snprintf(line, sizeof line, " %10.3f %10.3f", point.ground, point.z - point.ground);
      text += line;
    }
    std::snprintf(line, sizeof line, " %6d  %-12s %6lld\n", point.actionType, point.typeTag.c_str(), point.target);
    text += line;
  }
  return text;
}

std::string printed(const std::vector<RoutePoint>& points, const CoordinateColumns& columns) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  printRouteTable(stream, points, columns);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

std::vector<RoutePoint> delicatePoints() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0,       -0.0,        0.0625,     -0.0625,     1.0005,      2.5e-9,     0.5e-8,
                           0.125e-2,  999999.9995, 1e15 + 0.5, -1e-300,     123456.7891, 5300000.25, 7.0e20,
                           -180.0,    89.999999995, 1e308,     std::nan(""), HUGE_VAL,   -HUGE_VAL,  -nan};
  std::vector<RoutePoint> points;
  const std::size_t count = sizeof values / sizeof values[0];
  for (std::size_t i = 0; i < count; ++i) {
    RoutePoint point{static_cast<int>(i) * 1000 - 3, values[i], values[(i + 7) % count], values[(i + 3) % count],
                     static_cast<int>(i % 2), i % 3 == 0 ? "Actpoint" : "a_longer_type_tag"};
    point.ground = values[(i + 11) % count];
    point.target = static_cast<long long>(i) * 123456789LL - 5;
    points.push_back(point);
  }
  return points;
}

TEST(RouteTable, PrintsWhatPrintfPrinted) {
  std::vector<RoutePoint> points = delicatePoints();
  for (const bool geographic : {false, true}) {
    const CoordinateColumns columns = coordinateColumns(geographic);
    EXPECT_EQ(printed(points, columns), printfTable(points, columns, true)) << "geographic " << geographic;
  }
  for (RoutePoint& point : points) point.ground = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(printed(points, coordinateColumns(false)), printfTable(points, coordinateColumns(false), false));
}

}  // namespace
}  // namespace vorel::app
