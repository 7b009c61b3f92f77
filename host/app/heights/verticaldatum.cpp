#include "heights/verticaldatum.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <proj_experimental.h>

#include "heights/projsupport.h"

namespace vorel::app {

struct VerticalDatum::State {
  std::string name;
  proj::Context context;    // null when nothing converts
  proj::Object operation;   // the heights' CRS -> WGS 84 + EGM96 height
};

namespace {

std::string where(double x, double y, double z) {
  char text[128];
  std::snprintf(text, sizeof text, "(%.10g, %.10g, %.10g)", x, y, z);
  return text;
}

PJ_TYPE unwrappedType(PJ_CONTEXT* context, const PJ* crs, proj::Object& holder) {
  PJ_TYPE type = proj_get_type(crs);
  if (type == PJ_TYPE_BOUND_CRS) {
    holder.reset(proj_get_source_crs(context, crs));
    if (holder != nullptr) type = proj_get_type(holder.get());
  }
  return type;
}

// True when the CRS says what its heights are: a compound CRS, or a 3-D one.
bool hasVerticalAxis(PJ_CONTEXT* context, const PJ* crs) {
  proj::Object source;
  const PJ_TYPE type = unwrappedType(context, crs, source);
  if (type == PJ_TYPE_COMPOUND_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS) return true;
  const proj::Object system(proj_crs_get_coordinate_system(context, source != nullptr ? source.get() : crs));
  return system != nullptr && proj_cs_get_axis_count(context, system.get()) == 3;
}

proj::Object projCrs(PJ_CONTEXT* context, const OGRSpatialReference& crs) {
  char* wkt = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  if (crs.exportToWkt(&wkt, options) != OGRERR_NONE || wkt == nullptr) {
    CPLFree(wkt);
    throw std::runtime_error("cannot read the heights' coordinate system: GDAL cannot write it as WKT");
  }
  proj::Object object(proj_create(context, wkt));
  CPLFree(wkt);
  if (object == nullptr)
    throw std::runtime_error("cannot read the heights' coordinate system: " +
                             proj::lastError(context, "PROJ does not read it"));
  return object;
}

bool isWgs84Geographic2D(const OGRSpatialReference& crs) {
  if (!crs.IsGeographic() || crs.IsCompound() || crs.GetAxesCount() != 2) return false;
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  const char* sameness[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  return crs.IsSame(&wgs84, sameness) != 0;
}

bool isGeoJsonFile(const std::string& path) {
  VSIStatBufL status;
  if (VSIStatL(path.c_str(), &status) != 0) return false;
  const char* const geoJsonOnly[] = {"GeoJSON", nullptr};
  return GDALIdentifyDriverEx(path.c_str(), GDAL_OF_VECTOR, geoJsonOnly, nullptr) != nullptr;
}

// Moves every vertex's z; containers recurse through the default visitor.
class HeightMover : public OGRDefaultGeometryVisitor {
 public:
  explicit HeightMover(const VerticalDatum& datum) : datum_(datum) {}
  using OGRDefaultGeometryVisitor::visit;

  void visit(OGRPoint* point) override {
    if (point->Is3D() && !point->IsEmpty())
      point->setZ(datum_.toAboveSeaLevel(point->getX(), point->getY(), point->getZ()));
  }
  void visit(OGRLineString* curve) override { move(*curve); }
  void visit(OGRLinearRing* curve) override { move(*curve); }
  void visit(OGRCircularString* curve) override { move(*curve); }

 private:
  void move(OGRSimpleCurve& curve) {
    if (!curve.Is3D()) return;
    for (int i = 0; i < curve.getNumPoints(); ++i)
      curve.setZ(i, datum_.toAboveSeaLevel(curve.getX(i), curve.getY(i), curve.getZ(i)));
  }

  const VerticalDatum& datum_;
};

}  // namespace

VerticalDatum::VerticalDatum(std::unique_ptr<State> state) : state_(std::move(state)) {}
VerticalDatum::VerticalDatum(VerticalDatum&&) noexcept = default;
VerticalDatum& VerticalDatum::operator=(VerticalDatum&&) noexcept = default;
VerticalDatum::~VerticalDatum() = default;

VerticalDatum VerticalDatum::forCrs(const OGRSpatialReference* crs, bool ellipsoidal, const std::string& whose) {
  auto state = std::make_unique<State>();
  if (crs == nullptr) {
    state->name = "metres as given (no coordinate system)";
    return VerticalDatum(std::move(state));
  }
  proj::Context context = proj::newContext();
  proj::Object source = projCrs(context.get(), *crs);
  if (!hasVerticalAxis(context.get(), source.get())) {
    if (!ellipsoidal || !crs->IsGeographic()) {
      state->name = "metres above mean sea level (the coordinate system names no vertical datum)";
      return VerticalDatum(std::move(state));
    }
    proj::Object promoted(proj_crs_promote_to_3D(context.get(), nullptr, source.get()));
    if (promoted == nullptr)
      throw std::runtime_error("cannot make " + whose + " coordinate system 3-D for its ellipsoidal heights: " +
                               proj::lastError(context.get(), "PROJ refused"));
    source = std::move(promoted);
  }
  const proj::Object aboveSeaLevel(proj_create(context.get(), "EPSG:4326+5773"));
  if (aboveSeaLevel == nullptr)
    throw std::runtime_error("PROJ does not know EPSG:4326+5773 (is proj.db installed?): " +
                             proj::lastError(context.get(), "no reason given"));
  state->name = proj::heightName(context.get(), source.get());
  state->operation = proj::heightOperation(context.get(), source.get(), aboveSeaLevel.get(),
                                           "cannot move " + whose + " heights (" + state->name +
                                               ") to metres above mean sea level (EGM96)");
  state->context = std::move(context);
  return VerticalDatum(std::move(state));
}

VerticalDatum VerticalDatum::aboveSeaLevel() {
  auto state = std::make_unique<State>();
  state->name = "metres above mean sea level";
  return VerticalDatum(std::move(state));
}

VerticalDatum VerticalDatum::forTarget(const std::string& target, const OGRSpatialReference* crs,
                                       const std::string& srs) {
  if (!srs.empty()) {
    // --srs decides the heights when it names their datum; else the
    // target's own CRS (which --srs gave, or agrees with) does.
    OGRSpatialReference given;
    given.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (given.SetFromUserInput(srs.c_str()) == OGRERR_NONE && (given.IsCompound() || given.GetAxesCount() == 3))
      return forCrs(&given, false);
  }
  const bool rfc7946 = crs != nullptr && isWgs84Geographic2D(*crs) && isGeoJsonFile(target);
  return forCrs(crs, rfc7946);
}

bool VerticalDatum::converts() const { return state_->operation != nullptr; }

const std::string& VerticalDatum::name() const { return state_->name; }

double VerticalDatum::toAboveSeaLevel(double x, double y, double z) const {
  if (!converts()) return z;
  proj_errno_reset(state_->operation.get());
  const PJ_COORD moved = proj_trans(state_->operation.get(), PJ_FWD, proj_coord(x, y, z, 0.0));
  if (moved.xyz.z == HUGE_VAL || !std::isfinite(moved.xyz.z))
    throw std::runtime_error("cannot move the height of vertex " + where(x, y, z) + " (" + state_->name +
                             ") to metres above mean sea level: " +
                             proj::lastError(state_->context.get(), "outside the transformation's area"));
  return moved.xyz.z;
}

double VerticalDatum::fromAboveSeaLevel(double x, double y, double aboveSeaLevel) const {
  if (!converts()) return aboveSeaLevel;
  PJ* operation = state_->operation.get();
  proj_errno_reset(operation);
  const PJ_COORD there = proj_trans(operation, PJ_FWD, proj_coord(x, y, 0.0, 0.0));
  PJ_COORD moved = there;
  if (there.xyz.x != HUGE_VAL) {
    proj_errno_reset(operation);
    moved = proj_trans(operation, PJ_INV, proj_coord(there.xyz.x, there.xyz.y, aboveSeaLevel, 0.0));
  }
  if (there.xyz.x == HUGE_VAL || moved.xyz.z == HUGE_VAL || !std::isfinite(moved.xyz.z))
    throw std::runtime_error("cannot move the height " + std::to_string(aboveSeaLevel) + " m above sea level at (" +
                             std::to_string(x) + ", " + std::to_string(y) + ") to " + state_->name + ": " +
                             proj::lastError(state_->context.get(), "outside the transformation's area"));
  return moved.xyz.z;
}

void VerticalDatum::toAboveSeaLevel(OGRGeometry& geometry) const {
  if (!converts() || !geometry.Is3D()) return;
  HeightMover mover(*this);
  geometry.accept(&mover);
}

void checkDemHeights(const std::string& dem) {
  const GDALDatasetUniquePtr dataset(GDALDataset::Open(dem.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (dataset == nullptr) return;  // the terrain model says why it cannot open it
  const OGRSpatialReference* crs = dataset->GetSpatialRef();
  if (crs == nullptr || !(crs->IsCompound() || crs->GetAxesCount() == 3)) return;
  OGRSpatialReference reference(*crs);
  reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  double transform[6] = {};
  if (dataset->GetGeoTransform(transform) != CE_None) return;
  // Heights that come back unchanged at the DEM's centre are above sea level already.
  const double x = transform[0] + transform[1] * dataset->GetRasterXSize() / 2.0 +
                   transform[2] * dataset->GetRasterYSize() / 2.0;
  const double y = transform[3] + transform[4] * dataset->GetRasterXSize() / 2.0 +
                   transform[5] * dataset->GetRasterYSize() / 2.0;
  const std::string convert =
      "a DEM's heights are flown as metres above mean sea level (EGM96): convert it first, e.g. gdalwarp -t_srs "
      "EPSG:4326+5773 (WGS 84 + EGM96 height)";
  std::string name;
  try {
    const VerticalDatum datum = VerticalDatum::forCrs(&reference, false, "the DEM's");
    if (!datum.converts() || std::fabs(datum.toAboveSeaLevel(x, y, 100.0) - 100.0) < 1e-6) return;
    name = datum.name();
  } catch (const std::runtime_error& error) {
    // PROJ could not say what the heights are above sea level: its reason,
    // then the fix.
    throw std::runtime_error("the DEM '" + dem + "' cannot be flown over: " + error.what() + "; " + convert);
  }
  throw std::runtime_error("the DEM '" + dem + "' gives heights as " + name + ", and " + convert);
}

}  // namespace vorel::app
