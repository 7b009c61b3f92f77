#pragma once

#include <memory>

namespace vorel::app {

// The EGM96 geoid, the "mean sea level" autopilots' above-sea-level frames
// use, read through PROJ from the grid Debian's proj-data installs
// (egm96_15.gtx, which PROJ also knows as us_nga_egm96_15.tif). Heights are
// metres; positions WGS 84 longitude, latitude in degrees.
//
// It promises PROJ's own answer (bilinear in the 15' grid), never a
// ballpark: a missing grid is refused when the object is made, and a
// position PROJ cannot transform throws. Each object owns its PROJ context:
// use one per thread (the free functions below keep one per thread).
class Egm96Geoid {
 public:
  // Throws std::runtime_error, with PROJ's reason, when the grid is missing.
  Egm96Geoid();
  ~Egm96Geoid();
  Egm96Geoid(const Egm96Geoid&) = delete;
  Egm96Geoid& operator=(const Egm96Geoid&) = delete;

  // The geoid's height above the WGS 84 ellipsoid (N).
  double geoidHeight(double longitude, double latitude) const;
  // A height above mean sea level as a height above the ellipsoid (h = H + N), and back.
  double ellipsoidalHeight(double longitude, double latitude, double aboveSeaLevel) const;
  double aboveSeaLevel(double longitude, double latitude, double ellipsoidalHeight) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same through an Egm96Geoid kept by the calling thread.
double egm96GeoidHeight(double longitude, double latitude);
double ellipsoidalFromAboveSeaLevel(double longitude, double latitude, double aboveSeaLevel);
double aboveSeaLevelFromEllipsoidal(double longitude, double latitude, double ellipsoidalHeight);

}  // namespace vorel::app
