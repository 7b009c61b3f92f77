#pragma once

// Reading files that someone else chose: the plan view's uploads. Such a
// file may try to make the reader open another file or fetch a URL (an OGR
// VRT, a GeoJSON "link" coordinate system, a PROJ string naming a grid), or
// to blow up in memory (a small zip of a huge KML). Every reader of a target
// opens it through openTargetDataset(), which, for a path under a root
// registered here, lets only plain formats read it, with GDAL's network
// access shut for the time of the reading.

#include <cstddef>
#include <string>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace vorel::app {

// Paths starting with `root` (a /vsimem/ folder, say) are read as untrusted
// from now on, by every thread. Registered roots stay for the process.
void readAsUntrusted(const std::string& root);

// True for a path under a registered root, /vsizip/ and /vsigzip/ prefixes
// seen through.
bool isUntrustedPath(const std::string& path);

// The vector drivers an untrusted file may be read with: plain formats that
// name no other file and fetch nothing.
const char* const* untrustedVectorDrivers();

// While one lives, GDAL's network access on this thread is shut: /vsicurl/
// and its kin open nothing, and HTTP goes to a proxy that is not there.
class NoNetworkHere {
 public:
  NoNetworkHere();
  ~NoNetworkHere();
  NoNetworkHere(const NoNetworkHere&) = delete;
  NoNetworkHere& operator=(const NoNetworkHere&) = delete;
};

// Opens a vector file read-only, with `flags` added to GDAL_OF_VECTOR |
// GDAL_OF_READONLY; an untrusted one only with the drivers above and with
// the network shut. Null when it cannot be opened, as GDALDataset::Open.
GDALDatasetUniquePtr openTargetDataset(const std::string& path, unsigned flags = 0);

// Why a coordinate system's text (a PROJ string, WKT, PROJJSON) would make
// PROJ read a file: the key that names one ("+nadgrids=/etc/passwd"), or an
// empty text when it names none. "@null", PROJ's built-in empty grid, names
// no file.
std::string fileNamedBySrs(const std::string& definition);
// The same for a coordinate system as read, by its WKT 2 and PROJ string.
std::string fileNamedBySrs(const OGRSpatialReference& srs);

// How far an upload may expand: its files together at most `ratio` times
// the upload's bytes, and never over `largest` bytes.
struct ExpansionLimit {
  double ratio = 50.0;
  std::size_t largest = std::size_t{512} << 20;
};

// Checks an untrusted upload held at `path` (`bytes` long) before anything
// plans it: the files a zip expands to within `limit`; it opens with an
// allowed driver; a GeoJSON gives its coordinate system by name, never by
// a link; no layer's coordinate system names a file. Throws
// std::runtime_error saying which.
void checkUntrustedUpload(const std::string& path, std::size_t bytes, const ExpansionLimit& limit = {});

}  // namespace vorel::app
