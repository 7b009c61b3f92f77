// Terrain following over a large DEM beside its baselines: a 10^5-point route
// over a 10^4 x 10^4 GeoTIFF, per route point. Follow: doFollowTerrain as the
// host runs it against the same operation reading each sample's 2 x 2 window
// with GDALRasterBand::RasterIO. FollowAgainstPointReads: doFollowTerrain
// against nothing but reading each route point's window with RasterIO and
// blending it. Ground: the ground at every route point, our sampler against
// that same RasterIO loop.
//
// The DEM (Float32, tiles of 256, cells of 10 m, 400 MB) is written once into
// the benchmark folder and kept for later runs.

#include <array>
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

#include "msn/planner.h"
#include "msn/route.h"
#include "msn/terrain.h"
#include "ratio.h"

namespace {

using vorel::msn::Actpoint;
using vorel::msn::Planner;
using vorel::msn::Route;
using vorel::msn::TerrainModel;

constexpr int kSide = 10000;
constexpr double kCell = 10.0;
constexpr int kPoints = 100000;

double surface(double x, double y) { return 500.0 + 200.0 * std::sin(x / 3000.0) * std::cos(y / 4000.0); }

std::string demPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "terrain_bench_dem.tif").string();
}

void writeDem(const std::string& path) {
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  CPLStringList options;
  options.SetNameValue("TILED", "YES");
  options.SetNameValue("BLOCKXSIZE", "256");
  options.SetNameValue("BLOCKYSIZE", "256");
  options.SetNameValue("BIGTIFF", "YES");
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), kSide, kSide, 1, GDT_Float32, options.List()));
  if (dataset == nullptr) throw std::runtime_error("cannot write " + path);
  double geotransform[6] = {0.0, kCell, 0.0, kSide * kCell, 0.0, -kCell};
  dataset->SetGeoTransform(geotransform);
  constexpr int kRows = 256;
  std::vector<float> rows(static_cast<std::size_t>(kSide) * kRows);
  for (int row0 = 0; row0 < kSide; row0 += kRows) {
    const int count = std::min(kRows, kSide - row0);
    for (int r = 0; r < count; ++r)
      for (int c = 0; c < kSide; ++c)
        rows[static_cast<std::size_t>(r) * kSide + c] =
            static_cast<float>(surface((c + 0.5) * kCell, (kSide - row0 - r - 0.5) * kCell));
    if (dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, row0, kSide, count, rows.data(), kSide, count,
                                            GDT_Float32, 0, 0, nullptr) != CE_None)
      throw std::runtime_error("cannot write " + path);
  }
}

const std::string& dem() {
  static const std::string path = [] {
    GDALAllRegister();
    const std::string made = demPath();
    if (!std::filesystem::exists(made)) {
      // Written aside and renamed, so an interrupted run leaves no half DEM.
      std::fprintf(stderr, "writing the benchmark DEM %s\n", made.c_str());
      const std::string partial = made + ".partial.tif";
      writeDem(partial);
      std::filesystem::rename(partial, made);
    }
    return made;
  }();
  return path;
}

// A survey pattern of kPoints points 10 m apart: ten rows across the DEM,
// 9 km apart, sensing along each row.
const Route& route() {
  static const Route points = [] {
    Route made;
    const int perRow = kPoints / 10;
    for (int i = 0; i < kPoints; ++i) {
      const int row = i / perRow;
      const int along = row % 2 == 0 ? i % perRow : perRow - 1 - i % perRow;
      const double x = 2000.0 + along * 9.6;
      const double y = 5000.0 + row * 9000.0;
      made.append(Actpoint(x, y, 0.0, kMissionEpoch, 0, i % perRow == perRow - 1 ? 0 : 1));
    }
    return made;
  }();
  return points;
}

std::vector<std::array<double, 2>> places() {
  std::vector<std::array<double, 2>> result;
  const Route& points = route();
  for (int i = 0; i < points.count(); ++i) result.push_back({points[i].position().x, points[i].position().y});
  return result;
}

void setPerPoint(benchmark::State& state) {
  state.counters["per_point"] = benchmark::Counter(
      kPoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// doFollowTerrain with the host-wide model read the given way, at its own cell
// size.
void follow(benchmark::State& state, TerrainModel::Reading reading) {
  vorel::msn::setTerrainModel(dem(), nullptr, reading);
  Planner planner;
  const Route& points = route();
  double highest = 0;
  for (auto _ : state) {
    const Route flown = planner.doFollowTerrain(points, 100.0, 0, points.count() - 1, kCell);
    highest = std::max(highest, flown[flown.count() / 2].position().z);
    benchmark::DoNotOptimize(highest);
  }
  setPerPoint(state);
}

void Follow_ours(benchmark::State& state) { follow(state, TerrainModel::Reading::keptBlocks); }
// The same operation with every ground sample (the points' and the legs')
// reading its own 2 x 2 window through RasterIO.
void Follow_baseline(benchmark::State& state) { follow(state, TerrainModel::Reading::windowPerSample); }
void FollowAgainstPointReads_ours(benchmark::State& state) { follow(state, TerrainModel::Reading::keptBlocks); }

// doFollowTerrain without a terrain model: the route's own surface, nothing
// sampled; what is left is the mission library building the new route.
void FollowFlat(benchmark::State& state) {
  vorel::msn::clearTerrainModel();
  Planner planner;
  const Route& points = route();
  for (auto _ : state) {
    const Route flown = planner.doFollowTerrain(points, 100.0, 0, points.count() - 1, kCell);
    benchmark::DoNotOptimize(flown.count());
  }
  setPerPoint(state);
}

// The ground at every route point through one sampler.
void Ground_ours(benchmark::State& state) {
  const TerrainModel model(dem(), nullptr);
  const std::vector<std::array<double, 2>> at = places();
  for (auto _ : state) {
    TerrainModel::Sampler sampler(model);
    double sum = 0;
    for (const auto& [x, y] : at) sum += sampler.groundAt(x, y);
    benchmark::DoNotOptimize(sum);
  }
  setPerPoint(state);
}

// Each point's 2 x 2 window through RasterIO, blended.
void groundByRasterIO(benchmark::State& state) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(dem().c_str(), GDAL_OF_RASTER));
  GDALRasterBand* band = dataset->GetRasterBand(1);
  const std::vector<std::array<double, 2>> at = places();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& [x, y] : at) {
      const double u = x / kCell - 0.5;
      const double v = (kSide * kCell - y) / kCell - 0.5;
      const int column = static_cast<int>(std::floor(u));
      const int row = static_cast<int>(std::floor(v));
      float window[4];
      if (band->RasterIO(GF_Read, column, row, 2, 2, window, 2, 2, GDT_Float32, 0, 0, nullptr) != CE_None)
        state.SkipWithError("RasterIO failed");
      const double fu = u - column;
      const double fv = v - row;
      sum += (window[0] * (1 - fu) + window[1] * fu) * (1 - fv) + (window[2] * (1 - fu) + window[3] * fu) * fv;
    }
    benchmark::DoNotOptimize(sum);
  }
  setPerPoint(state);
}

void FollowAgainstPointReads_baseline(benchmark::State& state) { groundByRasterIO(state); }
void Ground_baseline(benchmark::State& state) { groundByRasterIO(state); }

}  // namespace

BENCHMARK(Follow_ours)->Name("Follow/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Follow_baseline)->Name("Follow/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(FollowAgainstPointReads_ours)->Name("FollowAgainstPointReads/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(FollowAgainstPointReads_baseline)->Name("FollowAgainstPointReads/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(FollowFlat)->Name("FollowWithoutDem")->Unit(benchmark::kMillisecond);
BENCHMARK(Ground_ours)->Name("Ground/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Ground_baseline)->Name("Ground/baseline")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return vorel::bench::runWithRatios(argc, argv); }
