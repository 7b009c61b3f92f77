// Zones to avoid at scale: one zone of 10^2 to 10^5 corners and 10^4 small
// zones, each avoided by a survey route (AvoidZones as the pipeline builds
// and uses it), and the router alone beside the old one (every corner pair
// tested against every edge up front: bench/baseline/obstacles_baseline.h)
// on the same obstacles and queries. Prints the peak memory after the report.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <ogr_geometry.h>

#include "baseline/obstacles_baseline.h"
#include "zones/avoidzones.h"
#include "zones/obstacles.h"

namespace {

using vorel::app::AvoidZone;
using vorel::app::AvoidZones;
using vorel::app::RoutePoint;

constexpr double kMargin = 5.0;

// A wavy ring of `corners` vertices around the origin, 1.9 km across at its
// widest, concave between its seven lobes: a boundary digitized every
// 5.7 km / corners, each vertex off the smooth line by up to half that.
std::vector<std::pair<double, double>> wavyRing(int corners) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  const double spacing = 2 * M_PI * 900.0 / corners;
  std::vector<std::pair<double, double>> ring;
  for (int i = 0; i < corners; ++i) {
    const double angle = 2 * M_PI * i / corners;
    const double radius = 900.0 * (1.0 + 0.08 * std::sin(7 * angle)) + spacing * noise(random);
    ring.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
  }
  return ring;
}

std::shared_ptr<const OGRGeometry> polygonOf(const std::vector<std::pair<double, double>>& ring) {
  auto linear = std::make_unique<OGRLinearRing>();
  for (const auto& [x, y] : ring) linear->addPoint(x, y);
  linear->closeRings();
  auto polygon = std::make_shared<OGRPolygon>();
  polygon->addRingDirectly(linear.release());
  return polygon;
}

std::vector<AvoidZone> oneZone(int corners) { return {AvoidZone{polygonOf(wavyRing(corners)), "the zone"}}; }

// 100 x 100 squares of 10 m, 30 m apart, over the survey.
std::vector<AvoidZone> manyZones() {
  std::vector<AvoidZone> zones;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) {
      const double x = -1500.0 + 30.0 * i + 10.0, y = -1500.0 + 30.0 * j + 10.0;
      zones.push_back(AvoidZone{polygonOf({{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}}), "a square"});
    }
  return zones;
}

// A survey of 3 km x 3 km: 21 sensing lines 150 m apart (each through the
// middle of a row of the squares), joined by transit outside the zones.
std::vector<RoutePoint> survey() {
  std::vector<RoutePoint> route;
  for (int line = 0; line <= 20; ++line) {
    const double y = -1485.0 + 150.0 * line;
    const double from = line % 2 ? 1600.0 : -1600.0;
    route.push_back(RoutePoint{0, from, y, 50.0, 1, "", NAN, 0, 0});
    route.push_back(RoutePoint{0, -from, y, 50.0, 0, "", NAN, 0, 0});
  }
  for (std::size_t i = 0; i < route.size(); ++i) route[i].index = static_cast<int>(i);
  return route;
}

void avoidZones(benchmark::State& state, const std::vector<AvoidZone>& zones) {
  const std::vector<RoutePoint> route = survey();
  std::size_t points = 0;
  for (auto _ : state) {
    const AvoidZones avoiding(zones, kMargin);
    const std::vector<RoutePoint> avoided = avoiding.avoid(route, "the survey");
    points = avoided.size();
    benchmark::DoNotOptimize(points);
  }
  state.counters["route points"] = static_cast<double>(points);
}

void BM_AvoidOneZone(benchmark::State& state) { avoidZones(state, oneZone(static_cast<int>(state.range(0)))); }
void BM_AvoidTenThousandZones(benchmark::State& state) { avoidZones(state, manyZones()); }

// The zone widened as AvoidZones widens it for its router, as polygons.
template <typename Polygon, typename Point>
std::vector<Polygon> routedObstacles(int corners) {
  const std::shared_ptr<const OGRGeometry> zone = polygonOf(wavyRing(corners));
  const std::unique_ptr<OGRGeometry> widened(zone->Buffer(kMargin + 0.025 * kMargin + 0.05, 8));
  std::vector<Polygon> polygons;
  const OGRPolygon* polygon = widened->toPolygon();
  Polygon rings;
  for (const OGRLinearRing* ring : *polygon) {
    std::vector<Point> points;
    for (const OGRPoint& point : *ring) points.push_back(Point{point.getX(), point.getY()});
    rings.push_back(points);
  }
  polygons.push_back(rings);
  return polygons;
}

// 20 queries from one side of the zone to the other.
template <typename Point>
std::vector<std::pair<Point, Point>> queries() {
  std::vector<std::pair<Point, Point>> pairs;
  for (int i = 0; i < 20; ++i) {
    const double angle = 2 * M_PI * i / 20;
    pairs.push_back({Point{1200 * std::cos(angle), 1200 * std::sin(angle)},
                     Point{-1200 * std::cos(angle + 0.3), -1200 * std::sin(angle + 0.3)}});
  }
  return pairs;
}

template <typename Router, typename Set, typename Polygon, typename Point>
void routeAround(benchmark::State& state) {
  const std::vector<Polygon> obstacles = routedObstacles<Polygon, Point>(static_cast<int>(state.range(0)));
  const auto pairs = queries<Point>();
  double length = 0.0;
  for (auto _ : state) {
    const Router router{Set(obstacles)};
    length = 0.0;
    for (const auto& [from, to] : pairs) {
      const std::vector<Point> path = router.route(from, to);
      for (std::size_t i = 0; i + 1 < path.size(); ++i)
        length += std::hypot(path[i + 1].x - path[i].x, path[i + 1].y - path[i].y);
    }
    benchmark::DoNotOptimize(length);
  }
  state.counters["total length m"] = length;
}

void BM_RouterNew(benchmark::State& state) {
  routeAround<vorel::app::ObstacleRouter, vorel::app::PolygonSet, vorel::app::PlanePolygon, vorel::app::PlanePoint>(
      state);
}
void BM_RouterOld(benchmark::State& state) {
  using namespace vorel::app::baseline;
  routeAround<ObstacleRouter, PolygonSet, PlanePolygon, PlanePoint>(state);
}

BENCHMARK(BM_AvoidOneZone)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvoidTenThousandZones)->Unit(benchmark::kMillisecond)->Iterations(1);
// The router alone on the zone as widened, not thinned: at 10^5 corners
// GEOS's widening alone takes minutes, which AvoidZones' thinning avoids.
BENCHMARK(BM_RouterNew)->Arg(100)->Arg(400)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The old router's set-up grows as corners^2 x edges: 10^4 corners would
// take hours, so it stops at 10^3.
BENCHMARK(BM_RouterOld)->Arg(100)->Arg(400)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.0f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
