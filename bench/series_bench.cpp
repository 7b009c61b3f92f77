// Series throughput: 1,000 generated fields in one GeoPackage planned and
// written by vorel-host (this build's, the release one) as one series, at
// --jobs 1, 8 and the core count, beside the one-thread run as the baseline.
// Also measures peak resident memory (vorel-host's, by /usr/bin/time) for the whole
// series and for the largest field alone, and, in this process, the planning
// alone: the fields planned by planSeries through the "Rerered" driver, as
// vorel-host plans them, without reading, writing or starting a process.

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "fields.h"
#include "mdx/property.h"
#include "msn/driver.h"
#include "msn/planner.h"
#include "frame/planningframe.h"
#include "series/series.h"
#include "zuruzivizevada.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Transects 25 m apart, or SERIES_BENCH_SPACING metres.
std::string lineSpacing() {
  const char* given = std::getenv("SERIES_BENCH_SPACING");
  return given != nullptr && *given != '\0' ? given : "25";
}

struct Run {
  double seconds = 0.0;
  long peakKilobytes = 0;
  long points = 0;
};

long countLines(const std::string& path) {
  std::ifstream stream(path);
  return static_cast<long>(std::count(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>(), '\n'));
}

// Runs vorel-host plan with the arguments, its table to `table`; times it
// and reads its peak resident size. The peak comes from /usr/bin/time, which
// forks vorel-host from its own small image: a child spawned from this
// process would count this process's peak as its own (Linux keeps the peak
// of the image an exec replaces).
Run runHost(std::vector<std::string> arguments, const std::string& table) {
  const std::string peakFile = table + ".peak";
  arguments.insert(arguments.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile, VOREL_HOST});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, table.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  if (posix_spawn(&child, "/usr/bin/time", &actions, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start /usr/bin/time (Debian package time)");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("vorel-host failed");
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream(peakFile) >> run.peakKilobytes;
  run.points = countLines(table) - 1;
  return run;
}

struct Setup {
  fs::path folder;
  std::string fields;
  int largest = 0;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

std::vector<std::string> seriesArguments(unsigned jobs, const std::string& out) {
  std::vector<std::string> arguments{"plan", setup().fields, "--features", "all", "--param",
                                     "lineSpacing=" + lineSpacing(), "--jobs", std::to_string(jobs), "--quiet"};
  if (!out.empty()) arguments.insert(arguments.end(), {"--out", out});
  return arguments;
}

// By thread count, with and without writing the route file.
std::map<std::pair<unsigned, bool>, std::vector<Run>> seriesRuns;

void SeriesPlan(benchmark::State& state) {
  const auto jobs = static_cast<unsigned>(state.range(0));
  const bool writes = state.range(1) != 0;
  const std::string out =
      writes ? (setup().folder / ("series" + std::to_string(jobs) + ".gpkg")).string() : std::string();
  const std::string table = (setup().folder / "table.txt").string();
  Run run;
  for (auto _ : state) {
    if (writes) fs::remove(out);
    run = runHost(seriesArguments(jobs, out), table);
    state.SetIterationTime(run.seconds);
  }
  seriesRuns[{jobs, writes}].push_back(run);
  state.counters["fields/s"] = kFields / run.seconds;
  state.counters["points"] = static_cast<double>(run.points);
  state.counters["peak_MiB"] = run.peakKilobytes / 1024.0;
}

// The fields as vorel-host holds them: no spatial reference of their own,
// and the series' frame.
struct InProcess {
  std::vector<OGRGeometryUniquePtr> fields;
  std::unique_ptr<vorel::app::PlanningFrame> frame;
  vorel::msn::PlannerDriver* driver = nullptr;
};

InProcess& inProcess() {
  static InProcess instance;
  return instance;
}

void loadFields() {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(setup().fields.c_str(), GDAL_OF_VECTOR));
  OGRLayer& layer = *dataset->GetLayer(0);
  OGRGeometryCollection all;
  for (const OGRFeatureUniquePtr& feature : layer) {
    OGRGeometryUniquePtr field(feature->StealGeometry());
    field->assignSpatialReference(nullptr);
    all.addGeometry(field.get());
    inProcess().fields.push_back(std::move(field));
  }
  all.assignSpatialReference(layer.GetSpatialRef());
  inProcess().frame = std::make_unique<vorel::app::PlanningFrame>(
      vorel::app::PlanningFrame::forTarget(all, layer.GetSpatialRef()));
  Register_Rerered();
  vorel::msn::Planner::setDefaultParameter("lineSpacing", vorel::mdx::Property(std::stod(lineSpacing())));
  inProcess().driver = vorel::msn::PlannerDriverManager::getInstance().getDriverByName("Rerered");
}

std::map<unsigned, std::vector<double>> planningSeconds;

void SeriesPlanning(benchmark::State& state) {
  const auto jobs = static_cast<unsigned>(state.range(0));
  std::size_t points = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vorel::app::SeriesRun run;
    run.count = inProcess().fields.size();
    run.jobs = jobs;
    vorel::app::FramePool frames(*inProcess().frame, vorel::app::seriesThreads(run));
    const vorel::app::SeriesOutcome outcome = vorel::app::planSeries(
        run, [&frames](std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested) {
          const vorel::app::FramePool::Lease lease = frames.lend();
          return vorel::app::planTargetOnTheGround(*inProcess().driver, *inProcess().fields[position],
                                                   lease.frame(), static_cast<long long>(position),
                                                   isLastOne, stopRequested);
        });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.failures.empty()) state.SkipWithError(outcome.failures.front().reason.c_str());
    points = 0;
    for (const auto& route : outcome.routes) points += route ? route->size() : 0;
    state.SetIterationTime(seconds);
    planningSeconds[jobs].push_back(seconds);
  }
  state.counters["fields/s"] = benchmark::Counter(static_cast<double>(kFields) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(points);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void printSummary(const std::vector<unsigned>& jobCounts) {
  for (bool writes : {true, false}) {
    if (seriesRuns[{1, writes}].empty()) continue;
    const auto medianOf = [writes](unsigned jobs, auto field) {
      std::vector<double> values;
      for (const Run& run : seriesRuns[{jobs, writes}]) values.push_back(field(run));
      return median(values);
    };
    const double serial = medianOf(1, [](const Run& run) { return run.seconds; });
    std::printf("\nseries of %d fields %s, medians of %zu runs each:\n", kFields,
                writes ? "planned and written (.gpkg)" : "planned only (table to a file)",
                seriesRuns[{1, writes}].size());
    for (unsigned jobs : jobCounts) {
      const double seconds = medianOf(jobs, [](const Run& run) { return run.seconds; });
      const double peak = medianOf(jobs, [](const Run& run) { return static_cast<double>(run.peakKilobytes); });
      const double points = medianOf(jobs, [](const Run& run) { return static_cast<double>(run.points); });
      std::printf("  --jobs %-3u %7.2f s  %7.1f fields/s  speed-up %5.2f  efficiency %4.2f  peak %6.1f MiB"
                  "  %5.0f bytes/point  (%0.f points)\n",
                  jobs, seconds, kFields / seconds, serial / seconds, serial / seconds / jobs, peak / 1024.0,
                  peak * 1024.0 / points, points);
    }
  }
  if (!planningSeconds.empty()) {
    const double serial = median(planningSeconds[1]);
    std::printf("\nplanning alone, in this process, medians of %zu runs each:\n", planningSeconds[1].size());
    for (unsigned jobs : jobCounts) {
      const double seconds = median(planningSeconds[jobs]);
      std::printf("  jobs %-3u %8.1f ms  %7.0f fields/s  speed-up %5.2f  efficiency %4.2f\n", jobs,
                  seconds * 1e3, kFields / seconds, serial / seconds, serial / seconds / jobs);
    }
  }
  // The largest field alone, for the memory bound.
  const std::string table = (setup().folder / "single.txt").string();
  const std::string out = (setup().folder / "single.gpkg").string();
  const Run single = runHost({"plan", setup().fields, "--features", std::to_string(setup().largest), "--param",
                              "lineSpacing=" + lineSpacing(), "--jobs", "1", "--out", out, "--quiet"},
                             table);
  std::printf("  largest field alone (feature %d): %ld points, peak %.1f MiB\n", setup().largest, single.points,
              single.peakKilobytes / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  GDALAllRegister();
  setup().folder = fs::temp_directory_path() / ("vorel-series-bench-" + std::to_string(getpid()));
  fs::create_directories(setup().folder);
  setup().fields = (setup().folder / "fields.gpkg").string();
  setup().largest = writeFields(setup().fields);

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> jobCounts{1, 8};
  if (cores != 1 && cores != 8) jobCounts.push_back(cores);
  loadFields();
  for (unsigned jobs : jobCounts)
    benchmark::RegisterBenchmark("SeriesPlanning", SeriesPlanning)
        ->Arg(jobs)
        ->ArgName("jobs")
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
  for (unsigned jobs : jobCounts)
    benchmark::RegisterBenchmark("SeriesPlan", SeriesPlan)
        ->Args({jobs, 1})
        ->Args({jobs, 0})
        ->ArgNames({"jobs", "writes"})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary(jobCounts);
  if (std::getenv("SERIES_BENCH_KEEP") == nullptr) fs::remove_all(setup().folder);
  return 0;
}
