#include "pipeline/targetchecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "parameters.h"

namespace vorel::app::pipeline {
namespace {

bool isLine(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  return type == wkbLineString || type == wkbMultiLineString;
}

void checkCorridor(const PlanOptions& options, const FlightSettings& flight, const OGRGeometry& onGround) {
  const std::optional<double> width = lastParameterNumber(options.parameters, "corridorWidth");
  if (!isLine(onGround) || !width || !(*width > 0.0) || flight.spacing.lineSpacing) return;
  char text[64];
  std::snprintf(text, sizeof text, "%g", *width);
  throw UsageError(std::string("a corridor (corridorWidth ") + text +
                   " m) is flown in passes lineSpacing apart: give --param lineSpacing=METRES, or a camera and "
                   "sideOverlap");
}

void checkSpacingInMetres(const PlanOptions& options, const OGRGeometry& onGround, const PlanningFrame& frame) {
  const std::optional<double> spacing = lastParameterNumber(options.parameters, "lineSpacing");
  if (!spacing || *spacing >= 1.0) return;
  OGREnvelope box;
  onGround.getEnvelope(&box);
  const double across = std::min(box.MaxX - box.MinX, box.MaxY - box.MinY);
  const double width = isLine(onGround) ? lastParameterNumber(options.parameters, "corridorWidth").value_or(0.0) : across;
  const double transects = width / *spacing;
  if (!(transects > 100000.0)) return;
  std::string typed;
  for (const auto& [key, value] : options.parameters)
    if (key == "lineSpacing") typed = value;
  char text[320];
  std::snprintf(text, sizeof text,
                "--param lineSpacing=%s is metres on the ground, in every coordinate system: it would lay %.0f "
                "transects across the target's %.0f m",
                typed.c_str(), transects, width);
  std::string message = text;
  if (frame.targetIsGeographic()) {
    // A degree of latitude is 111.32 km to within a percent.
    std::snprintf(text, sizeof text, "; %s degrees of latitude are about %.3g m: give lineSpacing=%.3g",
                  typed.c_str(), *spacing * 111320.0, *spacing * 111320.0);
    message += text;
  } else {
    message += "; give the spacing in metres";
  }
  throw UsageError(message);
}

struct LonLatBox {
  double west = 1e9, south = 1e9, east = -1e9, north = -1e9;
  void add(double longitude, double latitude) {
    west = std::min(west, longitude);
    east = std::max(east, longitude);
    south = std::min(south, latitude);
    north = std::max(north, latitude);
  }
  bool covers(const LonLatBox& other) const {
    // Within about 10 cm: a DEM cut to the target's own extent covers it.
    constexpr double kSlack = 1e-6;
    return other.west >= west - kSlack && other.east <= east + kSlack && other.south >= south - kSlack &&
           other.north <= north + kSlack;
  }
  std::string text() const {
    char words[160];
    std::snprintf(words, sizeof words, "longitude %.5f to %.5f, latitude %.5f to %.5f", west, east, south, north);
    return words;
  }
};

// The DEM's extent in WGS 84 degrees, its edges followed; none when it has
// no coordinate system or does not transform.
std::optional<LonLatBox> demExtent(const std::string& path) {
  const GDALDatasetUniquePtr dem(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (dem == nullptr) return std::nullopt;
  std::array<double, 6> transform{};
  const OGRSpatialReference* crs = dem->GetSpatialRef();
  if (crs == nullptr || dem->GetGeoTransform(transform.data()) != CE_None) return std::nullopt;
  OGRSpatialReference from(*crs);
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> toLonLat(OGRCreateCoordinateTransformation(&from, &wgs84));
  if (toLonLat == nullptr) return std::nullopt;
  const double columns = dem->GetRasterXSize(), rows = dem->GetRasterYSize();
  LonLatBox box;
  constexpr int kSteps = 16;
  for (int k = 0; k <= kSteps; ++k) {
    const double t = static_cast<double>(k) / kSteps;
    for (const auto& [column, row] : {std::pair{t * columns, 0.0}, std::pair{t * columns, rows},
                                      std::pair{0.0, t * rows}, std::pair{columns, t * rows}}) {
      double x = transform[0] + column * transform[1] + row * transform[2];
      double y = transform[3] + column * transform[4] + row * transform[5];
      if (!toLonLat->Transform(1, &x, &y)) return std::nullopt;
      box.add(x, y);
    }
  }
  return box;
}

void checkDemCovers(const PlanOptions& options, const OGRGeometry& onGround, const PlanningFrame& frame) {
  if (options.dem.empty() || !frame.hasCrs()) return;
  const std::optional<LonLatBox> dem = demExtent(options.dem);
  if (!dem) return;
  OGREnvelope box;
  onGround.getEnvelope(&box);
  LonLatBox target;
  for (const auto& [x0, y0] : {std::pair{box.MinX, box.MinY}, std::pair{box.MaxX, box.MinY},
                               std::pair{box.MinX, box.MaxY}, std::pair{box.MaxX, box.MaxY}}) {
    double x = x0, y = y0;
    frame.toLonLat(x, y);
    target.add(x, y);
  }
  if (dem->covers(target)) return;
  throw std::runtime_error("the DEM '" + options.dem + "' does not cover the target: the target spans " +
                           target.text() + ", the DEM " + dem->text() +
                           " (WGS 84 degrees); give a DEM of the target's ground, or fly it at --ground METRES");
}

}  // namespace

void checkTargetAgainstRequest(const PlanOptions& options, const FlightSettings& flight, const OGRGeometry& onGround,
                               const PlanningFrame& frame) {
  checkCorridor(options, flight, onGround);
  checkSpacingInMetres(options, onGround, frame);
  checkDemCovers(options, onGround, frame);
}

}  // namespace vorel::app::pipeline
