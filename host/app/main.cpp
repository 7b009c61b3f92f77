// vorel-host: the command-line host application. It loads the Rerered planner
// plug-in, lists the registered planner drivers, and plans a target through
// the planning pipeline, printing the route and writing it out on request.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <gdal.h>

#include "check/missioncheck.h"
#include "msn/driver.h"
#include "msn/registry_extras.h"
#include "mission/camerapresets.h"
#include "mission/flightsummary.h"
#include "options.h"
#include "parameters.h"
#include "output/outputstaging.h"
#include "output/routetable.h"
#include "pipeline/pipeline.h"
#include "pluginloader.h"
#include "serve/planserver.h"
#include "terminalprogress.h"

namespace {

using vorel::app::PlanOptions;
using vorel::msn::PlannerDriver;
using vorel::msn::PlannerDriverManager;

void flushStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw std::runtime_error("cannot write to standard output");
}

int listDrivers(const PlanOptions& options) {
  const std::string plugin = vorel::app::pluginPath(options.plugin);
  vorel::app::loadPlugin(plugin);
  std::printf("plug-in %s\n", plugin.c_str());
  for (PlannerDriver* driver : drivers(PlannerDriverManager::getInstance())) {
    const PlannerDriver& record = *driver;
    std::printf("%-12s %s\n", record.name().c_str(), record.description().c_str());
  }
  flushStandardOutput();
  return 0;
}

// Series: Ctrl-C stops the planning threads between steps.

std::atomic<bool> interruptRequested{false};
struct sigaction actionBeforeSeries = {};  // SIGINT's, while a series is planned

extern "C" void requestInterrupt(int) { interruptRequested.store(true); }

// Once the threads have stopped: SIGINT again, as it came, through the
// handler it had before the series, which removes the staged files and ends
// the program by the signal, as on any other Ctrl-C.
void endIfInterrupted() {
  if (!interruptRequested.load()) return;
  sigaction(SIGINT, &actionBeforeSeries, nullptr);
  raise(SIGINT);
  throw std::runtime_error("interrupted; nothing written");  // if the handler returns
}

// Turns SIGINT into a request the series' threads see, for as long as it
// lives, so that Ctrl-C stops them between steps; endIfInterrupted() then
// ends the program. Reading the layer is not interrupted; planning does not
// start after it.
class InterruptWatch {
 public:
  InterruptWatch() {
    struct sigaction action = {};
    action.sa_handler = &requestInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &actionBeforeSeries);
  }
  ~InterruptWatch() { sigaction(SIGINT, &actionBeforeSeries, nullptr); }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
};

// "123/500 targets" on standard error, redrawn in place.
class TargetCounter {
 public:
  explicit TargetCounter(bool enabled) : enabled_(enabled) {}
  ~TargetCounter() {
    if (drawn_) std::fputc('\n', stderr);
  }
  TargetCounter(const TargetCounter&) = delete;
  TargetCounter& operator=(const TargetCounter&) = delete;

  void update(std::size_t done, std::size_t total) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r%zu/%zu targets", done, total);
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
};

void printWarning(const std::string& warning) { std::fprintf(stderr, "vorel-host: warning: %s\n", warning.c_str()); }

// The table and the summary under it, on standard output.
void printRoute(const vorel::app::PlanResult& result) {
  vorel::app::printRouteTable(stdout, result.points, result.columns);
  std::printf("\n%s\n", vorel::app::summaryLine(result.flight).c_str());
  if (!result.flightsSummary.empty()) std::printf("%s\n", result.flightsSummary.c_str());
  for (const std::string& note : result.notes) std::printf("%s\n", note.c_str());
  flushStandardOutput();
}

// Plans what the command line asks through the pipeline and reports it as
// the command line does: warnings as they arise, the table once every
// output is ready, one error line on failure.
int planFromCommandLine(const PlanOptions& options) {
  const bool terminal = !options.quiet && isatty(STDERR_FILENO) == 1;
  vorel::app::PlanRequest request;
  request.options = options;
  std::optional<InterruptWatch> watch;
  std::optional<vorel::app::TerminalProgress> bar;
  std::optional<TargetCounter> counter;
  // The counter's line ends before anything else is said.
  request.onWarning = [&counter](const std::string& warning) {
    counter.reset();
    printWarning(warning);
  };
  request.beforeCommit = [&counter](const vorel::app::PlanResult& planned) {
    counter.reset();
    printRoute(planned);
  };
  if (options.features) {
    watch.emplace();
    request.interrupt = &interruptRequested;
    counter.emplace(terminal);
    request.onTargetDone = [&counter](std::size_t done, std::size_t total) {
      if (counter) counter->update(done, total);
    };
    // A long series' ordering, before any target is planned.
    bar.emplace(terminal);
    request.progress = bar->callback();
  } else {
    bar.emplace(terminal);
    request.progress = bar->callback();
  }
  const vorel::app::PlanResult result = vorel::app::plan(request);
  counter.reset();
  bar.reset();
  if (result.interrupted) endIfInterrupted();
  if (result.status == 2)
    throw vorel::app::UsageError(result.error);
  if (result.status != 0) throw std::runtime_error(result.error);
  if (!result.seriesSummary.empty()) std::fprintf(stderr, "%s\n", result.seriesSummary.c_str());
  return 0;
}

// The check's report on standard output, each failed check on standard
// error; the exit status the report says.
int checkFromCommandLine(const vorel::app::CheckOptions& options) {
  const vorel::app::CheckReport report = vorel::app::checkMission(options);
  for (const std::string& warning : report.warnings) printWarning(warning);
  if (report.status == 2) throw vorel::app::UsageError(report.error);
  if (!report.error.empty()) {
    if (options.json) {
      std::fputs(report.json.c_str(), stdout);
      flushStandardOutput();
    }
    throw std::runtime_error(report.error);
  }
  std::fputs((options.json ? report.json : report.text).c_str(), stdout);
  flushStandardOutput();
  for (const std::string& failure : report.failures) std::fprintf(stderr, "vorel-host: check failed: %s\n", failure.c_str());
  return report.status;
}

int run(int argc, char** argv) {
  const vorel::app::Options options =
      vorel::app::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.command) {
    case vorel::app::Command::Help:
      std::fputs(vorel::app::helpText(options.helpFor).c_str(), stdout);
      flushStandardOutput();
      return 0;
    case vorel::app::Command::Version:
      std::fputs(vorel::app::versionText().c_str(), stdout);
      flushStandardOutput();
      return 0;
    case vorel::app::Command::Parameters:
      std::fputs(vorel::app::parameterHelp().c_str(), stdout);
      flushStandardOutput();
      return 0;
    case vorel::app::Command::Cameras:
      std::fputs(vorel::app::cameraPresetList().c_str(), stdout);
      flushStandardOutput();
      return 0;
    case vorel::app::Command::Drivers:
      return listDrivers(options.plan);
    case vorel::app::Command::Plan:
      return planFromCommandLine(options.plan);
    case vorel::app::Command::Serve:
      return vorel::app::serve::servePlanView(options.plan, options.serve);
    case vorel::app::Command::Check:
      return checkFromCommandLine(options.check);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // GDAL's own messages would reach the user twice; the failure they belong
  // to is reported once, with GDAL's last message as its reason.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  vorel::app::OutputStaging::removeStagedFilesOnSignals();
  vorel::app::preparePlanning();
  try {
    return run(argc, argv);
  } catch (const vorel::app::UsageError& error) {
    std::fprintf(stderr, "vorel-host: %s (see vorel-host --help)\n", error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fputs("vorel-host: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vorel-host: %s\n", error.what());
    return 1;
  }
}
