// The host's planner base.
//
// Rules of this library:
// - Planner() makes a state with an empty Plan and a copy of the host-wide
//   default parameters; followFunction names doFollowLine.
// - replan() lays the target's vertices out, in OGR's order, as the plan's
//   route, through planNormalRoute(); the previous route goes. The flag does
//   not change a single-target layout. It reports completion (1.0) to the
//   progress callback, if there is one.
// - The follow operations return a new route made from the points from to to
//   (inclusive, 0 <= from <= to < count) of the given route, which is not
//   changed. The ground is the host-wide terrain model (msn/terrain.h) when
//   one is set; without one it is the route's own surface: each point's z (0
//   for a point without z), straight between points, so a height of 0 gives
//   the route back as it was.
//   - doFollowTerrain, doRotorFollowTerrain: every point at ground + height.
//     Along each leg the ground is sampled at most step metres apart, and
//     where the leg crosses a row or column of the terrain's cells; where
//     the straight leg would come closer to it than height - tolerance or
//     farther than height + tolerance, a point at ground + height is added at
//     the worst sample and both halves are looked at again. The tolerance is
//     the planner parameter "terrainTolerance" (metres, default 10). An added
//     point takes its leg's action type (1 only when both ends are 1), so a
//     sensing run stays one run and ends where it ended; it copies the leg's
//     first point otherwise, with time interpolated and index -1. Rotor wings
//     fly the same profile. With the planner parameter "maxClimb" (degrees
//     from the horizontal, above 0 and below 90) no leg then climbs or
//     descends more steeply: points are raised, never lowered, so the route
//     flies over a ridge rather than into its slope, and a point is added
//     where a climb or descent must start inside a leg (limitClimb).
//   - doMonitoringFollowTerrain: terrain following with half the tolerance,
//     as monitoring flies a steadier height over what it watches.
//   - doFollowLine, doRotorFollowLine: one altitude for every point, the
//     highest ground under the route (at its points and sampled along its
//     legs as above) + height.
//   A point's height attribute becomes the height asked for. Ground that
//   cannot be sampled fails the operation, naming the point. Every sample may
//   become a point, so the samples are counted first and held to the planner
//   parameter "maxPoints" (default 10^7), as the route's points are while
//   points are added: std::invalid_argument, naming what to raise.
// - switchEnterPointByIndex() rotates the plan's route so that the given point
//   comes first, keeping the order of the others.
// - saveRouteJSONFile() writes the plan's route to the given path as GeoJSON,
//   one Point feature per route point with its attributes; a point without x
//   or y has no geometry. A failed write leaves no file behind.
// - planFeederRoute() joins the end of one leg to the start of the next: two
//   points. planCornerRoute() turns from the end of one leg to the start of the
//   next through one point, the middle of the gap pushed radius to the right
//   (clockwise) or to the left of it. planFollowRoute() is terrain following
//   (doMonitoringFollowTerrain when monitoring, doRotorFollowTerrain for rotor
//   wings, else doFollowTerrain) of a geometry's vertices, the ground sampled
//   at the default terrain step.
// - Indices outside the route throw std::out_of_range; a height or radius that
//   is not a finite number, a step or "terrainTolerance" that is not a
//   positive one, std::invalid_argument.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "msn/planner.h"
#include "msn/planningcontext.h"
#include "msn/terrain.h"
#include "states.h"

namespace vorel::msn {
namespace {

// Every planner starts from a copy of these. The values are never changed in
// place: a change makes a new set, so a planner being built copies its set
// outside the lock, which guards only which set is current.
struct DefaultParameters {
  std::mutex mutex;
  std::shared_ptr<const Planner::Parameters> values = std::make_shared<const Planner::Parameters>();
};

DefaultParameters& defaults() {
  static DefaultParameters instance;
  return instance;
}

std::shared_ptr<PlannerState> newPlannerState() {
  auto state = std::make_shared<PlannerState>();
  state->parameters = Planner::defaultParameters();
  return state;
}

std::string operationName(const char* operation) { return std::string("Planner::") + operation; }

void checkRange(const char* operation, int from, int to, std::size_t count) {
  if (from >= 0 && from <= to && static_cast<std::size_t>(to) < count) return;
  throw std::out_of_range(operationName(operation) + ": points " + std::to_string(from) + " to " +
                          std::to_string(to) + " are not within " + std::to_string(count) + " points");
}

void checkFinite(const char* operation, const char* what, double value) {
  if (std::isfinite(value)) return;
  throw std::invalid_argument(operationName(operation) + ": the " + what + " must be a finite number");
}

const OGRGeometry& coordinatesOf(const Geometry& geometry, const char* operation) {
  const OGRGeometry* ogr = geometry.ogr();
  if (ogr == nullptr)
    throw std::invalid_argument(operationName(operation) + ": the geometry has no coordinates");
  return *ogr;
}

Waypoint pointAt(const Coordinate& place, int index = -1) {
  return Waypoint(place.x, place.y, place.z, place.time, 0, 0.0, 0.0, kNaN, index);
}

void checkPositive(const char* operation, const char* what, double value) {
  if (std::isfinite(value) && value > 0.0) return;
  throw std::invalid_argument(operationName(operation) + ": the " + what + " must be a positive number");
}

constexpr double kDefaultTolerance = 10.0;

double terrainTolerance(const Planner& planner, const char* operation) {
  const auto found = planner.parameters().find("terrainTolerance");
  if (found == planner.parameters().end()) return kDefaultTolerance;
  const double tolerance = found->second.getAsDouble();
  checkPositive(operation, "terrain tolerance", tolerance);
  return tolerance;
}

constexpr double kPiRadians = 3.14159265358979323846;

// The planner parameter "maxClimb", degrees from the horizontal, as the
// largest rise per metre flown; none when it is not set.
std::optional<double> climbLimit(const Planner& planner, const char* operation) {
  const auto found = planner.parameters().find("maxClimb");
  if (found == planner.parameters().end()) return std::nullopt;
  const double degrees = found->second.getAsDouble();
  if (!(degrees > 0.0 && degrees < 90.0))
    throw std::invalid_argument(operationName(operation) +
                                ": \"maxClimb\" must be a number of degrees above 0 and below 90");
  return std::tan(degrees * kPiRadians / 180.0);
}

// The ground the follow operations fly over: the terrain model when there is
// one, else the route's own surface.
class Ground {
 public:
  explicit Ground(const char* operation) : operation_(operation), model_(terrainModel()) {
    if (model_ != nullptr) sampler_.emplace(*model_);
  }

  bool sampled() const { return sampler_.has_value(); }
  double cellSize() const { return model_->cellSize(); }

  double at(const Coordinate& place) {
    if (!sampler_) return std::isnan(place.z) ? 0.0 : place.z;
    try {
      return sampler_->groundAt(place.x, place.y);
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(operationName(operation_) + ": " + error.what());
    }
  }

  double at(double x, double y) { return at(Coordinate{x, y, kNaN, 0.0}); }

  void crossings(const Coordinate& start, const Coordinate& end, std::vector<double>& fractions) {
    sampler_->crossings(start.x, start.y, end.x, end.y, fractions);
  }

 private:
  const char* operation_;
  std::shared_ptr<const TerrainModel> model_;
  std::optional<TerrainModel::Sampler> sampler_;
};

// The samples of one leg, at fractions of it from 0 to 1: at most step apart,
// and wherever the leg crosses a row or column of the raster's cells.
struct LegSamples {
  std::vector<double> fractions;
  std::vector<double> ground;
  // Kept from leg to leg to spare allocations.
  std::vector<double> crossings;
  std::vector<std::size_t> added;
  std::vector<std::pair<std::size_t, std::size_t>> pending;
};

void sampleLeg(Ground& ground, const Coordinate& start, const Coordinate& end, double startGround,
               double endGround, double step, LegSamples& samples) {
  samples.fractions.assign(1, 0.0);
  if (ground.sampled()) {
    const double length = std::hypot(end.x - start.x, end.y - start.y);
    const std::size_t pieces = static_cast<std::size_t>(std::max(std::ceil(length / step), 1.0));
    ground.crossings(start, end, samples.crossings);
    auto crossing = samples.crossings.begin();
    for (std::size_t k = 1; k < pieces; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(pieces);
      for (; crossing != samples.crossings.end() && *crossing < t; ++crossing) samples.fractions.push_back(*crossing);
      samples.fractions.push_back(t);
    }
    for (; crossing != samples.crossings.end(); ++crossing) samples.fractions.push_back(*crossing);
  }
  samples.fractions.push_back(1.0);
  samples.ground.resize(samples.fractions.size());
  samples.ground.front() = startGround;
  samples.ground.back() = endGround;
  for (std::size_t k = 1; k + 1 < samples.fractions.size(); ++k) {
    const double t = samples.fractions[k];
    samples.ground[k] = ground.at(start.x + t * (end.x - start.x), start.y + t * (end.y - start.y));
  }
}

// The samples where points go so that the straight legs between them keep
// within tolerance of the ground: the worst first, then each half again.
// Sorted.
const std::vector<std::size_t>& pointsToAdd(LegSamples& samples, double tolerance) {
  const std::vector<double>& t = samples.fractions;
  const std::vector<double>& ground = samples.ground;
  std::vector<std::size_t>& added = samples.added;
  std::vector<std::pair<std::size_t, std::size_t>>& pending = samples.pending;
  added.clear();
  if (ground.size() <= 2) return added;  // a leg without samples between its ends
  pending.assign(1, {0, ground.size() - 1});
  while (!pending.empty()) {
    const auto [lo, hi] = pending.back();
    pending.pop_back();
    std::size_t worst = lo;
    double worstDeviation = tolerance;
    for (std::size_t k = lo + 1; k < hi; ++k) {
      const double along = (t[k] - t[lo]) / (t[hi] - t[lo]);
      const double deviation = std::abs(ground[lo] + along * (ground[hi] - ground[lo]) - ground[k]);
      if (deviation > worstDeviation) {
        worst = k;
        worstDeviation = deviation;
      }
    }
    if (worst == lo) continue;
    added.push_back(worst);
    pending.emplace_back(lo, worst);
    pending.emplace_back(worst, hi);
  }
  std::sort(added.begin(), added.end());
  return added;
}

int legActionType(const impl::PointData& start, const impl::PointData& end) {
  return start.actionType.getAsGInt32() == 1 && end.actionType.getAsGInt32() == 1 ? 1 : 0;
}

void appendPoint(std::vector<Actpoint>& points, const CPLString& type, const impl::PointData& data, double ground,
                 double height) {
  impl::PointData& made = impl::appendNewPoint(points, type, data);
  made.position.z = ground + height;
  made.height = height;
}

void appendAdded(std::vector<Actpoint>& points, const CPLString& type, const impl::PointData& start,
                 const impl::PointData& end, double t, double ground, double height) {
  impl::PointData& made = impl::appendNewPoint(points, type, start);
  made.position.x = start.position.x + t * (end.position.x - start.position.x);
  made.position.y = start.position.y + t * (end.position.y - start.position.y);
  made.position.z = ground + height;
  made.position.time = start.position.time + t * (end.position.time - start.position.time);
  made.height = height;
  made.index = -1;
  made.actionType = legActionType(start, end);
  made.aim = Coordinate{kNaN, kNaN, kNaN, kMissionEpoch};
}

struct FollowRequest {
  const char* operation;
  double height;
  int from;
  int to;
  double step;
  double maxPoints;
};

constexpr double kDefaultMaxPoints = 1e7;

double maxPoints(const Planner& planner, const char* operation) {
  const auto found = planner.parameters().find("maxPoints");
  if (found == planner.parameters().end()) return kDefaultMaxPoints;
  const double most = found->second.getAsDouble();
  if (!(most >= 1.0))
    throw std::invalid_argument(operationName(operation) + ": \"maxPoints\" must be a number of points, 1 or more");
  return most;
}

FollowRequest requestOf(const Planner& planner, const char* operation, double height, int from, int to,
                        double step) {
  return {operation, height, from, to, step, maxPoints(planner, operation)};
}

std::string roughly(double count) { return std::to_string(static_cast<long long>(std::min(count, 9e18))); }

// Refuses, before any sample is taken, a following that would sample the
// ground more often than the route may have points: a step far below the
// cell size over long legs would otherwise take unbounded time and memory.
// Counts the samples every step and where legs cross the raster's cells.
void checkSampling(const std::vector<Actpoint>& points, const FollowRequest& request, double cellSize) {
  double samples = 0.0;
  const impl::PointData* previous = nullptr;
  for (std::size_t i = static_cast<std::size_t>(request.from); i <= static_cast<std::size_t>(request.to); ++i) {
    const impl::PointData& data = impl::pointState(points[i], request.operation).data;
    if (previous != nullptr) {
      const double length = std::hypot(data.position.x - previous->position.x, data.position.y - previous->position.y);
      samples += std::ceil(length / request.step) + 2.0 * std::ceil(length / cellSize);
    }
    previous = &data;
  }
  if (!(samples > request.maxPoints)) return;
  throw std::invalid_argument(operationName(request.operation) + ": following the ground would sample it about " +
                              roughly(samples) + " times, more than the budget of " + roughly(request.maxPoints) +
                              " (\"maxPoints\"): raise the step (" + CPLSPrintf("%g", request.step) +
                              " m, \"terrainStep\") or \"maxPoints\"");
}

[[noreturn]] void refuseAddedPoints(const FollowRequest& request) {
  throw std::invalid_argument(operationName(request.operation) + ": following the ground would make more than " +
                              roughly(request.maxPoints) +
                              " route points (\"maxPoints\"): raise \"terrainTolerance\" or \"maxPoints\"");
}

void checkRequest(const Route& route, const FollowRequest& request) {
  checkFinite(request.operation, "height", request.height);
  checkPositive(request.operation, "terrain step", request.step);
  checkRange(request.operation, request.from, request.to, static_cast<std::size_t>(route.count()));
}

// The new route's points, with room for the requested ones, so that growing
// the route copies no handles.
std::vector<Actpoint>& pointsOf(Route& route, const FollowRequest& request) {
  std::vector<Actpoint>& points = impl::routeState(route, request.operation).points;
  points.reserve(static_cast<std::size_t>(request.to - request.from + 1));
  return points;
}

// Walks the requested points with the ground under each: onLeg(previous,
// data, samples) with the ground sampled along the leg into the point, then
// onPoint(point, data, ground there), for every point in turn.
template <typename OnLeg, typename OnPoint>
void walkGround(const Route& route, const FollowRequest& request, OnLeg onLeg, OnPoint onPoint) {
  const std::vector<Actpoint>& points = impl::routeState(route, request.operation).points;
  Ground ground(request.operation);
  if (ground.sampled()) checkSampling(points, request, ground.cellSize());
  LegSamples samples;
  const impl::PointData* previous = nullptr;
  double previousGround = 0.0;
  for (std::size_t i = static_cast<std::size_t>(request.from); i <= static_cast<std::size_t>(request.to); ++i) {
    const Waypoint& point = points[i];
    const impl::PointData& data = impl::pointState(point, request.operation).data;
    const double here = ground.at(data.position);
    if (previous != nullptr) {
      sampleLeg(ground, previous->position, data.position, previousGround, here, request.step, samples);
      onLeg(*previous, data, samples);
    }
    onPoint(point, data, here);
    previous = &data;
    previousGround = here;
  }
}

// Raises points so that no leg climbs or descends more than `rise` metres
// per metre flown: each point is lifted to at least every other point's
// height less `rise` times the distance between them along the route, so the
// route flies over a ridge, never into its slope, and no point is lowered.
// Where a lifted point's climb or descent would start inside the leg before
// or after it, a point is added there, on the leg as it was, so the route
// leaves the terrain-following profile no earlier than it must.
void limitClimb(std::vector<Actpoint>& points, double rise, const FollowRequest& request) {
  const std::size_t count = points.size();
  if (count < 2) return;
  std::vector<double> z(count), lifted(count), run(count, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    const impl::PointData& data = impl::pointState(points[i], request.operation).data;
    z[i] = lifted[i] = data.position.z;
    if (i > 0) {
      const impl::PointData& before = impl::pointState(points[i - 1], request.operation).data;
      run[i] = std::hypot(data.position.x - before.position.x, data.position.y - before.position.y);
    }
  }
  for (std::size_t i = 1; i < count; ++i) lifted[i] = std::max(lifted[i], lifted[i - 1] - rise * run[i]);
  for (std::size_t i = count - 1; i-- > 0;) lifted[i] = std::max(lifted[i], lifted[i + 1] - rise * run[i + 1]);

  std::vector<Actpoint> limited;
  limited.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const impl::PointData& data = impl::pointState(points[i], request.operation).data;
    if (i > 0 && run[i] > 0.0) {
      const impl::PointData& before = impl::pointState(points[i - 1], request.operation).data;
      // One end lifted, the other not, on a leg no steeper than the limit:
      // the lifted end's slope line meets the leg as it was at t (0 at the
      // leg's start). A steeper leg is replaced whole.
      double t = -1.0;
      const double legRise = (z[i] - z[i - 1]) / run[i];
      if (std::abs(legRise) < rise && lifted[i] > z[i] && lifted[i - 1] == z[i - 1])
        t = 1.0 - (lifted[i] - z[i]) / ((rise - legRise) * run[i]);
      else if (std::abs(legRise) < rise && lifted[i - 1] > z[i - 1] && lifted[i] == z[i])
        t = (lifted[i - 1] - z[i - 1]) / ((rise + legRise) * run[i]);
      if (t > 0.0 && t < 1.0) {
        const double ground = z[i - 1] + t * (z[i] - z[i - 1]) - request.height;
        appendAdded(limited, points[i - 1].typeTag(), before, data, t, ground, request.height);
      }
    }
    impl::PointData& made = impl::appendNewPoint(limited, points[i].typeTag(), data);
    made.position.z = lifted[i];
    if (static_cast<double>(limited.size()) > request.maxPoints) refuseAddedPoints(request);
  }
  points.swap(limited);
}

Route followTerrain(const Route& route, const FollowRequest& request, double tolerance,
                    std::optional<double> rise = std::nullopt) {
  checkRequest(route, request);
  const PointArena arena;
  Route result;
  std::vector<Actpoint>& points = pointsOf(result, request);
  const CPLString* previousType = nullptr;
  walkGround(
      route, request,
      [&](const impl::PointData& previous, const impl::PointData& data, LegSamples& samples) {
        for (std::size_t k : pointsToAdd(samples, tolerance))
          appendAdded(points, *previousType, previous, data, samples.fractions[k], samples.ground[k], request.height);
        if (static_cast<double>(points.size()) > request.maxPoints) refuseAddedPoints(request);
      },
      [&](const Waypoint& point, const impl::PointData& data, double here) {
        appendPoint(points, point.typeTag(), data, here, request.height);
        previousType = &point.typeTag();
      });
  if (rise) limitClimb(points, *rise, request);
  return result;
}

Route followLine(const Route& route, const FollowRequest& request) {
  checkRequest(route, request);
  double highest = -std::numeric_limits<double>::infinity();
  walkGround(
      route, request,
      [&](const impl::PointData&, const impl::PointData&, const LegSamples& samples) {
        highest = std::max(highest, *std::max_element(samples.ground.begin(), samples.ground.end()));
      },
      [&](const Waypoint&, const impl::PointData&, double here) { highest = std::max(highest, here); });
  const PointArena arena;
  Route result;
  std::vector<Actpoint>& points = pointsOf(result, request);
  const std::vector<Actpoint>& given = impl::routeState(route, request.operation).points;
  for (std::size_t i = static_cast<std::size_t>(request.from); i <= static_cast<std::size_t>(request.to); ++i)
    appendPoint(points, given[i].typeTag(), impl::pointState(given[i], request.operation).data, highest,
                request.height);
  return result;
}

std::vector<Actpoint>& planPoints(PlannerState& state, const char* operation) {
  return impl::routeState(state.plan.path(), operation).points;
}

// GeoJSON output.

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const noexcept { GDALClose(dataset); }
};

// Once armed, removes the file on the way out unless the write succeeded.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(const CPLString& path) : path_(path) {}
  ~RemoveUnlessKept() {
    if (armed_) VSIUnlink(path_);
  }
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
  void arm() noexcept { armed_ = true; }
  void keep() noexcept { armed_ = false; }

 private:
  const CPLString& path_;
  bool armed_ = false;
};

[[noreturn]] void failWrite(const CPLString& path, const impl::GdalErrorTrap& trap) {
  std::string message = "Planner::saveRouteJSONFile: cannot write \"" + path + "\"";
  if (trap.failed()) message += std::string(": ") + trap.message();
  throw std::runtime_error(message);
}

GDALDriver* geoJsonDriver() {
  if (GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GeoJSON")) return driver;
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GeoJSON");
  if (driver == nullptr) throw std::runtime_error("Planner::saveRouteJSONFile: GDAL has no GeoJSON driver");
  return driver;
}

void addField(OGRLayer& layer, const char* name, OGRFieldType type, const CPLString& path,
              const impl::GdalErrorTrap& trap) {
  OGRFieldDefn field(name, type);
  if (layer.CreateField(&field) != OGRERR_NONE) failWrite(path, trap);
}

void setReal(OGRFeature& feature, const char* name, double value) {
  if (std::isfinite(value))
    feature.SetField(name, value);
  else
    feature.SetFieldNull(feature.GetFieldIndex(name));
}

void writePoint(OGRLayer& layer, const Waypoint& point, int sequence, const CPLString& path,
                const impl::GdalErrorTrap& trap) {
  const impl::PointData& data = impl::pointState(point, "Planner::saveRouteJSONFile").data;
  OGRFeature feature(layer.GetLayerDefn());
  feature.SetField("sequence", sequence);
  feature.SetField("type", point.typeTag().c_str());
  feature.SetField("actionType", data.actionType.getAsGInt32());
  feature.SetField("kind", data.kind);
  feature.SetField("index", data.index);
  setReal(feature, "time", data.position.time);
  setReal(feature, "speed", data.speed);
  setReal(feature, "heading", data.heading);
  setReal(feature, "height", data.height);
  const Coordinate& at = data.position;
  if (std::isfinite(at.x) && std::isfinite(at.y)) {
    OGRPoint place = std::isfinite(at.z) ? OGRPoint(at.x, at.y, at.z) : OGRPoint(at.x, at.y);
    if (feature.SetGeometry(&place) != OGRERR_NONE) failWrite(path, trap);
  }
  if (layer.CreateFeature(&feature) != OGRERR_NONE) failWrite(path, trap);
}

void writeRoute(GDALDataset& dataset, const Route& route, const CPLString& path,
                const impl::GdalErrorTrap& trap) {
  OGRLayer* layer = dataset.CreateLayer("route", nullptr, wkbUnknown, nullptr);
  if (layer == nullptr) failWrite(path, trap);
  addField(*layer, "sequence", OFTInteger, path, trap);
  addField(*layer, "type", OFTString, path, trap);
  addField(*layer, "actionType", OFTInteger, path, trap);
  addField(*layer, "kind", OFTInteger, path, trap);
  addField(*layer, "index", OFTInteger, path, trap);
  addField(*layer, "time", OFTReal, path, trap);
  addField(*layer, "speed", OFTReal, path, trap);
  addField(*layer, "heading", OFTReal, path, trap);
  addField(*layer, "height", OFTReal, path, trap);
  for (int i = 0; i < route.count(); ++i) writePoint(*layer, route[i], i, path, trap);
}

}  // namespace

Planner::Planner() : followFunction(&Planner::doFollowLine), state_(newPlannerState()) {}

Plan Planner::result() const { return state_->plan; }
Plan& Planner::result() { return state_->plan; }

Planner& Planner::replan(Target& target, bool /*isLastOne*/, ProgressFunction progress) {
  const std::vector<Waypoint> points = planNormalRoute(target, progress);
  Route laidOut;
  for (const Waypoint& point : points) laidOut.append(point);
  // Swapped in whole, so a failure above leaves the plan as it was.
  planPoints(*state_, "Planner::replan").swap(impl::routeState(laidOut, "Planner::replan").points);
  if (progress) progress(1.0, "", nullptr);
  return *this;
}

Route Planner::doFollowTerrain(const Route& route, double height, int from, int to, double step) {
  const FollowRequest request = requestOf(*this, "doFollowTerrain", height, from, to, step);
  return followTerrain(route, request, terrainTolerance(*this, request.operation), climbLimit(*this, request.operation));
}

Route Planner::doRotorFollowTerrain(const Route& route, double height, int from, int to, double step) {
  const FollowRequest request = requestOf(*this, "doRotorFollowTerrain", height, from, to, step);
  return followTerrain(route, request, terrainTolerance(*this, request.operation), climbLimit(*this, request.operation));
}

Route Planner::doFollowLine(const Route& route, double height, int from, int to, double step) {
  return followLine(route, requestOf(*this, "doFollowLine", height, from, to, step));
}

Route Planner::doRotorFollowLine(const Route& route, double height, int from, int to, double step) {
  return followLine(route, requestOf(*this, "doRotorFollowLine", height, from, to, step));
}

Route Planner::doMonitoringFollowTerrain(const Route& route, double height, int from, int to, double step) {
  const FollowRequest request = requestOf(*this, "doMonitoringFollowTerrain", height, from, to, step);
  return followTerrain(route, request, terrainTolerance(*this, request.operation) / 2, climbLimit(*this, request.operation));
}

void Planner::switchEnterPointByIndex(int index) {
  std::vector<Actpoint>& points = planPoints(*state_, "Planner::switchEnterPointByIndex");
  if (index < 0 || static_cast<std::size_t>(index) >= points.size())
    throw std::out_of_range("Planner::switchEnterPointByIndex: point " + std::to_string(index) +
                            " is not within " + std::to_string(points.size()) + " points");
  std::rotate(points.begin(), points.begin() + index, points.end());
}

void Planner::saveRouteJSONFile(const CPLString& path) {
  const Route route = state_->plan.path();
  impl::GdalErrorTrap trap;
  GDALDriver* driver = geoJsonDriver();
  RemoveUnlessKept removal(path);  // destroyed after the dataset is closed
  std::unique_ptr<GDALDataset, DatasetCloser> dataset(driver->Create(path, 0, 0, 0, GDT_Unknown, nullptr));
  if (dataset == nullptr) failWrite(path, trap);
  removal.arm();
  writeRoute(*dataset, route, path, trap);
  dataset.reset();  // the GeoJSON driver writes the file out as it closes
  if (trap.failed()) failWrite(path, trap);
  removal.keep();
}

Planner::Parameters& Planner::parameters() { return state_->parameters; }
const Planner::Parameters& Planner::parameters() const { return state_->parameters; }

void Planner::setDefaultParameter(const CPLString& name, const mdx::Property& value) {
  DefaultParameters& store = defaults();
  const std::lock_guard<std::mutex> lock(store.mutex);
  auto changed = std::make_shared<Parameters>(*store.values);
  changed->insert_or_assign(name, value);
  store.values = std::move(changed);
}

void Planner::clearDefaultParameters() {
  auto none = std::make_shared<const Parameters>();
  DefaultParameters& store = defaults();
  const std::lock_guard<std::mutex> lock(store.mutex);
  store.values.swap(none);
}

Planner::Parameters Planner::defaultParameters() {
  if (const PlanningContext* context = PlanningContext::current()) return context->parameters;
  std::shared_ptr<const Parameters> current;
  {
    DefaultParameters& store = defaults();
    const std::lock_guard<std::mutex> lock(store.mutex);
    current = store.values;
  }
  return *current;
}

std::vector<Waypoint> Planner::planNormalRoute(Target& target, ProgressFunction /*progress*/) {
  const std::vector<Coordinate> places = impl::vertices(coordinatesOf(target.shape(), "planNormalRoute"));
  std::vector<Waypoint> points;
  points.reserve(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) points.push_back(pointAt(places[i], static_cast<int>(i)));
  return points;
}

std::vector<Waypoint> Planner::planFeederRoute(const std::pair<Coordinate, Coordinate> from,
                                               const std::pair<Coordinate, Coordinate> to) {
  std::vector<Waypoint> points;
  points.reserve(2);
  points.push_back(pointAt(from.second));
  points.push_back(pointAt(to.first));
  return points;
}

std::vector<Waypoint> Planner::planCornerRoute(const std::pair<Coordinate, Coordinate> from,
                                               const std::pair<Coordinate, Coordinate> to, bool clockwise,
                                               double radius) {
  checkFinite("planCornerRoute", "radius", radius);
  if (radius < 0.0) throw std::invalid_argument("Planner::planCornerRoute: the radius must not be negative");
  const Coordinate& start = from.second;
  const Coordinate& end = to.first;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double gap = std::hypot(dx, dy);
  std::vector<Waypoint> points;
  points.reserve(3);
  points.push_back(pointAt(start));
  if (gap > 0.0 && radius > 0.0) {
    // The unit normal to the right of the gap is (dy, -dx) / gap.
    const double side = clockwise ? radius / gap : -radius / gap;
    const Coordinate turn{(start.x + end.x) / 2 + dy * side, (start.y + end.y) / 2 - dx * side,
                          (start.z + end.z) / 2, (start.time + end.time) / 2};
    points.push_back(pointAt(turn));
  }
  points.push_back(pointAt(end));
  return points;
}

std::vector<Waypoint> Planner::planFollowRoute(const Geometry& path, double height, int from, int to,
                                               bool rotorWing, bool monitoring) {
  checkFinite("planFollowRoute", "height", height);
  const std::vector<Coordinate> places = impl::vertices(coordinatesOf(path, "planFollowRoute"));
  checkRange("planFollowRoute", from, to, places.size());
  Route vertices;
  for (std::size_t i = 0; i < places.size(); ++i) vertices.append(pointAt(places[i], static_cast<int>(i)));
  const FollowFunction follow = monitoring ? &Planner::doMonitoringFollowTerrain
                                : rotorWing ? &Planner::doRotorFollowTerrain
                                            : &Planner::doFollowTerrain;
  const Route followed = (this->*follow)(vertices, height, from, to, defaultTerrainStep());
  std::vector<Waypoint> points;
  points.reserve(static_cast<std::size_t>(followed.count()));
  for (int i = 0; i < followed.count(); ++i) points.push_back(followed[i]);
  return points;
}

}  // namespace vorel::msn
