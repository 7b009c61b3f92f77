#include "serve/planreply.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <ogr_geometry.h>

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
  // The lowest and highest the route flies above the DEM.
  std::optional<double> lowest;
  std::optional<double> highest;
  for (const RoutePoint& point : result.routeOnGround()) {
    if (!std::isfinite(point.ground)) continue;
    const double clearance = point.z - point.ground;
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

}  // namespace

std::string planReply(const PlanResult& result, const std::string& profileSvg) {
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
