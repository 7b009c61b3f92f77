// Times Envelope's Merge (point and envelope), Intersects and Contains over a
// million random boxes, beside GDAL's OGREnvelope3D doing the same on the same
// data. Both are reached through functions that are never inlined, so neither
// side's loop can be folded into the caller. Ours checks four dimensions,
// GDAL's three; the summary after the run gives time per operation, the ratio
// ours/GDAL's, and time per dimension.
//
// All boxes share one M interval, so M never decides an answer (ours still
// computes it): both sides must then give the same answers, which is checked
// before timing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <ogr_core.h>

#include "envelope.h"

#if defined(__clang__)
#define VOREL_OPAQUE __attribute__((noinline))
#else
// GCC could still specialise a non-inlined function on what it sees of its
// callers; noipa stops that too.
#define VOREL_OPAQUE __attribute__((noinline, noipa))
#endif

namespace {

constexpr std::size_t kBoxes = 1000000;

using Point = std::array<double, 4>;

struct Data {
  std::vector<Envelope> ours;        // kBoxes + 1: operation i pairs box i with box i + 1
  std::vector<OGREnvelope3D> gdal;   // the same boxes without M
  std::vector<Point> points;         // kBoxes; GDAL's merge reads the first three
};

Data makeData() {
  std::mt19937_64 random(42);
  // Centres and half widths chosen so that about half the neighbouring pairs
  // intersect and a fair share contain one another, so that neither answer
  // dominates.
  std::uniform_real_distribution<double> centre(0, 1000);
  std::uniform_real_distribution<double> smallHalf(0, 50);
  std::uniform_real_distribution<double> largeHalf(300, 800);
  std::uniform_real_distribution<double> measure(0, 50);
  Data data;
  data.ours.reserve(kBoxes + 1);
  data.gdal.reserve(kBoxes + 1);
  data.points.reserve(kBoxes);
  for (std::size_t i = 0; i <= kBoxes; ++i) {
    double bounds[6];
    for (int d = 0; d < 3; ++d) {
      const double c = centre(random);
      const double h = i % 2 == 0 ? largeHalf(random) : smallHalf(random);
      bounds[2 * d] = c - h;
      bounds[2 * d + 1] = c + h;
    }
    data.ours.emplace_back(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5],
                           -1, 1);
    OGREnvelope3D g;
    g.MinX = bounds[0];
    g.MaxX = bounds[1];
    g.MinY = bounds[2];
    g.MaxY = bounds[3];
    g.MinZ = bounds[4];
    g.MaxZ = bounds[5];
    data.gdal.push_back(g);
  }
  for (std::size_t i = 0; i < kBoxes; ++i) {
    data.points.push_back({centre(random), centre(random), centre(random), measure(random)});
  }
  return data;
}

const Data& data() {
  static const Data kData = makeData();
  return kData;
}

VOREL_OPAQUE void ourMergePoint(Envelope& e, const Point& p) { e.Merge(p[0], p[1], p[2], p[3]); }
VOREL_OPAQUE void gdalMergePoint(OGREnvelope3D& e, const Point& p) { e.Merge(p[0], p[1], p[2]); }
VOREL_OPAQUE void ourMerge(Envelope& e, const Envelope& other) { e.Merge(other); }
VOREL_OPAQUE void gdalMerge(OGREnvelope3D& e, const OGREnvelope3D& other) { e.Merge(other); }
VOREL_OPAQUE bool ourIntersects(const Envelope& e, const Envelope& other) {
  return e.Intersects(other);
}
VOREL_OPAQUE bool gdalIntersects(const OGREnvelope3D& e, const OGREnvelope3D& other) {
  return e.Intersects(other) != 0;
}
VOREL_OPAQUE bool ourContains(const Envelope& e, const Envelope& other) {
  return e.Contains(other);
}
VOREL_OPAQUE bool gdalContains(const OGREnvelope3D& e, const OGREnvelope3D& other) {
  return e.Contains(other) != 0;
}

void countPerOperation(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kBoxes);
}

template <typename Box, void (*merge)(Box&, const Point&)>
void mergePoint(benchmark::State& state) {
  const std::vector<Point>& points = data().points;
  for (auto _ : state) {
    Box box;
    for (const Point& p : points) merge(box, p);
    benchmark::DoNotOptimize(box);
  }
  countPerOperation(state);
}

template <typename Box, void (*merge)(Box&, const Box&)>
void mergeBoxes(benchmark::State& state, const std::vector<Box>& boxes) {
  for (auto _ : state) {
    Box box;
    for (std::size_t i = 0; i < kBoxes; ++i) merge(box, boxes[i]);
    benchmark::DoNotOptimize(box);
  }
  countPerOperation(state);
}

template <typename Box, bool (*test)(const Box&, const Box&)>
void testPairs(benchmark::State& state, const std::vector<Box>& boxes) {
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (std::size_t i = 0; i < kBoxes; ++i) hits += test(boxes[i], boxes[i + 1]);
    benchmark::DoNotOptimize(hits);
  }
  countPerOperation(state);
  state.counters["true_share"] = static_cast<double>(hits) / kBoxes;
}

void BM_MergePoint_Ours(benchmark::State& s) { mergePoint<Envelope, ourMergePoint>(s); }
void BM_MergePoint_Gdal(benchmark::State& s) { mergePoint<OGREnvelope3D, gdalMergePoint>(s); }
void BM_Merge_Ours(benchmark::State& s) { mergeBoxes<Envelope, ourMerge>(s, data().ours); }
void BM_Merge_Gdal(benchmark::State& s) { mergeBoxes<OGREnvelope3D, gdalMerge>(s, data().gdal); }
void BM_Intersects_Ours(benchmark::State& s) {
  testPairs<Envelope, ourIntersects>(s, data().ours);
}
void BM_Intersects_Gdal(benchmark::State& s) {
  testPairs<OGREnvelope3D, gdalIntersects>(s, data().gdal);
}
void BM_Contains_Ours(benchmark::State& s) { testPairs<Envelope, ourContains>(s, data().ours); }
void BM_Contains_Gdal(benchmark::State& s) {
  testPairs<OGREnvelope3D, gdalContains>(s, data().gdal);
}

BENCHMARK(BM_MergePoint_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePoint_Gdal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge_Gdal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intersects_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intersects_Gdal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contains_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contains_Gdal)->Unit(benchmark::kMillisecond);

bool sameXYZ(const Envelope& e, const OGREnvelope3D& g) {
  return e.minX == g.MinX && e.maxX == g.MaxX && e.minY == g.MinY && e.maxY == g.MaxY &&
         e.minZ == g.MinZ && e.maxZ == g.MaxZ;
}

// Timing two sides that disagree would compare different work.
bool sidesAgree() {
  const Data& d = data();
  Envelope ours;
  OGREnvelope3D gdal;
  Envelope oursPoints;
  OGREnvelope3D gdalPoints;
  for (std::size_t i = 0; i < kBoxes; ++i) {
    ours.Merge(d.ours[i]);
    gdal.Merge(d.gdal[i]);
    oursPoints.Merge(d.points[i][0], d.points[i][1], d.points[i][2], d.points[i][3]);
    gdalPoints.Merge(d.points[i][0], d.points[i][1], d.points[i][2]);
    if (d.ours[i].Intersects(d.ours[i + 1]) != (d.gdal[i].Intersects(d.gdal[i + 1]) != 0) ||
        d.ours[i].Contains(d.ours[i + 1]) != (d.gdal[i].Contains(d.gdal[i + 1]) != 0)) {
      std::fprintf(stderr, "the two sides answer differently for box %zu\n", i);
      return false;
    }
  }
  if (!sameXYZ(ours, gdal) || !sameXYZ(oursPoints, gdalPoints)) {
    std::fprintf(stderr, "the two sides merge to different boxes\n");
    return false;
  }
  return true;
}

// Keeps the CPU time per iteration of every run, the median where repetitions
// give one, to print the side-by-side summary after the usual report.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as benchmark's own reporter does by default.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      if (!median && medians_.count(name) != 0) continue;
      if (median) medians_[name] = true;
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      nanosPerOperation_[name] = seconds * 1e9 / kBoxes;
    }
  }

  void printSummary() const {
    static const char* const kOperations[] = {"MergePoint", "Merge", "Intersects", "Contains"};
    std::printf("\n%-12s %12s %12s %7s %12s %12s %9s\n", "operation", "ours ns/op", "GDAL ns/op",
                "ratio", "ours ns/dim", "GDAL ns/dim", "dim ratio");
    for (const char* operation : kOperations) {
      const auto ours = nanosPerOperation_.find(std::string("BM_") + operation + "_Ours");
      const auto gdal = nanosPerOperation_.find(std::string("BM_") + operation + "_Gdal");
      if (ours == nanosPerOperation_.end() || gdal == nanosPerOperation_.end()) continue;
      const double oursPerDim = ours->second / 4;
      const double gdalPerDim = gdal->second / 3;
      std::printf("%-12s %12.3f %12.3f %7.2f %12.3f %12.3f %9.2f\n", operation, ours->second,
                  gdal->second, ours->second / gdal->second, oursPerDim, gdalPerDim,
                  oursPerDim / gdalPerDim);
    }
  }

 private:
  std::map<std::string, double> nanosPerOperation_;
  std::map<std::string, bool> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!sidesAgree()) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  return 0;
}
