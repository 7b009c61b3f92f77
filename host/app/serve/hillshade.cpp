#include "serve/hillshade.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>

#include "serve/uploadstore.h"

namespace vorel::app::serve {
namespace {

struct DatasetCloser {
  void operator()(GDALDatasetH dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

std::runtime_error failure(const std::string& what, const std::string& dem) {
  const char* reason = CPLGetLastErrorMsg();
  return std::runtime_error("cannot shade the DEM '" + dem + "' for the map: " + what +
                            (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : std::string()));
}

// The latitude of the middle of the dataset, in degrees.
double middleLatitude(GDALDataset& dataset) {
  double transform[6];
  dataset.GetGeoTransform(transform);
  const double x = transform[0] + transform[1] * dataset.GetRasterXSize() / 2.0 + transform[2] * dataset.GetRasterYSize() / 2.0;
  double y = transform[3] + transform[4] * dataset.GetRasterXSize() / 2.0 + transform[5] * dataset.GetRasterYSize() / 2.0;
  double lon = x;
  OGRSpatialReference mercator;
  mercator.importFromEPSG(3857);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toLonLat(OGRCreateCoordinateTransformation(&mercator, &wgs84));
  if (toLonLat == nullptr || !toLonLat->Transform(1, &lon, &y)) return 0.0;
  return y;
}

// GDAL's progress callback: go on until `stop` is set.
int CPL_STDCALL untilStopped(double, const char*, void* stop) {
  return stop == nullptr || !static_cast<const std::atomic<bool>*>(stop)->load() ? TRUE : FALSE;
}

}  // namespace

std::array<double, 4> hillshadeExtent(const std::string& dem) {
  CPLErrorReset();
  Dataset source(GDALOpen(dem.c_str(), GA_ReadOnly));
  if (source == nullptr) throw failure("it cannot be opened", dem);
  if (GDALGetSpatialRef(source.get()) == nullptr) throw failure("it has no coordinate system", dem);
  OGRSpatialReference mercator;
  mercator.importFromEPSG(3857);
  char* wkt = nullptr;
  mercator.exportToWkt(&wkt);
  void* transformer = GDALCreateGenImgProjTransformer(source.get(), nullptr, nullptr, wkt, FALSE, 0.0, 1);
  CPLFree(wkt);
  if (transformer == nullptr) throw failure("it cannot be moved to web Mercator", dem);
  double transform[6];
  int columns = 0, rows = 0;
  double bounds[4];
  const CPLErr error =
      GDALSuggestedWarpOutput2(source.get(), GDALGenImgProjTransform, transformer, transform, &columns, &rows, bounds, 0);
  GDALDestroyGenImgProjTransformer(transformer);
  if (error != CE_None) throw failure("it cannot be moved to web Mercator", dem);
  return {bounds[0], bounds[1], bounds[2], bounds[3]};
}

Hillshade hillshadeOf(const std::string& dem, int largest, const std::atomic<bool>* stop) {
  const std::string folder = "/vsimem/vorel-hillshade-" + randomHex(8) + "/";
  const std::string warpedName = folder + "warped.tif";
  const std::string shadedName = folder + "shaded.tif";
  const std::string pngName = folder + "shaded.png";
  struct Cleanup {
    std::string folder;
    ~Cleanup() { VSIRmdirRecursive(folder.c_str()); }
  } cleanup{folder};

  CPLErrorReset();
  Dataset source(GDALOpen(dem.c_str(), GA_ReadOnly));
  if (source == nullptr) throw failure("it cannot be opened", dem);
  if (GDALGetSpatialRef(source.get()) == nullptr) throw failure("it has no coordinate system", dem);
  const std::array<double, 4> extent = hillshadeExtent(dem);
  // A DEM larger than the picture is read at the picture's size first:
  // GDAL then reads its overviews, or only the cells it samples.
  if (std::max(GDALGetRasterXSize(source.get()), GDALGetRasterYSize(source.get())) > largest) {
    const double shrink = static_cast<double>(largest) /
                          std::max(GDALGetRasterXSize(source.get()), GDALGetRasterYSize(source.get()));
    CPLStringList reduceArguments;
    for (const char* argument : {"-of", "GTiff", "-r", "nearest", "-outsize"}) reduceArguments.AddString(argument);
    reduceArguments.AddString(std::to_string(std::max(1, static_cast<int>(GDALGetRasterXSize(source.get()) * shrink))).c_str());
    reduceArguments.AddString(std::to_string(std::max(1, static_cast<int>(GDALGetRasterYSize(source.get()) * shrink))).c_str());
    GDALTranslateOptions* reduceOptions = GDALTranslateOptionsNew(reduceArguments.List(), nullptr);
    GDALTranslateOptionsSetProgress(reduceOptions, untilStopped, const_cast<std::atomic<bool>*>(stop));
    int failedToReduce = 0;
    Dataset reduced(GDALTranslate((folder + "reduced.tif").c_str(), source.get(), reduceOptions, &failedToReduce));
    GDALTranslateOptionsFree(reduceOptions);
    if (reduced == nullptr || failedToReduce) throw failure("it cannot be read at the map's size", dem);
    source = std::move(reduced);
  }
  const int columns = GDALGetRasterXSize(source.get());
  const int rows = GDALGetRasterYSize(source.get());
  // Warped at the DEM's own resolution within [largest / 2, largest] pixels
  // on the longer side: a small DEM is smoothed up so that its relief does
  // not show as blocks on the map.
  const double longer = std::max(columns, rows);
  const double factor = std::clamp(longer, largest / 2.0, static_cast<double>(largest)) / longer;
  CPLStringList warpArguments;
  for (const char* argument : {"-t_srs", "EPSG:3857", "-r", "cubic", "-of", "GTiff", "-dstnodata", "-32768", "-ts"})
    warpArguments.AddString(argument);
  warpArguments.AddString(std::to_string(std::max(1, static_cast<int>(columns * factor))).c_str());
  warpArguments.AddString("0");
  warpArguments.AddString("-te");
  for (const double value : extent) warpArguments.AddString(CPLSPrintf("%.17g", value));
  GDALWarpAppOptions* warpOptions = GDALWarpAppOptionsNew(warpArguments.List(), nullptr);
  GDALWarpAppOptionsSetProgress(warpOptions, untilStopped, const_cast<std::atomic<bool>*>(stop));
  GDALDatasetH sources[] = {source.get()};
  int failed = 0;
  Dataset warped(GDALWarp(warpedName.c_str(), nullptr, 1, sources, warpOptions, &failed));
  GDALWarpAppOptionsFree(warpOptions);
  if (warped == nullptr || failed) throw failure("it cannot be warped to web Mercator", dem);

  // A metre of web Mercator is cos(latitude) metres on the ground.
  const double scale = std::cos(middleLatitude(*GDALDataset::FromHandle(warped.get())) * M_PI / 180.0);
  CPLStringList shadeArguments;
  for (const char* argument : {"-multidirectional", "-compute_edges", "-of", "GTiff", "-s"})
    shadeArguments.AddString(argument);
  shadeArguments.AddString(CPLSPrintf("%.12g", scale));
  GDALDEMProcessingOptions* shadeOptions = GDALDEMProcessingOptionsNew(shadeArguments.List(), nullptr);
  GDALDEMProcessingOptionsSetProgress(shadeOptions, untilStopped, const_cast<std::atomic<bool>*>(stop));
  Dataset shaded(GDALDEMProcessing(shadedName.c_str(), warped.get(), "hillshade", nullptr, shadeOptions, &failed));
  GDALDEMProcessingOptionsFree(shadeOptions);
  if (shaded == nullptr || failed) throw failure("GDAL's hillshade failed", dem);

  CPLStringList pngArguments;
  // Grey and alpha: outside the DEM the map shows what lies under it.
  for (const char* argument : {"-of", "PNG", "-b", "1", "-b", "mask", "-colorinterp", "gray,alpha"})
    pngArguments.AddString(argument);
  GDALTranslateOptions* pngOptions = GDALTranslateOptionsNew(pngArguments.List(), nullptr);
  Dataset png(GDALTranslate(pngName.c_str(), shaded.get(), pngOptions, &failed));
  GDALTranslateOptionsFree(pngOptions);
  if (png == nullptr || failed) throw failure("the PNG cannot be written", dem);

  Hillshade hillshade;
  double transform[6];
  GDALGetGeoTransform(shaded.get(), transform);
  const int width = GDALGetRasterXSize(shaded.get());
  const int height = GDALGetRasterYSize(shaded.get());
  hillshade.extent = {transform[0], transform[3] + transform[5] * height, transform[0] + transform[1] * width,
                      transform[3]};
  png.reset();
  vsi_l_offset length = 0;
  const GByte* bytes = VSIGetMemFileBuffer(pngName.c_str(), &length, FALSE);
  if (bytes == nullptr) throw failure("the PNG cannot be read back", dem);
  hillshade.png.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  return hillshade;
}

}  // namespace vorel::app::serve
