#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/routetable.h"

namespace vorel::app {

// What the wind does to a flight: its time in the wind and in calm air, and
// the leg flown against the strongest headwind (empty when none is).
struct WindFigures {
  double speed = 0.0;  // m/s
  double from = 0.0;   // degrees clockwise from true north
  double time = 0.0;      // seconds
  double calmTime = 0.0;  // seconds
  std::string headwindLeg;
  double headwind = 0.0;  // m/s, on that leg
  std::string flown;      // what the times cover: "take-off to landing", ...
};

// "wind 8 m/s from 270°: 12 min 04 s against 10 min 31 s in calm air (take-off
// to landing); the strongest headwind, 7.9 m/s, on the leg from waypoint 12
// to waypoint 13".
std::string windLine(const WindFigures& wind);

// What a pilot checks of a mission's heights before flying it.
struct MissionFigures {
  std::string frame;          // "relative to home (frame 3)", ...
  double homeLongitude = 0.0;  // WGS 84 degrees
  double homeLatitude = 0.0;
  double homeAltitude = 0.0;   // metres above mean sea level
  std::string homeSource;      // where home's position and altitude came from
  double takeoffHeight = 0.0;  // metres above home
  // Over the waypoints, metres: above the ground under each, above home.
  double lowestAboveGround = 0.0;
  double highestAboveGround = 0.0;
  // With a DEM, the lowest along the legs too (the waypoints' lowest if lower).
  std::optional<double> lowestAlongRoute;
  double lowestAboveHome = 0.0;
  double highestAboveHome = 0.0;
  std::string groundSource;  // "the DEM", "the target's ground"
  std::optional<WindFigures> wind;  // in a wind, the mission as flown in it
};

// The figures a pilot checks before flying a route.
struct FlightSummary {
  double routeLength = 0.0;    // metres along the route, climbs included
  double sensingLength = 0.0;  // metres of it flown sensing
  std::optional<long long> photos;            // when a trigger distance is set
  std::optional<double> triggerDistance;      // metres
  std::optional<double> groundSampleDistance; // cm/pixel, when the camera is known
  double speed = 10.0;                        // m/s
  double hoverCapture = 0.0;                  // seconds held at each photo; 0: none
  double flightTime = 0.0;                    // seconds along the route at `speed`, holds included
  std::optional<MissionFigures> mission;      // when a mission is written
  std::vector<MissionFigures> flightMissions;  // each flight's, when a split route's missions are written
  bool withoutCamera = false;  // a mission with neither a camera nor a triggerDistance: it takes no photo
  std::optional<WindFigures> wind;  // in a wind: its line follows the first
};

// The summary of `points`, whose coordinates are metres (the planning frame).
// A sensing run (its points of action type 1 and the point closing it) takes
// one photo at its start, one more each time the aircraft has covered
// `triggerDistance` over the ground, as the autopilot counts it, and one at
// its end when the last falls short of it (runphotos.h). The flight
// time is the route length at `speed`, without takeoff, turns or landing,
// plus `hoverCapture` seconds held at every photo when a trigger distance is
// set (the hover and capture missions' holds; the stop before each hold and
// the start after it are not modelled: no acceleration is).
// Throws std::runtime_error when the length, the time or the photo count is
// not a finite number a summary can hold (more than 10^15 photos): the
// target's numbers were too large to plan with.
// `groundScale` is metres on the ground per metre of the points' plane
// (PlanningFrame::groundScaleAt): the photos are counted by the distance the
// aircraft flies over the ground, as its camera triggers.
FlightSummary summarizeFlight(const std::vector<RoutePoint>& points, std::optional<double> triggerDistance,
                              std::optional<double> groundSampleDistance, double speed,
                              double hoverCapture = 0.0, double groundScale = 1.0);

// One line, without its newline: "route 2.41 km, sensing 2.10 km, 106 photos
// every 20.0 m, GSD 2.74 cm/px, 4 min 01 s at 10 m/s" (with holds, "...,
// 106 photos every 20.0 m held 2 s each, ..., 7 min 33 s at 10 m/s and
// holding"; a mission without a camera: "route 2.41 km, sensing 2.10 km, no
// camera: no photos, 4 min 01 s at 10 m/s"). In a wind, its line
// (windLine()) next. With a mission, two
// lines more: "mission: altitudes relative to home (frame 3); home 11.2787,
// 47.9051 at 590.0 m above sea level (the DEM under the first route point);
// takeoff to 40.0 m above home" and "waypoints 58.0 to 61.9 m above the
// ground (the DEM; lowest along the route 55.2 m), 40.0 to 75.2 m above
// home" (the lowest along the route when it is known). A split route's
// missions give each line once when every flight's is the same, marked
// "(every flight)", else one line per flight, "flight 2 waypoints ...".
std::string summaryLine(const FlightSummary& summary);

// The two lines a pilot checks of a mission ("mission: altitudes ...",
// "waypoints ... above the ground ..., ... above home"), without newlines.
std::pair<std::string, std::string> missionCheckLines(const MissionFigures& mission);

// A flight time as the summary gives it: "4 min 01 s", "1 h 07 min".
std::string durationText(double seconds);

}  // namespace vorel::app
