#include "serve/basemap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include "serve/uploadstore.h"

namespace vorel::app::serve {
namespace {

constexpr double kHalfWorld = 20037508.342789244;  // web Mercator's half width, metres
constexpr int kTileSize = 256;
constexpr int kDeepestZoom = 24;
constexpr std::size_t kCachedTiles = 2048;

struct DatasetCloser {
  void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

std::runtime_error failure(const std::string& file, const std::string& what) {
  const char* reason = CPLGetLastErrorMsg();
  return std::runtime_error("cannot use '" + file + "' as the base map: " + what +
                            (reason != nullptr && *reason != '\0' ? std::string(" (") + reason + ")" : std::string()));
}

// A PNG of `dataset`, through GDAL's PNG writer.
std::string pngOf(GDALDatasetH dataset) {
  const std::string name = "/vsimem/vorel-basemap-" + randomHex(8) + ".png";
  GDALDriverH png = GDALGetDriverByName("PNG");
  if (png == nullptr) throw std::runtime_error("GDAL has no PNG writer");
  Dataset written(GDALCreateCopy(png, name.c_str(), dataset, FALSE, nullptr, nullptr, nullptr));
  if (written == nullptr) throw std::runtime_error("cannot write a base map tile");
  written.reset();
  vsi_l_offset length = 0;
  GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, FALSE);
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  VSIUnlink(name.c_str());
  return text;
}

}  // namespace

std::array<double, 4> tileBounds(int z, int x, int y) {
  if (z < 0 || z > kDeepestZoom) throw std::invalid_argument("no such zoom level");
  const double tiles = std::ldexp(1.0, z);
  if (x < 0 || y < 0 || x >= tiles || y >= tiles) throw std::invalid_argument("no such tile");
  const double size = 2.0 * kHalfWorld / tiles;
  return {-kHalfWorld + x * size, kHalfWorld - (y + 1) * size, -kHalfWorld + (x + 1) * size, kHalfWorld - y * size};
}

Basemap::Basemap(const std::string& file) : file_(file), source_(file) {
  CPLErrorReset();
  Dataset dataset(GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (dataset == nullptr) throw failure(file, "GDAL cannot read it as a raster");
  const OGRSpatialReferenceH crs = GDALGetSpatialRef(dataset.get());
  if (crs == nullptr) throw failure(file, "it has no coordinate system");
  const int bands = GDALGetRasterCount(dataset.get());
  if (bands < 1) throw failure(file, "it has no band");
  GDALRasterBandH first = GDALGetRasterBand(dataset.get(), 1);
  GDALRasterBandH last = GDALGetRasterBand(dataset.get(), bands);
  for (int band = 1; band <= bands; ++band)
    if (GDALGetRasterDataType(GDALGetRasterBand(dataset.get(), band)) != GDT_Byte)
      throw failure(file, "it is not 8-bit imagery (a DEM is given with --dem)");
  sourceHasAlpha_ = bands > 1 && GDALGetRasterColorInterpretation(last) == GCI_AlphaBand;
  // A paletted file (an MBTiles of 8-bit tiles, say) is warped as colours.
  if (GDALGetRasterColorTable(first) != nullptr) {
    source_ = "/vsimem/vorel-basemap-" + randomHex(8) + ".vrt";
    CPLStringList arguments;
    for (const char* argument : {"-of", "VRT", "-expand", "rgba"}) arguments.AddString(argument);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(arguments.List(), nullptr);
    int failed = 0;
    Dataset expanded(GDALTranslate(source_.c_str(), dataset.get(), options, &failed));
    GDALTranslateOptionsFree(options);
    if (expanded == nullptr || failed) throw failure(file, "its colour table cannot be expanded");
    sourceHasAlpha_ = true;
  }

  // Where the file lies in web Mercator, and its pixel size there.
  OGRSpatialReference mercator;
  mercator.importFromEPSG(3857);
  char* mercatorWkt = nullptr;
  mercator.exportToWkt(&mercatorWkt);
  void* transformer = GDALCreateGenImgProjTransformer2(dataset.get(), nullptr,
                                                       CPLStringList().AddNameValue("DST_SRS", mercatorWkt).List());
  CPLFree(mercatorWkt);
  if (transformer == nullptr) throw failure(file, "it cannot be placed in web Mercator");
  double transform[6];
  int columns = 0;
  int rows = 0;
  const CPLErr suggested =
      GDALSuggestedWarpOutput(dataset.get(), GDALGenImgProjTransform, transformer, transform, &columns, &rows);
  GDALDestroyGenImgProjTransformer(transformer);
  if (suggested != CE_None || columns <= 0 || rows <= 0) throw failure(file, "it cannot be placed in web Mercator");
  extent_ = {transform[0], transform[3] + transform[5] * rows, transform[0] + transform[1] * columns, transform[3]};
  const double pixel = std::abs(transform[1]);
  // The zoom whose tile pixels are no larger than the file's.
  maxZoom_ = std::clamp(static_cast<int>(std::ceil(std::log2(2.0 * kHalfWorld / kTileSize / pixel))), 0, kDeepestZoom);
  // A tile at minZoom reads at most about 2^7 file pixels per tile pixel.
  minZoom_ = std::max(0, maxZoom_ - 7);
}

std::string Basemap::tile(int z, int x, int y) const {
  const std::array<double, 4> bounds = tileBounds(z, x, y);
  const auto key = std::make_tuple(z, x, y);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
  }
  const bool outside =
      bounds[2] <= extent_[0] || bounds[0] >= extent_[2] || bounds[3] <= extent_[1] || bounds[1] >= extent_[3];
  std::string png;
  if (outside || z < minZoom_) {
    // Nothing of the file there (or too much of it to warp): transparent.
    static const std::string empty = [] {
      Dataset blank(GDALCreate(GDALGetDriverByName("MEM"), "", kTileSize, kTileSize, 2, GDT_Byte, nullptr));
      GDALSetRasterColorInterpretation(GDALGetRasterBand(blank.get(), 2), GCI_AlphaBand);
      return pngOf(blank.get());
    }();
    png = empty;
  } else {
    png = warp(z, x, y);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (cache_.size() >= kCachedTiles) cache_.clear();
  cache_.emplace(key, png);
  return png;
}

std::string Basemap::warp(int z, int x, int y) const {
  const std::array<double, 4> bounds = tileBounds(z, x, y);
  // Each request opens its own handle: a GDAL dataset serves one thread.
  Dataset source(GDALOpenEx(source_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (source == nullptr) throw failure(file_, "it can no longer be read");
  CPLStringList arguments;
  for (const char* argument : {"-of", "MEM", "-t_srs", "EPSG:3857", "-r", "bilinear", "-te"}) arguments.AddString(argument);
  for (const double value : bounds) arguments.AddString(CPLSPrintf("%.10f", value));
  arguments.AddString("-ts");
  arguments.AddString(CPLSPrintf("%d", kTileSize));
  arguments.AddString(CPLSPrintf("%d", kTileSize));
  if (!sourceHasAlpha_) arguments.AddString("-dstalpha");
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments.List(), nullptr);
  GDALDatasetH sources[] = {source.get()};
  int failed = 0;
  Dataset warped(GDALWarp("", nullptr, 1, sources, options, &failed));
  GDALWarpAppOptionsFree(options);
  if (warped == nullptr || failed) throw failure(file_, "a tile cannot be warped from it");
  return pngOf(warped.get());
}

}  // namespace vorel::app::serve
