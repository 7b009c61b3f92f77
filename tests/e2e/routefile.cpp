#include "routefile.h"

#include <cstddef>
#include <sstream>
#include <stdexcept>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

namespace vorel::e2e {
namespace {

GDALDatasetUniquePtr openVector(const std::string& path) {
  GDALAllRegister();
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (dataset == nullptr) throw std::runtime_error("GDAL cannot open " + path);
  return dataset;
}

OGRLayer& layerOf(GDALDataset& dataset, const char* name, const std::string& path) {
  if (OGRLayer* layer = dataset.GetLayerByName(name)) return *layer;
  if (dataset.GetLayerCount() == 1) return *dataset.GetLayer(0);
  throw std::runtime_error(path + " has no layer " + name);
}

int fieldIndex(OGRLayer& layer, const char* name) {
  const int index = layer.GetLayerDefn()->GetFieldIndex(name);
  if (index < 0) throw std::runtime_error(std::string("no field ") + name + " in " + layer.GetName());
  return index;
}

}  // namespace

std::vector<RoutePoint> readPoints(const std::string& path) {
  GDALDatasetUniquePtr dataset = openVector(path);
  OGRLayer& layer = layerOf(*dataset, "points", path);
  const int index = fieldIndex(layer, "index");
  const int action = fieldIndex(layer, "action_type");
  const int tag = fieldIndex(layer, "type_tag");
  std::vector<RoutePoint> points;
  for (const OGRFeatureUniquePtr& feature : layer) {
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint)
      throw std::runtime_error("a feature of " + path + " is not a point");
    const OGRPoint& point = *geometry->toPoint();
    if (!point.Is3D()) throw std::runtime_error("a point of " + path + " has no Z");
    points.push_back(RoutePoint{feature->GetFieldAsInteger(index), point.getX(), point.getY(),
                                point.getZ(), feature->GetFieldAsInteger(action),
                                feature->GetFieldAsString(tag)});
  }
  return points;
}

RouteLine readRouteLine(const std::string& path) {
  GDALDatasetUniquePtr dataset = openVector(path);
  OGRLayer& layer = layerOf(*dataset, "route", path);
  RouteLine route;
  const OGRSpatialReference* reference = layer.GetSpatialRef();
  if (reference != nullptr && reference->GetAuthorityCode(nullptr) != nullptr)
    route.authorityCode = reference->GetAuthorityCode(nullptr);
  OGRFeatureUniquePtr feature(layer.GetNextFeature());
  if (feature == nullptr || feature->GetGeometryRef() == nullptr)
    throw std::runtime_error(path + " holds no route line");
  route.line.reset(feature->StealGeometry());
  return route;
}

std::vector<RoutePoint> parseTable(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the header
  std::vector<RoutePoint> points;
  while (std::getline(lines, line) && !line.empty()) {  // the summary follows a blank line
    std::istringstream fields(line);
    RoutePoint point;
    if (!(fields >> point.index >> point.x >> point.y >> point.z >> point.actionType >> point.typeTag))
      throw std::runtime_error("not a route table line: " + line);
    points.push_back(point);
  }
  return points;
}

OGRGeometryUniquePtr readGeometry(const std::string& path, int feature) {
  GDALDatasetUniquePtr dataset = openVector(path);
  OGRLayer& layer = *dataset->GetLayer(0);
  for (int i = 0;; ++i) {
    OGRFeatureUniquePtr found(layer.GetNextFeature());
    if (found == nullptr) throw std::runtime_error(path + " has too few features");
    if (i == feature) return OGRGeometryUniquePtr(found->StealGeometry());
  }
}

std::vector<Leg> sensingLegs(const std::vector<RoutePoint>& points) {
  std::vector<Leg> legs;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].actionType != 1 || (i > 0 && points[i - 1].actionType == 1)) continue;
    std::size_t last = i;
    while (last < points.size() && points[last].actionType == 1) ++last;
    legs.push_back(Leg{i, last});  // `last` may be one past the end: a run nothing closes
  }
  return legs;
}

}  // namespace vorel::e2e
