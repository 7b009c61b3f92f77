// The router around polygons, judged by GEOS: no leg of a path enters a
// polygon's interior, and the path is as short as the one found over every
// vertex with GEOS deciding what sees what.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "baseline/obstacles_baseline.h"
#include "geoscheck.h"
#include "zones/obstacles.h"

namespace vorel::app {
namespace {

std::string polygonWkt(const PlanePolygon& polygon) {
  std::string text = "POLYGON (";
  for (std::size_t r = 0; r < polygon.size(); ++r) {
    text += r ? ", (" : "(";
    for (std::size_t i = 0; i <= polygon[r].size(); ++i) {
      const PlanePoint& p = polygon[r][i % polygon[r].size()];
      text += (i ? ", " : "") + std::to_string(p.x) + " " + std::to_string(p.y);
    }
    text += ")";
  }
  return text + ")";
}

// A star-shaped polygon around a centre: simple, and often not convex.
PlanePolygon star(std::mt19937& random, double cx, double cy, double size) {
  std::uniform_real_distribution<double> radius(0.3 * size, size);
  std::vector<PlanePoint> ring;
  const int vertices = 5 + static_cast<int>(random() % 6);
  for (int i = 0; i < vertices; ++i) {
    const double angle = 2 * M_PI * i / vertices;
    const double r = radius(random);
    // Rounded to what the WKT carries, so GEOS judges the same polygon.
    ring.push_back({std::stod(std::to_string(cx + r * std::cos(angle))), std::stod(std::to_string(cy + r * std::sin(angle)))});
  }
  return {ring};
}

// The shortest path length over every vertex of the polygons, with GEOS
// deciding whether a segment stays out of their interiors.
double shortestOverAllVertices(const test::Geos& geos, const std::vector<test::Geos::Geometry>& shapes,
                               const std::vector<PlanePolygon>& polygons, PlanePoint from, PlanePoint to) {
  std::vector<PlanePoint> nodes{from, to};
  for (const PlanePolygon& polygon : polygons)
    for (const auto& ring : polygon) nodes.insert(nodes.end(), ring.begin(), ring.end());
  const std::size_t n = nodes.size();
  const auto sees = [&](std::size_t i, std::size_t j) {
    const test::Geos::Geometry leg = geos.segment(nodes[i].x, nodes[i].y, nodes[j].x, nodes[j].y);
    for (const auto& shape : shapes)
      if (geos.interiorsMeet(leg, shape)) return false;
    return true;
  };
  std::vector<double> best(n, std::numeric_limits<double>::infinity());
  std::vector<bool> done(n, false);
  best[0] = 0.0;
  for (std::size_t round = 0; round < n; ++round) {
    std::size_t next = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!done[i] && (next == n || best[i] < best[next])) next = i;
    if (next == n || !std::isfinite(best[next])) break;
    done[next] = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      const double through = best[next] + std::hypot(nodes[i].x - nodes[next].x, nodes[i].y - nodes[next].y);
      if (through < best[i] && sees(next, i)) best[i] = through;
    }
  }
  return best[1];
}

TEST(ObstacleRouter, GoesRoundASquareByTwoCorners) {
  const ObstacleRouter router(PolygonSet({{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}}));
  const std::vector<PlanePoint> path = router.route({-10, 0.5}, {10, 0.5});
  ASSERT_EQ(path.size(), 4u);
  EXPECT_DOUBLE_EQ(path[1].x, -1);
  EXPECT_DOUBLE_EQ(path[1].y, 1);
  EXPECT_DOUBLE_EQ(path[2].x, 1);
  EXPECT_DOUBLE_EQ(path[2].y, 1);
  EXPECT_NEAR(pathLength(path), 2 * std::hypot(9, 0.5) + 2, 1e-12);
  // Along an edge is outside: the straight leg stays.
  EXPECT_EQ(router.route({-5, 1}, {5, 1}).size(), 2u);
}

TEST(ObstacleRouter, RefusesEndsInsideOrEnclosed) {
  // A ring-shaped obstacle: its hole is free but walled in.
  const ObstacleRouter router(PolygonSet({{{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}, {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}}}));
  EXPECT_THROW(router.route({-20, 0}, {7, 0}), std::runtime_error);  // ends inside
  EXPECT_THROW(router.route({-20, 0}, {0, 0}), std::runtime_error);  // ends walled in
  EXPECT_EQ(router.route({-1, 0}, {1, 3}).size(), 2u);               // within the hole
}

TEST(ObstacleRouter, RandomPathsStayOutAndAreShortest) {
  std::mt19937 random(21);
  const test::Geos geos;
  std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
  int detours = 0;
  for (int trial = 0; trial < 25; ++trial) {
    std::vector<PlanePolygon> polygons;
    for (int k = 0; k < 4; ++k) polygons.push_back(star(random, 150 + 230 * k, 200 + 600 * (k % 2), 120));
    std::vector<test::Geos::Geometry> shapes;
    for (const PlanePolygon& polygon : polygons) shapes.push_back(geos.wkt(polygonWkt(polygon)));
    const PolygonSet set(polygons);
    const ObstacleRouter router(set);
    for (int query = 0; query < 8; ++query) {
      PlanePoint from{coordinate(random), coordinate(random)};
      PlanePoint to{coordinate(random), coordinate(random)};
      if (set.inside(from) || set.inside(to)) continue;
      const std::vector<PlanePoint> path = router.route(from, to);
      if (path.size() > 2) ++detours;
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const test::Geos::Geometry leg = geos.segment(path[i].x, path[i].y, path[i + 1].x, path[i + 1].y);
        for (const auto& shape : shapes) EXPECT_FALSE(geos.interiorsMeet(leg, shape)) << "trial " << trial;
      }
      EXPECT_NEAR(pathLength(path), shortestOverAllVertices(geos, shapes, polygons, from, to), 1e-6)
          << "trial " << trial << " query " << query;
    }
  }
  EXPECT_GT(detours, 40);
}

// A zone digitized densely, jagged and with deep bays between its lobes,
// beside small ones in its bays: the router that plans round hulls and
// carved pockets finds the paths exactly as short as the old router over
// every corner pair (the baseline the zone benchmark runs beside).
TEST(ObstacleRouter, DenseJaggedZoneRoutesAsShortAsOverEveryCorner) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  std::vector<PlanePoint> ring;
  constexpr int kCorners = 400;
  const double spacing = 2 * M_PI * 400.0 / kCorners;
  for (int i = 0; i < kCorners; ++i) {
    const double angle = 2 * M_PI * i / kCorners;
    const double radius = 400.0 * (1.0 + 0.35 * std::sin(5 * angle)) + 3.0 * spacing * jitter(random);
    ring.push_back({500 + radius * std::cos(angle), 500 + radius * std::sin(angle)});
  }
  std::vector<PlanePolygon> polygons{{ring}};
  // Small zones in two of the bays.
  polygons.push_back(star(random, 500 + 430 * std::cos(0.3 * M_PI), 500 + 430 * std::sin(0.3 * M_PI), 25));
  polygons.push_back(star(random, 500 + 430 * std::cos(0.7 * M_PI), 500 + 430 * std::sin(0.7 * M_PI), 25));
  std::vector<baseline::PlanePolygon> old;
  for (const PlanePolygon& polygon : polygons) {
    baseline::PlanePolygon rings;
    for (const auto& part : polygon) {
      std::vector<baseline::PlanePoint> points;
      for (const PlanePoint& point : part) points.push_back({point.x, point.y});
      rings.push_back(points);
    }
    old.push_back(rings);
  }
  const PolygonSet set(polygons);
  const ObstacleRouter router(set);
  const baseline::ObstacleRouter oldRouter{baseline::PolygonSet(old)};
  std::uniform_real_distribution<double> coordinate(-100.0, 1100.0);
  int detours = 0;
  for (int query = 0; query < 60; ++query) {
    const PlanePoint from{coordinate(random), coordinate(random)};
    const PlanePoint to{coordinate(random), coordinate(random)};
    if (set.inside(from) || set.inside(to)) continue;
    const std::vector<PlanePoint> path = router.route(from, to);
    const std::vector<baseline::PlanePoint> oldPath = oldRouter.route({from.x, from.y}, {to.x, to.y});
    if (path.size() > 2) ++detours;
    EXPECT_NEAR(pathLength(path), baseline::pathLength(oldPath), 1e-6) << "query " << query;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) EXPECT_TRUE(set.clear(path[i], path[i + 1])) << "query " << query;
  }
  EXPECT_GT(detours, 20);
}

}  // namespace
}  // namespace vorel::app
