// A layer's features planned as one series (--features): read once, ordered,
// planned on several threads, joined into one route and written out.

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ogr_geometry.h>

#include "msn/driver.h"
#include "msn/terrain.h"
#include "pictures/profilepicture.h"
#include "pictures/routepicture.h"
#include "pipeline/flightsplan.h"
#include "pipeline/picturefigures.h"
#include "pipeline/steps.h"
#include "pluginloader.h"
#include "series/series.h"
#include "heights/heightmodel.h"
#include "targets/targetlayer.h"
#include "targets/targetsource.h"

namespace vorel::app::pipeline {
namespace {

std::string metres(double length) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f m", length);
  return text;
}

void warnSkipped(Run& run, long long feature, const std::string& reason) {
  run.warn("feature " + std::to_string(feature) + " left out: " + reason);
}

// The targets with a geometry, in series order, and the features left out.
struct SeriesTargets {
  std::vector<long long> features;
  std::vector<const OGRGeometry*> geometries;  // without spatial reference
  std::size_t skipped = 0;
};

// The features that can be planned; the others (without geometry, or
// without ground: `faults`) fail the series or are left out.
SeriesTargets plannableTargets(Run& run, const TargetLayer& layer, const std::map<long long, std::string>& faults) {
  const PlanOptions& options = run.options;
  SeriesTargets targets;
  for (std::size_t i = 0; i < layer.features.size(); ++i) {
    const long long feature = layer.features[i];
    if (layer.geometries[i] == nullptr) {
      const std::string& fault = layer.faults[i];
      const std::string reason = "feature " + std::to_string(feature) + " of " + layer.where +
                                 (fault.empty() ? " has no geometry" : ": " + fault);
      if (!options.skipInvalid) throw std::runtime_error(reason);
      warnSkipped(run, feature, fault.empty() ? "it has no geometry" : fault);
      ++targets.skipped;
      continue;
    }
    // The planners take areas and lines only; a pin is said so, not in
    // the planner's words.
    const OGRwkbGeometryType type = wkbFlatten(layer.geometries[i]->getGeometryType());
    if (type == wkbPoint || type == wkbMultiPoint) {
      const std::string point = std::string(type == wkbPoint ? "a point (a pin)" : "a multipoint (pins)") +
                                ": only areas (polygons) and lines can be planned";
      if (!options.skipInvalid)
        throw std::runtime_error("feature " + std::to_string(feature) + " of " + layer.where + " is " + point +
                                 ": leave it out with --skip-invalid");
      warnSkipped(run, feature, "it is " + point);
      ++targets.skipped;
      continue;
    }
    if (const auto fault = faults.find(feature); fault != faults.end()) {
      if (!options.skipInvalid)
        throw std::runtime_error("feature " + std::to_string(feature) + " of " + layer.where + ": " + fault->second);
      warnSkipped(run, feature, fault->second);
      ++targets.skipped;
      continue;
    }
    targets.features.push_back(layer.features[i]);
    targets.geometries.push_back(layer.geometries[i].get());
  }
  return targets;
}

// GDAL 3.6 takes the reference as writable, to count the geometry's hold on
// it; only the thread that plans the request does this.
void assignCrs(OGRGeometry& geometry, const OGRSpatialReference* crs) {
  geometry.assignSpatialReference(const_cast<OGRSpatialReference*>(crs));
}

// The coordinate system of the series' targets: the layer's, or the one
// --srs names, which must agree with the layer's own.
std::optional<OGRSpatialReference> seriesCrs(const TargetLayer& layer, const std::string& srs) {
  OGRPoint probe;
  if (layer.spatialReference) assignCrs(probe, &*layer.spatialReference);
  applySrs(probe, srs);
  if (probe.getSpatialReference() == nullptr) return std::nullopt;
  return *probe.getSpatialReference();
}

// Every target in one collection, in the target CRS.
OGRGeometryCollection allTargets(const SeriesTargets& targets, const OGRSpatialReference* crs) {
  OGRGeometryCollection all;
  for (const OGRGeometry* geometry : targets.geometries) all.addGeometry(geometry);
  assignCrs(all, crs);
  return all;
}

// The series' one planning frame: every target is planned in it (each thread
// on a copy of its own), and the order chosen, the transit measured and the
// picture drawn in it.
PlanningFrame seriesFrame(const SeriesTargets& targets, const OGRSpatialReference* crs) {
  return PlanningFrame::forTarget(allTargets(targets, crs), crs);
}

// The route in the series frame.
std::vector<RoutePoint> inFrame(const PlanningFrame& frame, const OGRSpatialReference* crs,
                                std::vector<RoutePoint> points) {
  if (crs == nullptr || points.empty()) return points;
  OGRLineString line;
  line.setNumPoints(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    line.setPoint(static_cast<int>(i), points[i].x, points[i].y, points[i].z);
  assignCrs(line, crs);
  frame.toFrame(line);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].x = line.getX(static_cast<int>(i));
    points[i].y = line.getY(static_cast<int>(i));
  }
  return points;
}

// Puts the targets in the order they are flown.
void orderTargets(Run& run, SeriesTargets& targets, SeriesOrder order, const PlanningFrame& frame,
                  const OGRSpatialReference* crs) {
  if (order == SeriesOrder::File) return;
  std::vector<Passage> passages;
  passages.reserve(targets.geometries.size());
  for (const OGRGeometry* geometry : targets.geometries) {
    if (passages.size() % 1024 == 0 && run.interrupted()) throw Interrupted{};
    OGRGeometryUniquePtr onGround(geometry->clone());
    assignCrs(*onGround, crs);
    frame.toFrame(*onGround);
    passages.push_back(expectedPassage(*onGround));
  }
  OrderControl control;
  control.stopRequested = [&run] { return run.interrupted(); };
  // Shown where ordering takes long enough to watch (about 0.1 s at 2,000).
  if (run.request.progress && passages.size() >= 2000)
    control.progress = [&run](double fraction) { run.request.progress(fraction, "ordering the targets", nullptr); };
  const OrderResult result = nearestOrderWithin(passages, control);
  if (result.stopped) throw Interrupted{};
  const std::vector<std::size_t>& chosen = result.order;
  SeriesTargets ordered;
  ordered.skipped = targets.skipped;
  for (std::size_t k : chosen) {
    ordered.features.push_back(targets.features[k]);
    ordered.geometries.push_back(targets.geometries[k]);
  }
  targets = std::move(ordered);
}

unsigned jobsFor(const PlanOptions& options) {
  if (options.jobs != 0) return options.jobs;
  return std::max(1u, std::thread::hardware_concurrency());
}

// The planned routes in series order, the failed ones left out (or the
// first failure thrown).
struct SeriesRoutes {
  std::vector<std::vector<RoutePoint>> routes;
  std::vector<long long> features;
  std::size_t skipped = 0;
};

// "maxPoints" of the request (10^7 unless given), for the whole series.
std::size_t seriesPointBudget(const msn::PlanningContext& context) {
  const auto found = context.parameters.find("maxPoints");
  const double budget = found != context.parameters.end() ? found->second.getAsDouble() : 1e7;
  return budget >= 1.0 && budget < 1e18 ? static_cast<std::size_t>(budget) : std::size_t{10'000'000};
}

SeriesRoutes planTargets(Run& run, const SeriesTargets& targets, msn::PlannerDriver& driver,
                         const std::string& where, const PlanningFrame& frame,
                         const std::shared_ptr<const msn::PlanningContext>& context, const AvoidZones* zones) {
  const PlanOptions& options = run.options;
  SeriesRun series;
  series.count = targets.features.size();
  series.jobs = jobsFor(options);
  series.skipInvalid = options.skipInvalid;
  series.maxPoints = seriesPointBudget(*context);
  FramePool frames(frame, seriesThreads(series));
  series.interrupt = run.request.interrupt;
  if (run.request.onTargetDone)
    series.onTargetDone = [&run, &series](std::size_t done) { run.request.onTargetDone(done, series.count); };
  const auto deadline = run.request.deadline;
  const auto pastDeadline = [deadline] { return deadline && std::chrono::steady_clock::now() >= *deadline; };

  SeriesOutcome outcome = planSeries(
      series, [&](std::size_t position, bool isLastOne, const std::function<bool()>& stopRequested) {
        // Each thread plans with the request's parameters and ground.
        const msn::PlanningContext::Scope scope(context);
        const FramePool::Lease lease = frames.lend();
        // Zones to avoid are taken out of an area before it is laid out.
        const OGRGeometryUniquePtr outsideZones =
            zones != nullptr ? withoutZonesInTargetCrs(*zones, *targets.geometries[position], lease.frame(),
                                                       "feature " + std::to_string(targets.features[position]))
                             : nullptr;
        return planTargetOnTheGround(driver, outsideZones ? *outsideZones : *targets.geometries[position],
                                     lease.frame(), targets.features[position], isLastOne,
                                     [&] { return stopRequested() || pastDeadline(); });
      });
  if (outcome.interrupted) throw Interrupted{};
  if (pastDeadline()) throw std::runtime_error("planning took longer than this request may take");
  if (!options.skipInvalid && !outcome.failures.empty()) {
    const TargetFailure& failure = outcome.failures.front();
    throw std::runtime_error("feature " + std::to_string(targets.features[failure.position]) + " of " + where +
                             ": " + failure.reason);
  }
  SeriesRoutes planned;
  planned.skipped = targets.skipped + outcome.failures.size();
  for (const TargetFailure& failure : outcome.failures)
    warnSkipped(run, targets.features[failure.position], failure.reason);
  for (std::size_t position = 0; position < outcome.routes.size(); ++position) {
    if (!outcome.routes[position]) continue;
    planned.routes.push_back(std::move(*outcome.routes[position]));
    planned.features.push_back(targets.features[position]);
  }
  return planned;
}

// Each target's first and last point of a joined route, in order.
std::vector<RoutePoint> stretchEnds(const std::vector<RoutePoint>& points) {
  std::vector<RoutePoint> ends;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool first = i == 0 || points[i].target != points[i - 1].target;
    const bool last = i + 1 == points.size() || points[i + 1].target != points[i].target;
    if (first || last) ends.push_back(points[i]);
  }
  return ends;
}

// The summary line; `onGround` holds each target's first and last point in
// the series frame.
std::string seriesSummary(std::size_t planned, std::size_t skipped, std::size_t points,
                          const std::vector<RoutePoint>& onGround, const PlanOptions& options) {
  std::string line = "series: " + std::to_string(planned) + " target" + (planned == 1 ? "" : "s") + " planned";
  if (options.skipInvalid) line += ", " + std::to_string(skipped) + " left out";
  line += ", " + std::to_string(points) + " points; transit " + metres(joinedTransitLength(onGround));
  if (options.order == SeriesOrder::Nearest)
    line += " in nearest order, " + metres(transitInTargetOrder(onGround)) + " in file order";
  return line;
}

// The targets drawn together in one picture, on the ground.
OGRGeometryCollection targetsDrawn(const SeriesTargets& targets, const PlanningFrame& frame,
                                   const OGRSpatialReference* crs) {
  OGRGeometryCollection all = allTargets(targets, crs);
  if (crs != nullptr) frame.toFrame(all);
  return all;
}

}  // namespace

void planSeriesOfTargets(Run& run) {
  const PlanOptions& options = run.options;
  const RequestChecks checks = checkRequest(run);
  const FlightSettings& flight = checks.flight;

  TargetLayer layer = readTargetLayer(options.target, options.layer, *options.features);
  const std::vector<InputFiles> inputs = checkInputsKept(checks, options, layer.files);
  const std::optional<OGRSpatialReference> crsValue = seriesCrs(layer, options.srs);
  const OGRSpatialReference* crs = crsValue ? &*crsValue : nullptr;
  const SeriesGround targetGround = groundSeries(layer, crs, options);
  for (const std::string& warning : targetGround.warnings) run.warn(warning);
  SeriesTargets targets = plannableTargets(run, layer, targetGround.faults);
  if (targets.geometries.empty()) throw std::runtime_error("no target of " + layer.where + " could be planned");
  const PlanningFrame frame = seriesFrame(targets, crs);
  if (flight.missionFormat && !frame.hasCrs())
    throw UsageError(
        "the targets have no coordinate system, so a mission cannot place them on Earth: give it with --srs");
  orderTargets(run, targets, options.order, frame, crs);

  // Registered and set, with the ground, before any planning thread starts.
  const std::string plugin = pluginPath(options.plugin);
  loadPlugin(plugin);
  const std::shared_ptr<const msn::PlanningContext> context = planningContext(options, flight, frame.frameCrs());
  const msn::PlanningContext::Scope scope(context);
  const msn::TerrainModel* terrain = context->terrain.get();
  msn::PlannerDriver& driver = rereredDriver(plugin);

  const std::shared_ptr<const AvoidZones> zones = avoidZonesFor(options, frame);
  SeriesRoutes planned = planTargets(run, targets, driver, layer.where, frame, context, zones.get());
  const std::size_t plannedCount = planned.routes.size();
  if (plannedCount == 0) throw std::runtime_error("no target of " + layer.where + " could be planned");
  PlanResult& result = run.result;
  result.points = joinRoutes(std::move(planned.routes), planned.features);
  const std::vector<RoutePoint>& points = result.points;
  checkFinite(points, options);
  // The transit is measured on each target's first and last point alone.
  const std::vector<RoutePoint> groundEnds = inFrame(frame, crs, stretchEnds(points));

  // On the ground for the mission, the pictures and the flight summary: the
  // same points when the series is planned in its own coordinate system and
  // its heights are above sea level, as the ground's are.
  const bool plannedInPlace = crs == nullptr || frame.frameCrs()->IsSame(frame.targetCrs());
  if (!plannedInPlace) result.onGround = inFrame(frame, crs, points);
  else if (targetGround.datum.converts()) result.onGround = points;
  // The zones cut what the route still crosses (transit between targets
  // above all), and a flight budget splits it: both on the ground.
  const FlightBudget budget = flightBudgetFor(options, flight, frame);
  std::optional<FlightsPlan> flights;
  std::optional<FlightSummary> wholeRoute;
  if (zones || budget.limited()) {
    std::vector<RoutePoint> ground = result.routeOnGround();
    if (zones) ground = avoidingZones(*zones, ground, "the series", terrain, flight.height);
    wholeRoute = flightSummary(flight, ground);
    if (budget.limited()) {
      flights = splitToFit(run, ground, budget, options, flight, frame, zones.get(), terrain);
      ground = allFlights(*flights);
    }
    result.points = ground;
    if (!plannedInPlace) {
      for (RoutePoint& point : result.points) frame.toTarget(point.x, point.y);
      result.onGround = std::move(ground);
    }
  }
  const std::vector<RoutePoint>& onGround = result.routeOnGround();
  const std::optional<std::vector<RoutePoint>> inFile = routeInFileDatum(checks.writer, points, crs);
  toTargetHeights(result.points, targetGround.datum);
  if (const std::string note = ellipsoidalHeightsNote(checks.writer, options.out, inFile, result.points, crs);
      !note.empty())
    result.notes.push_back(note);
  OutputStaging staging;
  guardInputs(staging, inputs);
  if (checks.writer) checks.writer->write(staging, inFile ? *inFile : points, crs);
  std::optional<MissionFigures> mission;
  std::vector<MissionFigures> flightMissions;
  if (flight.missionFormat && flights) {
    flightMissions = writeFlightMissions(run, staging, options, flight, *flights, frame, terrain, zones.get(), budget);
  } else if (flight.missionFormat) {
    // One mission for the whole series: its end (a return to launch) follows
    // the last target's last point only.
    mission = writeMission(run, staging, options, flight, onGround, frame, terrain, singleFlight(zones.get()));
    warnStaleFlightMissions(run, options.out, 0);
  }
  auto drawn = std::make_shared<OGRGeometryCollection>(targetsDrawn(targets, frame, crs));
  PictureCaption caption = pictureCaption(options, frame, plannedCount);
  caption.figures = surveyFigures(options, flight, wholeRoute ? *wholeRoute : flightSummary(flight, onGround), *drawn,
                                  flights ? &*flights : nullptr);
  caption.home = flights ? std::optional<PicturePoint>(PicturePoint{flights->home.x, flights->home.y})
                         : homeInFrame(options, flight, frame, onGround);
  if (!options.picture.empty())
    drawRoutePicture(staging.stage(options.picture), *drawn, onGround, caption, zones ? &zones->forbidden() : nullptr);
  if (terrain != nullptr && (run.request.keepProfile || !options.profile.empty()))
    result.profile = profileOf(onGround, *terrain);
  if (!options.profile.empty()) drawProfilePicture(staging.stage(options.profile), onGround, *result.profile, caption);
  if (run.interrupted()) throw Interrupted{};
  result.columns = coordinateColumns(frame.targetIsGeographic());
  result.flight = wholeRoute ? *wholeRoute : flightSummary(flight, onGround);
  result.flight.wind = summaryWind(options, flight, result.flight, mission, flightMissions, flights ? &*flights : nullptr,
                                   onGround, budget, frame);
  result.flight.mission = mission;
  result.flight.flightMissions = std::move(flightMissions);
  if (flights) {
    result.flightsSummary = flights->summary;
    for (std::size_t k = 0; k < flights->costs.size(); ++k) result.flights.push_back({flights->costs[k], flights->photos[k]});
    result.budget = budget;
    result.home = flights->home;
  }
  result.frame = std::make_shared<const PlanningFrame>(frame);
  result.targetsOnGround = std::move(drawn);
  result.seriesSummary = seriesSummary(plannedCount, planned.skipped, points.size(), groundEnds, options);
  staging.commit([&run] {
    warnWithoutCamera(run);
    if (run.request.beforeCommit) run.request.beforeCommit(run.result);
  });
}

}  // namespace vorel::app::pipeline
