#pragma once

// The planning pipeline: one plan request in, one result out. Every
// front-end (the command line, the plan view's server) plans through it, so
// each reads the target, plans, checks and writes alike, and reports
// failures alike.
//
// A request names the target as the command line does (WKT text, or a file
// GDAL reads, /vsimem/ included) with its options; the pipeline loads the
// plug-in, moves the target into its planning frame, plans it through the
// "Rerered" driver (a layer's features as one series with --features),
// moves the route back, and writes the outputs the options name through one
// all-or-nothing staging. Failures never escape: they come back in the
// result as the exit status and the message a front-end reports.
//
// Several requests may be planned at once on different threads: each gets
// its own planner parameters and terrain model (msn/planningcontext.h) and
// its own GDAL error handler, and touches no process-wide setting.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "flights/flightsplit.h"
#include "frame/planningframe.h"
#include "mission/flightsummary.h"
#include "msn/progress.h"
#include "options.h"
#include "output/routetable.h"
#include "pictures/profilepicture.h"

namespace vorel::app {

struct PlanResult;

struct PlanRequest {
  PlanOptions options;

  // Each warning as it arises, without the program's prefix; they are also
  // collected in the result.
  std::function<void(const std::string&)> onWarning;
  // Progress of one target's planning (a terminal bar, say), and of a long
  // series' ordering before its targets are planned; may be empty.
  msn::ProgressFunction progress;
  // A series' progress: targets planned so far, and in all. Called under a
  // lock, from any of the series' threads.
  std::function<void(std::size_t done, std::size_t total)> onTargetDone;
  // Set from outside (a signal handler, a closed connection) to stop
  // planning at its next step; the result is then `interrupted`.
  const std::atomic<bool>* interrupt = nullptr;
  // Planning stops with an error once this time has passed.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Runs once every output is staged, before any is moved into place: a
  // throw leaves every destination as it was. The command line prints the
  // route table here, so that a standard output that cannot take it fails
  // the run with nothing written.
  std::function<void(const PlanResult&)> beforeCommit;
  // The result carries the elevation profile over the DEM even when no
  // --profile picture is asked for.
  bool keepProfile = false;
};

struct PlanResult {
  // 0 when planned; 2 for a request the pipeline cannot act on (a usage
  // error); 1 for anything else. `error` says why, on one line.
  int status = 0;
  std::string error;
  bool interrupted = false;  // stopped through PlanRequest::interrupt; nothing written

  std::vector<std::string> warnings;

  // The route in the target's coordinate system, and on the ground (the
  // planning frame, metres); the ground under each point with a DEM.
  // `onGround` is left empty when the two are the same points (a series
  // planned in its own coordinate system), so a long route is held once:
  // read it through routeOnGround().
  std::vector<RoutePoint> points;
  std::vector<RoutePoint> onGround;
  const std::vector<RoutePoint>& routeOnGround() const { return onGround.empty() ? points : onGround; }
  CoordinateColumns columns = coordinateColumns(false);
  // The frame the route was planned in, for a front-end to place it on
  // Earth (PlanningFrame::toLonLat); this result's own copy.
  std::shared_ptr<const PlanningFrame> frame;
  // The targets on the ground, as the picture draws them.
  std::shared_ptr<const OGRGeometry> targetsOnGround;

  FlightSummary flight;
  // With a flight budget: a line per flight and the total; else empty.
  std::string flightsSummary;
  // With a flight budget, the same as figures: each flight's cost and
  // photos (as the summary counts them), the budget, and home in the frame.
  struct FlightFigures {
    FlightCost cost;
    std::optional<long long> photos;
  };
  std::vector<FlightFigures> flights;
  std::optional<FlightBudget> budget;
  std::optional<FramePosition> home;
  // Lines under the summaries about the files written: a route file whose
  // heights are in another datum than the table's says so.
  std::vector<std::string> notes;
  std::optional<Profile> profile;  // with a DEM, for --profile or keepProfile
  // A series' summary line ("series: 8 targets planned, ..."); empty for
  // one target.
  std::string seriesSummary;
};

// Readies the process for planning: registers GDAL's drivers and installs
// the file system outputs are written through. Call once, before the first
// plan and before any thread that plans starts: GDAL's registries take no
// lock while they are filled.
void preparePlanning();

PlanResult plan(const PlanRequest& request);

}  // namespace vorel::app
