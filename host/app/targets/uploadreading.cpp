#include "targets/uploadreading.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <cpl_conv.h>
#include <cpl_json.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <ogrsf_frmts.h>

#include "targets/geojsonscan.h"

namespace vorel::app {
namespace {

std::mutex rootsMutex;
std::vector<std::string>& roots() {
  static std::vector<std::string> registered;
  return registered;
}

// The path without the virtual file systems that only unpack what follows.
std::string unwrapped(std::string path) {
  for (bool again = true; again;) {
    again = false;
    for (const char* prefix : {"/vsizip/", "/vsigzip/", "/vsitar/"}) {
      const std::size_t length = std::strlen(prefix);
      if (path.compare(0, length, prefix) == 0) {
        path.erase(0, length);
        if (path.rfind("{", 0) == 0) path.erase(0, 1);
        again = true;
      }
    }
  }
  return path;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The options NoNetworkHere sets on its thread, and the values that shut
// the network: /vsicurl/ may open only a file that cannot exist, and
// GDAL's HTTP client goes through a proxy at the discard port, at once.
const std::vector<std::pair<const char*, const char*>>& shutNetwork() {
  static const std::vector<std::pair<const char*, const char*>> options = {
      {"CPL_VSIL_CURL_ALLOWED_FILENAME", "/nonexistent/no-network-while-reading-an-upload"},
      {"CPL_VSIL_CURL_ALLOWED_EXTENSIONS", "{noext}"},
      {"GDAL_HTTP_PROXY", "127.0.0.1:9"},
      {"GDAL_HTTPS_PROXY", "127.0.0.1:9"},
      {"GDAL_HTTP_MAX_RETRY", "0"},
      {"GDAL_HTTP_TIMEOUT", "1"},
      {"GDAL_HTTP_CONNECTTIMEOUT", "1"},
      {"GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR"},
      {"CPL_CURL_ENABLE_VSIMEM", "NO"},
  };
  return options;
}

// The value after `key` in `text` (lower case), up to a space, quote,
// comma or bracket.
std::string valueAfter(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
         std::strchr("\"',]}", text[end]) == nullptr)
    ++end;
  return text.substr(at, end - at);
}

// The zip's files, their sizes added up; none when it is no zip.
std::optional<unsigned long long> unpackedSize(const std::string& zip) {
  char** files = VSIReadDirRecursive(zip.c_str());
  if (files == nullptr) return std::nullopt;
  unsigned long long total = 0;
  for (int i = 0; files[i] != nullptr; ++i) {
    VSIStatBufL status;
    if (VSIStatL((zip + "/" + files[i]).c_str(), &status) == 0 && !VSI_ISDIR(status.st_mode))
      total += static_cast<unsigned long long>(status.st_size);
  }
  CSLDestroy(files);
  return total;
}

bool startsAsZip(const std::string& path) {
  VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[4] = {};
  const std::size_t read = VSIFReadL(magic, 1, sizeof magic, file);
  VSIFCloseL(file);
  return read == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

// A GeoJSON coordinate system given by link, or by a name that is a file
// or a URL: GDAL would read or fetch what it names.
void checkGeoJsonCrs(const CPLJSONObject& object, const std::string& path, int depth) {
  if (depth > 64) return;
  const CPLJSONObject crs = object.GetObj("crs");
  if (crs.IsValid() && crs.GetType() == CPLJSONObject::Type::Object) {
    const std::string type = lower(crs.GetString("type"));
    if (type != "name")
      throw std::runtime_error("'" + path + "' gives its coordinate system as a \"" + crs.GetString("type") +
                               "\", which names a file or a URL: an upload names its coordinate system by name "
                               "(\"urn:ogc:def:crs:EPSG::4326\")");
    const std::string name = crs.GetString("properties/name");
    if (name.find("://") != std::string::npos || name.rfind('/', 0) == 0 || name.rfind('.', 0) == 0 ||
        !fileNamedBySrs(name).empty())
      throw std::runtime_error("'" + path + "' names its coordinate system as '" + name +
                               "', a file or a URL: an upload names it by a code (\"urn:ogc:def:crs:EPSG::4326\")");
  }
  const CPLJSONArray features = object.GetArray("features");
  if (features.IsValid())
    for (int i = 0; i < features.Size(); ++i)
      if (features[i].GetType() == CPLJSONObject::Type::Object) checkGeoJsonCrs(features[i], path, depth + 1);
}

}  // namespace

void readAsUntrusted(const std::string& root) {
  const std::lock_guard<std::mutex> lock(rootsMutex);
  roots().push_back(root);
}

bool isUntrustedPath(const std::string& path) {
  const std::string inner = unwrapped(path);
  const std::lock_guard<std::mutex> lock(rootsMutex);
  return std::any_of(roots().begin(), roots().end(),
                     [&inner](const std::string& root) { return inner.rfind(root, 0) == 0; });
}

const char* const* untrustedVectorDrivers() {
  static const char* const drivers[] = {"GeoJSON", "GeoJSONSeq", "GPKG", "ESRI Shapefile", "KML",
                                        "LIBKML",  "CSV",        "GPX",  "FlatGeobuf",     nullptr};
  return drivers;
}

NoNetworkHere::NoNetworkHere() {
  for (const auto& [key, value] : shutNetwork()) CPLSetThreadLocalConfigOption(key, value);
}

NoNetworkHere::~NoNetworkHere() {
  for (const auto& option : shutNetwork()) CPLSetThreadLocalConfigOption(option.first, nullptr);
}

GDALDatasetUniquePtr openTargetDataset(const std::string& path, unsigned flags) {
  flags |= GDAL_OF_VECTOR | GDAL_OF_READONLY;
  if (!isUntrustedPath(path)) return GDALDatasetUniquePtr(GDALDataset::Open(path.c_str(), flags));
  const NoNetworkHere shut;
  return GDALDatasetUniquePtr(GDALDataset::Open(path.c_str(), flags, untrustedVectorDrivers()));
}

std::string fileNamedBySrs(const std::string& definition) {
  const std::string text = lower(definition);
  // Keys whose value PROJ opens as a file (or fetches, with its network on).
  for (const char* key : {"nadgrids=", "geoidgrids=", "grids=", "init=", "file=", "tinshift", "deformation_model"}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::string value = valueAfter(text, at + std::strlen(key));
      if (std::strchr(key, '=') != nullptr && (value == "@null" || value == "null")) continue;
      return definition.substr(at, std::strlen(key) + value.size());
    }
  }
  // WKT 2's and PROJJSON's grid-based operations name their grid files.
  for (const char* key : {"parameterfile", "_file\"", " file\"", "\"file\""})
    if (const std::size_t at = text.find(key); at != std::string::npos)
      return definition.substr(at, std::min<std::size_t>(definition.size() - at, 40));
  return "";
}

std::string fileNamedBySrs(const OGRSpatialReference& srs) {
  char* text = nullptr;
  const char* const wkt2[] = {"FORMAT=WKT2_2019", nullptr};
  std::string definitions;
  if (srs.exportToWkt(&text, wkt2) == OGRERR_NONE && text != nullptr) definitions += text;
  CPLFree(text);
  text = nullptr;
  if (srs.exportToProj4(&text) == OGRERR_NONE && text != nullptr) definitions += std::string(" ") + text;
  CPLFree(text);
  // An ESRI or WKT 1 definition keeps its PROJ string as an EXTENSION.
  if (const char* extension = srs.GetExtension(nullptr, "PROJ4", nullptr); extension != nullptr)
    definitions += std::string(" ") + extension;
  return fileNamedBySrs(definitions);
}

void checkUntrustedUpload(const std::string& path, std::size_t bytes, const ExpansionLimit& limit) {
  const NoNetworkHere shut;
  const std::string inner = unwrapped(path);
  if (path != inner || startsAsZip(inner)) {
    const std::optional<unsigned long long> unpacked = unpackedSize("/vsizip/" + inner);
    const double allowed =
        std::min(static_cast<double>(limit.largest), std::max(limit.ratio * static_cast<double>(bytes), 16.0 * (1 << 20)));
    if (unpacked && static_cast<double>(*unpacked) > allowed)
      throw std::runtime_error("'" + path + "' unpacks to " + std::to_string(*unpacked) + " bytes from " +
                               std::to_string(bytes) + ": more than an upload may expand to here (" +
                               std::to_string(static_cast<unsigned long long>(allowed)) + " bytes)");
  }
  // A GeoJSON's coordinate system is looked at before GDAL reads it: GDAL
  // acts on a link as it opens the file.
  const char* const geoJsonOnly[] = {"GeoJSON", nullptr};
  if (GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, geoJsonOnly, nullptr) != nullptr) {
    std::string text;
    CPLJSONDocument document;
    if (readWholeFile(path, text) && document.LoadMemory(text)) checkGeoJsonCrs(document.GetRoot(), path, 0);
  }
  GDALDatasetUniquePtr dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, untrustedVectorDrivers()));
  if (dataset == nullptr) {
    // Text no driver knows is left to the plan, which says why it cannot
    // read it; one that only a driver not allowed here reads is refused.
    if (GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr) == nullptr) return;
    std::string drivers;
    for (const char* const* driver = untrustedVectorDrivers(); *driver != nullptr; ++driver)
      drivers += std::string(drivers.empty() ? "" : ", ") + *driver;
    throw std::runtime_error("'" + path + "' is not a file an upload may be (" + drivers +
                             "; no VRT or other file that points at further files)");
  }
  for (OGRLayer* layer : dataset->GetLayers()) {
    const OGRSpatialReference* srs = layer->GetSpatialRef();
    if (srs == nullptr) continue;
    const std::string named = fileNamedBySrs(*srs);
    if (!named.empty())
      throw std::runtime_error("the coordinate system of layer '" + std::string(layer->GetName()) + "' of '" + path +
                               "' names a file ('" + named + "'): an upload's coordinate system names none");
  }
}

}  // namespace vorel::app
