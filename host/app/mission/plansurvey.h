#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace vorel::app {

// The camera a survey item describes, as a ground station's camera
// calculator takes it: the sensor (mm), the image (pixels), the lens (mm),
// the ground sample distance (cm/px) and the overlaps (percent).
struct SurveyCamera {
  double sensorWidth = 0.0;
  double sensorHeight = 0.0;
  double imageWidth = 0.0;
  double imageHeight = 0.0;
  double focalLength = 0.0;
  bool landscape = true;
  double groundSampleDistance = 0.0;
  double frontOverlap = 0.0;
  double sideOverlap = 0.0;
};

// What a terrain-following survey item adds: the height error it may keep
// (m), the steepest climb and descent (m/s, 0 for any) and the speed (m/s).
struct SurveyTerrain {
  double tolerance = 10.0;
  double maxClimbRate = 0.0;
  double maxDescentRate = 0.0;
  double flightSpeed = 10.0;
};

// A part of an area flown at one angle, written to a .plan as the ground
// station's survey item (complex item "survey", version 5) that holds the
// mission items flown there, so that the file flies this route until the
// pilot edits the survey and the ground station lays it out anew.
struct PlanSurvey {
  std::size_t firstItem = 0;  // the mission items it holds: [firstItem, endItem)
  std::size_t endItem = 0;
  std::vector<std::array<double, 2>> polygon;         // latitude, longitude; not closed
  std::vector<std::array<double, 2>> transectPoints;  // latitude, longitude of every run's two ends
  double angle = 0.0;     // the runs' direction, degrees clockwise from north, above -90 and at most 90
  int entryLocation = 0;  // the ground station's corner the first run starts from (0 to 3)
  bool splitConcavePolygons = false;
  bool flyAlternateTransects = false;  // the runs flown out of their order across (fixed-wing turns)
  bool refly90Degrees = false;
  double turnAroundDistance = 0.0;
  bool cameraTriggerInTurnAround = false;
  bool hoverAndCapture = false;
  int cameraShots = 0;
  double lineSpacing = 0.0;      // AdjustedFootprintSide, metres
  double triggerDistance = 0.0;  // AdjustedFootprintFrontal, metres; 0: no camera triggering
  double distanceToSurface = 0.0;
  int distanceMode = 1;  // the ground station's altitude mode: 1 relative, 2 absolute, 3 above terrain data, 4 terrain frame
  std::optional<SurveyCamera> camera;    // none: a manual camera
  std::optional<SurveyTerrain> terrain;  // in the two terrain modes
};

}  // namespace vorel::app
