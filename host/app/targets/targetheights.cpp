#include "targets/targetheights.h"

#include <cctype>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include "targets/geojsonscan.h"
#include "targets/uploadreading.h"

namespace vorel::app {
namespace {

// Counts the numbers of each position in turn against the count expected.
class PositionCounter {
 public:
  PositionCounter(std::string where, int expected) : where_(std::move(where)), expected_(expected) {}

  // Throws std::runtime_error, after "WHERE: " unless `where` is empty.
  void position(int numbers) {
    if (expected_ == 0) expected_ = numbers;
    if (numbers != expected_) {
      const std::string vertex = (where_.empty() ? "" : where_ + ": ") + "vertex " + std::to_string(vertex_);
      const std::string counts = std::to_string(numbers) + " coordinates, where the target's vertices have " +
                                 std::to_string(expected_);
      if (numbers < expected_)
        throw std::runtime_error(vertex + " has no height (" + counts +
                                 "): give every vertex a height, or none and use --ground");
      throw std::runtime_error(vertex + " has " + counts);
    }
    ++vertex_;
  }

 private:
  std::string where_;
  int expected_;
  long long vertex_ = 0;
};

// The numbers a WKT keyword promises per position ("POLYGON Z": 3), or 0
// when it says nothing of height or measure.
int declaredNumbers(const std::string& keyword) {
  std::string upper;
  for (const char c : keyword)
    if (!std::isspace(static_cast<unsigned char>(c))) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto endsWith = [&upper](const std::string& suffix) {
    return upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (endsWith("ZM")) return 4;
  if (endsWith("Z") || endsWith("M")) return 3;
  return 0;
}

bool isNumberStart(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

bool isGeoJsonFile(const std::string& path) {
  const char* const geoJsonOnly[] = {"GeoJSON", nullptr};
  return GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, geoJsonOnly, nullptr) != nullptr;
}

bool isKmlFile(const std::string& path) {
  VSIStatBufL status;
  if (VSIStatL(path.c_str(), &status) != 0) return false;
  const char* const kmlOnly[] = {"LIBKML", "KML", nullptr};
  return GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, kmlOnly, nullptr) != nullptr;
}

}  // namespace

std::vector<bool> kmlFeaturesOnTheGround(const std::string& path, const std::string& layerName,
                                         const std::vector<long long>& features) {
  if (!isKmlFile(path)) return {};
  std::vector<bool> onGround(features.size(), true);
  GDALDatasetUniquePtr dataset = openTargetDataset(path);
  if (dataset == nullptr) return onGround;
  OGRLayer* layer = layerName.empty() ? dataset->GetLayer(0) : dataset->GetLayerByName(layerName.c_str());
  if (layer == nullptr) return onGround;
  // GDAL's LIBKML driver gives each placemark's altitude mode as a field;
  // the plain KML driver has none, and then every feature has KML's default.
  const int field = layer->GetLayerDefn()->GetFieldIndex("altitudeMode");
  if (field < 0) return onGround;
  layer->ResetReading();
  long long index = 0;
  for (OGRFeatureUniquePtr feature(layer->GetNextFeature()); feature != nullptr;
       feature.reset(layer->GetNextFeature()), ++index) {
    const auto found = std::find(features.begin(), features.end(), index);
    if (found == features.end()) continue;
    const bool absolute =
        feature->IsFieldSetAndNotNull(field) && std::string(feature->GetFieldAsString(field)) == "absolute";
    onGround[static_cast<std::size_t>(found - features.begin())] = !absolute;
  }
  return onGround;
}

void checkTargetHeights(const std::string& target, long long feature) {
  VSIStatBufL status;
  if (VSIStatL(target.c_str(), &status) != 0) {
    checkWktHeights(target);
    return;
  }
  if (isGeoJsonFile(target)) checkGeoJsonHeights(target, feature);
}

void checkWktHeights(const std::string& wkt) {
  const std::size_t open = wkt.find('(');
  if (open == std::string::npos) return;
  PositionCounter counter("the WKT target", declaredNumbers(wkt.substr(0, open)));
  int numbers = 0;
  for (std::size_t i = open; i < wkt.size();) {
    const char c = wkt[i];
    if (c == ',' || c == ')') {
      if (numbers > 0) counter.position(numbers);
      numbers = 0;
      ++i;
    } else if (isNumberStart(c)) {
      ++numbers;
      while (i < wkt.size() && !std::isspace(static_cast<unsigned char>(wkt[i])) && wkt[i] != ',' &&
             wkt[i] != ')' && wkt[i] != '(')
        ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '(') {
      numbers = 0;  // a keyword of a collection's member, or EMPTY
      ++i;
    } else {
      ++i;
    }
  }
}

std::vector<HeightFault> geoJsonHeightFaults(const std::string& path, const std::vector<long long>& features) {
  std::vector<HeightFault> faults;
  std::string text;
  if (!isGeoJsonFile(path) || !readWholeFile(path, text)) return faults;
  // A counter per feature asked for; one that has found its fault is done.
  std::map<long long, PositionCounter> counters;
  for (const long long feature : features) counters.emplace(feature, PositionCounter("", 0));
  std::map<long long, std::string> found;
  scanGeoJsonPositions(
      text.data(), text.size(),
      [&](long long feature) { return counters.count(feature) != 0 && found.count(feature) == 0; },
      [&](long long feature, int numbers) {
        try {
          counters.at(feature).position(numbers);
        } catch (const std::runtime_error& fault) {
          found.emplace(feature, fault.what());
        }
      });
  for (const long long feature : features)
    if (const auto fault = found.find(feature); fault != found.end()) faults.push_back(HeightFault{feature, fault->second});
  return faults;
}

void checkGeoJsonHeights(const std::string& path, long long feature) {
  std::string text;
  if (!readWholeFile(path, text)) return;
  PositionCounter counter("feature " + std::to_string(feature) + " of '" + path + "'", 0);
  scanGeoJsonPositions(
      text.data(), text.size(), [feature](long long candidate) { return candidate == feature; },
      [&counter](long long, int numbers) { counter.position(numbers); });
}

}  // namespace vorel::app
