#include "series/series.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <cpl_error.h>
#include <ogr_geometry.h>

#include "msn/driver.h"
#include "msn/entity.h"
#include "msn/geometry.h"
#include "msn/mission.h"
#include "msn/planner.h"
#include "msn/progress.h"
#include "msn/terrain.h"
#include "options.h"
#include "frame/planningframe.h"

namespace vorel::app {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

long long parseIndex(const std::string& text, const std::string& whole) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || rest != end || value < 0)
    throw UsageError("--features needs \"all\" or indices and ranges counted from 0 such as "
                     "0,3-7, not '" + whole + "'");
  return value;
}

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

double leg(const Passage& from, const Passage& to) {
  return std::hypot(to.entryX - from.exitX, to.entryY - from.exitY);
}

// Keeps the smallest position that failed.
void noteFailure(std::atomic<std::size_t>& first, std::size_t position) {
  std::size_t seen = first.load();
  while (position < seen && !first.compare_exchange_weak(seen, position)) {
  }
}

// The shared state of one run's worker threads.
class SeriesWorkers {
 public:
  SeriesWorkers(const SeriesRun& run, const PlanTarget& plan) : run_(run), plan_(plan) {
    outcome_.routes.resize(run.count);
  }

  void work() {
    for (;;) {
      if (fatal_.load() || interrupted()) return;
      const std::size_t position = next_.fetch_add(1);
      if (position >= run_.count) return;
      // Positions go out in order, so every position before a failure is
      // planned; none after it is started.
      if (!run_.skipInvalid && position > firstFailure_.load()) return;
      planOne(position);
    }
  }

  SeriesOutcome finish() {
    if (fatalError_) std::rethrow_exception(fatalError_);
    outcome_.interrupted = interrupted();
    std::sort(failures_.begin(), failures_.end(),
              [](const TargetFailure& a, const TargetFailure& b) { return a.position < b.position; });
    if (!run_.skipInvalid && !failures_.empty()) failures_.resize(1);
    outcome_.failures = std::move(failures_);
    return std::move(outcome_);
  }

 private:
  bool interrupted() const { return run_.interrupt != nullptr && run_.interrupt->load(); }

  void planOne(std::size_t position) {
    const std::function<bool()> stopRequested = [this, position] {
      return fatal_.load() || interrupted() ||
             (!run_.skipInvalid && position > firstFailure_.load());
    };
    try {
      std::vector<RoutePoint> route = plan_(position, position + 1 == run_.count, stopRequested);
      if (!withinBudget(route.size())) return;
      outcome_.routes[position] = std::move(route);
    } catch (const std::bad_alloc&) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!fatalError_) fatalError_ = std::current_exception();
      fatal_ = true;
      return;
    } catch (const std::exception& error) {
      fail(position, error.what());
    } catch (...) {
      // Nothing may leave a worker thread.
      fail(position, "cannot plan the target: the planner threw something that is not a std::exception");
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    if (run_.onTargetDone) run_.onTargetDone(done_);
  }

  // Counts a route's points against the series' budget; false, with the
  // run stopped, once the series has more than it allows.
  bool withinBudget(std::size_t points) {
    if (run_.maxPoints == 0) return true;
    const std::size_t total = points_.fetch_add(points) + points;
    if (total <= run_.maxPoints) return true;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!fatalError_)
      fatalError_ = std::make_exception_ptr(std::runtime_error(
          "the series needs more than " + std::to_string(run_.maxPoints) +
          " route points (\"maxPoints\" bounds the whole series): " + std::to_string(total) +
          " are planned with " + std::to_string(done_ + 1) + " of its " + std::to_string(run_.count) +
          " targets (vorel-host needs about 470 bytes a point); raise \"maxPoints\", widen \"lineSpacing\" or "
          "plan fewer features at once"));
    fatal_ = true;
    return false;
  }

  void fail(std::size_t position, const char* reason) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(TargetFailure{position, reason});
    noteFailure(firstFailure_, position);
  }

  const SeriesRun& run_;
  const PlanTarget& plan_;
  SeriesOutcome outcome_;  // each route slot is written by one thread only
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> firstFailure_{kNone};
  std::atomic<bool> fatal_{false};
  std::atomic<std::size_t> points_{0};  // route points planned so far
  std::mutex mutex_;  // guards what follows
  std::vector<TargetFailure> failures_;
  std::exception_ptr fatalError_;
  std::size_t done_ = 0;
};

// With failing targets left out at the end of the series, the last target
// that remains is planned again, now as the last one.
void flagTheLastRemaining(SeriesOutcome& outcome, const PlanTarget& plan) {
  const auto never = [] { return false; };
  for (std::size_t position = outcome.routes.size(); position-- > 0;) {
    if (!outcome.routes[position]) continue;
    if (position + 1 == outcome.routes.size()) return;
    try {
      outcome.routes[position] = plan(position, true, never);
      return;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      outcome.routes[position].reset();
      outcome.failures.push_back(TargetFailure{position, error.what()});
      std::sort(outcome.failures.begin(), outcome.failures.end(),
                [](const TargetFailure& a, const TargetFailure& b) { return a.position < b.position; });
    }
  }
}

}  // namespace

std::string planningFailure(const std::exception& error, const OGRGeometry& geometry) {
  std::string message = std::string("cannot plan the target: ") + error.what();
  if (!geometry.Is3D()) message += " (the target is 2-D: give its ground with --ground)";
  return message;
}

FramePool::FramePool(PlanningFrame original, std::size_t copies) : original_(std::move(original)) {
  idle_.reserve(copies);
  for (std::size_t i = 0; i < copies; ++i) idle_.push_back(std::make_unique<PlanningFrame>(original_));
}

FramePool::Lease FramePool::lend() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<PlanningFrame> frame = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(frame));
    }
  }
  const std::lock_guard<std::mutex> lock(copying_);
  return Lease(*this, std::make_unique<PlanningFrame>(original_));
}

void FramePool::giveBack(std::unique_ptr<PlanningFrame> frame) {
  if (frame == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    idle_.push_back(std::move(frame));
  } catch (const std::bad_alloc&) {
    // Called from a lease's destructor: a frame that finds no room is let go.
  }
}

std::vector<RoutePoint> planTargetOnTheGround(msn::PlannerDriver& driver, const OGRGeometry& geometry,
                                              const PlanningFrame& frame, long long feature,
                                              bool isLastOne, const std::function<bool()>& stopRequested) {
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  OGRGeometryUniquePtr onGround(geometry.clone());
  frame.toFrame(*onGround);
  msn::Planner host;
  msn::Plan plan;
  msn::Target target(msn::Geometry::fromOgr(*onGround));
  const msn::ProgressFunction progress = [&stopRequested](double, const char*, void*) {
    return stopRequested() ? 0 : 1;
  };
  try {
    driver.replanFunction(host, plan, target, isLastOne, progress);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw std::runtime_error(planningFailure(error, geometry));
  }
  std::vector<RoutePoint> points = routePoints(plan, feature);
  if (const std::shared_ptr<const msn::TerrainModel> terrain = msn::terrainModel()) {
    msn::TerrainModel::Sampler sampler(*terrain);
    for (RoutePoint& point : points) point.ground = sampler.groundAt(point.x, point.y);
  }
  for (RoutePoint& point : points)
    if (std::isfinite(point.x) && std::isfinite(point.y)) frame.toTarget(point.x, point.y);
  return points;
}

FeatureSelection FeatureSelection::parse(const std::string& text) {
  FeatureSelection selection;
  if (text == "all") {
    selection.all_ = true;
    return selection;
  }
  for (const std::string& part : splitAtCommas(text)) {
    const std::size_t dash = part.find('-');
    const long long first = parseIndex(part.substr(0, dash), text);
    const long long last = dash == std::string::npos ? first : parseIndex(part.substr(dash + 1), text);
    if (last < first)
      throw UsageError("--features range '" + part + "' runs backwards; write it " +
                       std::to_string(last) + "-" + std::to_string(first));
    selection.ranges_.emplace_back(first, last);
  }
  return selection;
}

std::vector<long long> FeatureSelection::resolve(long long featureCount, const std::string& where) const {
  std::vector<long long> indices;
  if (all_) {
    for (long long i = 0; i < featureCount; ++i) indices.push_back(i);
    return indices;
  }
  for (const auto& [first, last] : ranges_) {
    if (last >= featureCount)
      throw UsageError(where + " has " + std::to_string(featureCount) + " feature" +
                       (featureCount == 1 ? "" : "s") + "; --features " + std::to_string(last) +
                       " is out of range");
    for (long long i = first; i <= last; ++i) indices.push_back(i);
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

Passage expectedPassage(const OGRGeometry& geometry) {
  const OGRwkbGeometryType flat = wkbFlatten(geometry.getGeometryType());
  const OGRLineString* first = nullptr;
  const OGRLineString* last = nullptr;
  if (flat == wkbLineString) {
    first = last = geometry.toLineString();
  } else if (flat == wkbMultiLineString && !geometry.IsEmpty()) {
    const OGRMultiLineString* parts = geometry.toMultiLineString();
    first = parts->getGeometryRef(0);
    last = parts->getGeometryRef(parts->getNumGeometries() - 1);
  }
  if (first != nullptr && first->getNumPoints() > 0 && last->getNumPoints() > 0) {
    const int end = last->getNumPoints() - 1;
    return Passage{first->getX(0), first->getY(0), last->getX(end), last->getY(end)};
  }
  OGREnvelope box;
  geometry.getEnvelope(&box);
  OGRPoint centre;
  if (geometry.Centroid(&centre) != OGRERR_NONE || centre.IsEmpty())
    centre = OGRPoint((box.MinX + box.MaxX) / 2, (box.MinY + box.MaxY) / 2);
  return Passage{centre.getX(), centre.getY(), centre.getX(), centre.getY()};
}

double transitLength(const std::vector<Passage>& passages, const std::vector<std::size_t>& order) {
  double length = 0.0;
  for (std::size_t k = 1; k < order.size(); ++k) length += leg(passages[order[k - 1]], passages[order[k]]);
  return length;
}

std::size_t seriesThreads(const SeriesRun& run) {
  return std::min<std::size_t>(std::max(run.jobs, 1u), run.count);
}

SeriesOutcome planSeries(const SeriesRun& run, const PlanTarget& plan) {
  SeriesWorkers workers(run, plan);
  const std::size_t threads = seriesThreads(run);
  // The calling thread is one of the workers: one thread fewer to start.
  std::vector<std::thread> pool;
  if (threads > 1) pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back([&workers] { workers.work(); });
  workers.work();
  for (std::thread& thread : pool) thread.join();
  SeriesOutcome outcome = workers.finish();
  if (run.skipInvalid && !outcome.interrupted) flagTheLastRemaining(outcome, plan);
  return outcome;
}

std::vector<RoutePoint> joinRoutes(std::vector<std::vector<RoutePoint>> routes,
                                   const std::vector<long long>& targets) {
  if (routes.size() != targets.size())
    throw std::invalid_argument("joinRoutes: one target index is needed per route");
  std::size_t total = 0;
  for (const auto& route : routes) total += route.size();
  std::vector<RoutePoint> joined;
  joined.reserve(total);
  for (std::size_t r = 0; r < routes.size(); ++r) {
    for (const RoutePoint& point : routes[r]) {
      joined.push_back(point);
      joined.back().index = static_cast<int>(joined.size() - 1);
      joined.back().target = targets[r];
    }
    if (!routes[r].empty()) joined.back().actionType = 0;
    std::vector<RoutePoint>().swap(routes[r]);
  }
  return joined;
}

double transitInTargetOrder(const std::vector<RoutePoint>& points) {
  // Each target's stretch of the route: its first and last point.
  struct Stretch {
    long long target;
    std::size_t first;
    std::size_t last;
  };
  std::vector<Stretch> stretches;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0 || points[i].target != points[i - 1].target)
      stretches.push_back(Stretch{points[i].target, i, i});
    stretches.back().last = i;
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& a, const Stretch& b) { return a.target < b.target; });
  double length = 0.0;
  for (std::size_t k = 1; k < stretches.size(); ++k) {
    const RoutePoint& from = points[stretches[k - 1].last];
    const RoutePoint& to = points[stretches[k].first];
    length += std::hypot(to.x - from.x, to.y - from.y);
  }
  return length;
}

double joinedTransitLength(const std::vector<RoutePoint>& points) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i].target == points[i - 1].target) continue;
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  return length;
}

}  // namespace vorel::app
