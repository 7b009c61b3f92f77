#pragma once

// Where a mission's photos are taken and what of a target they see: the
// photo positions along the flown legs, each photo's footprint on the
// ground (a rectangle by similar triangles, the image's width across the
// flight line), their union over the target (GEOS, through OGR), and the
// overlap count on a fine grid for the share seen by enough photos and for
// the picture.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "flight/flownmission.h"
#include "frame/planningframe.h"
#include "mission/camera.h"

namespace vorel::app {

// One photo: where it is taken (altitude above mean sea level) and the
// direction of flight there, degrees clockwise from north.
struct Photo {
  GeoPosition position;
  double heading = 0.0;
};

// How the file triggers its camera beyond the photos the model counts at
// leg ends: each run of sensing legs (in flying order) takes a photo every
// `runTriggerDistances[k]` metres along it, or its legs' own trigger
// distance where the model knows it (MAVLink's, loops flown again) (the last entry for any run
// beyond the list), from its start when `shootsAtRunStart` (WPML's and
// Litchi's distance triggering) or first after one distance (MAVLink's,
// whose "trigger once now" is a photo the model counts already).
struct PhotoTriggering {
  std::vector<double> runTriggerDistances;
  bool shootsAtRunStart = false;
};

// The photos of the flown mission, in flying order: those at leg ends
// (FlownLeg::photos), facing along the sensing leg where one of the two
// legs there senses, else along the one the aircraft flies on straight from
// (a line of photo stops, a run after its turn); and those
// every trigger distance along each run of sensing legs, on the WGS 84
// geodesic (GeographicLib), altitudes straight between the ends.
std::vector<Photo> missionPhotos(const FlownMission& mission, const PhotoTriggering& triggering);

// The camera the planner parameters describe (camera.h's names; "height"
// is not needed: each photo has its own), and the overlaps asked in
// percent. Empty when no camera parameter is given; throws UsageError
// naming the parameter a footprint needs and lacks.
struct CameraOverlaps {
  Camera camera;
  std::optional<double> sideOverlap;
  std::optional<double> frontOverlap;
};
std::optional<CameraOverlaps> cameraFromParameters(
    const std::vector<std::pair<std::string, std::string>>& parameters);

// The number of photos every point of a survey is seen by when the
// overlaps asked hold: floor(1 / (1 - overlap)) along and across the line,
// multiplied (1 for an overlap not asked).
int photosForOverlaps(const CameraOverlaps& camera);

struct CoverageFigures {
  std::size_t photos = 0;
  std::size_t photosAboveGround = 0;  // photos taken above the ground under them (the rest see nothing)
  double coveredPercent = 0.0;        // of the target's area, seen by one photo or more (GEOS union)
  double enoughPercent = 0.0;         // seen by `needed` photos or more (the overlap grid)
  int needed = 1;
  double gsdLeast = 0.0;  // cm/pixel, the finest and the coarsest of the photos
  double gsdMost = 0.0;
  double cell = 0.0;      // metres, the overlap grid's cell
};

// The figures and the overlap grid of the photos over a target, all in the
// planning frame (metres). `groundAt` gives the ground under a photo
// (WGS 84 degrees in, metres above mean sea level out).
class PhotoCoverage {
 public:
  PhotoCoverage(const std::vector<Photo>& photos, const CameraOverlaps& camera, const OGRGeometry& targetOnGround,
                const PlanningFrame& frame, const std::function<double(double, double)>& groundAt);

  const CoverageFigures& figures() const { return figures_; }
  const std::vector<std::unique_ptr<OGRPolygon>>& footprints() const { return footprints_; }

  // The overlap grid: the photos over each cell's centre, rows from the
  // north; origin the grid's north-west corner in the frame.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  double originX() const { return originX_; }
  double originY() const { return originY_; }
  const std::vector<int>& counts() const { return counts_; }
  const std::vector<unsigned char>& inTarget() const { return inTarget_; }

 private:
  CoverageFigures figures_;
  std::vector<std::unique_ptr<OGRPolygon>> footprints_;
  int columns_ = 0;
  int rows_ = 0;
  double originX_ = 0.0;
  double originY_ = 0.0;
  std::vector<int> counts_;
  std::vector<unsigned char> inTarget_;
};

// Draws the overlap count over the target into a .png or .svg: each grid
// cell coloured by the photos that see it (none to the count asked and
// beyond), the target's outline over it, a legend and a scale bar.
void drawCoveragePicture(const std::string& path, const PhotoCoverage& coverage, const OGRGeometry& targetOnGround);

}  // namespace vorel::app
