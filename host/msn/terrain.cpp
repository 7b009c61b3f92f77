#include "terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cpl_string.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "planningcontext.h"
#include "states.h"

namespace vorel::msn {
namespace {

struct SpatialReferenceReleaser {
  void operator()(OGRSpatialReference* reference) const noexcept { reference->Release(); }
};
using SpatialReferencePtr = std::unique_ptr<OGRSpatialReference, SpatialReferenceReleaser>;

struct TransformationDeleter {
  void operator()(OGRCoordinateTransformation* transformation) const noexcept {
    OGRCoordinateTransformation::DestroyCT(transformation);
  }
};
using TransformationPtr = std::unique_ptr<OGRCoordinateTransformation, TransformationDeleter>;

SpatialReferencePtr gisOrderCopy(const OGRSpatialReference& reference) {
  SpatialReferencePtr copy(reference.Clone());
  copy->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return copy;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string withReason(std::string message, const impl::GdalErrorTrap& trap) {
  if (trap.failed() && *trap.message() != '\0') message += std::string(": ") + trap.message();
  return message;
}

// The heights a DEM's ground may have, metres above mean sea level: below
// the shore of the Dead Sea (-430 m) and above Everest (8849 m) by a margin.
// A sample outside them is a data error (an unset nodata value, a wrong
// scale), never a ground to fly over.
constexpr double kLowestGround = -500.0;
constexpr double kHighestGround = 9000.0;

std::string place(double x, double y, int decimals = 3) {
  return CPLString().Printf("(%.*f, %.*f)", decimals, x, decimals, y);
}

// A window of the raster, its heights row by row.
struct Tile {
  int column0;
  int row0;
  int width;
  int rows;
  std::vector<float> heights;

  float at(int column, int row) const {
    return heights[static_cast<std::size_t>(row - row0) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(column - column0)];
  }
};

}  // namespace

struct TerrainModel::Raster {
  std::string path;
  GDALDatasetUniquePtr dataset;
  GDALRasterBand* band = nullptr;
  int width = 0;
  int height = 0;
  std::array<double, 6> toWorld{};
  std::array<double, 6> toPixel{};
  double scale = 1.0;
  double offset = 0.0;
  bool hasNodata = false;
  float nodata = 0.0f;
  int tileWidth = 0;
  int tileHeight = 0;
  int tilesAcross = 0;
  SpatialReferencePtr frame;  // null: the raster's coordinates are the frame's
  SpatialReferencePtr crs;
  TransformationPtr frameToRaster;  // cloned by every sampler
  double cellSize = 0.0;
  TerrainModel::Reading way = TerrainModel::Reading::keptBlocks;

  std::mutex reading;  // one GDAL dataset, one reader at a time
  std::shared_mutex keeping;
  std::unordered_map<std::int64_t, std::shared_ptr<const Tile>> tiles;
  std::size_t keptBytes = 0;

  std::shared_ptr<const Tile> kept(std::int64_t index) {
    const std::shared_lock<std::shared_mutex> lock(keeping);
    const auto found = tiles.find(index);
    return found == tiles.end() ? nullptr : found->second;
  }

  std::shared_ptr<const Tile> tile(std::int64_t index) {
    if (auto tile = kept(index)) return tile;
    const std::lock_guard<std::mutex> lock(reading);
    if (auto tile = kept(index)) return tile;  // another thread read it meanwhile
    auto fresh = std::make_shared<Tile>(read(index));
    const std::size_t bytes = fresh->heights.size() * sizeof(float);
    const std::unique_lock<std::shared_mutex> keep(keeping);
    if (keptBytes + bytes > kCacheBytes) {
      tiles.clear();  // samplers keep what they hold
      keptBytes = 0;
    }
    tiles.emplace(index, fresh);
    keptBytes += bytes;
    return fresh;
  }

  // With Reading::windowPerSample each sampler reads a dataset of its own;
  // they are kept open between samplers, so that GDAL's block cache stays
  // as warm for them as the kept blocks are for the other way.
  std::mutex lending;
  std::vector<GDALDatasetUniquePtr> idle;

  GDALDatasetUniquePtr lendDataset();
  void takeBack(GDALDatasetUniquePtr dataset) {
    const std::lock_guard<std::mutex> lock(lending);
    idle.push_back(std::move(dataset));
  }

  Tile read(std::int64_t index) const {
    const int column0 = static_cast<int>(index % tilesAcross) * tileWidth;
    const int row0 = static_cast<int>(index / tilesAcross) * tileHeight;
    const int rows = std::min(tileHeight, height - row0);
    Tile tile{column0, row0, std::min(tileWidth, width - column0), rows, {}};
    tile.heights.resize(static_cast<std::size_t>(tile.width) * static_cast<std::size_t>(rows));
    impl::GdalErrorTrap trap;
    if (band->RasterIO(GF_Read, column0, row0, tile.width, rows, tile.heights.data(), tile.width, rows,
                       GDT_Float32, 0, 0, nullptr) != CE_None)
      throw std::runtime_error(withReason("cannot read the DEM " + quoted(path), trap));
    return tile;
  }
};

namespace {

using Raster = TerrainModel::Raster;

GDALDatasetUniquePtr openRaster(const std::string& path) {
  if (GetGDALDriverManager()->GetDriverCount() == 0) GDALAllRegister();
  impl::GdalErrorTrap trap;
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_VERBOSE_ERROR));
  if (dataset == nullptr || dataset->GetRasterCount() == 0)
    throw std::runtime_error(withReason("cannot open the DEM " + quoted(path) + " as a raster", trap));
  if (const int bands = dataset->GetRasterCount(); bands > 1)
    throw std::runtime_error("the DEM " + quoted(path) + " has " + std::to_string(bands) +
                             " bands; a DEM has one band of heights (gdal_translate -b N makes one)");
  return dataset;
}

}  // namespace

GDALDatasetUniquePtr Raster::lendDataset() {
  {
    const std::lock_guard<std::mutex> lock(lending);
    if (!idle.empty()) {
      GDALDatasetUniquePtr dataset = std::move(idle.back());
      idle.pop_back();
      return dataset;
    }
  }
  return openRaster(path);
}

namespace {

std::string geotransformText(const std::array<double, 6>& t) {
  return CPLString().Printf("(%g, %g, %g, %g, %g, %g)", t[0], t[1], t[2], t[3], t[4], t[5]);
}

void readGeoreferencing(Raster& raster) {
  if (raster.dataset->GetGeoTransform(raster.toWorld.data()) != CE_None)
    throw std::runtime_error("the DEM " + quoted(raster.path) + " has no georeferencing");
  const std::array<double, 6>& t = raster.toWorld;
  if (!std::all_of(t.begin(), t.end(), [](double v) { return std::isfinite(v); }) ||
      !GDALInvGeoTransform(raster.toWorld.data(), raster.toPixel.data()) ||
      !std::all_of(raster.toPixel.begin(), raster.toPixel.end(), [](double v) { return std::isfinite(v); }))
    throw std::runtime_error("the DEM " + quoted(raster.path) + " has a geotransform that places no cell: " +
                             geotransformText(t));
  if (const OGRSpatialReference* crs = raster.dataset->GetSpatialRef()) raster.crs = gisOrderCopy(*crs);
  // Geocentric X, Y are not a place on the ground: sampled as one, every
  // height would be read from the wrong cell.
  if (raster.crs != nullptr && raster.crs->IsGeocentric())
    throw std::runtime_error("the DEM " + quoted(raster.path) + " is in the geocentric coordinate system '" +
                             std::string(raster.crs->GetName() != nullptr ? raster.crs->GetName() : "unnamed") +
                             "', neither geographic nor projected: its cells are not places on the ground "
                             "(gdalwarp -t_srs makes a geographic or projected copy)");
}

// Metres in one of the band's height unit: none named is metres; feet are
// converted; any other unit is refused rather than read as metres.
double metresPerUnit(const Raster& raster) {
  const char* named = raster.band->GetUnitType();
  std::string unit = named != nullptr ? named : "";
  for (char& c : unit)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* metres : {"", "m", "metre", "metres", "meter", "meters"})
    if (unit == metres) return 1.0;
  for (const char* feet : {"ft", "foot", "feet", "international foot"})
    if (unit == feet) return 0.3048;
  for (const char* usFeet : {"us survey foot", "us survey feet", "us-ft", "ftus", "us_survey_foot"})
    if (unit == usFeet) return 1200.0 / 3937.0;
  throw std::runtime_error("the DEM " + quoted(raster.path) + " gives its heights in '" + named +
                           "', neither metres nor feet");
}

void readBand(Raster& raster) {
  raster.band = raster.dataset->GetRasterBand(1);
  raster.width = raster.band->GetXSize();
  raster.height = raster.band->GetYSize();
  int hasScale = 0;
  int hasOffset = 0;
  const double scale = raster.band->GetScale(&hasScale);
  const double offset = raster.band->GetOffset(&hasOffset);
  if (hasScale) raster.scale = scale;
  if (hasOffset) raster.offset = offset;
  const double metres = metresPerUnit(raster);
  raster.scale *= metres;
  raster.offset *= metres;
  int hasNodata = 0;
  const double nodata = raster.band->GetNoDataValue(&hasNodata);
  raster.hasNodata = hasNodata != 0;
  raster.nodata = static_cast<float>(nodata);

  int blockWidth = 0;
  int blockHeight = 0;
  raster.band->GetBlockSize(&blockWidth, &blockHeight);
  // GDAL reads and caches a whole block whatever window is asked of it, so
  // one block larger than the cache would break its bound on its own.
  const std::int64_t blockBytes = static_cast<std::int64_t>(blockWidth) * blockHeight *
                                  GDALGetDataTypeSizeBytes(raster.band->GetRasterDataType());
  if (blockBytes > static_cast<std::int64_t>(TerrainModel::kLargestBlockBytes))
    throw std::runtime_error(CPLString().Printf(
        "the DEM \"%s\" is stored in blocks of %d x %d cells (%.0f MB each), more than the %.0f MB a block "
        "may take: gdal_translate -co TILED=YES makes a copy in 256 x 256 tiles",
        raster.path.c_str(), blockWidth, blockHeight, static_cast<double>(blockBytes) / (1 << 20),
        static_cast<double>(TerrainModel::kLargestBlockBytes) / (1 << 20)));
  // Whole-image blocks (some formats have them) are read in windows instead.
  constexpr std::int64_t kLargestBlock = std::int64_t{1} << 20;
  if (static_cast<std::int64_t>(blockWidth) * blockHeight > kLargestBlock || blockWidth <= 0 || blockHeight <= 0) {
    blockWidth = std::min(raster.width, 512);
    blockHeight = std::min(raster.height, 512);
  }
  raster.tileWidth = blockWidth;
  raster.tileHeight = blockHeight;
  raster.tilesAcross = (raster.width + blockWidth - 1) / blockWidth;
}

TransformationPtr transformation(const OGRSpatialReference& from, const OGRSpatialReference& to,
                                 const std::string& path) {
  impl::GdalErrorTrap trap;
  TransformationPtr made(OGRCreateCoordinateTransformation(&from, &to));
  if (made == nullptr)
    throw std::runtime_error(withReason(
        "cannot transform the planning frame into the coordinate system of the DEM " + quoted(path), trap));
  return made;
}

void connectToFrame(Raster& raster, const OGRSpatialReference* frame) {
  if (frame == nullptr) return;
  if (raster.crs == nullptr)
    throw std::runtime_error("the DEM " + quoted(raster.path) +
                             " has no coordinate system, so it cannot be placed under the target");
  raster.frame = gisOrderCopy(*frame);
  raster.frameToRaster = transformation(*raster.frame, *raster.crs, raster.path);
}

// The smallest cell side a DEM may have, in metres: finer is no survey's
// elevation model, but a geotransform gone wrong.
constexpr double kSmallestCell = 1e-3;

// The raster's pixel (column, row) corner in its own coordinates.
std::pair<double, double> rasterPoint(const Raster& raster, double column, double row) {
  const std::array<double, 6>& toWorld = raster.toWorld;
  return {toWorld[0] + column * toWorld[1] + row * toWorld[2], toWorld[3] + column * toWorld[4] + row * toWorld[5]};
}

void measureCellSize(Raster& raster) {
  const double column = raster.width / 2.0;
  const double row = raster.height / 2.0;
  std::array<std::pair<double, double>, 3> corners{rasterPoint(raster, column, row),
                                                   rasterPoint(raster, column + 1, row),
                                                   rasterPoint(raster, column, row + 1)};
  if (raster.frame != nullptr) {
    const TransformationPtr back = transformation(*raster.crs, *raster.frame, raster.path);
    for (auto& [x, y] : corners)
      if (!back->Transform(1, &x, &y))
        throw std::runtime_error("cannot bring the centre of the DEM " + quoted(raster.path) +
                                 " into the planning frame");
  }
  const auto distance = [&](std::size_t i) {
    return std::hypot(corners[i].first - corners[0].first, corners[i].second - corners[0].second);
  };
  raster.cellSize = std::min(distance(1), distance(2));
  if (!(raster.cellSize >= kSmallestCell) || !std::isfinite(raster.cellSize))
    throw std::runtime_error("the DEM " + quoted(raster.path) + " has cells of " +
                             CPLString().Printf("%g", raster.cellSize) + " m in the planning frame (geotransform " +
                             geotransformText(raster.toWorld) +
                             "): a DEM's cells are at least a millimetre and finite");
}

// The corner row or column and the weight of the next one, for a position in
// cell-centre units; edge cells stand alone within the outer half cell.
std::pair<int, double> cornerAndWeight(double position, int size) {
  const double centre = position - 0.5;
  if (centre <= 0.0) return {0, 0.0};
  if (centre >= size - 1) return {size - 1, 0.0};
  const double corner = std::floor(centre);
  return {static_cast<int>(corner), centre - corner};
}

// The process-wide model, behind its own lock.
struct CurrentModel {
  std::mutex mutex;
  std::shared_ptr<const TerrainModel> model;
};

CurrentModel& current() {
  static CurrentModel instance;
  return instance;
}

}  // namespace

TerrainModel::TerrainModel(const std::string& path, const OGRSpatialReference* planningFrame, Reading reading)
    : raster_(std::make_unique<Raster>()) {
  raster_->path = path;
  raster_->way = reading;
  raster_->dataset = openRaster(path);
  readBand(*raster_);
  readGeoreferencing(*raster_);
  connectToFrame(*raster_, planningFrame);
  measureCellSize(*raster_);
}

TerrainModel::~TerrainModel() = default;

const std::string& TerrainModel::path() const { return raster_->path; }
double TerrainModel::cellSize() const { return raster_->cellSize; }

double TerrainModel::groundAt(double x, double y) const {
  Sampler sampler(*this);
  return sampler.groundAt(x, y);
}

struct TerrainModel::Sampler::Reader {
  struct Held {
    std::int64_t index = -1;
    std::shared_ptr<const Tile> tile;
  };

  explicit Reader(Raster& raster) : raster(raster) {
    if (raster.frameToRaster != nullptr) transformation.reset(raster.frameToRaster->Clone());
    if (raster.way == Reading::windowPerSample) {
      ownDataset = raster.lendDataset();
      ownBand = ownDataset->GetRasterBand(1);
    }
  }
  ~Reader() {
    if (ownDataset != nullptr) raster.takeBack(std::move(ownDataset));
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  const Tile& tileOf(int column, int row) {
    // Routes stay in one tile for many samples: look there first.
    if (last != nullptr && column >= last->column0 && column < last->column0 + last->width &&
        row >= last->row0 && row < last->row0 + last->rows)
      return *last;
    const std::int64_t index =
        static_cast<std::int64_t>(row / raster.tileHeight) * raster.tilesAcross + column / raster.tileWidth;
    for (const Held& held : recent)
      if (held.index == index) return *(last = held.tile.get());
    Held& slot = recent[next];
    next = (next + 1) % recent.size();
    inner = Inner{};  // its tile may be the one that goes
    slot.tile = raster.tile(index);
    slot.index = index;
    return *(last = slot.tile.get());
  }

  [[noreturn]] void fail(double x, double y, double rasterX, double rasterY, const char* why,
                         const char* after = "") const {
    std::string message = "no ground at " + place(x, y);
    if (transformation != nullptr) {
      const int decimals = raster.crs->IsGeographic() ? 7 : 3;  // about a centimetre either way
      message += " (" + place(rasterX, rasterY, decimals) + " in the DEM's coordinates)";
    }
    throw std::runtime_error(message + ": " + why + " the DEM " + quoted(raster.path) + after);
  }

  double groundAt(double x, double y) {
    const double ground = blendedGroundAt(x, y);
    if (ground >= kLowestGround && ground <= kHighestGround) return ground;
    double rasterX = x;
    double rasterY = y;
    if (transformation != nullptr) transformation->Transform(1, &rasterX, &rasterY);
    fail(x, y, rasterX, rasterY,
         CPLString()
             .Printf("the ground there is %g m, which no place on Earth has (a DEM's heights lie within %g to "
                     "%g m: check the nodata value, scale and offset of",
                     ground, kLowestGround, kHighestGround)
             .c_str(),
         ")");
  }

  double blendedGroundAt(double x, double y) {
    double rasterX = x;
    double rasterY = y;
    if (transformation != nullptr && !transformation->Transform(1, &rasterX, &rasterY))
      fail(x, y, rasterX, rasterY, "it cannot be transformed into");
    const std::array<double, 6>& toPixel = raster.toPixel;
    const double column = toPixel[0] + rasterX * toPixel[1] + rasterY * toPixel[2];
    const double row = toPixel[3] + rasterX * toPixel[4] + rasterY * toPixel[5];
    located[nextLocated] = {x, y, column - 0.5, row - 0.5};
    nextLocated ^= 1;
    if (const double fast = blendInLastTile(column - 0.5, row - 0.5); !std::isnan(fast))
      return fast * raster.scale + raster.offset;
    if (!(column >= 0.0 && column <= raster.width && row >= 0.0 && row <= raster.height))
      fail(x, y, rasterX, rasterY, "it lies outside");
    if (ownBand != nullptr) return blendByWindow(x, y, rasterX, rasterY, column, row) * raster.scale + raster.offset;
    const double blended = blendInside(column - 0.5, row - 0.5);
    if (!std::isnan(blended)) return blended * raster.scale + raster.offset;
    return blendAnywhere(x, y, rasterX, rasterY, column, row) * raster.scale + raster.offset;
  }

  // The most common case of all, first: four cells of the tile the last
  // sample blended in, none of them nodata. NaN otherwise (a NaN position
  // included: its comparisons fail).
  double blendInLastTile(double u, double v) const {
    if (!(u >= inner.u0 && u < inner.u1 && v >= inner.v0 && v < inner.v1)) return std::nan("");
    const int column0 = static_cast<int>(u);
    const int row0 = static_cast<int>(v);
    const float* cell = inner.origin + static_cast<std::ptrdiff_t>(row0) * inner.width + column0;
    const float h00 = cell[0];
    const float h10 = cell[1];
    const float h01 = cell[inner.width];
    const float h11 = cell[inner.width + 1];
    if (raster.hasNodata &&
        (h00 == raster.nodata || h10 == raster.nodata || h01 == raster.nodata || h11 == raster.nodata))
      return std::nan("");
    const double fx = u - column0;
    const double fy = v - row0;
    return (h00 * (1 - fx) + h10 * fx) * (1 - fy) + (h01 * (1 - fx) + h11 * fx) * fy;
  }

  // Where blendInLastTile finds its four cells: the positions (in cell-centre
  // units) whose 2 x 2 cells all lie in the tile.
  void remember(const Tile& tile) {
    inner.u0 = tile.column0;
    inner.u1 = tile.column0 + tile.width - 1;
    inner.v0 = tile.row0;
    inner.v1 = tile.row0 + tile.rows - 1;
    inner.width = tile.width;
    // Cell (c, r) is at origin + r * width + c; the pointer is formed only
    // for cells of the tile.
    inner.origin = tile.heights.data() - (static_cast<std::ptrdiff_t>(tile.row0) * tile.width + tile.column0);
  }

  // The common case, kept short: four cells of one tile around a point
  // between the cell centres. NaN when that is not the case, or when a cell
  // is nodata, for blendAnywhere to sort out.
  double blendInside(double u, double v) {
    if (!(u >= 0.0 && v >= 0.0 && u < raster.width - 1 && v < raster.height - 1)) return std::nan("");
    const int column0 = static_cast<int>(u);
    const int row0 = static_cast<int>(v);
    const Tile& tile = tileOf(column0, row0);
    if (column0 + 1 >= tile.column0 + tile.width || row0 + 1 >= tile.row0 + tile.rows) return std::nan("");
    remember(tile);
    return blendInLastTile(u, v);  // now the tile it looks in
  }

  // Any point within the raster: edge cells alone in the outer half cell,
  // neighbours of weight 0 not read, nodata failing.
  double blendAnywhere(double x, double y, double rasterX, double rasterY, double column, double row) {
    const auto [column0, fx] = cornerAndWeight(column, raster.width);
    const auto [row0, fy] = cornerAndWeight(row, raster.height);
    const int column1 = fx > 0.0 ? column0 + 1 : column0;
    const int row1 = fy > 0.0 ? row0 + 1 : row0;
    const double h00 = height(tileOf(column0, row0), column0, row0);
    const double h10 = height(tileOf(column1, row0), column1, row0);
    const double h01 = height(tileOf(column0, row1), column0, row1);
    const double h11 = height(tileOf(column1, row1), column1, row1);
    if (std::isnan(h00) || std::isnan(h10) || std::isnan(h01) || std::isnan(h11))
      fail(x, y, rasterX, rasterY, "there is no data there in");
    return (h00 * (1 - fx) + h10 * fx) * (1 - fy) + (h01 * (1 - fx) + h11 * fx) * fy;
  }

  // blendAnywhere with the cells read through RasterIO, for this sample only.
  double blendByWindow(double x, double y, double rasterX, double rasterY, double column, double row) {
    const auto [column0, fx] = cornerAndWeight(column, raster.width);
    const auto [row0, fy] = cornerAndWeight(row, raster.height);
    const int columns = fx > 0.0 ? 2 : 1;
    const int rows = fy > 0.0 ? 2 : 1;
    float window[4];
    if (ownBand->RasterIO(GF_Read, column0, row0, columns, rows, window, columns, rows, GDT_Float32, 0, 0,
                          nullptr) != CE_None)
      throw std::runtime_error("cannot read the DEM " + quoted(raster.path));
    const auto cell = [&](int c, int r) {
      const float value = window[r * columns + c];
      return raster.hasNodata && value == raster.nodata ? std::nan("") : static_cast<double>(value);
    };
    const double h00 = cell(0, 0);
    const double h10 = cell(columns - 1, 0);
    const double h01 = cell(0, rows - 1);
    const double h11 = cell(columns - 1, rows - 1);
    if (std::isnan(h00) || std::isnan(h10) || std::isnan(h01) || std::isnan(h11))
      fail(x, y, rasterX, rasterY, "there is no data there in");
    return (h00 * (1 - fx) + h10 * fx) * (1 - fy) + (h01 * (1 - fx) + h11 * fx) * fy;
  }

  // (x, y) of the frame as a position in cell-centre units of the raster, or
  // false when it does not transform.
  bool centreUnits(double x, double y, double& u, double& v) {
    // A leg's ends are usually the last two points sampled.
    for (const Located& place : located)
      if (place.x == x && place.y == y) {
        u = place.u;
        v = place.v;
        return true;
      }
    if (transformation != nullptr && !transformation->Transform(1, &x, &y)) return false;
    const std::array<double, 6>& toPixel = raster.toPixel;
    u = toPixel[0] + x * toPixel[1] + y * toPixel[2] - 0.5;
    v = toPixel[3] + x * toPixel[4] + y * toPixel[5] - 0.5;
    return true;
  }

  void crossings(double x0, double y0, double x1, double y1, std::vector<double>& fractions) {
    fractions.clear();
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    if (!centreUnits(x0, y0, u0, v0) || !centreUnits(x1, y1, u1, v1)) return;
    addCrossings(u0, u1, raster.width, fractions);
    addCrossings(v0, v1, raster.height, fractions);
    std::sort(fractions.begin(), fractions.end());
  }

  // Where a leg from a to b crosses the whole numbers 0 .. size - 1.
  static void addCrossings(double a, double b, int size, std::vector<double>& fractions) {
    if (!(std::abs(b - a) > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return;
    const double low = std::max(std::ceil(std::min(a, b)), 0.0);
    const double high = std::min(std::floor(std::max(a, b)), static_cast<double>(size - 1));
    for (double line = low; line <= high; line += 1.0) {
      const double t = (line - a) / (b - a);
      if (t > 0.0 && t < 1.0) fractions.push_back(t);
    }
  }

  // A cell's stored height, NaN for nodata.
  double height(const Tile& tile, int column, int row) const {
    const float value = tile.at(column, row);
    if (raster.hasNodata && value == raster.nodata) return std::nan("");
    return value;
  }

  Raster& raster;
  TransformationPtr transformation;
  GDALDatasetUniquePtr ownDataset;  // with Reading::windowPerSample
  GDALRasterBand* ownBand = nullptr;
  std::array<Held, 4> recent{};
  std::size_t next = 0;
  const Tile* last = nullptr;  // one of recent

  // The tile of the last blend inside one, as blendInLastTile reads it; it is
  // held in recent, or else empty (NaN bounds).
  struct Inner {
    double u0 = std::nan("");
    double u1 = std::nan("");
    double v0 = std::nan("");
    double v1 = std::nan("");
    std::ptrdiff_t width = 0;
    const float* origin = nullptr;
  } inner;

  // The last two points sampled, in cell-centre units.
  struct Located {
    double x = std::nan("");
    double y = std::nan("");
    double u = 0.0;
    double v = 0.0;
  };
  std::array<Located, 2> located{};
  std::size_t nextLocated = 0;
};

TerrainModel::Sampler::Sampler(const TerrainModel& model) : reader_(std::make_unique<Reader>(*model.raster_)) {}
TerrainModel::Sampler::~Sampler() = default;

double TerrainModel::Sampler::groundAt(double x, double y) { return reader_->groundAt(x, y); }

void TerrainModel::Sampler::crossings(double x0, double y0, double x1, double y1, std::vector<double>& fractions) {
  reader_->crossings(x0, y0, x1, y1, fractions);
}

void setTerrainModel(const std::string& path, const OGRSpatialReference* planningFrame,
                     TerrainModel::Reading reading) {
  auto model = std::make_shared<const TerrainModel>(path, planningFrame, reading);
  CurrentModel& store = current();
  const std::lock_guard<std::mutex> lock(store.mutex);
  store.model.swap(model);  // the old one goes when its last user is done
}

void clearTerrainModel() {
  std::shared_ptr<const TerrainModel> old;
  CurrentModel& store = current();
  const std::lock_guard<std::mutex> lock(store.mutex);
  store.model.swap(old);
}

std::shared_ptr<const TerrainModel> terrainModel() {
  if (const PlanningContext* context = PlanningContext::current()) return context->terrain;
  CurrentModel& store = current();
  const std::lock_guard<std::mutex> lock(store.mutex);
  return store.model;
}

double defaultTerrainStep() {
  const std::shared_ptr<const TerrainModel> model = terrainModel();
  return model != nullptr ? model->cellSize() : kDefaultTerrainStep;
}

}  // namespace vorel::msn
