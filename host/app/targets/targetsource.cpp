#include "targets/targetsource.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cancellation.h"
#include "gdalsupport.h"
#include "options.h"
#include "targets/uploadreading.h"

namespace vorel::app {
namespace {

// A long WKT text shortened for an error line.
std::string quoted(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  if (text.size() <= kLongest) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, kLongest)) + "...'";
}

// True when the text starts with a WKT geometry keyword, so that a mistyped
// file name is reported as a missing file rather than as bad WKT.
bool looksLikeWkt(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  std::size_t end = start;
  std::string word;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])))
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[end++])));
  if (end < text.size() && text[end] != '(' && !std::isspace(static_cast<unsigned char>(text[end])))
    return false;
  for (const char* keyword :
       {"POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON",
        "GEOMETRYCOLLECTION", "CIRCULARSTRING", "COMPOUNDCURVE", "CURVEPOLYGON", "MULTICURVE",
        "MULTISURFACE", "TRIANGLE", "TIN", "POLYHEDRALSURFACE"}) {
    if (word == keyword) return true;
  }
  return false;
}

OGRGeometryUniquePtr readWkt(const std::string& text) {
  const char* cursor = text.c_str();
  OGRGeometry* parsed = nullptr;
  const OGRErr error = OGRGeometryFactory::createFromWkt(&cursor, nullptr, &parsed);
  OGRGeometryUniquePtr geometry(parsed);
  if (error != OGRERR_NONE || geometry == nullptr)
    throw std::runtime_error("malformed WKT target " + quoted(text));
  while (std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
  if (*cursor != '\0')
    throw std::runtime_error("malformed WKT target " + quoted(text) + ": text after the geometry");
  return geometry;
}

std::string layerNames(GDALDataset& dataset) {
  std::string names;
  for (OGRLayer* layer : dataset.GetLayers()) {
    if (!names.empty()) names += ", ";
    names += layer->GetName();
  }
  return names;
}


// Finds the first vertex that is not a finite number.
class NonFiniteFinder : public OGRDefaultConstGeometryVisitor {
 public:
  using OGRDefaultConstGeometryVisitor::visit;
  void visit(const OGRPoint* point) override {
    if (point->IsEmpty()) return;
    vertex(point->getX(), point->getY(), point->Is3D() ? point->getZ() : 0.0, point->Is3D());
  }
  void visit(const OGRLineString* curve) override { visitCurve(*curve); }
  void visit(const OGRLinearRing* curve) override { visitCurve(*curve); }
  void visit(const OGRCircularString* curve) override { visitCurve(*curve); }

  const std::string& found() const { return found_; }

 private:
  void visitCurve(const OGRSimpleCurve& curve) {
    for (int i = 0; i < curve.getNumPoints() && found_.empty(); ++i)
      vertex(curve.getX(i), curve.getY(i), curve.getZ(i), curve.Is3D());
  }
  void vertex(double x, double y, double z, bool hasZ) {
    if (!found_.empty()) return;
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) {
      ++index_;
      return;
    }
    found_ = hasZ ? CPLSPrintf("vertex %lld is (%.17g, %.17g, %.17g): not a finite number", index_, x, y, z)
                  : CPLSPrintf("vertex %lld is (%.17g, %.17g): not a finite number", index_, x, y);
  }

  long long index_ = 0;
  std::string found_;
};

// Points cannot be planned: only areas (Block) and lines (Ribbon) can.
bool isPointTarget(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  return type == wkbPoint || type == wkbMultiPoint;
}

// The features of the layer that can be planned, as "1, 3-5", at most a few
// ranges; the first of them.
std::string plannableFeatures(OGRLayer& layer, long long& first) {
  std::vector<std::pair<long long, long long>> ranges;
  layer.ResetReading();
  long long index = 0;
  for (OGRFeatureUniquePtr feature(layer.GetNextFeature()); feature != nullptr;
       feature.reset(layer.GetNextFeature()), ++index) {
    const OGRGeometry* geometry = feature->GetGeometryRef();
    if (geometry == nullptr || geometry->IsEmpty() || isPointTarget(*geometry)) continue;
    if (!ranges.empty() && ranges.back().second + 1 == index) ranges.back().second = index;
    else ranges.emplace_back(index, index);
  }
  if (ranges.empty()) return "";
  first = ranges.front().first;
  std::string list;
  for (std::size_t k = 0; k < ranges.size() && k < 6; ++k) {
    if (k > 0) list += ", ";
    list += std::to_string(ranges[k].first);
    if (ranges[k].second != ranges[k].first) list += "-" + std::to_string(ranges[k].second);
  }
  return ranges.size() > 6 ? list + ", ..." : list;
}

std::string pointRefusal(OGRLayer& layer, const std::string& named) {
  std::string message = named + " is a point (a pin): only areas (polygons) and lines can be planned";
  long long first = 0;
  const std::string plannable = plannableFeatures(layer, first);
  if (plannable.empty()) return message + ", and the layer has none";
  const bool one = plannable.find_first_of(",-") == std::string::npos;
  return message + "; the layer's " + (one ? "area or line is feature " : "areas and lines are features ") +
         plannable + ": plan " + (one ? "it" : "one") + " with --feature " + std::to_string(first) +
         ", or every area and line of the layer with --features all --skip-invalid";
}

// The feature's name, from its field "name" in any letter case.
std::string featureName(const OGRFeature& feature) {
  for (int i = 0; i < feature.GetFieldCount(); ++i) {
    if (!EQUAL(feature.GetFieldDefnRef(i)->GetNameRef(), "name") || !feature.IsFieldSetAndNotNull(i)) continue;
    return feature.GetFieldAsString(i);
  }
  return "";
}

OGRGeometryUniquePtr readFeature(GDALDataset& dataset, OGRLayer& layer, const std::string& path, long long index,
                                 TargetReading* reading) {
  const std::string where = "layer '" + std::string(layer.GetName()) + "' of '" + path + "'";
  layer.ResetReading();
  long long count = 0;
  for (;; ++count) {
    if (count % 1024 == 0) checkCancelled();
    CPLErrorReset();
    OGRFeatureUniquePtr feature(layer.GetNextFeature());
    const std::string gdalError = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
    if (feature == nullptr) break;
    if (count < index) continue;
    OGRGeometryUniquePtr geometry(feature->StealGeometry());
    const std::string named = "feature " + std::to_string(index) + " of " + where;
    if (geometry == nullptr) {
      const std::string unreadable = unreadableGeometry(dataset, layer, *feature, gdalError);
      if (!unreadable.empty()) throw std::runtime_error(named + ": " + unreadable);
      throw std::runtime_error(named + " has no geometry");
    }
    if (const std::string fault = nonFiniteVertex(*geometry); !fault.empty())
      throw std::runtime_error(named + ": " + fault);
    if (isPointTarget(*geometry)) throw std::runtime_error(pointRefusal(layer, named));
    if (reading != nullptr) {
      reading->featureCount = layer.GetFeatureCount();
      reading->name = featureName(*feature);
    }
    return geometry;
  }
  if (count == 0) throw std::runtime_error(where + " has no features");
  // An index the layer does not reach is a mistake on the command line.
  throw UsageError(where + " has " + std::to_string(count) + " feature" + (count == 1 ? "" : "s") +
                   "; --feature " + std::to_string(index) + " is out of range");
}

// The first failure GDAL reports while the watch lives. GDAL carries on
// after some, such as a coordinate system it cannot read (which becomes none,
// or GeoJSON's WGS 84), and a target read past one would be planned in the
// wrong place.
class FailureWatch {
 public:
  FailureWatch() { CPLPushErrorHandlerEx(&FailureWatch::handle, this); }
  ~FailureWatch() { CPLPopErrorHandler(); }
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;

  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }  // empty when it could not be kept

 private:
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum, const char* message) {
    auto* watch = static_cast<FailureWatch*>(CPLGetErrorHandlerUserData());
    if (level < CE_Failure || watch->failed_) return;
    watch->failed_ = true;
    try {
      if (message != nullptr) watch->message_ = message;
    } catch (const std::bad_alloc&) {  // GDAL's callback must not throw
    }
  }

  bool failed_ = false;
  std::string message_;
};

// Why GDAL could not open `path`: the first failure it reported (a driver's
// own reason, such as GeoJSON's size limit) and its last, when they differ,
// with how to set a configuration option GDAL names.
std::string openFailure(const FailureWatch& watch, const std::string& path) {
  const std::string last = gdalReason("GDAL knows no vector format for it");
  std::string reason = watch.message().empty() || watch.message() == last ? last : watch.message() + " (" + last + ")";
  if (reason.find("OGR_GEOJSON_MAX_OBJ_SIZE") != std::string::npos)
    reason += "; GDAL takes its configuration options from the environment: OGR_GEOJSON_MAX_OBJ_SIZE=0 "
              "vorel-host plan '" + path + "' ... lifts the limit";
  return "cannot read '" + path + "' as a vector file: " + reason;
}

OGRGeometryUniquePtr readFile(const std::string& path, const std::string& layerName, long long feature,
                              TargetReading* reading) {
  CPLErrorReset();
  const FailureWatch watch;
  GDALDatasetUniquePtr dataset = openTargetDataset(path, GDAL_OF_VERBOSE_ERROR);
  if (dataset == nullptr) throw std::runtime_error(openFailure(watch, path));
  OGRGeometryUniquePtr geometry = readFeature(*dataset, chooseLayer(*dataset, path, layerName), path, feature, reading);
  if (reading != nullptr) reading->files = datasetFiles(*dataset);
  if (watch.failed())
    throw std::runtime_error("cannot read '" + path + "': " +
                             (watch.message().empty() ? "GDAL reported a failure" : watch.message()));
  return geometry;
}


// The horizontal part of a coordinate system, in two dimensions.
SpatialReferencePtr horizontal(const OGRSpatialReference& crs) {
  SpatialReferencePtr part(crs.Clone());
  if (part->IsCompound()) part->StripVertical();
  part->DemoteTo2D(nullptr);
  return part;
}

// Sets the height of every vertex; containers recurse through the default
// visitor down to these.
class HeightSetter : public OGRDefaultGeometryVisitor {
 public:
  explicit HeightSetter(double height) : height_(height) {}
  using OGRDefaultGeometryVisitor::visit;

  void visit(OGRPoint* point) override { point->setZ(height_); }
  void visit(OGRLineString* curve) override { setCurve(*curve); }
  void visit(OGRLinearRing* curve) override { setCurve(*curve); }
  void visit(OGRCircularString* curve) override { setCurve(*curve); }

 private:
  void setCurve(OGRSimpleCurve& curve) {
    for (int i = 0; i < curve.getNumPoints(); ++i) curve.setZ(i, height_);
  }

  double height_;
};

}  // namespace

GDALDatasetUniquePtr openVectorFile(const std::string& path) {
  CPLErrorReset();
  const FailureWatch watch;
  GDALDatasetUniquePtr dataset = openTargetDataset(path, GDAL_OF_VERBOSE_ERROR);
  if (dataset == nullptr) throw std::runtime_error(openFailure(watch, path));
  return dataset;
}

OGRLayer& chooseLayer(GDALDataset& dataset, const std::string& path, const std::string& name) {
  if (name.empty()) {
    if (dataset.GetLayerCount() == 0) throw std::runtime_error("'" + path + "' holds no vector layer");
    return *dataset.GetLayer(0);
  }
  OGRLayer* layer = dataset.GetLayerByName(name.c_str());
  if (layer == nullptr)
    throw std::runtime_error("'" + path + "' has no layer '" + name + "' (its layers: " +
                             layerNames(dataset) + ")");
  return *layer;
}

bool looksLikeWktText(const std::string& text) { return looksLikeWkt(text); }

std::string nonFiniteVertex(const OGRGeometry& geometry) {
  NonFiniteFinder finder;
  geometry.accept(&finder);
  return finder.found();
}

std::string unreadableGeometry(GDALDataset& dataset, OGRLayer& layer, const OGRFeature& feature,
                               const std::string& gdalError) {
  if (!gdalError.empty()) return "its geometry cannot be read: " + gdalError;
  // GDAL's GeoPackage driver reads a blob that is no geometry as none, and
  // says nothing: ask the table whether the blob is there.
  const char* driver = dataset.GetDriver() != nullptr ? dataset.GetDriver()->GetDescription() : "";
  if (!EQUAL(driver, "GPKG") || layer.GetGeometryColumn() == nullptr || *layer.GetGeometryColumn() == '\0' ||
      layer.GetFIDColumn() == nullptr || *layer.GetFIDColumn() == '\0')
    return "";
  const auto quotedName = [](const char* name) { return "\"" + CPLString(name).replaceAll("\"", "\"\"") + "\""; };
  const std::string query = "SELECT length(" + quotedName(layer.GetGeometryColumn()) + ") FROM " +
                            quotedName(layer.GetName()) + " WHERE " + quotedName(layer.GetFIDColumn()) + " = " +
                            std::to_string(static_cast<long long>(feature.GetFID()));
  OGRLayer* answer = dataset.ExecuteSQL(query.c_str(), nullptr, nullptr);
  if (answer == nullptr) return "";
  std::string reason;
  if (OGRFeatureUniquePtr row{answer->GetNextFeature()}; row != nullptr && row->IsFieldSetAndNotNull(0)) {
    const long long bytes = row->GetFieldAsInteger64(0);
    if (bytes > 0)
      reason = "its geometry (a blob of " + std::to_string(bytes) + " bytes) is not a GeoPackage geometry GDAL can read";
  }
  dataset.ReleaseResultSet(answer);
  return reason;
}

OGRGeometryUniquePtr readTarget(const std::string& target, const std::string& layer, long long feature,
                                TargetReading* reading) {
  if (reading != nullptr) *reading = TargetReading{};
  VSIStatBufL status;
  if (VSIStatL(target.c_str(), &status) == 0) return readFile(target, layer, feature, reading);
  if (!looksLikeWkt(target)) {
    // A path that exists but may not be reached says why, not "no such file".
    struct stat status;
    const int error = stat(target.c_str(), &status) == 0 ? 0 : errno;
    if (error != 0 && error != ENOENT)
      throw std::runtime_error("cannot open '" + target + "': " + std::strerror(error));
    throw std::runtime_error("cannot open '" + target + "': no such file, and it is not WKT");
  }
  if (!layer.empty() || feature != 0)
    throw UsageError("--layer and --feature pick from a vector file, not from WKT text");
  OGRGeometryUniquePtr geometry = readWkt(target);
  if (isPointTarget(*geometry))
    throw std::runtime_error("the target is a point: only areas (polygons) and lines can be planned");
  return geometry;
}

std::vector<std::string> datasetFiles(GDALDataset& dataset) {
  const CPLStringList list(dataset.GetFileList());
  std::vector<std::string> files;
  for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
  return files;
}

std::string unpickedFeaturesWarning(long long featureCount, long long feature) {
  if (featureCount <= 1) return "";
  return "planned feature " + std::to_string(feature) + " of " + std::to_string(featureCount) +
         "; --features all plans every one";
}

void applySrs(OGRGeometry& geometry, const std::string& srs) {
  if (srs.empty()) return;
  const SpatialReferencePtr given(new OGRSpatialReference());
  given->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLErrorReset();
  if (given->SetFromUserInput(srs.c_str()) != OGRERR_NONE)
    throw std::runtime_error("--srs " + quoted(srs) + " names no coordinate system: " +
                             gdalReason("PROJ knows none by that name"));
  const OGRSpatialReference* own = geometry.getSpatialReference();
  if (own == nullptr) {
    geometry.assignSpatialReference(given.get());  // the geometry takes its own reference
    return;
  }
  // Heights are not transformed, so only the horizontal parts need agree.
  const char* sameness[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS",
                            "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  if (horizontal(*own)->IsSame(horizontal(*given).get(), sameness)) return;
  throw UsageError("--srs " + quoted(srs) + " disagrees with the target file's own coordinate "
                   "system '" + (own->GetName() != nullptr ? own->GetName() : "unnamed") + "'");
}

void liftToAltitude(OGRGeometry& geometry, double altitude) {
  geometry.set3D(TRUE);
  HeightSetter setter(altitude);
  geometry.accept(&setter);
}

}  // namespace vorel::app
