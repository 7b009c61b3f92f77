#pragma once

#include <memory>
#include <string>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

namespace vorel::app {

// How a target's heights (its z) become metres above mean sea level (EGM96,
// what autopilots' above-sea-level frames and the planner's ground use) and
// back, through PROJ:
//
// | the heights' coordinate system            | their datum and unit               |
// |-------------------------------------------|------------------------------------|
// | none                                      | metres, as given (a local plane)   |
// | 2-D (a geographic or projected CRS alone) | metres above mean sea level        |
// | compound (e.g. EPSG:2263+6360)            | its vertical CRS: datum and unit   |
// | ellipsoidal 3-D (e.g. EPSG:4979)          | metres above the ellipsoid         |
// | GeoJSON in WGS 84 (RFC 7946)              | metres above the WGS 84 ellipsoid  |
//
// It promises PROJ's own transformation with the grids installed, never a
// ballpark one: a datum PROJ cannot reach (a missing geoid grid) is refused
// when the object is made, with the grid named, and a vertex outside every
// transformation's area throws. Positions are in the target's CRS in GIS
// axis order (easting or longitude first). Owns a PROJ context: use an
// object from one thread at a time.
class VerticalDatum {
 public:
  // The datum of the heights of a target whose CRS is `crs` (null: none),
  // read from `target` (a path or WKT text; a GeoJSON file in WGS 84 has
  // RFC 7946's ellipsoidal heights), with `srs` the --srs text (empty:
  // none), which decides when it names a vertical datum. Throws
  // std::runtime_error naming the datum when PROJ cannot transform it.
  static VerticalDatum forTarget(const std::string& target, const OGRSpatialReference* crs, const std::string& srs);

  // The heights of a CRS (null: none); `ellipsoidal`: a 2-D geographic CRS's
  // heights are above its ellipsoid (RFC 7946), not above sea level;
  // `whose` names the heights' owner in messages.
  static VerticalDatum forCrs(const OGRSpatialReference* crs, bool ellipsoidal,
                              const std::string& whose = "the target's");

  // Heights that are metres above mean sea level already (--ground's).
  static VerticalDatum aboveSeaLevel();

  VerticalDatum(VerticalDatum&&) noexcept;
  VerticalDatum& operator=(VerticalDatum&&) noexcept;
  ~VerticalDatum();

  // False when heights are taken as they are (metres above sea level).
  bool converts() const;
  // What the heights are, for messages: "NAVD88 height (ftUS)", "ellipsoidal
  // height of WGS 84", "metres above mean sea level (the CRS names no
  // vertical datum)".
  const std::string& name() const;

  // A height at (x, y) as metres above mean sea level, and back.
  double toAboveSeaLevel(double x, double y, double z) const;
  double fromAboveSeaLevel(double x, double y, double aboveSeaLevel) const;
  // Every vertex of a geometry with heights, in place (a 2-D one is left).
  void toAboveSeaLevel(OGRGeometry& geometry) const;

 private:
  struct State;
  explicit VerticalDatum(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A DEM's heights are taken as metres above mean sea level (or feet by its
// band's unit). One whose coordinate system names another vertical datum
// (an ellipsoidal 3-D CRS, a compound CRS on NAVD88, ...) would be flown at
// the wrong height: throws std::runtime_error naming the datum and how to
// convert the DEM. A DEM whose vertical CRS is EGM96 height, or that names
// none, passes.
void checkDemHeights(const std::string& dem);

}  // namespace vorel::app
