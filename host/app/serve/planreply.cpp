#include "serve/planreply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <ogr_geometry.h>

#include "check/photocoverage.h"
#include "mission/camera.h"
#include "parameters.h"
#include "serve/coverage.h"
#include "serve/json.h"

namespace vorel::app::serve {
namespace {

// Moves a point of the planning frame to where the map shows it.
class Placement {
 public:
  explicit Placement(const PlanResult& result)
      : frame_(result.frame), geographic_(frame_ != nullptr && frame_->hasCrs()) {}
  bool geographic() const { return geographic_; }
  void place(double& x, double& y) const {
    if (geographic_) frame_->toLonLat(x, y);
  }

 private:
  std::shared_ptr<const PlanningFrame> frame_;
  bool geographic_;
};

void writePosition(JsonText& json, const Placement& placement, double x, double y) {
  placement.place(x, y);
  json.beginArray().next().number(x).next().number(y).endArray();
}

void writeLine(JsonText& json, const Placement& placement, const OGRSimpleCurve& line) {
  json.beginArray();
  for (int i = 0; i < line.getNumPoints(); ++i) {
    json.next();
    writePosition(json, placement, line.getX(i), line.getY(i));
  }
  json.endArray();
}

void writePolygonRings(JsonText& json, const Placement& placement, const OGRPolygon& polygon) {
  json.beginArray();
  for (const OGRLinearRing* ring : polygon) {
    json.next();
    writeLine(json, placement, *ring);
  }
  json.endArray();
}

// A GeoJSON geometry; a kind GeoJSON has no word for becomes null.
void writeGeometry(JsonText& json, const Placement& placement, const OGRGeometry* geometry) {
  if (geometry == nullptr) {
    json.null();
    return;
  }
  const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
  json.beginObject();
  switch (type) {
    case wkbPoint: {
      const auto* point = geometry->toPoint();
      json.key("type").string("Point").key("coordinates");
      writePosition(json, placement, point->getX(), point->getY());
      break;
    }
    case wkbLineString:
      json.key("type").string("LineString").key("coordinates");
      writeLine(json, placement, *geometry->toLineString());
      break;
    case wkbPolygon:
      json.key("type").string("Polygon").key("coordinates");
      writePolygonRings(json, placement, *geometry->toPolygon());
      break;
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbMultiPoint:
    case wkbGeometryCollection: {
      json.key("type").string("GeometryCollection").key("geometries").beginArray();
      for (const OGRGeometry* part : *geometry->toGeometryCollection()) {
        json.next();
        writeGeometry(json, placement, part);
      }
      json.endArray();
      break;
    }
    default: {
      // Curves and surfaces of other kinds are drawn as their linear form.
      std::unique_ptr<OGRGeometry> linear(geometry->getLinearGeometry());
      json.key("type").string("GeometryCollection").key("geometries").beginArray();
      if (linear != nullptr && wkbFlatten(linear->getGeometryType()) != type) {
        json.next();
        writeGeometry(json, placement, linear.get());
      }
      json.endArray();
    }
  }
  json.endObject();
}

void writeOptional(JsonText& json, const char* name, const std::optional<double>& value) {
  json.key(name);
  if (value) json.number(*value);
  else json.null();
}

// The height above the DEM along the route at each of the profile's ground
// samples: the route's altitude there, straight between its points, less
// the ground sampled.
std::vector<std::pair<double, double>> clearanceAlong(const PlanResult& result) {
  std::vector<std::pair<double, double>> heights;
  if (!result.profile) return heights;
  const std::vector<RoutePoint>& route = result.routeOnGround();
  if (route.size() < 2) return heights;
  std::vector<double> along(route.size(), 0.0);
  for (std::size_t i = 1; i < route.size(); ++i)
    along[i] = along[i - 1] + std::hypot(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
  std::size_t leg = 0;
  for (const ProfileSample& sample : result.profile->ground) {
    if (!std::isfinite(sample.ground)) continue;
    while (leg + 2 < route.size() && along[leg + 1] < sample.distance) ++leg;
    const double length = along[leg + 1] - along[leg];
    const double t = length > 0.0 ? std::clamp((sample.distance - along[leg]) / length, 0.0, 1.0) : 0.0;
    const double z = route[leg].z + t * (route[leg + 1].z - route[leg].z);
    heights.emplace_back(sample.distance, z - sample.ground);
  }
  return heights;
}

void writeSummary(JsonText& json, const PlanResult& result) {
  const FlightSummary& flight = result.flight;
  json.key("summary").beginObject();
  json.key("line").string(summaryLine(flight));
  json.key("routeLength").number(flight.routeLength);
  json.key("sensingLength").number(flight.sensingLength);
  json.key("photos");
  if (flight.photos) json.integer(*flight.photos);
  else json.null();
  writeOptional(json, "triggerDistance", flight.triggerDistance);
  writeOptional(json, "gsd", flight.groundSampleDistance);
  json.key("speed").number(flight.speed);
  json.key("flightTime").number(flight.flightTime);
  // The lowest and highest the route flies above the DEM, at its points and
  // along its legs where the ground is sampled between them.
  std::optional<double> lowest;
  std::optional<double> highest;
  for (const RoutePoint& point : result.routeOnGround()) {
    if (!std::isfinite(point.ground)) continue;
    const double clearance = point.z - point.ground;
    lowest = std::min(lowest.value_or(clearance), clearance);
    highest = std::max(highest.value_or(clearance), clearance);
  }
  for (const auto& [distance, clearance] : clearanceAlong(result)) {
    (void)distance;
    lowest = std::min(lowest.value_or(clearance), clearance);
    highest = std::max(highest.value_or(clearance), clearance);
  }
  writeOptional(json, "lowestClearance", lowest);
  writeOptional(json, "highestClearance", highest);
  json.endObject();
}

void writeWarnings(JsonText& json, const std::vector<std::string>& warnings) {
  json.key("warnings").beginArray();
  for (const std::string& warning : warnings) json.next().string(warning);
  json.endArray();
}

// True when the parameters describe a camera (a preset's included).
bool describesCamera(const PlanOptions& options) {
  try {
    return cameraFromParameters(options.parameters).has_value();
  } catch (const UsageError&) {
    return false;
  }
}

bool given(const PlanOptions& options, const char* name) {
  for (const auto& [key, value] : options.parameters)
    if (key == name) return true;
  return false;
}


void writeCoverage(JsonText& json, const Placement& placement, const PlanResult& result, const PlanOptions& options) {
  json.key("coverage");
  const std::optional<double> trigger = result.flight.triggerDistance;
  if (!trigger || !(*trigger > 0.0) || result.frame == nullptr) {
    json.null();
    return;
  }
  // The route as flown, the flights' ways to and from home included: they
  // take no photos, and the runs are the same.
  const Coverage coverage = coverageOf(result.routeOnGround(), *result.frame, *trigger, options.parameters,
                                       result.targetsOnGround.get());
  json.beginObject();
  json.key("triggers").beginArray();
  for (const PlanePoint2& point : coverage.triggers)
    json.next().beginArray().next().number(point.x).next().number(point.y).endArray();
  json.endArray();
  json.key("footprints").beginArray();
  for (const auto& quad : coverage.footprints) {
    json.next().beginArray();
    for (const PlanePoint2& corner : quad) {
      json.next();
      writePosition(json, placement, corner.x, corner.y);
    }
    json.endArray();
  }
  json.endArray();
  json.key("cell").number(coverage.cell);
  json.key("cells").beginArray();
  for (const Coverage::Cell& cell : coverage.cells) {
    double x = cell.centre.x;
    double y = cell.centre.y;
    placement.place(x, y);
    json.next().beginArray().next().number(x).next().number(y).next().integer(cell.photos).endArray();
  }
  json.endArray();
  writeOptional(json, "seen", coverage.seen);
  writeOptional(json, "enough", coverage.enough);
  json.key("needed").integer(coverage.needed);
  json.key("leastOverlap");
  if (coverage.leastOverlap) json.integer(*coverage.leastOverlap);
  else json.null();
  json.key("note").string(coverage.note);
  json.endObject();
}

void writeFlights(JsonText& json, const PlanResult& result) {
  json.key("flights").beginArray();
  for (const PlanResult::FlightFigures& flight : result.flights) {
    json.next().beginObject();
    json.key("time").number(flight.cost.time).key("distance").number(flight.cost.distance);
    json.key("photos");
    if (flight.photos) json.integer(*flight.photos);
    else json.null();
    std::optional<double> timeShare;
    std::optional<double> distanceShare;
    if (result.budget && result.budget->maxTime) timeShare = flight.cost.time / *result.budget->maxTime;
    if (result.budget && result.budget->maxDistance) distanceShare = flight.cost.distance / *result.budget->maxDistance;
    writeOptional(json, "timeShare", timeShare);
    writeOptional(json, "distanceShare", distanceShare);
    json.endObject();
  }
  json.endArray();
}

// Home: the split's, else --home, else under the route's first point, as
// the missions take it.
void writeHome(JsonText& json, const Placement& placement, const PlanResult& result, const PlanOptions& options) {
  json.key("home");
  const std::vector<RoutePoint>& route = result.routeOnGround();
  if (result.home) {
    writePosition(json, placement, result.home->x, result.home->y);
  } else if (options.home && placement.geographic()) {
    json.beginArray().next().number(options.home->longitude).next().number(options.home->latitude).endArray();
  } else if (!route.empty()) {
    writePosition(json, placement, route.front().x, route.front().y);
  } else {
    json.null();
  }
  // Home's altitude above mean sea level, for the heights above home.
  std::optional<double> altitude;
  if (result.home) altitude = result.home->z;
  else if (options.home && options.home->altitude) altitude = *options.home->altitude;
  else if (!route.empty() && std::isfinite(route.front().ground)) altitude = route.front().ground;
  else if (!route.empty()) altitude = route.front().z - flightHeight(options.parameters);
  writeOptional(json, "homeAltitude", altitude);
  json.key("takeoff");
  if (options.takeoff) json.number(*options.takeoff);
  else json.null();
}

}  // namespace

std::string planReply(const PlanResult& result, const std::string& profileSvg, const PlanOptions& options) {
  const Placement placement(result);
  JsonText json;
  json.beginObject();
  json.key("ok").boolean(true);
  json.key("geographic").boolean(placement.geographic());
  json.key("route").beginArray();
  for (const RoutePoint& point : result.routeOnGround()) {
    double x = point.x;
    double y = point.y;
    placement.place(x, y);
    json.next().beginArray().next().number(x).next().number(y).next().number(point.z);
    json.next().integer(point.actionType).next().integer(point.target).next().number(point.ground);
    json.next().integer(point.flight);
    json.endArray();
  }
  json.endArray();
  json.key("targets");
  writeGeometry(json, placement, result.targetsOnGround.get());
  writeSummary(json, result);
  json.key("series").string(result.seriesSummary);
  writeWarnings(json, result.warnings);
  json.key("profile");
  if (profileSvg.empty()) json.null();
  else json.string(profileSvg);
  json.key("height");
  if (given(options, "height")) json.number(flightHeight(options.parameters));
  else json.null();
  json.key("spacing").beginObject().key("lineSpacing");
  if (given(options, "lineSpacing")) json.string("given");
  else if (describesCamera(options)) json.string("camera");
  else json.string("placeholder");
  json.endObject();
  writeHome(json, placement, result, options);
  // The profile as figures, for the page to draw across its width: each
  // route point's distance flown, altitude, ground (null where unknown) and
  // whether the camera is on from it; the ground sampled between them; the
  // band terrain following keeps to; the least height a mission allows.
  json.key("along").beginArray();
  const std::vector<RoutePoint>& route = result.routeOnGround();
  double along = 0.0;
  for (std::size_t i = 0; i < route.size(); ++i) {
    if (i > 0) along += std::hypot(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
    json.next().beginArray().next().number(along).next().number(route[i].z).next().number(route[i].ground);
    json.next().integer(route[i].actionType).endArray();
  }
  json.endArray();
  json.key("groundProfile");
  if (result.profile) {
    json.beginObject().key("samples").beginArray();
    for (const ProfileSample& sample : result.profile->ground)
      json.next().beginArray().next().number(sample.distance).next().number(sample.ground).endArray();
    json.endArray().key("height").number(result.profile->height).key("tolerance").number(result.profile->tolerance);
    json.endObject();
  } else {
    json.null();
  }
  json.key("clearanceAlong").beginArray();
  for (const auto& [distance, clearance] : clearanceAlong(result))
    json.next().beginArray().next().number(distance).next().number(clearance).endArray();
  json.endArray();
  double minHeight = 2.0;
  for (const auto& [key, value] : options.parameters)
    if (key == "minHeight") {
      try {
        minHeight = parameterValue(key, value).getAsDouble();
      } catch (const std::exception&) {
      }
    }
  json.key("minHeight").number(minHeight);
  writeFlights(json, result);
  writeCoverage(json, placement, result, options);
  json.endObject();
  return json.take();
}

std::string failureReply(int status, const std::string& error, const std::vector<std::string>& warnings,
                         const std::map<std::string, std::string>& fields) {
  JsonText json;
  json.beginObject();
  json.key("ok").boolean(false);
  json.key("status").integer(status);
  json.key("error").string(error);
  writeWarnings(json, warnings);
  json.key("fields").beginObject();
  for (const auto& [field, message] : fields) json.key(field).string(message);
  json.endObject();
  json.endObject();
  return json.take();
}

}  // namespace vorel::app::serve
