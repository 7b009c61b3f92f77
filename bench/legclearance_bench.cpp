// A mission's legs checked against a county-sized DEM beside its baseline:
// the least height above the ground along every leg (heights/legclearance.h,
// what a mission over a DEM runs before it is written) against the ground
// read once a cell along the same legs through one TerrainModel::Sampler,
// the plainest sampling any check of the legs would need.
//
// The DEM: 8000 x 3000 cells of 10 m in UTM 17N (80 x 30 km, Float32, tiles
// of 256, 96 MB), written once into the benchmark folder. The route: 30 lines
// 1 km apart across it, a point every 500 m, as a terrain-following route
// over gentle ground has them: 2340 km of legs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "frame/planningframe.h"
#include "heights/legclearance.h"
#include "msn/terrain.h"
#include "ratio.h"

namespace {

constexpr int kWidth = 8000, kHeight = 3000;
constexpr double kCell = 10.0, kWest = 450000.0, kSouth = 3430000.0;
constexpr int kLines = 30;
constexpr double kPointSpacing = 500.0;

double surface(double x, double y) { return 20.0 + 12.0 * std::sin(x / 900.0) * std::cos(y / 1300.0); }

std::string demPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "legclearance_bench_dem.tif").string();
}

void writeDem(const std::string& path) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLStringList options;
  options.SetNameValue("TILED", "YES");
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), kWidth, kHeight, 1, GDT_Float32, options.List()));
  if (dataset == nullptr) throw std::runtime_error("cannot write " + path);
  double geotransform[6] = {kWest, kCell, 0.0, kSouth + kHeight * kCell, 0.0, -kCell};
  dataset->SetGeoTransform(geotransform);
  OGRSpatialReference utm;
  utm.importFromEPSG(32617);
  dataset->SetSpatialRef(&utm);
  std::vector<float> row(kWidth);
  for (int r = 0; r < kHeight; ++r) {
    for (int c = 0; c < kWidth; ++c)
      row[c] = static_cast<float>(surface(kWest + (c + 0.5) * kCell, kSouth + (kHeight - r - 0.5) * kCell));
    if (dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, r, kWidth, 1, row.data(), kWidth, 1, GDT_Float32, 0, 0,
                                            nullptr) != CE_None)
      throw std::runtime_error("cannot write " + path);
  }
}

const std::string& dem() {
  static const std::string path = [] {
    GDALAllRegister();
    const std::string made = demPath();
    if (!std::filesystem::exists(made)) {
      std::fprintf(stderr, "writing the benchmark DEM %s\n", made.c_str());
      const std::string partial = made + ".partial.tif";
      writeDem(partial);
      std::filesystem::rename(partial, made);
    }
    return made;
  }();
  return path;
}

struct Point {
  double x, y, z;  // the planning frame, metres above sea level
  double longitude, latitude;
};

struct County {
  OGRSpatialReference utm;
  vorel::app::PlanningFrame frame;
  std::unique_ptr<vorel::msn::TerrainModel> terrain;
  std::vector<Point> route;
  double length = 0.0;
};

const County& county() {
  static const County* made = [] {
    auto* c = new County;
    c->utm.importFromEPSG(32617);
    c->utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const OGRPoint centre(kWest + kWidth * kCell / 2.0, kSouth + kHeight * kCell / 2.0);
    c->frame = vorel::app::PlanningFrame::forTarget(centre, &c->utm);
    c->terrain = std::make_unique<vorel::msn::TerrainModel>(dem(), c->frame.frameCrs());
    for (int line = 0; line < kLines; ++line) {
      const double y = kSouth + 500.0 + 1000.0 * line;
      const int points = static_cast<int>((kWidth * kCell - 2000.0) / kPointSpacing) + 1;
      for (int k = 0; k < points; ++k) {
        const int along = line % 2 == 0 ? k : points - 1 - k;
        Point p{kWest + 1000.0 + along * kPointSpacing, y, 0.0, 0.0, 0.0};
        p.z = surface(p.x, p.y) + 120.0;
        p.longitude = p.x;
        p.latitude = p.y;
        c->frame.toLonLat(p.longitude, p.latitude);
        if (!c->route.empty()) c->length += std::hypot(p.x - c->route.back().x, p.y - c->route.back().y);
        c->route.push_back(p);
      }
    }
    return c;
  }();
  return *made;
}

void setPerKilometre(benchmark::State& state) {
  state.counters["per_km"] = benchmark::Counter(county().length / 1000.0,
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

void LegClearance_ours(benchmark::State& state) {
  const County& c = county();
  for (auto _ : state) {
    // Made per run, as a mission makes it.
    const vorel::app::LowestAlongLeg lowest = vorel::app::lowestAlongLeg(c.terrain.get(), c.frame);
    double least = 1e9;
    for (std::size_t i = 0; i + 1 < c.route.size(); ++i) {
      const Point& a = c.route[i];
      const Point& b = c.route[i + 1];
      least = std::min(least, lowest(a.longitude, a.latitude, a.z, b.longitude, b.latitude, b.z).clearance);
    }
    benchmark::DoNotOptimize(least);
  }
  setPerKilometre(state);
}

// The ground once a cell along every leg, the least clearance of those samples.
void LegClearance_baseline(benchmark::State& state) {
  const County& c = county();
  for (auto _ : state) {
    vorel::msn::TerrainModel::Sampler sampler(*c.terrain);
    double least = 1e9;
    for (std::size_t i = 0; i + 1 < c.route.size(); ++i) {
      const Point& a = c.route[i];
      const Point& b = c.route[i + 1];
      const auto steps = static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / kCell));
      for (int k = 0; k <= steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        const double ground = sampler.groundAt(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
        least = std::min(least, a.z + t * (b.z - a.z) - ground);
      }
    }
    benchmark::DoNotOptimize(least);
  }
  setPerKilometre(state);
}

}  // namespace

BENCHMARK(LegClearance_ours)->Name("LegClearance/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(LegClearance_baseline)->Name("LegClearance/baseline")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return vorel::bench::runWithRatios(argc, argv); }
