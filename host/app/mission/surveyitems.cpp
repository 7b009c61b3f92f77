#include "mission/surveyitems.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <ogr_geometry.h>

#include "parameters.h"

namespace vorel::app {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
// Runs this close in direction are one family; Block lays a family's
// transects exactly parallel, so any real difference is another angle.
constexpr double kSameDirection = 0.5;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

const std::string* lastText(const PlanOptions& options, const char* key) {
  const std::string* text = nullptr;
  for (const auto& [name, value] : options.parameters)
    if (name == key) text = &value;
  return text;
}

std::optional<double> number(const PlanOptions& options, const char* key) {
  const std::string* text = lastText(options, key);
  if (text == nullptr) return std::nullopt;
  return parameterValue(key, *text).getAsDouble();
}

// Degrees clockwise from grid north, in [0, 180): a run's direction either way.
double direction(const RoutePoint& from, const RoutePoint& to) {
  const double degrees = std::atan2(to.x - from.x, to.y - from.y) / kDegree;
  return std::fmod(degrees + 360.0, 180.0);
}

double directionGap(double a, double b) {
  const double gap = std::fabs(a - b);
  return std::min(gap, 180.0 - gap);
}

struct Run {
  std::size_t first;  // its first sensing point
  std::size_t last;   // the point closing it
  double direction;
  std::size_t part;
};

// The runs the mission triggers over: from a point that opens sensing to the
// point after its last sensing point (or the route's last point).
std::vector<Run> sensingRuns(const std::vector<RoutePoint>& route) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < route.size();) {
    if (route[i].actionType != 1) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < route.size() && route[i].actionType == 1) ++i;
    const std::size_t last = i < route.size() ? i : route.size() - 1;
    if (last > first) runs.push_back(Run{first, last, direction(route[first], route[last]), kNone});
    i = last + 1;
  }
  return runs;
}

std::vector<const OGRPolygon*> partsOf(const OGRGeometry& area) {
  std::vector<const OGRPolygon*> parts;
  const OGRwkbGeometryType type = wkbFlatten(area.getGeometryType());
  if (type == wkbPolygon) {
    parts.push_back(area.toPolygon());
  } else if (type == wkbMultiPolygon) {
    for (const OGRPolygon* part : *area.toMultiPolygon()) parts.push_back(part);
  }
  return parts;
}

// The part holding the run's middle, or kNone.
std::size_t partOf(const std::vector<const OGRPolygon*>& parts, const std::vector<RoutePoint>& route, const Run& run) {
  const OGRPoint middle((route[run.first].x + route[run.last].x) / 2.0, (route[run.first].y + route[run.last].y) / 2.0);
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (parts[k]->Intersects(&middle)) return k;
  return kNone;
}

// Whether `point` lies on the run's line, beyond its `end` (the first point
// when `before`), as a run-in or run-out does.
bool extendsRun(const std::vector<RoutePoint>& route, const Run& run, std::size_t point, bool before) {
  if (route[point].actionType == 1) return false;
  const RoutePoint& a = route[run.first];
  const RoutePoint& b = route[run.last];
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const double ux = (b.x - a.x) / length;
  const double uy = (b.y - a.y) / length;
  const RoutePoint& end = before ? a : b;
  const double dx = route[point].x - end.x;
  const double dy = route[point].y - end.y;
  const double along = dx * ux + dy * uy;
  const double off = std::fabs(dx * uy - dy * ux);
  return off < 0.01 && (before ? along < 0.0 : along > 0.0);
}

double runLength(const std::vector<RoutePoint>& route, const Run& run) {
  double length = 0.0;
  for (std::size_t i = run.first; i < run.last; ++i)
    length += std::hypot(route[i + 1].x - route[i].x, route[i + 1].y - route[i].y);
  return length;
}

// The item of every route point's waypoint, in order; empty when one is
// missing (a mission not built from this route).
std::vector<std::size_t> waypointItems(const std::vector<RoutePoint>& route, const ToLonLat& toLonLat,
                                       const Mission& mission) {
  std::vector<std::size_t> items(route.size(), kNone);
  std::size_t next = 0;
  for (std::size_t i = 0; i < mission.items.size() && next < route.size(); ++i) {
    const MissionItem& item = mission.items[i];
    if (item.command != mavlink::kNavWaypoint) continue;
    double longitude = route[next].x;
    double latitude = route[next].y;
    toLonLat(longitude, latitude);
    if (item.params[4] == latitude && item.params[5] == longitude) items[next++] = i;
  }
  if (next != route.size()) return {};
  return items;
}

std::array<double, 2> latLon(const ToLonLat& toLonLat, double x, double y) {
  toLonLat(x, y);
  return {y, x};
}

std::vector<std::array<double, 2>> outline(const OGRPolygon& polygon, const ToLonLat& toLonLat) {
  std::vector<std::array<double, 2>> points;
  const OGRLinearRing* ring = polygon.getExteriorRing();
  for (int i = 0; i + 1 < ring->getNumPoints(); ++i) points.push_back(latLon(toLonLat, ring->getX(i), ring->getY(i)));
  return points;
}

bool concave(const OGRPolygon& polygon) {
  const std::unique_ptr<OGRGeometry> hull(polygon.ConvexHull());
  if (!hull) return false;
  const double area = polygon.get_Area();
  return hull->toPolygon()->get_Area() - area > 1e-9 * area;
}

// A stretch of runs flown in one part at one direction.
struct Stretch {
  std::size_t firstRun;
  std::size_t endRun;  // one past its last
  bool refly = false;  // its second half is the crosshatch at right angles
};

struct Frame {
  double ux, uy;  // along the runs
  double vx, vy;  // across, to the right
  double along(const RoutePoint& p) const { return p.x * ux + p.y * uy; }
  double across(const RoutePoint& p) const { return p.x * vx + p.y * vy; }
};

Frame frameAt(double degrees) {
  const double a = degrees * kDegree;
  return Frame{std::sin(a), std::cos(a), std::cos(a), -std::sin(a)};
}

// The distance between neighbouring runs of one family, measured: the
// median of the gaps between successive runs' lines.
double measuredSpacing(const std::vector<RoutePoint>& route, const std::vector<Run>& runs, std::size_t first,
                       std::size_t end, const Frame& frame) {
  std::vector<double> gaps;
  for (std::size_t k = first + 1; k < end; ++k) {
    const double gap = std::fabs(frame.across(route[runs[k].first]) - frame.across(route[runs[k - 1].first]));
    if (gap > 0.01) gaps.push_back(gap);
  }
  if (gaps.empty()) return 0.0;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  return gaps[gaps.size() / 2];
}

// The camera the parameters describe in full, as the camera calculator
// takes it; none for a camera given only in part, or none at all.
std::optional<SurveyCamera> describedCamera(const PlanOptions& options, const FlightSettings& flight) {
  const std::optional<double> width = number(options, "sensorWidth");
  const std::optional<double> focal = number(options, "focalLength");
  const std::optional<double> pixelsWide = number(options, "imageWidth");
  const std::optional<double> pixelsHigh = number(options, "imageHeight");
  const std::optional<double> side = number(options, "sideOverlap");
  const std::optional<double> front = number(options, "frontOverlap");
  if (!width || !focal || !pixelsWide || !pixelsHigh || !side || !front || !flight.spacing.groundSampleDistance)
    return std::nullopt;
  SurveyCamera camera;
  camera.sensorWidth = *width;
  camera.sensorHeight = number(options, "sensorHeight").value_or(*width * *pixelsHigh / *pixelsWide);
  camera.imageWidth = *pixelsWide;
  camera.imageHeight = *pixelsHigh;
  camera.focalLength = *focal;
  camera.landscape = number(options, "imageOrientation").value_or(0.0) != 1.0;
  camera.groundSampleDistance = *flight.spacing.groundSampleDistance;
  camera.frontOverlap = *front;
  camera.sideOverlap = *side;
  return camera;
}

}  // namespace

std::vector<PlanSurvey> surveyItems(const std::vector<RoutePoint>& route, const OGRGeometry& area,
                                    const OGRGeometry* zones, const ToLonLat& toLonLat, const Mission& mission,
                                    const PlanOptions& options, const FlightSettings& flight) {
  const std::vector<const OGRPolygon*> parts = partsOf(area);
  std::vector<Run> runs = sensingRuns(route);
  if (parts.empty() || runs.empty()) return {};
  const std::vector<std::size_t> waypoint = waypointItems(route, toLonLat, mission);
  if (waypoint.empty()) return {};

  // Which parts may become surveys: no hole, no zone touching them.
  const double cutBeyondZones = number(options, "avoidMargin").value_or(0.0) / 40.0 + 0.1;
  std::vector<bool> plain(parts.size(), false);
  std::vector<std::size_t> partRuns(parts.size(), 0);
  for (std::size_t k = 0; k < parts.size(); ++k)
    // The area comes with the zones taken out a little beyond their margin
    // (a fortieth of it and 5 cm, zones/avoidzones.h), so a zone that cut it
    // lies that near its outline.
    plain[k] = parts[k]->getNumInteriorRings() > 0 || (zones != nullptr && zones->Distance(parts[k]) < cutBeyondZones);
  for (Run& run : runs) {
    run.part = partOf(parts, route, run);
    if (run.part != kNone) ++partRuns[run.part];
  }

  const bool crosshatch = number(options, "crosshatch").value_or(0.0) == 1.0;
  std::vector<Stretch> stretches;
  for (std::size_t k = 0; k < runs.size();) {
    std::size_t end = k + 1;
    while (end < runs.size() && runs[end].part == runs[k].part &&
           directionGap(runs[end].direction, runs[k].direction) < kSameDirection)
      ++end;
    Stretch stretch{k, end, false};
    // A part flown again at right angles: one survey flown twice.
    if (crosshatch && !stretches.empty()) {
      Stretch& before = stretches.back();
      const Run& first = runs[before.firstRun];
      if (!before.refly && before.endRun == k && first.part == runs[k].part &&
          std::fabs(directionGap(first.direction, runs[k].direction) - 90.0) < kSameDirection) {
        before.endRun = end;
        before.refly = true;
        k = end;
        continue;
      }
    }
    stretches.push_back(stretch);
    k = end;
  }

  const std::optional<SurveyCamera> camera = describedCamera(options, flight);
  const double trigger = flight.spacing.triggerDistance.value_or(0.0);
  int distanceMode = options.frame == MissionFrame::AboveSeaLevel ? 2 : 1;
  if (!options.dem.empty()) distanceMode = options.frame == MissionFrame::Terrain ? 4 : 3;
  std::optional<SurveyTerrain> terrain;
  if (distanceMode >= 3) {
    const double slope = number(options, "maxClimb").value_or(0.0);
    const double rate = slope > 0.0 ? flight.speed * std::tan(slope * kDegree) : 0.0;
    terrain = SurveyTerrain{flight.terrainTolerance, rate, rate, flight.speed};
  }
  // The mission's own items end before its return or landing.
  std::size_t routeItemsEnd = mission.items.size();
  if (!mission.items.empty() && (mission.items.back().command == mavlink::kNavReturnToLaunch ||
                                 mission.items.back().command == mavlink::kNavLand))
    --routeItemsEnd;

  std::vector<PlanSurvey> surveys;
  std::size_t usedUpTo = 0;  // the first route point a survey may still take
  for (const Stretch& stretch : stretches) {
    const Run& first = runs[stretch.firstRun];
    const Run& last = runs[stretch.endRun - 1];
    if (first.part == kNone || plain[first.part]) continue;
    const OGRPolygon& part = *parts[first.part];
    const Frame frame = frameAt(first.direction);
    double spacing = flight.spacing.lineSpacing.value_or(0.0);
    if (!(spacing > 0.0)) {
      const std::size_t familyEnd = stretch.refly ? stretch.firstRun + 1 : stretch.endRun;
      std::size_t end = stretch.firstRun;
      while (end < stretch.endRun && directionGap(runs[end].direction, first.direction) < kSameDirection) ++end;
      spacing = measuredSpacing(route, runs, stretch.firstRun, std::max(end, familyEnd), frame);
    }
    if (!(spacing > 0.0)) continue;

    // The part itself when the stretch flies all of it, else its cell.
    std::unique_ptr<OGRPolygon> cell;
    const bool whole = stretch.endRun - stretch.firstRun == partRuns[first.part];
    if (!whole) {
      double alongLow = std::numeric_limits<double>::infinity(), alongHigh = -alongLow;
      double acrossLow = alongLow, acrossHigh = -alongLow;
      for (std::size_t k = stretch.firstRun; k < stretch.endRun; ++k)
        for (const std::size_t i : {runs[k].first, runs[k].last}) {
          alongLow = std::min(alongLow, frame.along(route[i]));
          alongHigh = std::max(alongHigh, frame.along(route[i]));
          acrossLow = std::min(acrossLow, frame.across(route[i]));
          acrossHigh = std::max(acrossHigh, frame.across(route[i]));
        }
      alongLow -= 1.0;
      alongHigh += 1.0;
      acrossLow -= spacing / 2.0;
      acrossHigh += spacing / 2.0;
      OGRLinearRing ring;
      for (const auto& [along, across] : {std::pair{alongLow, acrossLow}, std::pair{alongHigh, acrossLow},
                                           std::pair{alongHigh, acrossHigh}, std::pair{alongLow, acrossHigh},
                                           std::pair{alongLow, acrossLow}})
        ring.addPoint(along * frame.ux + across * frame.vx, along * frame.uy + across * frame.vy);
      OGRPolygon box;
      box.addRing(&ring);
      const std::unique_ptr<OGRGeometry> cut(part.Intersection(&box));
      if (!cut || wkbFlatten(cut->getGeometryType()) != wkbPolygon || cut->toPolygon()->getNumInteriorRings() > 0)
        continue;
      cell.reset(cut->toPolygon()->clone());
    }
    const OGRPolygon& polygon = whole ? part : *cell;

    // The route points it holds: its runs, their turns, and the run-in and
    // run-out on the first and last run's lines.
    std::size_t from = first.first;
    if (from > 0 && extendsRun(route, first, from - 1, true)) --from;
    std::size_t to = last.last;
    if (to + 1 < route.size() && extendsRun(route, last, to + 1, false)) ++to;
    if (from < usedUpTo) continue;
    const std::size_t firstItem = waypoint[from];
    const std::size_t endItem = to + 1 < route.size() ? waypoint[to + 1] : routeItemsEnd;
    if (!(endItem > firstItem)) continue;
    usedUpTo = to + 1;

    PlanSurvey survey;
    survey.firstItem = firstItem;
    survey.endItem = endItem;
    survey.polygon = outline(polygon, toLonLat);
    survey.splitConcavePolygons = concave(polygon);
    survey.refly90Degrees = stretch.refly;
    // The runs' direction on Earth, from the first run's two ends.
    const std::array<double, 2> start = latLon(toLonLat, route[first.first].x, route[first.first].y);
    const std::array<double, 2> finish = latLon(toLonLat, route[first.last].x, route[first.last].y);
    double angle = std::atan2((finish[1] - start[1]) * std::cos((start[0] + finish[0]) / 2.0 * kDegree),
                              finish[0] - start[0]) / kDegree;
    if (angle > 90.0) angle -= 180.0;
    if (angle <= -90.0) angle += 180.0;
    survey.angle = angle;
    // The ground station lays its transects along the angle from its left
    // (entry 0 and 2) or right (1 and 3), flying the first one along the
    // angle (0, 1) or against it (2, 3).
    const Frame earth = frameAt(first.direction > 90.0 ? first.direction - 180.0 : first.direction);
    const bool forward = earth.along(route[first.last]) - earth.along(route[first.first]) > 0.0;
    double acrossLow = std::numeric_limits<double>::infinity(), acrossHigh = -acrossLow;
    for (std::size_t k = stretch.firstRun; k < stretch.endRun; ++k) {
      if (directionGap(runs[k].direction, first.direction) >= kSameDirection) continue;
      acrossLow = std::min(acrossLow, earth.across(route[runs[k].first]));
      acrossHigh = std::max(acrossHigh, earth.across(route[runs[k].first]));
    }
    // Runs flown out of their order across: the ground station's alternate
    // transects are the nearest of its layouts to that.
    double previousAcross = std::numeric_limits<double>::quiet_NaN();
    int sense = 0;
    for (std::size_t k = stretch.firstRun; k < stretch.endRun; ++k) {
      if (directionGap(runs[k].direction, first.direction) >= kSameDirection) continue;
      const double across = earth.across(route[runs[k].first]);
      if (!std::isnan(previousAcross) && std::fabs(across - previousAcross) > 0.01) {
        const int step = across > previousAcross ? 1 : -1;
        if (sense != 0 && step != sense) survey.flyAlternateTransects = true;
        sense = step;
      }
      previousAcross = across;
    }
    const double firstAcross = earth.across(route[first.first]);
    const bool left = firstAcross - acrossLow <= acrossHigh - firstAcross;
    survey.entryLocation = left ? (forward ? 0 : 2) : (forward ? 1 : 3);

    for (std::size_t k = stretch.firstRun; k < stretch.endRun; ++k) {
      survey.transectPoints.push_back(latLon(toLonLat, route[runs[k].first].x, route[runs[k].first].y));
      survey.transectPoints.push_back(latLon(toLonLat, route[runs[k].last].x, route[runs[k].last].y));
      if (trigger > 0.0) survey.cameraShots += 1 + static_cast<int>(std::floor(runLength(route, runs[k]) / trigger + 1e-9));
    }
    survey.turnAroundDistance = number(options, "turnaround").value_or(0.0);
    survey.cameraTriggerInTurnAround = number(options, "turnaroundImages").value_or(0.0) == 1.0;
    survey.hoverAndCapture = flight.hoverCapture > 0.0 && trigger > 0.0;
    survey.lineSpacing = spacing;
    survey.triggerDistance = trigger;
    survey.distanceToSurface = flight.height;
    survey.distanceMode = distanceMode;
    survey.camera = camera;
    survey.terrain = terrain;
    surveys.push_back(std::move(survey));
  }
  return surveys;
}

}  // namespace vorel::app
