#pragma once

// Planning a series: several targets of one layer flown one after the other.
// Which features make the series, in what order they are flown, planning them
// on several threads, and joining their routes into one.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <memory>
#include <mutex>

#include "frame/planningframe.h"
#include "output/routetable.h"

class OGRGeometry;
class OGRSpatialReference;

namespace vorel::msn {
class PlannerDriver;
}

namespace vorel::app {

// The features of a layer a series is made of: "all", or a list of indices
// and ranges counted from 0, "0,3-7" (a range includes both ends).
class FeatureSelection {
 public:
  // Throws UsageError naming what is wrong in the text.
  static FeatureSelection parse(const std::string& text);

  // The selected indices of a layer of `featureCount` features, ascending and
  // each once. Throws UsageError, naming `where` and its feature count, when
  // an index is beyond the layer.
  std::vector<long long> resolve(long long featureCount, const std::string& where) const;

 private:
  bool all_ = false;
  std::vector<std::pair<long long, long long>> ranges_;
};

// Where a target's route starts and ends, in planning units.
struct Passage {
  double entryX;
  double entryY;
  double exitX;
  double exitY;
};

// The passage a target's route is expected to take, before it is planned: a
// line target is flown from its first vertex to its last; an area target is
// taken as its centroid, both entered and left there. The order is chosen
// before planning because the last target of the order is planned as such.
Passage expectedPassage(const OGRGeometry& geometry);

// The horizontal distance flown in transit between consecutive targets when
// they are flown in `order` (indices into `passages`).
double transitLength(const std::vector<Passage>& passages, const std::vector<std::size_t>& order);

// What the ordering may be told while it works: stopRequested() is asked
// often (every 1024 steps) and ends the work when it answers true;
// progress() hears the fraction done, from 0 to 1. `budget` bounds the work
// of the 2-opt moves (moves tried and targets moved), 0 for
// defaultOrderBudget().
struct OrderControl {
  std::function<bool()> stopRequested;
  std::function<void(double fraction)> progress;
  std::size_t budget = 0;
};

struct OrderResult {
  std::vector<std::size_t> order;  // empty when stopped
  bool stopped = false;
  double nearestNeighbourTransit = 0.0;  // the transit before the 2-opt moves
  double transit = 0.0;                  // the transit of `order`
  std::size_t workSpent = 0;
  bool budgetSpent = false;  // the 2-opt moves stopped at the budget, not at the last improvement
};

// 2-opt work allowed for a series of `targets`: 10^7 steps plus 50 n
// log2 n, a few seconds at most for 10^5 targets.
std::size_t defaultOrderBudget(std::size_t targets);

// An order of the targets that cuts the transit distance: nearest neighbour
// from the first target (found through a k-d tree over the targets'
// entries, O(n log n)), then 2-opt moves (a stretch of the order flown
// backwards) while one shortens the transit and the budget lasts. Up to 300
// targets every reversal is tried, so no single reversal shortens the
// result; above that, the reversals that make a leg to one of a target's 10
// nearest neighbours. Each target keeps its own direction of flight, so the
// cost of a move is the transit it really changes. The given order is
// improved the same way and the shorter result kept, so it is never longer
// than the given order. The first target stays first. Deterministic: ties
// go to the lower index.
OrderResult nearestOrderWithin(const std::vector<Passage>& passages, const OrderControl& control);

// nearestOrderWithin() with the default budget, never stopped.
std::vector<std::size_t> nearestOrder(const std::vector<Passage>& passages);

// The reason a target could not be planned: "cannot plan the target: "
// and the planner's message, with a hint for a 2-D target.
std::string planningFailure(const std::exception& error, const OGRGeometry& geometry);

// Copies of the series' planning frame for its threads, lent one at a time:
// a frame's OGR transformations are for one thread at a time, and a frame
// made anew for every target costs PROJ database look-ups that threads
// queue for (most of the planning time, measured). One copy per thread is
// made at once, on the thread that made the original: there a copy takes
// about 0.05 ms, while a fresh thread's first one takes 0.4 ms (its own PROJ
// context and database) and the threads' first copies would queue behind
// one another at the start of the series. GDAL moves a transformation onto
// the calling thread's PROJ context whenever it is used, so a frame made on
// one thread serves another, one thread at a time. Further copies, should
// more be asked for at once, are made under a lock of their own, so the
// original is never read by two threads at once and a thread handing a
// frame back never waits for one being copied.
class FramePool {
 public:
  // `copies`: how many frames may be lent at once, usually one per thread.
  FramePool(PlanningFrame original, std::size_t copies);

  // A frame for this thread alone, back in the pool when the lease ends.
  class Lease {
   public:
    Lease(FramePool& pool, std::unique_ptr<PlanningFrame> frame) : pool_(pool), frame_(std::move(frame)) {}
    ~Lease() { pool_.giveBack(std::move(frame_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    const PlanningFrame& frame() const { return *frame_; }

   private:
    FramePool& pool_;
    std::unique_ptr<PlanningFrame> frame_;
  };

  Lease lend();

 private:
  void giveBack(std::unique_ptr<PlanningFrame> frame);

  std::mutex copying_;  // guards original_
  PlanningFrame original_;
  std::mutex mutex_;  // guards idle_
  std::vector<std::unique_ptr<PlanningFrame>> idle_;
};

// Plans one target through `driver`, as vorel-host plans each target of a
// series, on the calling thread: the target (in the frame's target CRS, with
// no spatial reference of its own) moved into `frame`, planned on a fresh
// planner and plan, and its route moved back, each point marked as serving
// `feature` and, when the host has a terrain model, with the ground under it. `frame` is used by this thread alone. Progress callbacks answer
// 0 once stopRequested() is true. GDAL's messages are kept quiet on this
// thread while it works. Throws std::runtime_error with planningFailure()'s
// reason, or the frame's.
std::vector<RoutePoint> planTargetOnTheGround(msn::PlannerDriver& driver, const OGRGeometry& geometry,
                                              const PlanningFrame& frame, long long feature,
                                              bool isLastOne, const std::function<bool()>& stopRequested);

// Plans the target at `position` of the series; `isLastOne` is true for the
// last. Called on worker threads, never twice at once for one position.
// `stopRequested()` turns true when the target's route is no longer wanted
// (interrupted, or an earlier target failed); a planner's progress callback
// should then answer 0.
using PlanTarget = std::function<std::vector<RoutePoint>(
    std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested)>;

struct SeriesRun {
  std::size_t count = 0;            // targets in the series
  unsigned jobs = 1;                // worker threads (at most one per target)
  bool skipInvalid = false;         // a failing target is left out instead of ending the run
  const std::atomic<bool>* interrupt = nullptr;  // set from outside (a signal) to stop
  // The most route points the whole series may have, the points terrain
  // following adds included ("maxPoints" bounds the run, not each target);
  // 0 for no bound. Past it the run stops and planSeries() throws
  // std::runtime_error saying so, whatever skipInvalid says.
  std::size_t maxPoints = 0;
  std::function<void(std::size_t done)> onTargetDone;  // called under a lock, any thread
};

struct TargetFailure {
  std::size_t position;
  std::string reason;
};

struct SeriesOutcome {
  // One entry per position; empty for a target that failed or was not
  // planned.
  std::vector<std::optional<std::vector<RoutePoint>>> routes;
  // Failed targets in series order: with skipInvalid all of them, otherwise
  // only the first, which ended the run.
  std::vector<TargetFailure> failures;
  bool interrupted = false;
};

// The threads planSeries() plans `run` on, the calling one included:
// run.jobs, at least one and at most one per target.
std::size_t seriesThreads(const SeriesRun& run);

// Plans every position on `run.jobs` threads, the calling one among them,
// each target on its own planner, and waits for all of them. Positions are handed out in series order, so
// without skipInvalid the failure reported is the first in series order,
// whatever the number of threads. With skipInvalid, when targets at the end
// fail, the last target that succeeded is planned once more as the last one.
// Out of memory is not a failing target: it passes on once every thread has
// stopped.
SeriesOutcome planSeries(const SeriesRun& run, const PlanTarget& plan);

// The routes joined in the given order into one route: indices renumbered
// from 0, each point's `target` set from `targets`, and each route's last
// point a transit point, so the leg to the next route's first is flown in
// transit. Each route is let go once it is copied, so a series holds its
// points about once while it joins them.
std::vector<RoutePoint> joinRoutes(std::vector<std::vector<RoutePoint>> routes,
                                   const std::vector<long long>& targets);

// The horizontal transit distance between the consecutive routes of a joined
// route (from a target's last point to the next target's first).
double joinedTransitLength(const std::vector<RoutePoint>& points);

// The transit the same routes would fly joined in ascending target order.
double transitInTargetOrder(const std::vector<RoutePoint>& points);

}  // namespace vorel::app
