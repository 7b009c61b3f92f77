// What Block's default layout leaves unseen, and how long it is beside the
// best covering layout of a sweep of every whole degree, measured with GEOS:
// the ground farther than 0.6 of a spacing from every sensing leg is the
// area less the legs buffered by GEOS. A layout "covers" when that ground is
// at most 0.05 % of the area.
//
// With --camera SIDE,FRONT[,ALONG], the photos instead: the spacing is the
// camera's line spacing (a footprint SPACING / (1 - SIDE/100) across the
// line, ALONG times that along it, 2/3 by default: a 3:2 image in
// landscape), the trigger distance the footprint along times
// (1 - FRONT/100) and minRun that distance, as the host and the driver have
// them. Photos are taken where the missions take them: at each run's start,
// every trigger distance along it, and at its end where the last falls more
// than a centimetre short of it (--no-end-photo: none there, as the missions
// did before). Each footprint is a rectangle along its run; the share of the
// area in no photo is the area less the footprints' union (GEOS). No sweep
// then.
//
// --unseen OUT.gpkg writes, with --camera, the ground in no photo and the
// sensing runs of every target, to be looked at.
//
// Usage: coverage_table [--unseen OUT.gpkg] [--no-end-photo] [--camera SIDE,FRONT[,ALONG]] SPACING FILE [FILE ...]
//   SPACING: metres, or "auto" for the driver's default spacing per feature.
//   Each feature of each file is laid out; a file in longitude, latitude is
//   moved to the UTM zone of its first feature first. Prints one Markdown
//   row per feature and a summary.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "block/transects.h"

namespace {

using vorel::layout::kSensing;
using vorel::layout::LayoutPoint;

constexpr double kCoveringShare = 0.0005;

double areaOf(const OGRGeometry* geometry) {
  if (geometry == nullptr) return 0.0;
  const auto flat = wkbFlatten(geometry->getGeometryType());
  if (flat == wkbPolygon) return geometry->toPolygon()->get_Area();
  if (flat == wkbMultiPolygon) return geometry->toMultiPolygon()->get_Area();
  if (flat == wkbGeometryCollection) return geometry->toGeometryCollection()->get_Area();
  return 0.0;
}

double lengthOf(const std::vector<LayoutPoint>& points) {
  double length = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return length;
}

// The share of `area` farther than `reach` from every sensing leg.
double unseenShare(const OGRGeometry& area, const std::vector<LayoutPoint>& points, double reach) {
  OGRMultiLineString legs;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) continue;
    OGRLineString leg;
    leg.addPoint(points[i - 1].x, points[i - 1].y);
    leg.addPoint(points[i].x, points[i].y);
    legs.addGeometry(&leg);
  }
  const std::unique_ptr<OGRGeometry> seen(legs.Buffer(reach, 8));
  const std::unique_ptr<OGRGeometry> left(area.Difference(seen.get()));
  return areaOf(left.get()) / areaOf(&area);
}

struct PhotoCamera {
  double side = 0.0;    // percent
  double front = 0.0;   // percent
  double along = 2.0 / 3.0;  // the footprint's length along the line over its width
};

// The share of `area` in no photo's footprint, photos placed along each run
// (consecutive sensing points) at its start, then every `trigger` metres,
// and with `endPhoto` at its end where the last falls short of it, each
// footprint `across` by `along`, centred on the photo and
// turned along its leg; `photos` gets their number.
double unphotographedShare(const OGRGeometry& area, const std::vector<LayoutPoint>& points, double across,
                           double along, double trigger, bool endPhoto, std::size_t& photos,
                           std::unique_ptr<OGRGeometry>* unseen = nullptr) {
  OGRMultiPolygon footprints;
  photos = 0;
  const auto shoot = [&](double x, double y, double ux, double uy) {
    // ux, uy: the unit direction of flight.
    const double ax = -uy * across / 2, ay = ux * across / 2;  // half the width, to the left
    const double fx = ux * along / 2, fy = uy * along / 2;     // half the length, ahead
    OGRLinearRing ring;
    ring.addPoint(x + fx + ax, y + fy + ay);
    ring.addPoint(x - fx + ax, y - fy + ay);
    ring.addPoint(x - fx - ax, y - fy - ay);
    ring.addPoint(x + fx - ax, y + fy - ay);
    ring.closeRings();
    OGRPolygon footprint;
    footprint.addRing(&ring);
    footprints.addGeometry(&footprint);
    ++photos;
  };
  double untilNext = 0.0;
  bool inRun = false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) {
      inRun = false;
      continue;
    }
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    const double length = std::hypot(dx, dy);
    if (length == 0.0) continue;
    if (!inRun) {
      inRun = true;
      untilNext = 0.0;
    }
    while (untilNext <= length + 1e-6) {
      const double t = std::min(untilNext, length) / length;
      shoot(points[i - 1].x + t * dx, points[i - 1].y + t * dy, dx / length, dy / length);
      untilNext += trigger;
    }
    untilNext -= length;
    // The run ends here: its last photo is trigger - untilNext metres back.
    const bool ends = i + 1 == points.size() || points[i + 1].actionType != kSensing;
    if (ends && endPhoto && trigger - untilNext > 0.01) shoot(points[i].x, points[i].y, dx / length, dy / length);
  }
  std::unique_ptr<OGRGeometry> seen(footprints.UnionCascaded());
  std::unique_ptr<OGRGeometry> left(seen ? area.Difference(seen.get()) : nullptr);
  if (!left) {
    // GEOS can fail on footprints a few millimetres apart (a run's end
    // photo beside its last one); grown by a millimetre they join.
    OGRMultiPolygon grown;
    for (const OGRPolygon* footprint : footprints) {
      const std::unique_ptr<OGRGeometry> wider(footprint->Buffer(0.001, 1));
      if (wider) grown.addGeometry(wider.get());
    }
    seen.reset(grown.UnionCascaded());
    if (seen) left.reset(area.Difference(seen.get()));
    if (!left) throw std::runtime_error("GEOS cannot join this target's footprints");
  }
  const double share = areaOf(left.get()) / areaOf(&area);
  if (unseen != nullptr) *unseen = std::move(left);
  return share;
}

// Where --unseen writes the ground in no photo, and the sensing runs.
class UnseenFile {
 public:
  UnseenFile(const char* path, const OGRSpatialReference* srs) {
    if (srs != nullptr) srs_ = *srs;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    dataset_.reset(driver->Create(path, 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset_) throw std::runtime_error(std::string("cannot write ") + path);
    OGRSpatialReference* frame = srs != nullptr ? &srs_ : nullptr;
    unseen_ = dataset_->CreateLayer("unseen", frame, wkbMultiPolygon, nullptr);
    runs_ = dataset_->CreateLayer("runs", frame, wkbLineString, nullptr);
    for (OGRLayer* layer : {unseen_, runs_}) {
      OGRFieldDefn target("target", OFTString);
      layer->CreateField(&target);
    }
    dataset_->StartTransaction();
  }
  ~UnseenFile() { dataset_->CommitTransaction(); }
  void add(const std::string& target, const OGRGeometry* unseen, const std::vector<LayoutPoint>& points) {
    if (unseen != nullptr && !unseen->IsEmpty()) {
      OGRFeature feature(unseen_->GetLayerDefn());
      feature.SetField("target", target.c_str());
      feature.SetGeometry(OGRGeometryFactory::forceToMultiPolygon(unseen->clone()));
      if (unseen_->CreateFeature(&feature) != OGRERR_NONE) throw std::runtime_error("cannot write the unseen ground");
    }
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) continue;
      OGRLineString run;
      run.addPoint(points[i - 1].x, points[i - 1].y);
      run.addPoint(points[i].x, points[i].y);
      OGRFeature feature(runs_->GetLayerDefn());
      feature.SetField("target", target.c_str());
      feature.SetGeometry(&run);
      if (runs_->CreateFeature(&feature) != OGRERR_NONE) throw std::runtime_error("cannot write a run");
    }
  }

 private:
  OGRSpatialReference srs_;
  std::unique_ptr<GDALDataset> dataset_;
  OGRLayer* unseen_ = nullptr;
  OGRLayer* runs_ = nullptr;
};

// Whether the sensing legs run at more than one heading (cells at angles of
// their own).
bool divided(const std::vector<LayoutPoint>& points) {
  double first = -1.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i - 1].actionType != kSensing || points[i].actionType != kSensing) continue;
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    if (std::hypot(dx, dy) == 0.0) continue;
    double heading = std::fmod(std::atan2(dx, dy) * 180.0 / M_PI + 360.0, 180.0);
    if (first < 0.0) first = heading;
    const double apart = std::abs(heading - first);
    if (std::min(apart, 180.0 - apart) > 1e-6) return true;
  }
  return false;
}

// The field that names a feature: the first text field called like a name
// (NAME, NAME_2, BoroName, AREANAME), else the first text field; -1: none.
int nameFieldOf(const OGRFeatureDefn& definition) {
  int text = -1, named = -1;
  for (int i = 0; i < definition.GetFieldCount(); ++i) {
    const OGRFieldDefn* field = definition.GetFieldDefn(i);
    if (field->GetType() != OFTString) continue;
    if (text < 0) text = i;
    std::string lower = field->GetNameRef();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("name") != std::string::npos) named = i;  // the last: NAME_2 (a canton) after NAME_1 (its district)
  }
  return named >= 0 ? named : text;
}

struct Row {
  std::string name;
  double unseen;
  double length;
  double bestSweep;  // the shortest covering layout of the sweep; 0: none covers
  int bestAngle;
  bool cells;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<PhotoCamera> camera;
  int first = 1;
  const char* unseenPath = nullptr;
  if (argc > 2 && std::string(argv[1]) == "--unseen") {
    unseenPath = argv[2];
    argv += 2;
    argc -= 2;
  }
  bool endPhoto = true;
  if (argc > 1 && std::string(argv[1]) == "--no-end-photo") {
    endPhoto = false;
    ++argv;
    --argc;
  }
  if (argc > 2 && std::string(argv[1]) == "--camera") {
    PhotoCamera given;
    const int read = std::sscanf(argv[2], "%lf,%lf,%lf", &given.side, &given.front, &given.along);
    if (read < 2 || !(given.side >= 0 && given.side < 100 && given.front >= 0 && given.front < 100 &&
                      given.along > 0)) {
      std::fprintf(stderr, "coverage_table: --camera SIDE,FRONT[,ALONG]: overlaps in percent, 0 to below 100\n");
      return 2;
    }
    camera = given;
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr,
                 "usage: coverage_table [--unseen OUT.gpkg] [--no-end-photo] [--camera SIDE,FRONT[,ALONG]] SPACING|auto FILE [FILE ...]\n");
    return 2;
  }
  GDALAllRegister();
  const bool automatic = std::string(argv[first]) == "auto";
  const double givenSpacing = automatic ? 0.0 : std::atof(argv[first]);
  std::vector<Row> rows;
  std::size_t seenWhole = 0, allPhotos = 0, photographed = 0, refused = 0;
  std::unique_ptr<UnseenFile> unseenFile;
  double worstUnphotographed = 0.0, unphotographedArea = 0.0, allArea = 0.0;
  for (int f = first + 1; f < argc; ++f) {
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(argv[f], GDAL_OF_VECTOR));
    if (!dataset) {
      std::fprintf(stderr, "cannot open %s\n", argv[f]);
      return 1;
    }
    OGRLayer* layer = dataset->GetLayer(0);
    std::unique_ptr<OGRCoordinateTransformation> toMetres;
    int index = 0;
    for (const auto& feature : *layer) {
      try {
        std::unique_ptr<OGRGeometry> geometry(feature->GetGeometryRef()->clone());
        geometry->flattenTo2D();
        const auto flat = wkbFlatten(geometry->getGeometryType());
        if (flat != wkbPolygon && flat != wkbMultiPolygon) continue;
        const OGRSpatialReference* srs = layer->GetSpatialRef();
        if ((srs == nullptr || srs->IsGeographic()) && !toMetres) {
          OGREnvelope box;
          geometry->getEnvelope(&box);
          OGRSpatialReference wgs84, utm;
          wgs84.SetWellKnownGeogCS("WGS84");
          wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
          utm.SetWellKnownGeogCS("WGS84");
          const double lon = (box.MinX + box.MaxX) / 2, lat = (box.MinY + box.MaxY) / 2;
          utm.SetUTM(static_cast<int>(std::floor((lon + 180) / 6)) + 1, lat >= 0);
          utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
          toMetres.reset(OGRCreateCoordinateTransformation(&wgs84, &utm));
        }
        if (toMetres) geometry->transform(toMetres.get());
        const double spacing = automatic ? vorel::block::defaultLineSpacing(*geometry) : givenSpacing;
        vorel::block::LayoutOptions options;
        options.spacing = spacing;
        Row row;
        const int nameField = nameFieldOf(*layer->GetLayerDefn());
        const char* name = nameField >= 0 ? feature->GetFieldAsString(nameField) : "";
        row.name = std::string(argv[f]).substr(std::string(argv[f]).find_last_of('/') + 1) + " " +
                   (name[0] != '\0' ? name : std::to_string(index));
        if (camera) {
          const double across = spacing / (1 - camera->side / 100);
          const double along = across * camera->along;
          const double trigger = along * (1 - camera->front / 100);
          options.minRun = trigger;
          const std::vector<LayoutPoint> route = vorel::block::layoutTransects(*geometry, options, {});
          std::size_t photos = 0;
          std::unique_ptr<OGRGeometry> unseen;
          const double share =
              unphotographedShare(*geometry, route, across, along, trigger, endPhoto, photos, &unseen);
          if (unseenPath != nullptr) {
            if (!unseenFile) unseenFile = std::make_unique<UnseenFile>(unseenPath, toMetres ? nullptr : srs);
            unseenFile->add(row.name, unseen.get(), route);
          }
          const double area = areaOf(geometry.get());
          std::printf("| %s | %.0f | %.0f x %.0f m every %.0f m | %zu | %.4f %% | %.0f m² |%s\n", row.name.c_str(),
                      spacing, across, along, trigger, photos, 100 * share, share * area,
                      divided(route) ? " cells" : "");
          std::fflush(stdout);
          seenWhole += share * area < 1e-6 * area;
          allPhotos += photos;
          worstUnphotographed = std::max(worstUnphotographed, share);
          unphotographedArea += share * area;
          allArea += area;
          ++photographed;
          ++index;
          continue;
        }
        const std::vector<LayoutPoint> route = vorel::block::layoutTransects(*geometry, options, {});
        row.unseen = unseenShare(*geometry, route, 0.6 * spacing);
        row.length = lengthOf(route);
        row.cells = divided(route);
        row.bestSweep = 0.0;
        row.bestAngle = -1;
        for (int degrees = 0; degrees < 180; ++degrees) {
          options.lineAngle = degrees;
          const std::vector<LayoutPoint> swept = vorel::block::layoutTransects(*geometry, options, {});
          const double length = lengthOf(swept);
          if (row.bestSweep != 0.0 && !(length < row.bestSweep)) continue;
          if (unseenShare(*geometry, swept, 0.6 * spacing) > kCoveringShare) continue;
          row.bestSweep = length;
          row.bestAngle = degrees;
        }
        std::printf("| %s | %.0f | %.3f %% | %.3f km | %s | %.3f | %s |\n", row.name.c_str(), spacing,
                    100 * row.unseen, row.length / 1000, row.bestSweep > 0 ? std::to_string(row.bestAngle).c_str() : "none",
                    row.bestSweep > 0 ? row.length / row.bestSweep : 0.0, row.cells ? "cells" : "");
        std::fflush(stdout);
        rows.push_back(row);
        ++index;
      } catch (const std::exception& error) {
        // The planner refuses such a target (an invalid polygon, say): counted, not measured.
        std::printf("| %s feature %lld | refused: %s |\n", argv[f], static_cast<long long>(feature->GetFID()),
                    error.what());
        ++refused;
        ++index;
      }
    }
  }
  if (camera) {
    std::printf("\n%zu targets (%zu more refused) at %.0f %% side and %.0f %% front overlap, %zu photos: %zu wholly "
                "in the photos (unseen under a millionth of the area), worst %.4f %% unseen, %.0f m² unseen of %.1f km²\n",
                photographed, refused, camera->side, camera->front, allPhotos, seenWhole,
                100 * worstUnphotographed, unphotographedArea, allArea / 1e6);
    return 0;
  }
  int covering = 0, within = 0, cells = 0, comparable = 0;
  double worstUnseen = 0.0, worstRatio = 0.0;
  for (const Row& row : rows) {
    covering += row.unseen <= kCoveringShare;
    worstUnseen = std::max(worstUnseen, row.unseen);
    cells += row.cells;
    if (row.bestSweep > 0) {
      ++comparable;
      within += row.length <= 1.01 * row.bestSweep;
      worstRatio = std::max(worstRatio, row.length / row.bestSweep);
    }
  }
  std::printf("\n%zu targets (%zu more refused): %d cover (<= 0.05 %% unseen at 0.6 spacing), worst %.3f %% unseen; "
              "%d of %d within 1 %% of the best covering whole-degree angle, worst ratio %.3f; %d in cells\n",
              rows.size(), refused, covering, 100 * worstUnseen, within, comparable, worstRatio, cells);
  return 0;
}
