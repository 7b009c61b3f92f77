// The plan view's request round trip: a parameter change POSTed to a running
// `vorel-host serve` (this build's, the release one) and its whole answer
// read back, beside the same plan made by the planning pipeline in this
// process (what the server's handler calls) and beside `vorel-host plan` as
// a whole process. The round trip over the pipeline's time is the server's
// own cost: HTTP, reading the request, placing the route on Earth and writing
// it as JSON. Targets: the demo's meadow, its county, and the 10^5-vertex
// field boundary of bench/e2e.sh (generated into the build folder).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <httplib.h>

#include "pipeline/pipeline.h"
#include "serverprocess.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::string file;          // relative to the source folder
  std::string altitude;      // the ground of a 2-D target, metres above mean sea level
  std::vector<std::string> spacings;  // alternated, so that no two requests in a row are alike
};

std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

std::map<std::string, std::unique_ptr<vorel::serve_test::ServerProcess>>& servers() {
  static std::map<std::string, std::unique_ptr<vorel::serve_test::ServerProcess>> running;
  return running;
}

std::map<std::string, std::map<std::string, double>>& medians() {
  static std::map<std::string, std::map<std::string, double>> figures;
  return figures;
}

void ServerRoundTrip(benchmark::State& state, const Case& test) {
  const vorel::serve_test::ServerProcess& server = *servers().at(test.name);
  httplib::Client client(server.host(), server.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // as browsers send
  client.set_read_timeout(600);
  const httplib::Headers headers = {{"X-Vorel-Token", server.token()}};
  std::size_t turn = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string body =
        R"({"parameters": {"lineSpacing": ")" + test.spacings[turn++ % test.spacings.size()] + "\"}}";
    const httplib::Result answer = client.Post("/api/plan", headers, body, "application/json");
    if (!answer || answer->status != 200 || answer->body.rfind("{\"ok\":true", 0) != 0) {
      state.SkipWithError("the server did not plan");
      return;
    }
    bytes = answer->body.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void PipelinePlan(benchmark::State& state, const Case& test) {
  std::size_t turn = 0;
  std::size_t points = 0;
  for (auto _ : state) {
    vorel::app::PlanRequest request;
    request.options.target = fs::path(VOREL_SOURCE_DIR) / test.file;  // the file itself when absolute
    request.options.plugin = VOREL_PLUGIN;
    request.options.quiet = true;
    if (!test.altitude.empty()) request.options.ground = std::stod(test.altitude);
    request.options.parameters = {{"lineSpacing", test.spacings[turn++ % test.spacings.size()]}};
    const vorel::app::PlanResult result = vorel::app::plan(request);
    if (result.status != 0) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    points = result.points.size();
  }
  state.counters["points"] = static_cast<double>(points);
}

void CommandLinePlan(benchmark::State& state, const Case& test) {
  std::size_t turn = 0;
  for (auto _ : state) {
    std::vector<std::string> arguments = {VOREL_HOST, "plan", test.file, "--quiet", "--param",
                                          "lineSpacing=" + test.spacings[turn++ % test.spacings.size()]};
    if (!test.altitude.empty()) arguments.insert(arguments.end(), {"--ground", test.altitude});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, VOREL_SOURCE_DIR);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, VOREL_HOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vorel-host plan failed");
      return;
    }
  }
}

// Keeps each benchmark's median for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const std::string name = run.run_name.function_name;  // "ServerRoundTrip/meadow"
      const std::size_t slash = name.find('/');
      medians()[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void printSummary() {
  std::printf("\nmedian wall time, ms        round trip   pipeline   ratio   vorel-host plan   ratio\n");
  for (const Case& test : cases()) {
    std::map<std::string, double>& figures = medians()[test.name];
    const double trip = figures["ServerRoundTrip"];
    const double pipeline = figures["PipelinePlan"];
    const double process = figures["CommandLinePlan"];
    std::printf("%-26s %11.2f %10.2f %7.2f %17.2f %7.2f\n", test.name.c_str(), trip, pipeline,
                pipeline > 0 ? trip / pipeline : 0.0, process, process > 0 ? trip / process : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vorel::app::preparePlanning();
  const fs::path data = fs::path(VOREL_BUILD_DIR) / "bench-data";
  fs::create_directories(data);
  const fs::path boundary = data / "field-100000.geojson";
  if (!fs::exists(boundary)) {
    const std::string command = std::string(VOREL_WRITEBOUNDARY) + " field 100000 '" + boundary.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot write " + boundary.string());
  }
  cases() = {
      {"meadow", "examples/meadow.geojson", "120", {"25", "24"}},
      {"county", "examples/county.geojson", "300", {"1000", "990"}},
      {"field-100000", boundary.string(), "", {"1", "1.01"}},
  };
  for (const Case& test : cases()) {
    std::vector<std::string> arguments = {test.file};
    if (!test.altitude.empty()) arguments.insert(arguments.end(), {"--ground", test.altitude});
    servers()[test.name] = std::make_unique<vorel::serve_test::ServerProcess>(arguments);
    const auto unit = benchmark::kMillisecond;
    benchmark::RegisterBenchmark(("ServerRoundTrip/" + test.name).c_str(), ServerRoundTrip, test)->UseRealTime()->Unit(unit);
    benchmark::RegisterBenchmark(("PipelinePlan/" + test.name).c_str(), PipelinePlan, test)->UseRealTime()->Unit(unit);
    benchmark::RegisterBenchmark(("CommandLinePlan/" + test.name).c_str(), CommandLinePlan, test)->UseRealTime()->Unit(unit);
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  servers().clear();
  printSummary();
  return 0;
}
