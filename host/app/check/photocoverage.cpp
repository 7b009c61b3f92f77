#include "check/photocoverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "options.h"
#include "parameters.h"
#include "pictures/picturecanvas.h"

namespace vorel::app {
namespace {

const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

bool horizontal(const FlownLeg& leg) {
  return !(leg.start.longitude == leg.end.longitude && leg.start.latitude == leg.end.latitude);
}

// The azimuth at the end of a leg, degrees clockwise from north.
double arrivingHeading(const FlownLeg& leg) {
  double distance = 0.0, azimuth1 = 0.0, azimuth2 = 0.0;
  wgs84().Inverse(leg.start.latitude, leg.start.longitude, leg.end.latitude, leg.end.longitude, distance, azimuth1,
                  azimuth2);
  return azimuth2;
}

double leavingHeading(const FlownLeg& leg) {
  double distance = 0.0, azimuth1 = 0.0, azimuth2 = 0.0;
  wgs84().Inverse(leg.start.latitude, leg.start.longitude, leg.end.latitude, leg.end.longitude, distance, azimuth1,
                  azimuth2);
  return azimuth1;
}

std::optional<double> parameter(const std::vector<std::pair<std::string, std::string>>& parameters,
                                const char* name) {
  std::optional<double> value;
  for (const auto& [key, text] : parameters)
    if (key == name) value = parameterValue(key, text).getAsDouble();
  return value;
}

// Moves WGS 84 longitude, latitude into the planning frame.
class ToFrame {
 public:
  explicit ToFrame(const PlanningFrame& frame) {
    if (frame.frameCrs() == nullptr) throw std::runtime_error("the photos cannot be placed without a frame on Earth");
    wgs84_.importFromEPSG(4326);
    wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    transform_.reset(OGRCreateCoordinateTransformation(&wgs84_, frame.frameCrs()));
    if (!transform_) throw std::runtime_error("cannot move WGS 84 positions into the planning frame");
  }
  void operator()(double longitude, double latitude, double& x, double& y) const {
    x = longitude;
    y = latitude;
    if (!transform_->Transform(1, &x, &y))
      throw std::runtime_error("a photo position does not move into the planning frame");
  }

 private:
  OGRSpatialReference wgs84_;
  std::unique_ptr<OGRCoordinateTransformation> transform_;
};

}  // namespace

std::vector<Photo> missionPhotos(const FlownMission& mission, const PhotoTriggering& triggering) {
  std::vector<Photo> photos;
  const std::vector<FlownLeg>& legs = mission.legs;
  // The legs that move over the ground, by index into legs.
  std::vector<std::size_t> moving;
  for (std::size_t i = 0; i < legs.size(); ++i)
    if (horizontal(legs[i])) moving.push_back(i);
  // How straight the aircraft flies on from moving leg m to m + 1: the
  // cosine of the turn between them (-2 when there is no such pair).
  const auto straightness = [&](std::size_t m) {
    if (m + 1 >= moving.size()) return -2.0;
    const double turn = (leavingHeading(legs[moving[m + 1]]) - arrivingHeading(legs[moving[m]])) * M_PI / 180.0;
    return std::cos(turn);
  };
  std::size_t run = 0;
  double untilNext = 0.0;  // metres to the next photo of the run being flown
  bool inRun = false;
  std::size_t movingSoFar = 0;  // the moving legs up to and including leg i
  for (std::size_t i = 0; i < legs.size(); ++i) {
    const FlownLeg& leg = legs[i];
    const bool moves = horizontal(leg);
    if (moves) ++movingSoFar;
    if (leg.sensing && moves) {
      const std::vector<double>& distances = triggering.runTriggerDistances;
      const double every = leg.triggerDistance > 0.0 ? leg.triggerDistance
                           : distances.empty()       ? 0.0
                                                     : distances[std::min(run, distances.size() - 1)];
      if (!inRun) {
        inRun = true;
        untilNext = triggering.shootsAtRunStart ? 0.0 : every;
      }
      if (every > 0.0) {
        const GeographicLib::GeodesicLine line =
            wgs84().InverseLine(leg.start.latitude, leg.start.longitude, leg.end.latitude, leg.end.longitude);
        const double length = line.Distance();
        // A micrometre's slack, so that a photo planned on a leg's end is taken.
        while (untilNext <= length + 1e-6) {
          double latitude = 0.0, longitude = 0.0, azimuth = 0.0;
          const double at = std::min(untilNext, length);
          line.Position(at, latitude, longitude, azimuth);
          const double fraction = length > 0.0 ? at / length : 1.0;
          const double altitude = leg.start.altitude + fraction * (leg.end.altitude - leg.start.altitude);
          photos.push_back(Photo{{longitude, latitude, altitude}, azimuth});
          untilNext += every;
        }
        untilNext -= length;
      }
    } else if (moves || leg.kind == FlownLegKind::Descent || leg.kind == FlownLegKind::ReturnClimb) {
      if (inRun) ++run;
      inRun = false;
    }
    if (leg.photos == 0) continue;
    // At a leg's end the photo faces along the flight line it belongs to:
    // of the leg that arrived and the one that leaves, the one the aircraft
    // flies on straight from (a line of stops, a run after its turn).
    double facing = 0.0;
    const bool arrived = movingSoFar > 0, leaves = movingSoFar < moving.size();
    if (arrived && leaves) {
      const std::size_t before = movingSoFar - 1;  // the arriving leg, in `moving`
      const FlownLeg& arriving = legs[moving[before]];
      const FlownLeg& leaving = legs[moving[before + 1]];
      // A photo where the camera starts or stops triggering belongs to
      // the sensing leg; between two legs alike, to the one continued straight.
      if (arriving.sensing != leaving.sensing) {
        facing = leaving.sensing ? leavingHeading(leaving) : arrivingHeading(arriving);
      } else {
        const double back = before > 0 ? straightness(before - 1) : -2.0;
        const double on = straightness(before + 1);
        facing = on > back ? leavingHeading(leaving) : arrivingHeading(arriving);
      }
    } else if (arrived) {
      facing = arrivingHeading(legs[moving[movingSoFar - 1]]);
    } else if (leaves) {
      facing = leavingHeading(legs[moving[movingSoFar]]);
    }
    for (std::size_t k = 0; k < leg.photos; ++k) photos.push_back(Photo{leg.end, facing});
  }
  return photos;
}

std::optional<CameraOverlaps> cameraFromParameters(
    const std::vector<std::pair<std::string, std::string>>& parameters) {
  const char* names[] = {"sensorWidth", "sensorHeight", "focalLength", "imageWidth", "imageHeight"};
  bool any = false;
  for (const char* name : names) any = any || parameter(parameters, name).has_value();
  if (!any) return std::nullopt;
  const auto need = [&parameters](const char* name) {
    const std::optional<double> value = parameter(parameters, name);
    if (!value)
      throw UsageError(std::string("the photos' footprints need the camera parameter \"") + name + "\"");
    return *value;
  };
  CameraOverlaps result;
  Camera& camera = result.camera;
  camera.sensorWidth = need("sensorWidth");
  camera.focalLength = need("focalLength");
  camera.imageWidth = need("imageWidth");
  camera.imageHeight = need("imageHeight");
  camera.sensorHeight = parameter(parameters, "sensorHeight").value_or(0.0);
  camera.portrait = parameter(parameters, "imageOrientation").value_or(0.0) == 1.0;
  result.sideOverlap = parameter(parameters, "sideOverlap");
  result.frontOverlap = parameter(parameters, "frontOverlap");
  return result;
}

int photosForOverlaps(const CameraOverlaps& camera) {
  // A whole number of views a point gets: an overlap of 80 % sees each
  // point in 5 photos along the line, 70 % in 3.
  const auto views = [](const std::optional<double>& overlap) {
    if (!overlap || !(*overlap > 0.0) || !(*overlap < 100.0)) return 1;
    return static_cast<int>(std::floor(1.0 / (1.0 - *overlap / 100.0) + 1e-9));
  };
  return views(camera.sideOverlap) * views(camera.frontOverlap);
}

PhotoCoverage::PhotoCoverage(const std::vector<Photo>& photos, const CameraOverlaps& camera,
                             const OGRGeometry& targetOnGround, const PlanningFrame& frame,
                             const std::function<double(double, double)>& groundAt) {
  figures_.photos = photos.size();
  figures_.needed = photosForOverlaps(camera);
  const ToFrame toFrame(frame);
  double leastSide = std::numeric_limits<double>::infinity();
  figures_.gsdLeast = std::numeric_limits<double>::infinity();
  figures_.gsdMost = 0.0;
  for (const Photo& photo : photos) {
    const double ground = groundAt(photo.position.longitude, photo.position.latitude);
    const double height = photo.position.altitude - ground;
    if (!(height > 0.0)) continue;
    Camera at = camera.camera;
    at.height = height;
    const double across = footprintWidth(at);
    const double along = footprintLength(at);
    figures_.gsdLeast = std::min(figures_.gsdLeast, groundSampleDistance(at));
    figures_.gsdMost = std::max(figures_.gsdMost, groundSampleDistance(at));
    leastSide = std::min({leastSide, across, along});
    // The direction of flight in the frame: a metre ahead on the geodesic.
    double aheadLatitude = 0.0, aheadLongitude = 0.0;
    wgs84().Direct(photo.position.latitude, photo.position.longitude, photo.heading, 1.0, aheadLatitude,
                   aheadLongitude);
    double x = 0.0, y = 0.0, ax = 0.0, ay = 0.0;
    toFrame(photo.position.longitude, photo.position.latitude, x, y);
    toFrame(aheadLongitude, aheadLatitude, ax, ay);
    const double norm = std::hypot(ax - x, ay - y);
    const double ux = (ax - x) / norm, uy = (ay - y) / norm;  // along the flight
    const double vx = uy, vy = -ux;                           // across it, to the right
    auto ring = std::make_unique<OGRLinearRing>();
    const double signs[5][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    for (const auto& sign : signs)
      ring->addPoint(x + sign[0] * along / 2.0 * ux + sign[1] * across / 2.0 * vx,
                     y + sign[0] * along / 2.0 * uy + sign[1] * across / 2.0 * vy);
    auto polygon = std::make_unique<OGRPolygon>();
    polygon->addRingDirectly(ring.release());
    footprints_.push_back(std::move(polygon));
  }
  figures_.photosAboveGround = footprints_.size();
  if (footprints_.empty()) figures_.gsdLeast = 0.0;

  const double targetArea = targetOnGround.IsEmpty() ? 0.0 : OGR_G_Area(OGRGeometry::ToHandle(
                                                                  const_cast<OGRGeometry*>(&targetOnGround)));
  if (!(targetArea > 0.0)) throw std::runtime_error("the target has no area to cover");
  if (!footprints_.empty()) {
    OGRMultiPolygon all;
    for (const auto& footprint : footprints_) all.addGeometry(footprint.get());
    std::unique_ptr<OGRGeometry> seen(all.UnionCascaded());
    if (!seen) throw std::runtime_error("cannot join the photos' footprints");
    std::unique_ptr<OGRGeometry> seenOfTarget(seen->Intersection(&targetOnGround));
    if (!seenOfTarget) throw std::runtime_error("cannot cut the footprints to the target");
    figures_.coveredPercent =
        std::min(100.0, OGR_G_Area(OGRGeometry::ToHandle(seenOfTarget.get())) / targetArea * 100.0);
  }

  // The overlap grid over the target: fine against the smallest footprint,
  // and at most some four million cells.
  OGREnvelope extent;
  targetOnGround.getEnvelope(&extent);
  const double width = extent.MaxX - extent.MinX, height = extent.MaxY - extent.MinY;
  double cell = std::isfinite(leastSide) ? leastSide / 60.0 : std::max(width, height) / 200.0;
  cell = std::max({cell, std::sqrt(width * height / 4.0e6), 1e-3});
  figures_.cell = cell;
  columns_ = std::max(1, static_cast<int>(std::ceil(width / cell)));
  rows_ = std::max(1, static_cast<int>(std::ceil(height / cell)));
  originX_ = extent.MinX;
  originY_ = extent.MaxY;
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  if (memory == nullptr) throw std::runtime_error("GDAL's MEM driver is missing");
  GDALDatasetUniquePtr grid(memory->Create("", columns_, rows_, 2, GDT_Int32, nullptr));
  if (!grid) throw std::runtime_error("cannot make the overlap grid");
  double transform[6] = {originX_, cell, 0.0, originY_, 0.0, -cell};
  grid->SetGeoTransform(transform);
  std::vector<OGRGeometryH> shapes;
  for (const auto& footprint : footprints_) shapes.push_back(OGRGeometry::ToHandle(footprint.get()));
  const char* add[] = {"MERGE_ALG=ADD", nullptr};
  int countBand = 1, targetBand = 2;
  if (!shapes.empty()) {
    std::vector<double> ones(shapes.size(), 1.0);
    if (GDALRasterizeGeometries(GDALDataset::ToHandle(grid.get()), 1, &countBand, static_cast<int>(shapes.size()),
                                shapes.data(), nullptr, nullptr, ones.data(), const_cast<char**>(add), nullptr,
                                nullptr) != CE_None)
      throw std::runtime_error(std::string("cannot count the overlaps: ") + CPLGetLastErrorMsg());
  }
  OGRGeometryH target = OGRGeometry::ToHandle(const_cast<OGRGeometry*>(&targetOnGround));
  const double one = 1.0;
  if (GDALRasterizeGeometries(GDALDataset::ToHandle(grid.get()), 1, &targetBand, 1, &target, nullptr, nullptr, &one,
                              nullptr, nullptr, nullptr) != CE_None)
    throw std::runtime_error(std::string("cannot lay the target on the overlap grid: ") + CPLGetLastErrorMsg());
  const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  counts_.assign(cells, 0);
  std::vector<int> mask(cells, 0);
  if (grid->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, columns_, rows_, counts_.data(), columns_, rows_, GDT_Int32, 0,
                                       0) != CE_None ||
      grid->GetRasterBand(2)->RasterIO(GF_Read, 0, 0, columns_, rows_, mask.data(), columns_, rows_, GDT_Int32, 0,
                                       0) != CE_None)
    throw std::runtime_error("cannot read the overlap grid");
  inTarget_.assign(cells, 0);
  std::size_t inside = 0, enough = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    if (mask[k] == 0) continue;
    inTarget_[k] = 1;
    ++inside;
    if (counts_[k] >= figures_.needed) ++enough;
  }
  figures_.enoughPercent = inside == 0 ? 0.0 : 100.0 * static_cast<double>(enough) / static_cast<double>(inside);
}

namespace {

// The colour of a cell seen by `count` photos of the `needed` asked: grey
// for none, warm while too few, green from enough on.
Colour overlapColour(int count, int needed) {
  if (count <= 0) return Colour{0.82, 0.82, 0.82};
  if (count < needed) {
    const double t = needed <= 1 ? 1.0 : static_cast<double>(count - 1) / static_cast<double>(needed - 1);
    return Colour{0.95, 0.35 + 0.5 * t, 0.15};
  }
  const double t = std::min(1.0, static_cast<double>(count - needed) / std::max(1.0, static_cast<double>(needed)));
  return Colour{0.55 - 0.45 * t, 0.80 - 0.25 * t, 0.35 - 0.15 * t};
}

void outline(cairo_t* cr, const OGRGeometry& geometry, const std::function<void(double&, double&)>& toPicture) {
  const auto ring = [&](const OGRLinearRing* points) {
    for (int i = 0; i < points->getNumPoints(); ++i) {
      double x = points->getX(i), y = points->getY(i);
      toPicture(x, y);
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  };
  const auto polygon = [&](const OGRPolygon* shape) {
    ring(shape->getExteriorRing());
    for (int i = 0; i < shape->getNumInteriorRings(); ++i) ring(shape->getInteriorRing(i));
  };
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (type == wkbPolygon) polygon(geometry.toPolygon());
  if (type == wkbMultiPolygon)
    for (const OGRPolygon* part : *geometry.toMultiPolygon()) polygon(part);
}

}  // namespace

void drawCoveragePicture(const std::string& path, const PhotoCoverage& coverage, const OGRGeometry& targetOnGround) {
  const double cell = coverage.figures().cell;
  const double groundWidth = coverage.columns() * cell, groundHeight = coverage.rows() * cell;
  const double mapSide = 900.0, margin = 30.0, legendWidth = 230.0;
  const double scale = mapSide / std::max(groundWidth, groundHeight);
  const double mapWidth = groundWidth * scale, mapHeight = groundHeight * scale;
  const int needed = coverage.figures().needed;
  int most = 0;
  for (int count : coverage.counts()) most = std::max(most, count);
  const auto toPicture = [&](double& x, double& y) {
    x = margin + (x - coverage.originX()) * scale;
    y = margin + (coverage.originY() - y) * scale;
  };
  drawSizedPicture(
      path,
      [&](cairo_t*) {
        return CanvasSize{std::ceil(mapWidth + 3 * margin + legendWidth),
                          std::ceil(std::max(mapHeight, 320.0) + 2 * margin + 40.0)};
      },
      [&](cairo_t* cr) {
        // The grid as one image, each cell a pixel, scaled up without blur.
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, coverage.columns(), coverage.rows());
        cairo_surface_flush(image);
        unsigned char* pixels = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int row = 0; row < coverage.rows(); ++row)
          for (int column = 0; column < coverage.columns(); ++column) {
            const std::size_t k = static_cast<std::size_t>(row) * static_cast<std::size_t>(coverage.columns()) +
                                  static_cast<std::size_t>(column);
            const int count = coverage.counts()[k];
            const bool inside = coverage.inTarget()[k] != 0;
            const double alpha = inside ? 1.0 : count > 0 ? 0.3 : 0.0;
            const Colour colour = overlapColour(count, needed);
            // Cairo's pixels are premultiplied, native-endian ARGB.
            const auto channel = [alpha](double value) { return static_cast<std::uint32_t>(std::lround(value * alpha * 255.0)); };
            const std::uint32_t pixel = (static_cast<std::uint32_t>(std::lround(alpha * 255.0)) << 24) |
                                        (channel(colour.red) << 16) | (channel(colour.green) << 8) |
                                        channel(colour.blue);
            std::memcpy(pixels + row * stride + column * 4, &pixel, 4);
          }
        cairo_surface_mark_dirty(image);
        cairo_save(cr);
        cairo_translate(cr, margin, margin);
        cairo_scale(cr, cell * scale, cell * scale);
        cairo_set_source_surface(cr, image, 0.0, 0.0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(image);
        outline(cr, targetOnGround, toPicture);
        setColour(cr, kTextColour);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);

        // Legend: no photo, each count below the one asked, enough and beyond.
        const double left = mapWidth + 2 * margin;
        double y = margin + 14.0;
        cairo_set_font_size(cr, 13.0);
        setColour(cr, kTextColour);
        showText(cr, left, y, "photos seeing the ground");
        y += 10.0;
        std::vector<int> shown{0};
        if (needed > 1) shown.push_back(1);
        if (needed > 2) shown.push_back(needed - 1);
        shown.push_back(needed);
        if (most > needed) shown.push_back(most);
        for (int count : shown) {
          setColour(cr, overlapColour(count, needed));
          cairo_rectangle(cr, left, y + 4.0, 18.0, 14.0);
          cairo_fill(cr);
          setColour(cr, kTextColour);
          std::string label = std::to_string(count);
          if (count == needed) label += needed > 1 ? " (the overlaps asked)" : " (seen)";
          if (count == most && most > needed) label += " (most)";
          if (count == 0) label = "none";
          if (count == needed - 1 && count > 1) label = "2 to " + std::to_string(count) + " (too few)";
          showText(cr, left + 26.0, y + 16.0, label);
          y += 22.0;
        }
        char text[128];
        std::snprintf(text, sizeof text, "%.2f %% seen by one or more", coverage.figures().coveredPercent);
        y += 12.0;
        showText(cr, left, y, text);
        std::snprintf(text, sizeof text, "%.2f %% by %d or more", coverage.figures().enoughPercent, needed);
        y += 18.0;
        showText(cr, left, y, text);
        std::snprintf(text, sizeof text, "%zu photos", coverage.figures().photos);
        y += 18.0;
        showText(cr, left, y, text);

        // Scale bar and north arrow.
        const double bar = roundLength(groundWidth / 4.0, 1.0);
        const double barY = margin + mapHeight + 25.0;
        setColour(cr, kTextColour);
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, margin, barY);
        cairo_line_to(cr, margin + bar * scale, barY);
        cairo_stroke(cr);
        showText(cr, margin + bar * scale + 8.0, barY + 5.0, lengthLabel(bar));
        drawNorthArrow(cr, left + 20.0, y + 30.0);
      });
}

}  // namespace vorel::app
