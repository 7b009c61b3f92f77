// The host's planner base.
//
// Rules of this library:
// - Planner() makes a state with an empty Plan and a copy of the host-wide
//   default parameters; followFunction names doFollowLine.
// - replan() lays the target's vertices out, in OGR's order, as the plan's
//   route, through planNormalRoute(); the previous route goes. The flag does
//   not change a single-target layout. It reports completion (1.0) to the
//   progress callback, if there is one.
// - The follow operations return a new route made of copies of the points
//   from to to (inclusive, 0 <= from <= to < count) of the given route, each
//   lifted to the given height: z and height both become it. This host has no
//   terrain model, so all five fly the same profile and step, the terrain
//   sampling distance, is not needed. The given route is not changed.
// - switchEnterPointByIndex() rotates the plan's route so that the given point
//   comes first, keeping the order of the others.
// - saveRouteJSONFile() writes the plan's route to the given path as GeoJSON,
//   one Point feature per route point with its attributes; a point without x
//   or y has no geometry. A failed write leaves no file behind.
// - planFeederRoute() joins the end of one leg to the start of the next: two
//   points. planCornerRoute() turns from the end of one leg to the start of the
//   next through one point, the middle of the gap pushed radius to the right
//   (clockwise) or to the left of it. planFollowRoute() is the follow rule
//   applied to a geometry's vertices; rotor wings and monitoring change nothing
//   here.
// - Indices outside the route throw std::out_of_range, a height or radius that
//   is not a finite number std::invalid_argument.

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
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
#include "states.h"

namespace vorel::msn {
namespace {

struct DefaultParameters {
  std::mutex mutex;
  Planner::Parameters values;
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

Waypoint lifted(const Waypoint& point, double height, const char* operation) {
  impl::PointData data = impl::pointState(point, operation).data;
  data.position.z = height;
  data.height = height;
  return impl::makePoint(point.typeTag(), data);
}

Route liftedRoute(const Route& route, double height, int from, int to, const char* operation) {
  checkFinite(operation, "height", height);
  checkRange(operation, from, to, static_cast<std::size_t>(route.count()));
  Route result;
  for (int i = from; i <= to; ++i) result.append(lifted(route[i], height, operation));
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

Route Planner::doFollowTerrain(const Route& route, double height, int from, int to, double /*step*/) {
  return liftedRoute(route, height, from, to, "doFollowTerrain");
}

Route Planner::doRotorFollowTerrain(const Route& route, double height, int from, int to, double /*step*/) {
  return liftedRoute(route, height, from, to, "doRotorFollowTerrain");
}

Route Planner::doFollowLine(const Route& route, double height, int from, int to, double /*step*/) {
  return liftedRoute(route, height, from, to, "doFollowLine");
}

Route Planner::doRotorFollowLine(const Route& route, double height, int from, int to, double /*step*/) {
  return liftedRoute(route, height, from, to, "doRotorFollowLine");
}

Route Planner::doMonitoringFollowTerrain(const Route& route, double height, int from, int to,
                                         double /*step*/) {
  return liftedRoute(route, height, from, to, "doMonitoringFollowTerrain");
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
  store.values.insert_or_assign(name, value);
}

void Planner::clearDefaultParameters() {
  DefaultParameters& store = defaults();
  const std::lock_guard<std::mutex> lock(store.mutex);
  store.values.clear();
}

Planner::Parameters Planner::defaultParameters() {
  DefaultParameters& store = defaults();
  const std::lock_guard<std::mutex> lock(store.mutex);
  return store.values;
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
                                               bool /*rotorWing*/, bool /*monitoring*/) {
  checkFinite("planFollowRoute", "height", height);
  const std::vector<Coordinate> places = impl::vertices(coordinatesOf(path, "planFollowRoute"));
  checkRange("planFollowRoute", from, to, places.size());
  std::vector<Waypoint> points;
  points.reserve(static_cast<std::size_t>(to - from + 1));
  for (int i = from; i <= to; ++i) {
    const Coordinate& place = places[static_cast<std::size_t>(i)];
    points.emplace_back(place.x, place.y, height, place.time, 0, 0.0, 0.0, height, i);
  }
  return points;
}

}  // namespace vorel::msn
