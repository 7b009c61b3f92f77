#include "targets/targetheights.h"

#include <cctype>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_json.h>
#include <cpl_vsi.h>
#include <gdal.h>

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
                                 "): give every vertex a height, or none and use --altitude");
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

void walkGeoJsonCoordinates(const CPLJSONArray& coordinates, PositionCounter& counter) {
  if (coordinates.Size() > 0 && coordinates[0].GetType() != CPLJSONObject::Type::Array) {
    counter.position(coordinates.Size());
    return;
  }
  for (int i = 0; i < coordinates.Size(); ++i) {
    const CPLJSONObject item = coordinates[i];
    if (item.GetType() == CPLJSONObject::Type::Array) walkGeoJsonCoordinates(item.ToArray(), counter);
  }
}

void walkGeoJsonGeometry(const CPLJSONObject& geometry, PositionCounter& counter) {
  const CPLJSONArray parts = geometry.GetArray("geometries");
  if (parts.IsValid()) {
    for (int i = 0; i < parts.Size(); ++i) walkGeoJsonGeometry(parts[i], counter);
    return;
  }
  const CPLJSONArray coordinates = geometry.GetArray("coordinates");
  if (coordinates.IsValid()) walkGeoJsonCoordinates(coordinates, counter);
}

bool isGeoJsonFile(const std::string& path) {
  const char* const geoJsonOnly[] = {"GeoJSON", nullptr};
  return GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, geoJsonOnly, nullptr) != nullptr;
}

}  // namespace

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
  if (!isGeoJsonFile(path)) return faults;
  CPLJSONDocument document;
  if (!document.Load(path)) return faults;
  const CPLJSONObject root = document.GetRoot();
  const CPLJSONArray all = root.GetArray("features");
  const bool collection = root.GetString("type") == "FeatureCollection";
  for (const long long feature : features) {
    CPLJSONObject geometry;
    if (collection) {
      if (!all.IsValid() || feature >= all.Size()) continue;
      geometry = all[static_cast<int>(feature)].GetObj("geometry");
    } else if (feature == 0) {
      geometry = root.GetString("type") == "Feature" ? root.GetObj("geometry") : root;
    }
    if (!geometry.IsValid()) continue;
    PositionCounter counter("", 0);
    try {
      walkGeoJsonGeometry(geometry, counter);
    } catch (const std::runtime_error& fault) {
      faults.push_back(HeightFault{feature, fault.what()});
    }
  }
  return faults;
}

void checkGeoJsonHeights(const std::string& path, long long feature) {
  CPLJSONDocument document;
  if (!document.Load(path)) return;
  CPLJSONObject root = document.GetRoot();
  CPLJSONObject geometry = root;
  const std::string type = root.GetString("type");
  if (type == "FeatureCollection") {
    const CPLJSONArray features = root.GetArray("features");
    if (!features.IsValid() || feature >= features.Size()) return;
    geometry = features[static_cast<int>(feature)].GetObj("geometry");
  } else if (type == "Feature") {
    geometry = root.GetObj("geometry");
  }
  if (!geometry.IsValid()) return;
  PositionCounter counter("feature " + std::to_string(feature) + " of '" + path + "'", 0);
  walkGeoJsonGeometry(geometry, counter);
}

}  // namespace vorel::app
