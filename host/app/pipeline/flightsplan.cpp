#include "pipeline/flightsplan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include <GeographicLib/Geodesic.hpp>
#include <ogr_spatialref.h>

#include "mdx/property.h"
#include "mission/flightsummary.h"
#include "mission/litchi.h"
#include "msn/terrain.h"
#include "parameters.h"
#include "pipeline/steps.h"

namespace vorel::app::pipeline {
namespace {

bool isArea(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  return type == wkbPolygon || type == wkbMultiPolygon;
}

// Every vertex of a polygon or multi polygon moved by `move`, z kept.
template <typename Move>
void moveVertices(OGRGeometry& geometry, const Move& move) {
  const auto ring = [&move](OGRLinearRing& points) {
    for (int i = 0; i < points.getNumPoints(); ++i) {
      double x = points.getX(i);
      double y = points.getY(i);
      move(x, y);
      points.setPoint(i, x, y, points.getZ(i));
    }
  };
  const auto polygon = [&ring](OGRPolygon& area) {
    for (OGRLinearRing* boundary : area) ring(*boundary);
  };
  if (wkbFlatten(geometry.getGeometryType()) == wkbPolygon) polygon(*geometry.toPolygon());
  if (wkbFlatten(geometry.getGeometryType()) == wkbMultiPolygon)
    for (OGRPolygon* part : *geometry.toMultiPolygon()) polygon(*part);
}

std::string kilometres(double metres) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f km", metres / 1000.0);
  return text;
}

std::string share(double part, double whole) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f %%", 100.0 * part / whole);
  return text;
}

// The ground under a point, when the terrain model has it.
void addGround(RoutePoint& point, const msn::TerrainModel* terrain) {
  if (terrain == nullptr || std::isfinite(point.ground)) return;
  msn::TerrainModel::Sampler sampler(*terrain);
  point.ground = sampler.groundAt(point.x, point.y);
}

}  // namespace

std::shared_ptr<const AvoidZones> avoidZonesFor(const PlanOptions& options, const PlanningFrame& frame) {
  if (options.avoid.empty()) return nullptr;
  return std::make_shared<const AvoidZones>(readAvoidZones(options.avoid, frame),
                                            lastParameterNumber(options.parameters, "avoidMargin").value_or(0.0));
}

OGRGeometryUniquePtr withoutZones(const AvoidZones& zones, const OGRGeometry& onGround, const std::string& what) {
  if (!isArea(onGround)) return OGRGeometryUniquePtr(onGround.clone());
  return zones.subtractFrom(onGround, what);
}

OGRGeometryUniquePtr withoutZonesInTargetCrs(const AvoidZones& zones, const OGRGeometry& target,
                                             const PlanningFrame& frame, const std::string& what) {
  if (!isArea(target)) return OGRGeometryUniquePtr(target.clone());
  OGRGeometryUniquePtr onGround(target.clone());
  frame.toFrame(*onGround);
  OGRGeometryUniquePtr left = zones.subtractFrom(*onGround, what);
  if (frame.hasCrs()) moveVertices(*left, [&frame](double& x, double& y) { frame.toTarget(x, y); });
  left->assignSpatialReference(nullptr);
  return left;
}

std::vector<RoutePoint> avoidingZones(const AvoidZones& zones, const std::vector<RoutePoint>& onGround,
                                      const std::string& what, const msn::TerrainModel* terrain, double height) {
  AvoidZones::LowestAltitude lowest;
  if (terrain != nullptr) {
    // The highest ground under the leg, sampled a cell apart, plus the height.
    lowest = [terrain, height](PlanePoint a, PlanePoint b) {
      msn::TerrainModel::Sampler sampler(*terrain);
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      const int steps = 1 + static_cast<int>(length / std::max(terrain->cellSize(), 1e-3));
      double highest = -std::numeric_limits<double>::infinity();
      for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        highest = std::max(highest, sampler.groundAt(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
      }
      return highest + height;
    };
  }
  std::vector<RoutePoint> avoided = zones.avoid(onGround, what, lowest);
  for (RoutePoint& point : avoided) addGround(point, terrain);
  return avoided;
}

FlyingRates flyingRatesFor(const PlanOptions& options) {
  FlyingRates rates;
  rates.climbRate = lastParameterNumber(options.parameters, "climbRate").value_or(rates.climbRate);
  rates.descentRate = lastParameterNumber(options.parameters, "descentRate").value_or(rates.descentRate);
  rates.wind.speed = lastParameterNumber(options.parameters, "windSpeed").value_or(0.0);
  rates.wind.from = lastParameterNumber(options.parameters, "windDirection").value_or(0.0);
  return rates;
}

double frameTrack(const PlanningFrame& frame, const FramePosition& from, const FramePosition& to) {
  if (!frame.hasCrs()) return std::atan2(to.x - from.x, to.y - from.y) * 180.0 / std::acos(-1.0);  // y is north
  GeoPosition a{from.x, from.y, 0.0};
  GeoPosition b{to.x, to.y, 0.0};
  frame.toLonLat(a.longitude, a.latitude);
  frame.toLonLat(b.longitude, b.latitude);
  return trackBetween(a, b);
}

std::optional<WindFigures> routeWind(const std::vector<RoutePoint>& points, const FlightBudget& budget,
                                     const FlyingRates& rates, const PlanningFrame& frame, double holds) {
  if (rates.wind.calm()) return std::nullopt;
  WindFigures wind;
  wind.speed = rates.wind.speed;
  wind.from = rates.wind.from;
  wind.flown = "along the route";
  FlightBudget calm = budget;
  calm.groundSpeed = nullptr;
  wind.time = wind.calmTime = holds;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const FramePosition from{points[i].x, points[i].y, points[i].z};
    const FramePosition to{points[i + 1].x, points[i + 1].y, points[i + 1].z};
    const auto name = [&points, i] {
      return "the leg from route point " + std::to_string(points[i].index) + " to route point " +
             std::to_string(points[i + 1].index);
    };
    wind.time += legCost(from, to, budget, name).time;
    wind.calmTime += legCost(from, to, calm).time;
    if (from.x == to.x && from.y == to.y) continue;
    const double headwind = windOnTrack(budget.speed, frameTrack(frame, from, to), rates.wind).headwind;
    if (headwind > wind.headwind) {
      wind.headwind = headwind;
      wind.headwindLeg = name();
    }
  }
  return wind;
}

std::optional<WindFigures> missionsWind(const std::vector<MissionFigures>& missions) {
  std::optional<WindFigures> all;
  for (std::size_t k = 0; k < missions.size(); ++k) {
    const std::optional<WindFigures>& each = missions[k].wind;
    if (!each) return std::nullopt;
    if (!all) {
      all = *each;
      all->time = all->calmTime = 0.0;
      all->headwindLeg.clear();
      all->headwind = 0.0;
      if (missions.size() > 1) all->flown = "the " + std::to_string(missions.size()) + " flights from take-off";
    }
    all->time += each->time;
    all->calmTime += each->calmTime;
    if (!each->headwindLeg.empty() && each->headwind > all->headwind) {
      all->headwind = each->headwind;
      all->headwindLeg = each->headwindLeg + (missions.size() > 1 ? " of flight " + std::to_string(k + 1) : "");
    }
  }
  return all;
}

std::optional<WindFigures> summaryWind(const PlanOptions& options, const FlightSettings& flight,
                                       const FlightSummary& whole, const std::optional<MissionFigures>& mission,
                                       const std::vector<MissionFigures>& flightMissions, const FlightsPlan* flights,
                                       const std::vector<RoutePoint>& route, const FlightBudget& budget,
                                       const PlanningFrame& frame) {
  if (mission) return missionsWind({*mission});
  if (flight.missionFormat) return missionsWind(flightMissions);
  const FlyingRates rates = flyingRatesFor(options);
  const double holds = whole.photos ? static_cast<double>(*whole.photos) * whole.hoverCapture : 0.0;
  std::optional<WindFigures> wind = routeWind(flights ? flights->flights.front() : route, budget, rates, frame, holds);
  if (!flights || !wind) return wind;
  for (std::size_t k = 1; k < flights->flights.size(); ++k) {
    const std::optional<WindFigures> more = routeWind(flights->flights[k], budget, rates, frame, 0.0);
    wind->time += more->time;
    wind->calmTime += more->calmTime;
    if (more->headwind > wind->headwind) {
      wind->headwind = more->headwind;
      wind->headwindLeg = more->headwindLeg;
    }
  }
  return wind;
}

FlightBudget flightBudgetFor(const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame) {
  FlightBudget budget;
  if (const auto minutes = lastParameterNumber(options.parameters, "maxFlightTime")) budget.maxTime = *minutes * 60.0;
  budget.maxDistance = lastParameterNumber(options.parameters, "maxFlightDistance");
  budget.maxWaypoints = lastParameterNumber(options.parameters, "maxWaypoints");
  budget.reservePercent = lastParameterNumber(options.parameters, "flightReserve").value_or(budget.reservePercent);
  budget.climbRate = lastParameterNumber(options.parameters, "climbRate").value_or(budget.climbRate);
  budget.descentRate = lastParameterNumber(options.parameters, "descentRate").value_or(budget.descentRate);
  budget.speed = flight.speed;
  // Hover and capture holds at every photo: they take battery as flying does.
  if (flight.spacing.triggerDistance) budget.triggerDistance = *flight.spacing.triggerDistance;
  // Each stop costs the braking and the speed regained after it, as the
  // flown model counts them at each leg's ground speed.
  const FlyingRates rates = flyingRatesFor(options);
  budget.acceleration = rates.acceleration;
  if (!rates.wind.calm()) {
    // The frame is copied for the splitter: a frame's transformations are
    // its own thread's.
    const auto own = std::make_shared<const PlanningFrame>(frame);
    const Wind wind = rates.wind;
    const double speed = flight.speed;
    budget.groundSpeed = [own, wind, speed](const FramePosition& from, const FramePosition& to,
                                            const std::function<std::string()>& leg) {
      const double track = frameTrack(*own, from, to);
      const TrackWind on = windOnTrack(speed, track, wind);
      return on.flyable ? on.groundSpeed : groundSpeedOn(leg(), speed, track, wind);
    };
  }
  budget.holdPerPhoto = flight.hoverCapture;
  const MissionFormat format = flight.missionFormat.value_or(MissionFormat::Plan);
  if (format == MissionFormat::LitchiCsv && budget.maxWaypoints && *budget.maxWaypoints > static_cast<double>(litchi::kMaxWaypoints))
    throw UsageError("--param maxWaypoints=" + std::to_string(std::llround(*budget.maxWaypoints)) +
                     " is more than the 99 waypoints a Litchi mission has: give maxWaypoints=99 or fewer");
  // Split by a battery anyway, a Litchi mission's flights hold no more than
  // the app takes.
  if (format == MissionFormat::LitchiCsv && flight.missionFormat && (budget.maxTime || budget.maxDistance) &&
      !budget.maxWaypoints)
    budget.maxWaypoints = static_cast<double>(litchi::kMaxWaypoints);
  // A WPML aircraft stops at every waypoint, and its goHome climbs to its
  // highest waypoint, 20 m at least.
  if (format == MissionFormat::WpmlKmz) {
    budget.stopsAtEveryPoint = true;
    budget.leastReturnHeight = 20.0;
    budget.returnsAtHighest = true;
  }
  // A run cut inside is cut at a photo, placed over the ground as the
  // writers place them: on the WGS 84 geodesics.
  if (frame.hasCrs()) {
    const auto own = std::make_shared<const PlanningFrame>(frame);
    budget.groundDistance = [own](const FramePosition& from, const FramePosition& to) {
      double x0 = from.x, y0 = from.y, x1 = to.x, y1 = to.y;
      own->toLonLat(x0, y0);
      own->toLonLat(x1, y1);
      double metres = 0.0;
      GeographicLib::Geodesic::WGS84().Inverse(y0, x0, y1, x1, metres);
      return metres;
    };
  }
  // The frame's distances may fall short of the geodesics the mission as
  // flown is measured on by as much as its scale error.
  budget.distanceError = PlanningFrame::kLargestScaleError;
  budget.takeoffHeight = options.takeoff ? options.takeoff : std::optional<double>(defaultTakeoffFloor(options, flight));
  // MAVLink and Litchi fly straight from the top of the climb to the first
  // waypoint; a Litchi mission without --takeoff climbs to the first row's.
  budget.takeoffExact = options.takeoff.has_value();
  budget.diagonalApproach = format != MissionFormat::WpmlKmz;
  if (format == MissionFormat::LitchiCsv && !options.takeoff) budget.takeoffHeight.reset();
  return budget;
}

FramePosition homeInFrame(const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame,
                          const RoutePoint& first) {
  FramePosition home{first.x, first.y, first.z - flight.height};
  if (!options.home || !frame.hasCrs()) return home;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::unique_ptr<OGRCoordinateTransformation> toFrame(OGRCreateCoordinateTransformation(&wgs84, frame.frameCrs()));
  double x = options.home->longitude;
  double y = options.home->latitude;
  if (toFrame == nullptr || !toFrame->Transform(1, &x, &y))
    throw std::runtime_error("cannot move --home into the planning frame");
  home.x = x;
  home.y = y;
  if (options.home->altitude) home.z = *options.home->altitude;
  return home;
}

std::string homeWords(const PlanOptions& options, const FramePosition& home, const PlanningFrame& frame) {
  const char* source = options.home ? "--home" : "the first route point";
  char text[128];
  if (!frame.hasCrs()) {
    std::snprintf(text, sizeof text, "home at %.3f, %.3f (%s)", home.x, home.y, source);
    return text;
  }
  double longitude = home.x;
  double latitude = home.y;
  frame.toLonLat(longitude, latitude);
  std::snprintf(text, sizeof text, "home at %.7f, %.7f (%s)", longitude, latitude, source);
  return text;
}

TransitRouter transitRouterFor(const AvoidZones* zones) {
  if (zones == nullptr) return straightTransit;
  return [zones](PathVertex from, PathVertex to) {
    std::vector<PathVertex> path;
    for (const PlanePoint& point : zones->transit({from.x, from.y}, {to.x, to.y})) path.push_back({point.x, point.y});
    return path;
  };
}

ZoneOfLeg zoneOfLegFor(const AvoidZones& zones, const PlanningFrame& frame) {
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const std::shared_ptr<OGRCoordinateTransformation> toFrame(
      OGRCreateCoordinateTransformation(&wgs84, frame.frameCrs()));
  if (toFrame == nullptr) throw std::runtime_error("cannot move the mission's legs into the planning frame");
  return [&zones, toFrame](const GeoPosition& from, const GeoPosition& to) -> std::optional<ZoneEntry> {
    double x[2] = {from.longitude, to.longitude};
    double y[2] = {from.latitude, to.latitude};
    if (!toFrame->Transform(2, x, y)) throw std::runtime_error("cannot move a leg of the mission into the planning frame");
    std::unique_ptr<OGRGeometry> leg;
    if (x[0] == x[1] && y[0] == y[1]) {
      leg = std::make_unique<OGRPoint>(x[0], y[0]);
    } else {
      auto line = std::make_unique<OGRLineString>();
      line->addPoint(x[0], y[0]);
      line->addPoint(x[1], y[1]);
      leg = std::move(line);
    }
    if (!zones.forbidden().Intersects(leg.get())) return std::nullopt;
    ZoneEntry entry;
    const std::unique_ptr<OGRGeometry> inside(zones.forbidden().Intersection(leg.get()));
    if (inside != nullptr && wkbFlatten(inside->getGeometryType()) == wkbLineString)
      entry.inside = inside->toLineString()->get_Length();
    else if (inside != nullptr && wkbFlatten(inside->getGeometryType()) == wkbMultiLineString)
      entry.inside = inside->toMultiLineString()->get_Length();
    // The zone itself: the one the leg comes within the margin of.
    double nearest = std::numeric_limits<double>::infinity();
    for (const AvoidZone& zone : zones.zones()) {
      const double distance = zone.area->Distance(leg.get());
      if (distance < nearest) {
        nearest = distance;
        entry.zone = zone.name;
      }
    }
    return entry;
  };
}

// Where a flight resumes or stops inside a run: "run 2 at 4.20 km (photo
// 211)".
std::string cutWords(const RunCut& cut) {
  std::string words = "run " + std::to_string(cut.run + 1) + " at " + kilometres(cut.along);
  if (cut.photo) words += " (photo " + std::to_string(*cut.photo) + ")";
  return words;
}

// Why a flight ends where it does: going on to the next place it could stop
// at would not fit, or it would but the split with the fewest flights, then
// the least time, cuts there.
std::string shareReason(const FlightSplitter& splitter, const std::vector<Flight>& flights, std::size_t k,
                        const FlightBudget& budget) {
  if (k + 1 == flights.size()) return "; the last runs";
  const Flight& flight = flights[k];
  const Flight longer = splitter.between(flight.fromPlace, flight.toPlace + 1);
  const std::size_t run = longer.lastRun + 1;
  std::string further;
  if (longer.stopsAt)
    further = "run " + std::to_string(run) + " on to " + kilometres(longer.stopsAt->along);
  else if (flight.stopsAt)
    further = "the rest of run " + std::to_string(run);
  else
    further = "run " + std::to_string(run);
  const double keep = 1.0 - budget.reservePercent / 100.0;
  std::string reason = "; with " + further + " too it would ";
  if (budget.maxTime && longer.cost.time > *budget.maxTime * keep) {
    const std::string most = flightDuration(*budget.maxTime * keep);
    const std::string would = flightDuration(longer.cost.time);
    return reason + (would == most ? "take just over the " : "take " + would + ", over the ") + most +
           " a flight may take";
  }
  if (budget.maxDistance && longer.cost.distance > *budget.maxDistance * keep)
    return reason + "fly " + kilometres(longer.cost.distance) + ", over the " +
           kilometres(*budget.maxDistance * keep) + " a flight may fly";
  if (budget.maxWaypoints && longer.cost.waypoints > *budget.maxWaypoints)
    return reason + "have " + std::to_string(std::llround(longer.cost.waypoints)) + " waypoints, over the " +
           std::to_string(std::llround(*budget.maxWaypoints)) + " of maxWaypoints";
  return "; ends here for the fewest flights, then the least time (" + further + " would still fit)";
}

double clearingAltitude(const std::vector<PathVertex>& path, double altitude, double minHeight,
                        const LowestAlongLeg& lowestAlong, const PlanningFrame& frame) {
  if (!lowestAlong) return altitude;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    double x0 = path[k].x, y0 = path[k].y, x1 = path[k + 1].x, y1 = path[k + 1].y;
    frame.toLonLat(x0, y0);
    frame.toLonLat(x1, y1);
    try {
      least = std::min(least, lowestAlong(x0, y0, altitude, x1, y1, altitude).clearance);
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(std::string("cannot check the way home against the DEM: ") + error.what() +
                               ": give a DEM that covers the whole flight");
    }
  }
  if (!(least < minHeight)) return altitude;
  // A little over, so that the leg's own sampling finds it clear.
  return std::ceil((altitude + minHeight - least + 0.05) * 10.0) / 10.0;
}

namespace {

// The split within `within`, the budget tightened for the missions as
// written, its shares given of `budget`.
FlightsPlan splitWithin(const std::vector<RoutePoint>& onGround, const FlightBudget& budget,
                        const FlightBudget& within, const PlanOptions& options, const FlightSettings& flight,
                        const PlanningFrame& frame, const AvoidZones* zones, const msn::TerrainModel* terrain) {
  if (onGround.empty()) throw std::runtime_error("no route to split into flights");
  FlightsPlan plan;
  plan.home = homeInFrame(options, flight, frame, onGround.front());
  if (zones != nullptr) zones->checkOutside(PlanePoint{plan.home.x, plan.home.y}, homeWords(options, plan.home, frame));
  const TransitRouter router = transitRouterFor(zones);
  // Over a DEM the way home is flown as high as it must be to clear it.
  std::function<double(const RoutePoint&)> returnAltitude;
  if (terrain != nullptr)
    returnAltitude = [&router, &plan, &flight, &frame, lowestAlong = lowestAlongLeg(terrain, frame)](
                         const RoutePoint& last) {
      return clearingAltitude(router({last.x, last.y}, {plan.home.x, plan.home.y}), last.z, flight.minHeight,
                              lowestAlong, frame);
    };
  // The ways to the cuts on a leg share its ends' where nothing lies in
  // the triangle between them and the ends' last corner.
  ClearTriangle clear;
  if (zones != nullptr)
    clear = [zones](PathVertex a, PathVertex b, PathVertex c) {
      OGRPolygon triangle;
      auto ring = std::make_unique<OGRLinearRing>();
      for (const PathVertex& at : {a, b, c, a}) ring->addPoint(at.x, at.y);
      triangle.addRingDirectly(ring.release());
      return zones->forbidden().Distance(&triangle) > 1e-3;
    };
  const FlightSplitter splitter(onGround, plan.home, within, router, returnAltitude, clear);
  const std::vector<Flight> flights = splitter.optimal();
  const std::vector<Flight> greedy = splitter.greedy();
  plan.route = splitter.routeCost();
  for (std::size_t k = 0; k < flights.size(); ++k) {
    std::vector<RoutePoint> points = splitter.flightPoints(flights[k]);
    for (RoutePoint& point : points) {
      point.flight = static_cast<int>(k + 1);
      addGround(point, terrain);
    }
    const FlightSummary summary =
        summarizeFlight(points, flight.spacing.triggerDistance, flight.spacing.groundSampleDistance, flight.speed,
                        flight.hoverCapture, points.empty() ? 1.0 : frame.groundScaleAt(points.front().x, points.front().y));
    const FlightCost& cost = flights[k].cost;
    std::string line = "flight " + std::to_string(k + 1) + " of " + std::to_string(flights.size()) + ": " +
                       flightDuration(cost.time);
    if (budget.maxTime) line += " (" + share(cost.time, *budget.maxTime) + " of maxFlightTime)";
    line += ", " + kilometres(cost.distance);
    if (budget.maxDistance) line += " (" + share(cost.distance, *budget.maxDistance) + " of maxFlightDistance)";
    if (budget.maxWaypoints)
      line += ", " + std::to_string(std::llround(cost.waypoints)) + " of " +
              std::to_string(std::llround(*budget.maxWaypoints)) + " waypoints";
    if (summary.photos) line += ", " + std::to_string(*summary.photos) + " photos";
    line += ", sensing runs " + std::to_string(flights[k].firstRun + 1) + " to " + std::to_string(flights[k].lastRun + 1);
    if (flights[k].resumesAt) line += ", resuming " + cutWords(*flights[k].resumesAt);
    if (flights[k].stopsAt) line += ", cut inside " + cutWords(*flights[k].stopsAt);
    line += shareReason(splitter, flights, k, within);
    plan.summary += line + "\n";
    plan.flights.push_back(std::move(points));
    plan.costs.push_back(cost);
    plan.photos.push_back(summary.photos);
  }
  plan.summary += std::to_string(flights.size()) + " flight" + (flights.size() == 1 ? "" : "s") + ", " +
                  flightDuration(totalTime(flights)) + " in all, takeoffs and landings included; filling each " +
                  "flight in turn would fly " + std::to_string(greedy.size()) + " flight" +
                  (greedy.size() == 1 ? "" : "s") + ", " + flightDuration(totalTime(greedy));
  if (within.usableTime() < budget.usableTime())
    plan.summary += "; each flight planned within " + flightDuration(within.usableTime()) + " of the " +
                    flightDuration(budget.usableTime()) + " it may take, so that its mission as written fits";
  if (within.usableDistance() < budget.usableDistance())
    plan.summary += "; each flight planned within " + kilometres(within.usableDistance()) + " of the " +
                    kilometres(budget.usableDistance()) + " it may fly, so that its mission as written fits";
  return plan;
}

// Each flight's mission as writeFlightMissions() writes it, measured.
std::vector<BudgetVerdict> flightVerdicts(const Run& run, const PlanOptions& options, const FlightSettings& flight,
                                          const FlightsPlan& plan, const PlanningFrame& frame,
                                          const msn::TerrainModel* terrain, const AvoidZones* zones,
                                          const FlightBudget& budget);

}  // namespace

std::size_t leastFlights(const FlightsPlan& plan, const FlightBudget& budget) {
  // Another layout's route may be up to 1 % shorter than this one's; every
  // flight climbs at least to the lowest point flown and comes down again.
  constexpr double kShortest = 0.99;
  double lowest = std::numeric_limits<double>::infinity();
  for (const std::vector<RoutePoint>& points : plan.flights)
    for (const RoutePoint& point : points) lowest = std::min(lowest, point.z);
  const double rise = std::isfinite(lowest) ? std::max(0.0, lowest - plan.home.z) : 0.0;
  const double upAndDown = rise / budget.climbRate + rise / budget.descentRate;
  double least = 1.0;
  if (budget.maxTime && budget.usableTime() > upAndDown)
    least = std::max(least, std::ceil(kShortest * plan.route.time / (budget.usableTime() - upAndDown)));
  if (budget.maxDistance) least = std::max(least, std::ceil(kShortest * plan.route.distance / budget.usableDistance()));
  return static_cast<std::size_t>(least);
}

std::vector<double> candidateAngles(const OGRGeometry& area) {
  std::vector<double> angles;
  // The two longest edges of the area's outer rings first, then every 15
  // degrees.
  std::vector<std::pair<double, double>> edges;  // length, angle
  const auto ring = [&edges](const OGRLinearRing& points) {
    for (int i = 0; i + 1 < points.getNumPoints(); ++i) {
      const double dx = points.getX(i + 1) - points.getX(i);
      const double dy = points.getY(i + 1) - points.getY(i);
      double angle = std::atan2(dx, dy) * 180.0 / std::acos(-1.0);
      if (angle < 0.0) angle += 180.0;
      if (angle >= 180.0) angle -= 180.0;
      edges.emplace_back(std::hypot(dx, dy), std::round(angle * 10.0) / 10.0);
    }
  };
  const OGRwkbGeometryType type = wkbFlatten(area.getGeometryType());
  if (type == wkbPolygon && area.toPolygon()->getExteriorRing() != nullptr) ring(*area.toPolygon()->getExteriorRing());
  if (type == wkbMultiPolygon)
    for (const OGRPolygon* part : *area.toMultiPolygon())
      if (part->getExteriorRing() != nullptr) ring(*part->getExteriorRing());
  std::sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < edges.size() && i < 2; ++i)
    if (std::find(angles.begin(), angles.end(), edges[i].second) == angles.end()) angles.push_back(edges[i].second);
  for (int degrees = 0; degrees < 180; degrees += 15)
    if (std::find(angles.begin(), angles.end(), static_cast<double>(degrees)) == angles.end()) angles.push_back(degrees);
  return angles;
}

FlightsPlan splitIntoFlights(const std::vector<RoutePoint>& onGround, const FlightBudget& budget,
                             const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame,
                             const AvoidZones* zones, const msn::TerrainModel* terrain) {
  return splitWithin(onGround, budget, budget, options, flight, frame, zones, terrain);
}

FlightsPlan splitToFit(Run& run, const std::vector<RoutePoint>& onGround, const FlightBudget& budget,
                       const PlanOptions& options, const FlightSettings& flight, const PlanningFrame& frame,
                       const AvoidZones* zones, const msn::TerrainModel* terrain) {
  FlightsPlan plan = splitIntoFlights(onGround, budget, options, flight, frame, zones, terrain);
  if (!flight.missionFormat) return plan;
  // The split's estimate leaves out some of what a format's mission flies
  // (its stops, climbs and return height as written): a flight the model
  // finds over is fixed by splitting again within a budget cut by the
  // worst excess, then the cut is halved back towards the budget while the
  // flights still fit, so they stay as few as the estimate allows.
  constexpr int kMostSplits = 12;
  const auto within = [&budget](double share) {
    FlightBudget cut = budget;
    if (cut.maxTime) cut.maxTime = *cut.maxTime * share;
    if (cut.maxDistance) cut.maxDistance = *cut.maxDistance * share;
    return cut;
  };
  double share = 1.0;
  double over = 1.0;  // the least share known to leave a flight over
  std::optional<std::pair<double, FlightsPlan>> fit;
  std::string refusal;
  for (int split = 1; split <= kMostSplits; ++split) {
    if (split > 1) {
      try {
        plan = splitWithin(onGround, budget, within(share), options, flight, frame, zones, terrain);
      } catch (const std::runtime_error& error) {
        // A run that does not fit even alone: no split of the runs fits.
        throw std::runtime_error(refusal + "; no split of the runs fits: " + error.what());
      }
    }
    const std::vector<BudgetVerdict> verdicts =
        flightVerdicts(run, options, flight, plan, frame, terrain, zones, budget);
    double excess = 1.0;
    std::size_t worst = verdicts.size();
    for (std::size_t k = 0; k < verdicts.size(); ++k) {
      if (verdicts[k].fits) continue;
      const double by = std::max(verdicts[k].cost.time / verdicts[k].usableTime,
                                 verdicts[k].cost.distance / verdicts[k].usableDistance);
      if (worst == verdicts.size() || by > excess) {
        worst = k;
        excess = by;
      }
    }
    if (worst == verdicts.size()) {
      if (!fit || plan.flights.size() <= fit->second.flights.size()) fit.emplace(share, std::move(plan));
    } else {
      over = share;
      refusal = "flight " + std::to_string(worst + 1) + " of " + std::to_string(verdicts.size()) +
                " as written: " + verdicts[worst].reason;
    }
    if (fit && over - fit->first < 0.002) break;
    share = fit ? (fit->first + over) / 2.0 : share * (1.0 / excess - 0.002 * split);
  }
  if (!fit) throw std::runtime_error(refusal);
  return std::move(fit->second);
}

namespace {

// Each flight's mission options and legs.
void missionOptions(const PlanOptions& options, const FlightsPlan& plan, const PlanningFrame& frame,
                    const msn::TerrainModel* terrain, const AvoidZones* zones, const FlightBudget& budget,
                    PlanOptions& each, MissionLegs& legs) {
  // Every flight takes off from, and returns to, the one home: without a
  // DEM to stand it on, at the one altitude the plan gave it.
  double longitude = plan.home.x;
  double latitude = plan.home.y;
  frame.toLonLat(longitude, latitude);
  each = options;
  each.isLastOne = true;
  std::optional<double> altitude = options.home ? options.home->altitude : std::nullopt;
  if (!altitude && terrain == nullptr) altitude = plan.home.z;
  each.home = HomeOption{longitude, latitude, altitude};
  legs.zones = zones;
  legs.splitFlight = true;
  legs.budget = &budget;
}

}  // namespace

std::vector<RoutePoint> allFlights(const FlightsPlan& plan) {
  std::vector<RoutePoint> all;
  for (const std::vector<RoutePoint>& flight : plan.flights) all.insert(all.end(), flight.begin(), flight.end());
  for (std::size_t i = 0; i < all.size(); ++i) all[i].index = static_cast<int>(i);
  return all;
}

std::string flightFileName(const std::string& out, std::size_t flight) {
  const std::filesystem::path path(out);
  return (path.parent_path() / (path.stem().string() + "-" + std::to_string(flight) + path.extension().string()))
      .string();
}

namespace {

std::vector<BudgetVerdict> flightVerdicts(const Run& run, const PlanOptions& options, const FlightSettings& flight,
                                          const FlightsPlan& plan, const PlanningFrame& frame,
                                          const msn::TerrainModel* terrain, const AvoidZones* zones,
                                          const FlightBudget& budget) {
  PlanOptions each;
  MissionLegs legs;
  missionOptions(options, plan, frame, terrain, zones, budget, each, legs);
  std::vector<BudgetVerdict> verdicts;
  for (std::size_t k = 0; k < plan.flights.size(); ++k) {
    each.out = flightFileName(options.out, k + 1);
    verdicts.push_back(measureMission(run, each, flight, plan.flights[k], frame, terrain, legs));
  }
  return verdicts;
}

}  // namespace

void warnStaleFlightMissions(Run& run, const std::string& out, std::size_t written) {
  // The missions of an earlier plan of more flights, left beside these,
  // would be loaded and flown with them by mistake.
  const std::size_t first = written + 1;
  std::size_t stale = first;
  while (std::filesystem::exists(flightFileName(out, stale))) ++stale;
  if (stale == first) return;
  const auto name = [&out](std::size_t k) { return std::filesystem::path(flightFileName(out, k)).filename().string(); };
  const std::string planned =
      written == 0 ? "one flight, " + std::filesystem::path(out).filename().string() : std::to_string(written) + " flights";
  run.warn((stale - first == 1 ? name(first) + " is" : name(first) + " to " + name(stale - 1) + " are") +
           " left from an earlier plan of more flights and not part of this one (" + planned + "): remove " +
           (stale - first == 1 ? "it" : "them") + " before loading the missions");
}

std::vector<MissionFigures> writeFlightMissions(Run& run, OutputStaging& staging, const PlanOptions& options,
                                               const FlightSettings& flight, const FlightsPlan& plan,
                                               const PlanningFrame& frame, const msn::TerrainModel* terrain,
                                               const AvoidZones* zones, const FlightBudget& budget) {
  PlanOptions each;
  MissionLegs legs;
  missionOptions(options, plan, frame, terrain, zones, budget, each, legs);
  std::vector<MissionFigures> figures;
  for (std::size_t k = 0; k < plan.flights.size(); ++k) {
    each.out = flightFileName(options.out, k + 1);
    legs.name = "flight " + std::to_string(k + 1) + " of " + std::to_string(plan.flights.size());
    figures.push_back(writeMission(run, staging, each, flight, plan.flights[k], frame, terrain, legs));
    // Home is given to each flight's mission, but came from the route.
    if (!options.home)
      figures.back().homeSource = terrain != nullptr ? "the first route point, on the DEM's ground"
                                                     : "the first route point's position and ground";
  }
  warnStaleFlightMissions(run, options.out, plan.flights.size());
  return figures;
}

}  // namespace vorel::app::pipeline
