#pragma once

// Prints, after Google Benchmark's own table, the ratio of each benchmark
// named "Group/ours[/args]" to its twin "Group/baseline[/args]". With
// repetitions the medians are compared; otherwise the single runs.

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace vorel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) record(run);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %14s %14s %8s\n", "ours / baseline", "ours", "baseline", "ratio");
    for (const auto& [key, times] : times_) {
      if (times.ours < 0 || times.baseline <= 0) continue;
      std::printf("%-44s %11.2f %s %11.2f %s %8.3f\n", key.c_str(), times.ours, times.unit, times.baseline,
                  times.unit, times.ours / times.baseline);
    }
    std::fflush(stdout);
  }

 private:
  struct Pair {
    double ours = -1;
    double baseline = -1;
    const char* unit = "ns";
  };

  void record(const Run& run) {
    if (run.error_occurred) return;
    const bool aggregate = run.run_type == Run::RT_Aggregate;
    if (aggregate && run.aggregate_name != "median") return;
    if (!aggregate && run.repetitions > 1) return;

    const std::string& function = run.run_name.function_name;
    const auto slash = function.find('/');
    if (slash == std::string::npos) return;
    const std::string group = function.substr(0, slash);
    const std::string role = function.substr(slash + 1);
    const std::string key = run.run_name.args.empty() ? group : group + "/" + run.run_name.args;
    Pair& pair = times_[key];
    pair.unit = benchmark::GetTimeUnitString(run.time_unit);
    if (role == "ours") pair.ours = run.GetAdjustedCPUTime();
    if (role == "baseline") pair.baseline = run.GetAdjustedCPUTime();
  }

  std::map<std::string, Pair> times_;
};

inline int runWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vorel::bench
