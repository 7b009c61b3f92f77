#include "check/missioncheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include <cpl_error.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "block/transects.h"
#include "check/missionreaders.h"
#include "check/photocoverage.h"
#include "flight/flownmission.h"
#include "frame/planningframe.h"
#include "heights/heightmodel.h"
#include "heights/legclearance.h"
#include "msn/terrain.h"
#include "output/inputfiles.h"
#include "output/outputstaging.h"
#include "parameters.h"
#include "pipeline/flightsplan.h"
#include "targets/targetheights.h"
#include "targets/targetsource.h"
#include "zones/avoidzones.h"

namespace vorel::app {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string figure(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string place(const GeoPosition& position) {
  return figure("%.6f", position.longitude) + "," + figure("%.6f", position.latitude);
}

std::string duration(double seconds) {
  const long long whole = std::llround(seconds);
  char text[64];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  return text;
}

std::optional<double> parameterNumber(const PlanOptions& options, const char* name) {
  std::optional<double> value;
  for (const auto& [key, text] : options.parameters)
    if (key == name) value = parameterValue(key, text).getAsDouble();
  return value;
}

// A JSON text built by hand: the report is small and flat.
class Json {
 public:
  Json& key(const std::string& name) {
    separate();
    text_ += quote(name) + ":";
    fresh_ = true;
    return *this;
  }
  Json& string(const std::string& value) {
    separate();
    text_ += quote(value);
    return *this;
  }
  Json& number(double value) {
    separate();
    if (!std::isfinite(value)) {
      text_ += "null";
    } else {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.17g", value);
      // The shortest of %.15g..%.17g that reads back the same.
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value) break;
      }
      text_ += buffer;
    }
    return *this;
  }
  Json& integer(long long value) {
    separate();
    text_ += std::to_string(value);
    return *this;
  }
  Json& null() {
    separate();
    text_ += "null";
    return *this;
  }
  Json& begin(char bracket) {
    separate();
    text_ += bracket;
    fresh_ = true;
    return *this;
  }
  Json& end(char bracket) {
    text_ += bracket;
    fresh_ = false;
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  void separate() {
    if (!fresh_ && !text_.empty()) text_ += ',';
    fresh_ = false;
  }
  static std::string quote(const std::string& value) {
    std::string out = "\"";
    for (unsigned char c : value) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }
  std::string text_;
  bool fresh_ = true;
};

const char* formatName(MissionFormat format) {
  switch (format) {
    case MissionFormat::Plan: return "plan";
    case MissionFormat::Waypoints: return "waypoints";
    case MissionFormat::WpmlKmz: return "wpml";
    case MissionFormat::LitchiCsv: return "litchi";
  }
  return "plan";
}

OGRSpatialReference wgs84() {
  OGRSpatialReference srs;
  srs.importFromEPSG(4326);
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// The ground under WGS 84 positions from the DEM, through a sampler of its
// own. The DEM is sampled in a local frame about the first position asked,
// made then: the mission's own frame is known only once it is read.
class DemGround {
 public:
  explicit DemGround(std::string dem) : dem_(std::move(dem)), lonLat_(wgs84()) {}
  double operator()(double longitude, double latitude) {
    if (!sampler_) {
      OGRPoint here(longitude, latitude);
      here.assignSpatialReference(&lonLat_);
      frame_ = PlanningFrame::forTarget(here, &lonLat_);
      model_ = std::make_unique<msn::TerrainModel>(dem_, frame_.frameCrs());
      sampler_ = std::make_unique<msn::TerrainModel::Sampler>(*model_);
      toFrame_.reset(OGRCreateCoordinateTransformation(&lonLat_, frame_.frameCrs()));
      if (!toFrame_) throw std::runtime_error("cannot move WGS 84 positions onto the DEM");
    }
    double x = longitude, y = latitude;
    if (!toFrame_->Transform(1, &x, &y)) throw std::runtime_error("a position does not move onto the DEM");
    return sampler_->groundAt(x, y);
  }

 private:
  std::string dem_;
  OGRSpatialReference lonLat_;
  PlanningFrame frame_;
  std::unique_ptr<msn::TerrainModel> model_;
  std::unique_ptr<msn::TerrainModel::Sampler> sampler_;
  std::unique_ptr<OGRCoordinateTransformation> toFrame_;
};

// The read app-flown flight's holds, photos and leg speeds put on its
// model, which the builder makes from the writers' hoverCapture alone.
void addReadActions(FlownMission& flown, const ReadAircraftFlight& read) {
  const std::vector<GeoRoutePoint>& route = read.flight.route;
  // The leg arriving at each waypoint: the waypoint legs in order for the
  // second one on, and for the first the last leg before them that ends on
  // it (the flight out, or the take-off climb right under it).
  std::vector<std::optional<std::size_t>> arrival(route.size());
  std::size_t next = 1;
  for (std::size_t k = 0; k < flown.legs.size(); ++k) {
    const FlownLeg& leg = flown.legs[k];
    if (leg.kind == FlownLegKind::Waypoint) {
      if (next < route.size()) arrival[next++] = k;
      continue;
    }
    const GeoPosition& first = route[0].position;
    if (next == 1 && leg.end.longitude == first.longitude && leg.end.latitude == first.latitude &&
        leg.end.altitude == first.altitude)
      arrival[0] = k;
  }
  std::vector<FlownLeg> legs;
  std::size_t waypoint = 0;
  bool fromRest = false;  // the leg after a hold starts from rest
  for (std::size_t k = 0; k < flown.legs.size(); ++k) {
    FlownLeg leg = flown.legs[k];
    if (fromRest) leg.startsAtRest = true;
    fromRest = false;
    if (leg.kind == FlownLegKind::Approach && read.transitionalSpeed && *read.transitionalSpeed > 0.0)
      leg.speed = *read.transitionalSpeed;
    while (waypoint < route.size() && !arrival[waypoint]) ++waypoint;
    if (waypoint == route.size() || *arrival[waypoint] != k) {
      legs.push_back(leg);
      continue;
    }
    const std::size_t i = waypoint++;
    if (i > 0 && read.waypointSpeeds[i - 1] > 0.0) leg.speed = read.waypointSpeeds[i - 1];
    const double hold = read.holdAt[i];
    if (hold > 0.0) {
      leg.stopsAtEnd = true;
      legs.push_back(leg);
      FlownLeg still;
      still.kind = FlownLegKind::Hold;
      still.start = still.end = leg.end;
      still.groundAtStart = still.groundAtEnd = leg.groundAtEnd;
      still.speed = 0.0;
      still.holdSeconds = hold;
      still.photos = read.photoAt[i] ? 1 : 0;
      still.name = "the hold at " + (i < read.pointNames.size() ? read.pointNames[i]
                                                                 : "waypoint " + std::to_string(flown.format == MissionFormat::WpmlKmz ? i : i + 1));
      legs.push_back(still);
      fromRest = true;
    } else {
      if (read.photoAt[i]) ++leg.photos;
      legs.push_back(leg);
    }
  }
  flown.legs = std::move(legs);
}

// The ground of a target with heights of its own, as the planner lays its
// route over it: each polygon's least-squares plane through its outer ring
// (in the planning frame), the ground under a place that of the polygon it
// is in, else of the nearest one.
class TargetSurface {
 public:
  TargetSurface(const OGRGeometry& onGround, const PlanningFrame& frame) : frame_(frame) {
    const auto add = [this](const OGRPolygon& polygon) {
      if (polygon.getExteriorRing() == nullptr) return;
      parts_.emplace_back(polygon.clone(), block::HeightPlane::fit(*polygon.getExteriorRing()));
    };
    if (const auto* many = dynamic_cast<const OGRMultiPolygon*>(&onGround)) {
      for (const OGRPolygon* polygon : *many) add(*polygon);
    } else if (const auto* one = dynamic_cast<const OGRPolygon*>(&onGround)) {
      add(*one);
    }
  }

  double operator()(double longitude, double latitude) const {
    OGRPoint here(longitude, latitude);
    frame_.toFrame(here);
    const Part* nearest = nullptr;
    double least = std::numeric_limits<double>::infinity();
    for (const Part& part : parts_) {
      const double distance = parts_.size() == 1 ? 0.0 : part.first->Distance(&here);
      if (distance < least) {
        least = distance;
        nearest = &part;
      }
    }
    return nearest == nullptr ? kNaN : nearest->second.at(here.getX(), here.getY());
  }

 private:
  using Part = std::pair<std::unique_ptr<OGRPolygon>, block::HeightPlane>;
  const PlanningFrame& frame_;
  std::vector<Part> parts_;
};

std::string legLabel(const FlownMission& flown, std::size_t leg) {
  return "leg " + std::to_string(leg + 1) + " (" + flown.legs[leg].name + ")";
}

void runCheck(const CheckOptions& request, CheckReport& report) {
  const PlanOptions& options = request.plan;
  const std::string missionName = std::filesystem::path(request.mission).filename().string();
  for (const std::string& warning : unknownParameterWarnings(options.parameters)) report.warnings.push_back(warning);
  const std::optional<CameraOverlaps> camera = cameraFromParameters(options.parameters);
  if (!options.picture.empty() && (request.target.empty() || !camera))
    throw UsageError("--picture draws the photos' overlap over the target: it needs --target and the camera "
                     "parameters (sensorWidth, focalLength, imageWidth, imageHeight)");
  if (!request.target.empty() && !camera)
    throw UsageError("the coverage of --target needs the camera: --param sensorWidth=MM, focalLength=MM, "
                     "imageWidth=PIXELS, imageHeight=PIXELS");
  if (!options.picture.empty()) {
    OutputStaging::checkWritable(options.picture);
    for (const std::string& input : {request.mission, request.target, options.dem, options.avoid})
      if (!input.empty() && sameFile(options.picture, input))
        throw UsageError("--picture '" + options.picture + "' is an input of the check: choose another name");
  }
  const double minHeight = parameterNumber(options, "minHeight").value_or(2.0);
  const double margin = parameterNumber(options, "avoidMargin").value_or(0.0);
  FlownBudget budget;
  if (const auto minutes = parameterNumber(options, "maxFlightTime")) budget.maxTime = *minutes * 60.0;
  budget.maxDistance = parameterNumber(options, "maxFlightDistance");
  budget.reservePercent = parameterNumber(options, "flightReserve").value_or(budget.reservePercent);
  FlyingRates rates;
  rates.climbRate = parameterNumber(options, "climbRate").value_or(rates.climbRate);
  rates.descentRate = parameterNumber(options, "descentRate").value_or(rates.descentRate);
  rates.wind.speed = parameterNumber(options, "windSpeed").value_or(0.0);
  rates.wind.from = parameterNumber(options, "windDirection").value_or(0.0);

  // The ground under WGS 84 positions, for reading and the model.
  OGRSpatialReference lonLat = wgs84();
  std::shared_ptr<DemGround> dem;
  if (!options.dem.empty()) dem = std::make_shared<DemGround>(options.dem);
  const std::function<double(double, double)> demGround =
      dem ? std::function<double(double, double)>([dem](double x, double y) { return (*dem)(x, y); })
          : std::function<double(double, double)>();

  MissionReadSettings settings;
  if (options.home)
    settings.home = GeoPosition{options.home->longitude, options.home->latitude, options.home->altitude.value_or(kNaN)};
  settings.groundAt = demGround;
  settings.ground = options.ground;
  settings.litchiEnd = options.end == MissionEnd::Land   ? AircraftEndAction::Land
                       : options.end == MissionEnd::None ? AircraftEndAction::None
                                                         : AircraftEndAction::ReturnHome;
  settings.litchiAboveGround = options.frame == MissionFrame::Terrain;
  const ReadMission read = readMissionFile(request.mission, settings);
  const bool litchi = read.format == MissionFormat::LitchiCsv;
  if (request.endGiven && !litchi)
    throw UsageError("--end is a Litchi mission's finish action, which the app keeps; '" + missionName +
                     "' says its own end");
  if (request.frameGiven && !litchi)
    throw UsageError("--frame is for a Litchi CSV without an altitudemode column; '" + missionName +
                     "' gives the frame of its heights itself");
  if (request.frameGiven && options.frame == MissionFrame::AboveSeaLevel)
    throw UsageError("a Litchi mission's heights are above the take-off or above the ground (--frame home or "
                     "terrain), never above sea level");

  FlownSettings flownSettings;
  flownSettings.groundAt = demGround;
  FlownMission flown;
  PhotoTriggering triggering;
  std::size_t waypoints = 0;
  if (read.mavlink) {
    if (options.dem.empty())
      for (const MissionItem& item : read.mavlink->items)
        if ((item.frame == mavlink::kFrameGlobalTerrainAlt || item.frame == 11) &&
            (item.command == mavlink::kNavWaypoint || item.command == mavlink::kNavTakeoff ||
             item.command == mavlink::kNavLand || item.command == 19 || item.command == 82))
          throw UsageError("'" + missionName + "' gives its altitudes above the terrain (frame " +
                           std::to_string(item.frame) + "): give --dem for the ground they are over");
    flown = flownFromMission(*read.mavlink, read.format, flownSettings);
    // The trigger distances are on the sensing legs, as the loops fly them.
    for (const MissionItem& item : read.mavlink->items)
      if (item.command == mavlink::kNavWaypoint) ++waypoints;
  } else {
    AircraftFlight flight = read.aircraft->flight;
    flight.hoverCapture = 0.0;  // the file's own holds are put on below
    flight.returnHeight = read.aircraft->returnHeight;
    flown = flownFromAircraftFlight(flight, read.format, flownSettings);
    // The photos are the file's own, as read, not those the writers would add.
    for (FlownLeg& leg : flown.legs) leg.photos = 0;
    addReadActions(flown, *read.aircraft);
    triggering.runTriggerDistances = read.aircraft->runTriggerDistances;
    triggering.shootsAtRunStart = true;
    waypoints = flight.route.size();
  }
  if (flown.legs.empty()) throw std::runtime_error("'" + missionName + "' flies no leg");

  // The target, in WGS 84 and then on the ground.
  std::unique_ptr<OGRGeometry> target;
  bool targetGround = false;  // the target's own heights are the photos' ground
  if (!request.target.empty()) {
    target.reset(readTarget(request.target, options.layer, options.feature).release());
    applySrs(*target, options.srs);
    if (target->getSpatialReference() == nullptr)
      throw UsageError("the target has no coordinate system: give --srs (EPSG:4326 for longitude, latitude)");
    // Heights of its own are the ground, above mean sea level from their
    // datum, where neither a DEM nor --ground gives it (a KML placed on the
    // ground has none).
    const std::vector<bool> kml = kmlFeaturesOnTheGround(request.target, options.layer, {options.feature});
    targetGround = options.dem.empty() && !options.ground && target->Is3D() && !(!kml.empty() && kml.front());
    if (targetGround) groundTarget(*target, options);
    const OGRwkbGeometryType type = wkbFlatten(target->getGeometryType());
    if (type != wkbPolygon && type != wkbMultiPolygon)
      throw UsageError("the coverage is of an area: --target must be a polygon or multi polygon");
    if (target->transformTo(&lonLat) != OGRERR_NONE)
      throw std::runtime_error("the target does not move into WGS 84 longitude, latitude");
  }
  // One local frame for the flight and the target.
  OGRMultiPoint where;
  for (const FlownLeg& leg : flown.legs) where.addGeometryDirectly(new OGRPoint(leg.end.longitude, leg.end.latitude));
  where.addGeometryDirectly(new OGRPoint(flown.home.longitude, flown.home.latitude));
  OGRGeometryCollection everything;
  everything.addGeometry(&where);
  if (target) everything.addGeometry(target.get());
  everything.assignSpatialReference(&lonLat);
  const PlanningFrame frame = PlanningFrame::forTarget(everything, &lonLat);

  const FlownCost cost = missionCost(flown, rates);
  const BudgetVerdict verdict = budgetVerdict(flown, rates, budget);

  std::optional<FlownClearance> clearance;
  if (!options.dem.empty()) {
    const msn::TerrainModel terrain(options.dem, frame.frameCrs());
    clearance = leastClearance(flown, lowestAlongLeg(&terrain, frame));
  }
  std::vector<FlownZoneLeg> zoneLegsFound;
  if (!options.avoid.empty()) {
    const AvoidZones zones(readAvoidZones(options.avoid, frame), margin);
    zoneLegsFound = zoneLegs(flown, pipeline::zoneOfLegFor(zones, frame));
  }

  std::unique_ptr<OGRGeometry> targetOnGround;
  if (target) {
    targetOnGround.reset(target->clone());
    frame.toFrame(*targetOnGround);
  }
  // The ground a photo sees: the DEM's, else --ground, else the target's own
  // heights, else home's.
  const double flatGround = options.ground.value_or(flown.home.altitude);
  std::function<double(double, double)> photoGround =
      dem ? demGround : std::function<double(double, double)>([flatGround](double, double) { return flatGround; });
  if (targetGround) {
    const auto surface = std::make_shared<TargetSurface>(*targetOnGround, frame);
    photoGround = [surface](double longitude, double latitude) { return (*surface)(longitude, latitude); };
  }
  const std::vector<Photo> photos = missionPhotos(flown, triggering);
  std::optional<PhotoCoverage> coverage;
  if (target && camera) coverage.emplace(photos, *camera, *targetOnGround, frame, photoGround);
  double gsdLeast = kNaN, gsdMost = kNaN;
  if (camera) {
    for (const Photo& photo : photos) {
      Camera at = camera->camera;
      at.height = photo.position.altitude - photoGround(photo.position.longitude, photo.position.latitude);
      if (!(at.height > 0.0)) continue;
      const double gsd = groundSampleDistance(at);
      gsdLeast = std::isfinite(gsdLeast) ? std::min(gsdLeast, gsd) : gsd;
      gsdMost = std::isfinite(gsdMost) ? std::max(gsdMost, gsd) : gsd;
    }
  }

  // --- the checks ---
  std::string& text = report.text;
  text += "mission " + missionName + " (" + formatName(read.format) + "): " + std::to_string(waypoints) +
          " waypoints, " + std::to_string(flown.legs.size()) + " legs flown from home" +
          (flown.endsAtHome ? " to home" : flown.endsOnGround ? " to a landing away from home" : ", ending in the air") +
          "\n";
  text += "  " + figure("%.0f", cost.distance) + " m in " + duration(cost.time) + " (" + figure("%.0f", cost.time) +
          " s), climbs and descents included\n";
  std::optional<MissionWind> wind;
  if (!rates.wind.calm()) {
    wind = missionWind(flown, rates);
    text += "  " + windLine(WindFigures{rates.wind.speed, rates.wind.from, wind->windy.time, wind->calm.time,
                                        wind->strongestHeadwind ? legLabel(flown, *wind->strongestHeadwind) : "",
                                        wind->headwind, ""}) +
            "\n";
  }
  for (std::size_t i = 0; i < flown.legs.size(); ++i) {
    const FlownLeg& leg = flown.legs[i];
    const FlownCost each = legCost(leg, rates);
    char line[160];
    std::snprintf(line, sizeof line, "  %4zu  %-60s %9.1f m %8.1f s  %7.1f m -> %7.1f m\n", i + 1,
                  leg.name.substr(0, 60).c_str(), each.distance, each.time, leg.start.altitude, leg.end.altitude);
    text += line;
  }
  if (clearance) {
    text += "least clearance over the DEM: " + figure("%.1f", clearance->clearance) + " m at " +
            place(clearance->position) + " (ground " + figure("%.1f", clearance->ground) + " m) on " +
            legLabel(flown, clearance->leg) + "\n";
    if (clearance->clearance < minHeight)
      report.failures.push_back("clearance: " + legLabel(flown, clearance->leg) + " comes within " +
                                figure("%.1f", clearance->clearance) + " m of the DEM's ground at " +
                                place(clearance->position) + ", below minHeight " + figure("%g", minHeight) + " m");
  }
  if (!options.avoid.empty()) {
    if (zoneLegsFound.empty())
      text += "zones: no leg enters a zone (avoidMargin " + figure("%g", margin) + " m)\n";
    for (const FlownZoneLeg& found : zoneLegsFound) {
      const std::string what = legLabel(flown, found.leg) + " enters " + found.entry.zone +
                               (margin > 0.0 ? " (widened by avoidMargin " + figure("%g", margin) + " m)" : "") +
                               (found.entry.inside > 0.0 ? ", " + figure("%.1f", found.entry.inside) + " m inside"
                                                         : ", straight up or down inside it");
      text += "zones: " + what + "\n";
      report.failures.push_back("zone: " + what);
    }
  }
  if (budget.maxTime || budget.maxDistance) {
    std::string line = "budget:";
    if (budget.maxTime)
      line += " " + figure("%.0f", cost.time) + " s of the " + figure("%.0f", verdict.usableTime) +
              " s maxFlightTime leaves after the " + figure("%g", budget.reservePercent) + " % reserve (" +
              figure("%.0f", cost.time / verdict.usableTime * 100.0) + " %)";
    if (budget.maxDistance)
      line += std::string(budget.maxTime ? ";" : "") + " " + figure("%.0f", cost.distance) + " m of the " +
              figure("%.0f", verdict.usableDistance) + " m maxFlightDistance leaves (" +
              figure("%.0f", cost.distance / verdict.usableDistance * 100.0) + " %)";
    text += line + "\n";
    if (!verdict.fits) report.failures.push_back("budget: " + verdict.reason);
  }
  text += "photos: " + std::to_string(photos.size());
  if (std::isfinite(gsdLeast))
    text += ", GSD " + figure("%.2f", gsdLeast) + " to " + figure("%.2f", gsdMost) + " cm/pixel";
  text += "\n";
  if (coverage) {
    const CoverageFigures& figures = coverage->figures();
    text += "coverage: " + figure("%.2f", figures.coveredPercent) + " % of the target seen by one photo or more, " +
            figure("%.2f", figures.enoughPercent) + " % by " + std::to_string(figures.needed) +
            " or more (the overlaps asked)\n";
    if (figures.photosAboveGround < figures.photos)
      report.failures.push_back("photos: " + std::to_string(figures.photos - figures.photosAboveGround) +
                                " photos are taken at or below the ground under them");
    // The planner lays its lines to cover the whole target; what a grid of
    // footprints leaves unseen at the corners is slivers, not ground.
    if (figures.coveredPercent < 99.5)
      report.failures.push_back("coverage: the photos see " + figure("%.2f", figures.coveredPercent) +
                                " % of the target, leaving " + figure("%.2f", 100.0 - figures.coveredPercent) +
                                " % unseen");
    if (!options.picture.empty()) {
      // Staged, so that a failed drawing leaves no partial picture.
      OutputStaging staging;
      drawCoveragePicture(staging.stage(options.picture), *coverage, *targetOnGround);
      staging.commit();
    }
  }
  report.status = report.failures.empty() ? 0 : 1;
  text += report.failures.empty() ? "check: every check holds\n"
                                  : "check: " + std::to_string(report.failures.size()) + " failed\n";

  Json json;
  json.begin('{');
  json.key("status").integer(report.status);
  json.key("mission").string(missionName);
  json.key("format").string(formatName(read.format));
  json.key("waypoints").integer(static_cast<long long>(waypoints));
  if (wind) {
    json.key("wind").begin('{');
    json.key("speed_mps").number(rates.wind.speed);
    json.key("from_deg").number(rates.wind.from);
    json.key("time_s").number(wind->windy.time);
    json.key("calm_time_s").number(wind->calm.time);
    json.key("headwind_mps").number(wind->headwind);
    if (wind->strongestHeadwind) json.key("headwind_leg").integer(static_cast<long long>(*wind->strongestHeadwind + 1));
    json.end('}');
  }
  json.key("legs").begin('[');
  for (std::size_t i = 0; i < flown.legs.size(); ++i) {
    const FlownLeg& leg = flown.legs[i];
    const FlownCost each = legCost(leg, rates);
    json.begin('{');
    json.key("name").string(leg.name);
    json.key("from").begin('[').number(leg.start.longitude).number(leg.start.latitude).number(leg.start.altitude).end(']');
    json.key("to").begin('[').number(leg.end.longitude).number(leg.end.latitude).number(leg.end.altitude).end(']');
    json.key("distance_m").number(each.distance);
    json.key("time_s").number(each.time);
    json.key("photos").integer(static_cast<long long>(leg.photos));
    json.end('}');
  }
  json.end(']');
  json.key("flight_time_s").number(cost.time);
  json.key("flight_distance_m").number(cost.distance);
  json.key("ends_at_home").string(flown.endsAtHome ? "yes" : "no");
  if (clearance) {
    json.key("least_clearance_m").number(clearance->clearance);
    json.key("least_clearance_at").begin('{');
    json.key("leg").integer(static_cast<long long>(clearance->leg + 1));
    json.key("longitude").number(clearance->position.longitude);
    json.key("latitude").number(clearance->position.latitude);
    json.key("ground_m").number(clearance->ground);
    json.end('}');
  } else {
    json.key("least_clearance_m").null();
  }
  json.key("zone_legs").begin('[');
  for (const FlownZoneLeg& found : zoneLegsFound) {
    json.begin('{');
    json.key("leg").integer(static_cast<long long>(found.leg + 1));
    json.key("name").string(flown.legs[found.leg].name);
    json.key("zone").string(found.entry.zone);
    json.key("inside_m").number(found.entry.inside);
    json.end('}');
  }
  json.end(']');
  json.key("budget_fits").string(verdict.fits ? "yes" : "no");
  if (coverage) {
    json.key("coverage_percent").number(coverage->figures().coveredPercent);
    json.key("enough_photos_percent").number(coverage->figures().enoughPercent);
    json.key("photos_for_overlaps").integer(coverage->figures().needed);
  } else {
    json.key("coverage_percent").null();
  }
  json.key("photos").integer(static_cast<long long>(photos.size()));
  json.key("gsd_cm").begin('[').number(gsdLeast).number(gsdMost).end(']');
  json.key("failures").begin('[');
  for (const std::string& failure : report.failures) json.string(failure);
  json.end(']');
  json.end('}');
  report.json = json.text() + "\n";
}

}  // namespace

CheckReport checkMission(const CheckOptions& options) {
  CheckReport report;
  CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
  try {
    runCheck(options, report);
  } catch (const UsageError& error) {
    report = CheckReport{2, error.what(), {}, {}, {}, report.warnings};
  } catch (const std::bad_alloc&) {
    report = CheckReport{1, "out of memory", {}, {}, {}, report.warnings};
  } catch (const std::exception& error) {
    report = CheckReport{1, error.what(), {}, {}, {}, report.warnings};
  }
  if (report.status == 1 && !report.error.empty()) {
    Json json;
    json.begin('{').key("status").integer(1).key("error").string(report.error).end('}');
    report.json = json.text() + "\n";
  }
  return report;
}

}  // namespace vorel::app
