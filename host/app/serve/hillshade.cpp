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

}  // namespace

Hillshade hillshadeOf(const std::string& dem, int largest) {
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
  GDALWarpAppOptions* warpOptions = GDALWarpAppOptionsNew(warpArguments.List(), nullptr);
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
