#include "output/routewriter.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "gdalsupport.h"
#include "options.h"
#include "output/gpkgindex.h"
#include "output/outputformats.h"
#include "output/outputstaging.h"
#include "output/stagedwrites.h"

namespace vorel::app {
namespace {

// GDAL's last message; else what the system said of the last failed call
// (some drivers report a failed write only by its result), else a stand-in.
std::string failureReason(int systemError) {
  return gdalReason(systemError != 0 ? std::strerror(systemError) : "GDAL gave no reason");
}

std::string routeFilePath(const std::string& path) {
  std::filesystem::path file(path);
  const std::string extension = file.extension().string();
  return file.replace_filename(file.stem().string() + "_route" + extension).string();
}


// How a dataset's writes are checked.
enum class Checking {
  // Written through the staged-writes handler (output/stagedwrites.h), which
  // sees every write, flush, sync and close of every file; what it did not
  // see (a driver that opened files on its own) is read back.
  ByHandler,
  // SQLite-based formats (GeoPackage, SpatiaLite): SQLite does its own
  // I/O, checks every call and fails the transaction, so GDAL's result says.
  BySQLite,
  // A driver that cannot write through GDAL's virtual files: read back.
  ByReadingBack,
};

Checking checkingFor(GDALDriver& driver) {
  const char* name = driver.GetDescription();
  if (EQUAL(name, "GPKG") || EQUAL(name, "SQLite")) return Checking::BySQLite;
  return driver.GetMetadataItem(GDAL_DCAP_VIRTUALIO) != nullptr ? Checking::ByHandler : Checking::ByReadingBack;
}

std::set<std::string> entriesOf(const std::string& folder) {
  std::set<std::string> entries;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
    entries.insert(entry.path().string());
  return entries;
}

// A dataset being written; closing it flushes, and a flush failure is
// reported like any other.
class OutputDataset {
 public:
  OutputDataset(const std::string& driverName, const std::string& path)
      : path_(path), folder_(std::filesystem::path(path).parent_path().string()) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
    checking_ = checkingFor(*driver);
    CPLStringList options;
    // KML clamps a geometry to the ground unless told otherwise, and a route's
    // heights are above mean sea level.
    if (EQUAL(driverName.c_str(), "KML")) options.SetNameValue("AltitudeMode", "absolute");
    if (checking_ == Checking::ByHandler) {
      before_ = entriesOf(folder_);
      failuresBefore_ = StagedWrites::failureCount();
      CPLErrorReset();
      dataset_.reset(driver->Create(StagedWrites::throughHandler(path).c_str(), 0, 0, 0, GDT_Unknown, options.List()));
      // A driver that says it writes virtual files yet cannot create one
      // here writes the real file and has it read back.
      if (dataset_ == nullptr && StagedWrites::firstFailureIn(folder_).empty()) {
        StagedWrites::takeIn(folder_);
        checking_ = Checking::ByReadingBack;
      }
    }
    if (checking_ != Checking::ByHandler) {
      CPLErrorReset();
      dataset_.reset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
    }
    if (dataset_ == nullptr) fail("cannot create");
    // A database format (GeoPackage) otherwise commits, and syncs, every
    // feature on its own: a long series would take seconds to write.
    inTransaction_ = dataset_->TestCapability(ODsCTransactions) &&
                     dataset_->StartTransaction() == OGRERR_NONE;
  }

  OGRLayer& createLayer(const char* name, OGRwkbGeometryType type, const OGRSpatialReference* spatialReference,
                        CPLStringList options = CPLStringList()) {
    // CSV keeps its geometry only when asked to.
    if (EQUAL(dataset_->GetDriver()->GetDescription(), "CSV")) options.SetNameValue("GEOMETRY", "AS_WKT");
    // FlatGeobuf's spatial index sorts the features along a curve of its own;
    // a route's points stay in route order.
    if (EQUAL(dataset_->GetDriver()->GetDescription(), "FlatGeobuf")) options.SetNameValue("SPATIAL_INDEX", "NO");
    // GDAL 3.6 takes the reference as writable; a layer that keeps it takes
    // its own reference on this copy.
    const SpatialReferencePtr copy(spatialReference != nullptr ? spatialReference->Clone() : nullptr);
    OGRLayer* layer = dataset_->CreateLayer(name, copy.get(), type, options.List());
    if (layer == nullptr) fail(std::string("cannot create layer '") + name + "' in");
    return *layer;
  }

  bool isMapInfo() const { return EQUAL(dataset_->GetDriver()->GetDescription(), "MapInfo File"); }

  void addField(OGRLayer& layer, const char* name, OGRFieldType type) {
    OGRFieldDefn field(name, type);
    if (layer.CreateField(&field) != OGRERR_NONE) fail(std::string("cannot add field '") + name + "' to");
  }

  void addFeature(OGRLayer& layer, OGRFeature& feature) {
    errno = 0;
    if (layer.CreateFeature(&feature) != OGRERR_NONE) {
      failIfHandlerSawOne();
      fail("cannot write a feature to");
    }
    // A full disk stops the write at once, not after the last feature.
    if (checking_ == Checking::ByHandler && ++featuresSinceLook_ == 1024) {
      featuresSinceLook_ = 0;
      failIfHandlerSawOne();
    }
  }

  // Closes the dataset and checks that every file of it is whole: by what
  // the handler saw (several drivers, GeoJSON, KML, GML and MapInfo among
  // them, lose a failed write without a word), by SQLite's own checks, or,
  // for files written past the handler, by reading the dataset back and
  // finding every feature in it. `expected` holds the feature count of each
  // layer written, by name. `closed` runs on the closed file before any
  // reading back.
  void close(const std::vector<std::pair<const char*, GIntBig>>& expected,
             const std::function<void()>& closed = nullptr) {
    const bool readable = dataset_->GetDriver()->GetMetadataItem(GDAL_DCAP_OPEN) != nullptr;
    CPLErrorReset();
    if (inTransaction_ && dataset_->CommitTransaction() != OGRERR_NONE) fail("cannot finish");
    inTransaction_ = false;
    errno = 0;
    dataset_.reset();
    const bool unseen = checking_ == Checking::ByHandler && !checkWhatTheHandlerSaw();
    if (CPLGetLastErrorType() == CE_Failure) fail("cannot finish");
    if (closed) closed();
    if (readable && (checking_ == Checking::ByReadingBack || unseen)) verify(expected);
  }

  bool isGeoPackage() const { return EQUAL(dataset_->GetDriver()->GetDescription(), "GPKG"); }
  const std::string& path() const { return path_; }

 private:
  // Throws on the first failure the handler recorded for this folder's
  // files, if any, while the dataset is still being written.
  void failIfHandlerSawOne() {
    if (checking_ != Checking::ByHandler || StagedWrites::failureCount() == failuresBefore_) return;
    if (StagedWrites::firstFailureIn(folder_).empty()) return;  // another writer's
    for (const auto& [file, record] : StagedWrites::takeIn(folder_))
      if (!record.failure.empty()) StagedWrites::requireWhole(file, record);
  }

  // Once the dataset is closed: throws when a file the handler saw failed,
  // was left open or is not the size written. False when a file of the
  // dataset went past the handler, or when the dataset is a folder (whose
  // files may have).
  bool checkWhatTheHandlerSaw() {
    std::set<std::string> made = entriesOf(folder_);
    for (const std::string& entry : before_) made.erase(entry);
    const auto records = StagedWrites::takeIn(folder_);
    for (const auto& [file, record] : records)
      if (!record.failure.empty()) StagedWrites::requireWhole(file, record);
    for (const auto& [file, record] : records) {
      made.erase(file);
      StagedWrites::requireWhole(file, record);
    }
    return made.empty();
  }

  void verify(const std::vector<std::pair<const char*, GIntBig>>& expected) const {
    CPLErrorReset();
    errno = 0;
    const GDALDatasetUniquePtr written(
        GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (written == nullptr) failReadBack("it does not read back");
    for (const auto& [name, count] : expected) {
      // A format with one layer per file names its layer after the file.
      OGRLayer* layer = expected.size() == 1 && written->GetLayerCount() == 1
                            ? written->GetLayer(0)
                            : written->GetLayerByName(name);
      if (layer == nullptr) failReadBack(std::string("it reads back without layer '") + name + "'");
      const GIntBig found = layer->GetFeatureCount(TRUE);
      if (found != count)
        failReadBack("it reads back with " + std::to_string(found) + " of the " + std::to_string(count) +
                     " features of layer '" + name + "'");
    }
  }

  std::string fileName() const { return std::filesystem::path(path_).filename().string(); }

  [[noreturn]] void fail(const std::string& what) const {
    const int systemError = errno;
    throw std::runtime_error(what + " '" + fileName() + "': " + asDestination(failureReason(systemError)) +
                             noSpaceNote());
  }

  // SQLite, say, reports a full disk as whatever failed first ("no such
  // table"): name the likelier cause when it is the one.
  std::string noSpaceNote() const {
    struct statvfs space;
    if (statvfs(folder_.c_str(), &space) == 0 && space.f_bavail == 0) return "; no space is left on the device";
    return "";
  }

  // GDAL's messages name the staged file, through the handler or not: they
  // are said of the destination, the hidden folder being nothing the user
  // made.
  std::string asDestination(std::string text) const {
    const std::string to = std::filesystem::path(folder_).parent_path().string() + "/";
    for (const std::string& from : {StagedWrites::throughHandler(folder_) + "/", folder_ + "/"})
      for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
  }

  // The driver took every write without complaint, yet the file is not
  // whole: say so, with the likeliest cause when it is the one.
  [[noreturn]] void failReadBack(const std::string& what) const {
    std::string message = "cannot write '" + fileName() + "': " + what;
    const char* detail = CPLGetLastErrorMsg();
    if (detail != nullptr && *detail != '\0') message += " (" + asDestination(detail) + ")";
    throw std::runtime_error(message + noSpaceNote());
  }

  std::string path_;
  std::string folder_;  // the staging folder the dataset's files are in
  Checking checking_ = Checking::ByHandler;
  std::set<std::string> before_;  // the folder's entries before the dataset was made
  std::uint64_t failuresBefore_ = 0;
  int featuresSinceLook_ = 0;
  GDALDatasetUniquePtr dataset_;
  bool inTransaction_ = false;
};

// GeoJSON is WGS 84 longitude, latitude unless it says otherwise (RFC 7946),
// so a route in WGS 84 is written without a "crs" member; any other CRS is
// named in one, as GDAL does.
bool isImpliedByFormat(const std::string& driverName, const OGRSpatialReference* spatialReference) {
  if (spatialReference == nullptr || !EQUAL(driverName.c_str(), "GeoJSON")) return false;
  // GDAL reads GeoJSON with heights as 3-D WGS 84: the same for this.
  const SpatialReferencePtr horizontal(spatialReference->Clone());
  horizontal->DemoteTo2D(nullptr);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  const char* criteria[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS",
                            "IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
  return horizontal->IsSame(&wgs84, criteria) != 0;
}

// MapInfo keeps whole numbers over the layer's bounds, by default those of
// the whole coordinate system (a decimetre in degrees): bounds a little wider
// than the route's keep every digit that matters. It has no heights either,
// so the points carry theirs in a field "z".
CPLStringList mapInfoOptions(const std::vector<RoutePoint>& points) {
  OGREnvelope extent;
  for (const RoutePoint& point : points) extent.Merge(point.x, point.y);
  if (!extent.IsInit()) return CPLStringList();
  const double pad = 0.05 * std::max(extent.MaxX - extent.MinX, extent.MaxY - extent.MinY) + 1.0;
  CPLStringList options;
  options.SetNameValue("BOUNDS", CPLSPrintf("%.17g,%.17g,%.17g,%.17g", extent.MinX - pad, extent.MinY - pad,
                                            extent.MaxX + pad, extent.MaxY + pad));
  return options;
}

// The points' spatial index, for a GeoPackage: built once they are all
// written (see gpkgindex.h), instead of by GDAL one point at a time. Only
// the points' ids are kept while GDAL writes; the entries are made once the
// file is closed, so the two do not hold memory at once.
struct PointsIndex {
  std::string idColumn;
  std::string geometryColumn;
  std::vector<GIntBig> ids;  // each point's feature id, in route order
};

void writePoints(OutputDataset& dataset, const std::vector<RoutePoint>& points,
                 const OGRSpatialReference* spatialReference, std::optional<PointsIndex>& index) {
  const bool mapInfo = dataset.isMapInfo();
  CPLStringList options = mapInfo ? mapInfoOptions(points) : CPLStringList();
  if (dataset.isGeoPackage()) {
    options.SetNameValue("SPATIAL_INDEX", "NO");
    index.emplace();
    index->ids.reserve(points.size());
  }
  OGRLayer& layer = dataset.createLayer("points", wkbPoint25D, spatialReference, options);
  if (index) {
    index->idColumn = layer.GetFIDColumn();
    index->geometryColumn = layer.GetGeometryColumn();
  }
  // Fields are set by their place, not their name: a Shapefile cuts names
  // to 10 characters ("action_typ").
  const auto added = [&](const char* name, OGRFieldType type) {
    dataset.addField(layer, name, type);
    return layer.GetLayerDefn()->GetFieldCount() - 1;
  };
  const int indexField = added("index", OFTInteger);
  const int actionField = added("action_type", OFTInteger);
  const int tagField = added("type_tag", OFTString);
  // action_type and type_tag are the planner's words, kept for the programs
  // that read them; "camera" says the same to a person in a GIS.
  const int cameraField = added("camera", OFTString);
  const int targetField = added("target", OFTInteger);  // every format has 32-bit integers
  // A route split into flights says which flies each point.
  const bool flights = std::any_of(points.begin(), points.end(), [](const RoutePoint& point) { return point.flight > 0; });
  const int flightField = flights ? added("flight", OFTInteger) : -1;
  const int zField = mapInfo ? added("z", OFTReal) : -1;
  // Over a DEM, the columns the table has: the ground and the height above it.
  const bool overGround = std::any_of(points.begin(), points.end(),
                                      [](const RoutePoint& point) { return std::isfinite(point.ground); });
  const int groundField = overGround ? added("ground", OFTReal) : -1;
  const int clearanceField = overGround ? added("clearance", OFTReal) : -1;
  for (const RoutePoint& point : points) {
    OGRFeature feature(layer.GetLayerDefn());
    feature.SetField(indexField, point.index);
    feature.SetField(actionField, point.actionType);
    feature.SetField(tagField, point.typeTag.c_str());
    feature.SetField(cameraField, point.actionType == 1 ? "on" : "off");
    feature.SetField(targetField, static_cast<int>(point.target));
    if (flights) feature.SetField(flightField, point.flight);
    if (mapInfo) feature.SetField(zField, point.z);
    if (overGround) {
      feature.SetField(groundField, point.ground);
      feature.SetField(clearanceField, point.z - point.ground);
    }
    OGRPoint geometry(point.x, point.y, point.z);
    feature.SetGeometry(&geometry);
    dataset.addFeature(layer, feature);
    if (index) index->ids.push_back(feature.GetFID());
  }
}

// Half a turn in a geographic CRS's angular unit (180 for degrees), where its
// longitudes wrap; 0 for any other CRS.
double halfTurnOf(const OGRSpatialReference* spatialReference) {
  if (spatialReference == nullptr || !spatialReference->IsGeographic()) return 0.0;
  const double radiansPerUnit = spatialReference->GetAngularUnits(nullptr);
  constexpr double kPi = 3.14159265358979323846;
  return radiansPerUnit > 0.0 ? kPi / radiansPerUnit : 0.0;
}

// The route as lines that do not cross the antimeridian. A leg whose
// longitudes jump by more than half a turn is flown across it (the planning
// frame is continuous there), so the line is cut where the leg meets it,
// latitude and height interpolated along the leg: a GIS would otherwise draw
// that leg the long way round the Earth (GeoJSON's RFC 7946 asks the same).
// One line when nothing crosses, or when the CRS is not geographic.
std::vector<OGRLineString> linesOf(const std::vector<RoutePoint>& points, double halfTurn) {
  std::vector<OGRLineString> lines(1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const RoutePoint& point = points[i];
    if (i > 0 && halfTurn > 0.0) {
      const RoutePoint& previous = points[i - 1];
      const double jump = point.x - previous.x;
      if (std::fabs(jump) > halfTurn) {
        const double side = jump < 0.0 ? 1.0 : -1.0;  // +: eastwards across +halfTurn
        const double unwrapped = point.x + side * 2.0 * halfTurn;
        const double t = (side * halfTurn - previous.x) / (unwrapped - previous.x);
        const double y = previous.y + t * (point.y - previous.y);
        const double z = previous.z + t * (point.z - previous.z);
        lines.back().addPoint(side * halfTurn, y, z);
        lines.emplace_back().addPoint(-side * halfTurn, y, z);
      }
    }
    lines.back().addPoint(point.x, point.y, point.z);
  }
  return lines;
}

void writeLine(OutputDataset& dataset, const std::vector<RoutePoint>& points,
               const OGRSpatialReference* spatialReference, double halfTurn) {
  std::vector<OGRLineString> lines = linesOf(points, halfTurn);
  const bool cut = lines.size() > 1;
  OGRLayer& layer = dataset.createLayer("route", cut ? wkbMultiLineString25D : wkbLineString25D, spatialReference,
                                        dataset.isMapInfo() ? mapInfoOptions(points) : CPLStringList());
  dataset.addField(layer, "points", OFTInteger);
  if (points.size() < 2) return;
  OGRFeature feature(layer.GetLayerDefn());
  feature.SetField("points", static_cast<int>(points.size()));
  if (cut) {
    OGRMultiLineString parts;
    for (OGRLineString& line : lines) parts.addGeometry(&line);
    feature.SetGeometry(&parts);
  } else {
    feature.SetGeometry(&lines.front());
  }
  dataset.addFeature(layer, feature);
}

}  // namespace

RouteWriter::RouteWriter(const std::string& path, const std::string& format) : path_(path) {
  GDALDriver* driver = nullptr;
  if (!format.empty()) {
    driver = GetGDALDriverManager()->GetDriverByName(format.c_str());
    if (driver == nullptr || driver->GetMetadataItem(GDAL_DCAP_VECTOR) == nullptr ||
        driver->GetMetadataItem(GDAL_DCAP_CREATE) == nullptr)
      throw UsageError("--format " + format + " is no vector format GDAL can write (GDAL's driver names: GeoJSON, GPKG, ...)");
  } else if (const OutputFormat* known = outputFormatFor(path); known != nullptr && known->gdalDriver) {
    // (A mission file's extension never gets here: the mission writer writes it.)
    driver = GetGDALDriverManager()->GetDriverByName(known->gdalDriver);
    if (driver == nullptr)
      throw std::runtime_error("this GDAL has no " + std::string(known->name) + " driver for '" + path + "'");
  } else {
    throw UsageError("--out writes " + outputExtensions() + ", .kmz (a WPML mission) files, not '" + path +
                     "'; name another vector format with --format NAME, or FILE.csv --format litchi for a Litchi mission");
  }
  driverName_ = driver->GetDescription();
  oneLayerPerFile_ = driver->GetMetadataItem(GDAL_DCAP_MULTIPLE_VECTOR_LAYERS) == nullptr;
}

RouteWriter::Heights RouteWriter::heightsInFile(const OGRSpatialReference* spatialReference) const {
  if (EQUAL(driverName_.c_str(), "KML") || EQUAL(driverName_.c_str(), "LIBKML")) return Heights::AboveSeaLevel;
  if (isImpliedByFormat(driverName_, spatialReference)) return Heights::AboveEllipsoid;
  return Heights::TargetsOwn;
}

std::vector<std::string> RouteWriter::outputs() const {
  if (!oneLayerPerFile_) return {path_};
  return {path_, routeFilePath(path_)};
}

void RouteWriter::write(OutputStaging& staging, const std::vector<RoutePoint>& points,
                        const OGRSpatialReference* spatialReference) const {
  const double halfTurn = halfTurnOf(spatialReference);
  if (isImpliedByFormat(driverName_, spatialReference)) spatialReference = nullptr;
  const GIntBig pointCount = static_cast<GIntBig>(points.size());
  const GIntBig lineCount = points.size() < 2 ? 0 : 1;
  OutputDataset dataset(driverName_, staging.stage(path_));
  std::optional<PointsIndex> index;
  writePoints(dataset, points, spatialReference, index);
  if (oneLayerPerFile_) {
    dataset.close({{"points", pointCount}});
    OutputDataset routeDataset(driverName_, staging.stage(routeFilePath(path_)));
    writeLine(routeDataset, points, spatialReference, halfTurn);
    routeDataset.close({{"route", lineCount}});
    return;
  }
  writeLine(dataset, points, spatialReference, halfTurn);
  dataset.close({{"points", pointCount}, {"route", lineCount}}, [&dataset, &index, &points] {
    if (!index) return;
    std::vector<IndexEntry> entries;
    entries.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
      entries.push_back(IndexEntry::around(index->ids[i], points[i].x, points[i].x, points[i].y, points[i].y));
    std::vector<GIntBig>().swap(index->ids);
    addSpatialIndex(dataset.path(), "points", index->idColumn, index->geometryColumn, std::move(entries));
  });
}

}  // namespace vorel::app
