#include "heights/geoid.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "heights/projsupport.h"

namespace vorel::app {

struct Egm96Geoid::State {
  proj::Context context = proj::newContext();
  proj::Object toEllipsoid;  // WGS 84 + EGM96 height -> WGS 84 3-D
};

Egm96Geoid::Egm96Geoid() : state_(std::make_unique<State>()) {
  PJ_CONTEXT* context = state_->context.get();
  const proj::Object aboveSeaLevel(proj_create(context, "EPSG:4326+5773"));
  const proj::Object ellipsoidal(proj_create(context, "EPSG:4979"));
  if (aboveSeaLevel == nullptr || ellipsoidal == nullptr)
    throw std::runtime_error("PROJ does not know EPSG:4326+5773 or EPSG:4979 (is proj.db installed?): " +
                             proj::lastError(context, "no reason given"));
  state_->toEllipsoid = proj::heightOperation(context, aboveSeaLevel.get(), ellipsoidal.get(),
                                              "cannot read the EGM96 geoid (mean sea level)");
}

Egm96Geoid::~Egm96Geoid() = default;

double Egm96Geoid::ellipsoidalHeight(double longitude, double latitude, double aboveSeaLevel) const {
  PJ* operation = state_->toEllipsoid.get();
  proj_errno_reset(operation);
  const PJ_COORD moved = proj_trans(operation, PJ_FWD, proj_coord(longitude, latitude, aboveSeaLevel, 0.0));
  if (!std::isfinite(moved.xyz.z) || moved.xyz.z == HUGE_VAL) {
    char where[96];
    std::snprintf(where, sizeof where, "no EGM96 geoid height at longitude %.8g, latitude %.8g", longitude,
                  latitude);
    throw std::runtime_error(std::string(where) + ": " +
                             proj::lastError(state_->context.get(), "outside the grid"));
  }
  return moved.xyz.z;
}

double Egm96Geoid::geoidHeight(double longitude, double latitude) const {
  return ellipsoidalHeight(longitude, latitude, 0.0);
}

double Egm96Geoid::aboveSeaLevel(double longitude, double latitude, double ellipsoidalHeight) const {
  // The geoid is a function of position alone: h - N, with N at this point.
  return ellipsoidalHeight - geoidHeight(longitude, latitude);
}

namespace {

const Egm96Geoid& threadGeoid() {
  thread_local const Egm96Geoid geoid;
  return geoid;
}

}  // namespace

double egm96GeoidHeight(double longitude, double latitude) {
  return threadGeoid().geoidHeight(longitude, latitude);
}

double ellipsoidalFromAboveSeaLevel(double longitude, double latitude, double aboveSeaLevel) {
  return threadGeoid().ellipsoidalHeight(longitude, latitude, aboveSeaLevel);
}

double aboveSeaLevelFromEllipsoidal(double longitude, double latitude, double ellipsoidalHeight) {
  return threadGeoid().aboveSeaLevel(longitude, latitude, ellipsoidalHeight);
}

}  // namespace vorel::app
