#include "pipeline/picturefigures.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <ogr_api.h>
#include <ogr_spatialref.h>

#include "parameters.h"

namespace vorel::app::pipeline {
namespace {

std::string metres(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3g m", value);
  if (std::abs(value) >= 1000.0) std::snprintf(text, sizeof text, "%.0f m", value);
  return text;
}

std::string percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g %%", value);
  return text;
}

// Hectares for an area target, the length for a line target.
std::string extentOf(const OGRGeometry& onGround) {
  char text[64];
  const double area = OGR_G_Area(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(&onGround)));
  if (area > 0.0) {
    std::snprintf(text, sizeof text, "area %.3g ha", area / 10000.0);
    if (area >= 1e7) std::snprintf(text, sizeof text, "area %.0f ha", area / 10000.0);
    return text;
  }
  const OGRwkbGeometryType type = wkbFlatten(onGround.getGeometryType());
  double length = 0.0;
  if (type == wkbLineString) length = onGround.toLineString()->get_Length();
  if (type == wkbMultiLineString) length = onGround.toMultiLineString()->get_Length();
  if (!(length > 0.0)) return "";
  std::snprintf(text, sizeof text, "line %.2f km", length / 1000.0);
  return text;
}

}  // namespace

std::vector<std::string> surveyFigures(const PlanOptions& options, const FlightSettings& flight,
                                       const FlightSummary& summary, const OGRGeometry& onGround,
                                       const FlightsPlan* flights) {
  std::vector<std::string> figures;
  if (const std::optional<double> height = lastParameterNumber(options.parameters, "height"))
    figures.push_back("height " + metres(*height) + " above ground");
  if (flight.spacing.lineSpacing) figures.push_back("line spacing " + metres(*flight.spacing.lineSpacing));
  const std::optional<double> side = lastParameterNumber(options.parameters, "sideOverlap");
  const std::optional<double> front = lastParameterNumber(options.parameters, "frontOverlap");
  if (side) figures.push_back("side overlap " + percent(*side));
  if (front) figures.push_back("front overlap " + percent(*front));
  char text[96];
  if (summary.photos) {
    std::snprintf(text, sizeof text, "%lld photos every %.1f m", *summary.photos, *summary.triggerDistance);
    figures.push_back(text);
  } else if (summary.withoutCamera) {
    figures.push_back("no camera: no photos");
  }
  if (summary.groundSampleDistance) {
    std::snprintf(text, sizeof text, "GSD %.2f cm/px", *summary.groundSampleDistance);
    figures.push_back(text);
  }
  double length = summary.routeLength;
  double time = summary.flightTime;
  if (flights != nullptr) {
    length = time = 0.0;
    for (const FlightCost& cost : flights->costs) {
      length += cost.distance;
      time += cost.time;
    }
  }
  std::snprintf(text, sizeof text, "route %.2f km", length / 1000.0);
  figures.push_back(text);
  std::snprintf(text, sizeof text, "%s at %g m/s", durationText(time).c_str(), summary.speed);
  // The split's flights are reckoned in the wind, the route alone in calm air.
  const Wind wind = flyingRatesFor(options).wind;
  if (!wind.calm() && flights != nullptr)
    std::snprintf(text, sizeof text, "%s at %g m/s in a wind of %g m/s from %g\u00b0", durationText(time).c_str(),
                  summary.speed, wind.speed, wind.from);
  else if (!wind.calm())
    std::snprintf(text, sizeof text, "%s at %g m/s in calm air", durationText(time).c_str(), summary.speed);
  figures.push_back(text);
  if (const std::string extent = extentOf(onGround); !extent.empty()) figures.push_back(extent);
  if (flights != nullptr) {
    const std::size_t count = flights->flights.size();
    figures.push_back(std::to_string(count) + (count == 1 ? " flight" : " flights") +
                      ", takeoffs and landings included");
  }
  return figures;
}

std::optional<PicturePoint> homeInFrame(const PlanOptions& options, const FlightSettings& flight,
                                        const PlanningFrame& frame, const std::vector<RoutePoint>& points) {
  const bool split = lastParameterNumber(options.parameters, "maxFlightTime") || lastParameterNumber(options.parameters, "maxFlightDistance");
  if (!flight.missionFormat && !split) return std::nullopt;
  if (options.home && frame.frameCrs() != nullptr) {
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference planar(*frame.frameCrs());
    planar.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> toFrame(OGRCreateCoordinateTransformation(&wgs84, &planar));
    double x = options.home->longitude;
    double y = options.home->latitude;
    if (toFrame != nullptr && toFrame->Transform(1, &x, &y)) return PicturePoint{x, y};
    return std::nullopt;
  }
  for (const RoutePoint& point : points)
    if (std::isfinite(point.x) && std::isfinite(point.y)) return PicturePoint{point.x, point.y};
  return std::nullopt;
}

}  // namespace vorel::app::pipeline
