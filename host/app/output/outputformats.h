#pragma once

#include <string>
#include <vector>

namespace vorel::app {

// The formats `--out` writes when the file name's extension names one. Any
// other vector format GDAL writes is chosen only by an explicit
// `--format NAME`, so that a mistyped extension is not taken as some format
// the user never meant.
struct OutputFormat {
  const char* extension;   // lower case, without the dot
  const char* name;        // as the README names it
  const char* gdalDriver;  // the OGR driver that writes it; null for a mission file
};

// Every format, in the order the README lists them.
const std::vector<OutputFormat>& outputFormats();

// The format the extension of `path` names (letter case aside), or null.
const OutputFormat* outputFormatFor(const std::string& path);

// The extensions, for a message: ".geojson, .gpkg, ...".
std::string outputExtensions();

}  // namespace vorel::app
