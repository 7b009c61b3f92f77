#include "output/inputfiles.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <system_error>

#include <cpl_string.h>
#include <gdal_priv.h>

#include "asciicase.h"
#include "options.h"

namespace vorel::app {
namespace {

namespace fs = std::filesystem;

// Side files by the output's extension, in the letter case GDAL's drivers
// give them (that of the output's own extension: lower here).
const std::map<std::string, std::vector<const char*>>& sideFiles() {
  static const std::map<std::string, std::vector<const char*>> byExtension{
      {".shp", {".shx", ".dbf", ".prj", ".cpg", ".qix"}},
      {".tab", {".dat", ".map", ".id", ".ind"}},
      {".mif", {".mid"}},
      {".gml", {".xsd", ".gfs"}},
  };
  return byExtension;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (fs::equivalent(a, b, error)) return true;
  return fs::absolute(a, error).lexically_normal() == fs::absolute(b, error).lexically_normal();
}

std::vector<std::string> filesWrittenFor(const std::string& path) {
  std::vector<std::string> files{path};
  const auto found = sideFiles().find(lowerExtension(path));
  if (found == sideFiles().end()) return files;
  for (const char* extension : found->second) files.push_back(fs::path(path).replace_extension(extension).string());
  return files;
}

std::vector<std::string> rasterFiles(const std::string& path) {
  const GDALDatasetUniquePtr dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (dataset == nullptr) return {path};
  const CPLStringList list(dataset->GetFileList());
  std::vector<std::string> files;
  for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
  if (files.empty()) files.push_back(path);
  return files;
}

std::vector<std::string> vectorFiles(const std::string& path) {
  const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (dataset == nullptr) return {path};
  const CPLStringList list(dataset->GetFileList());
  std::vector<std::string> files;
  for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
  if (files.empty()) files.push_back(path);
  return files;
}

void checkOutputsSpareInputs(const std::vector<std::string>& outputs, const std::vector<InputFiles>& inputs) {
  for (const std::string& output : outputs) {
    for (const std::string& written : filesWrittenFor(output)) {
      for (const InputFiles& input : inputs) {
        for (const std::string& file : input.files) {
          if (!sameFile(written, file)) continue;
          if (written == output)
            throw UsageError("'" + output + "' is a file of " + input.what + " '" + input.path +
                             "': choose another output name");
          throw UsageError("'" + output + "' would write '" + written + "' beside it, a file of " + input.what +
                           " '" + input.path + "': choose another output name");
        }
      }
    }
  }
}

}  // namespace vorel::app
