#include "mission/flightsummary.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "runphotos.h"

namespace vorel::app {
namespace {

double length(const RoutePoint& a, const RoutePoint& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

double groundLength(const RoutePoint& a, const RoutePoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

std::string kilometres(double metres) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f km", metres / 1000.0);
  return text;
}

// Whole minutes and hours while they fit a long long comfortably; a longer
// (finite) time in hours, in exponent notation.
std::string durationOf(double seconds) {
  char text[64];
  if (seconds < 3599.5) {
    const long long whole = std::llround(seconds);
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else if (seconds < 1e15) {
    const long long minutes = std::llround(seconds / 60.0);
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  } else {
    std::snprintf(text, sizeof text, "%.3g h", seconds / 3600.0);
  }
  return text;
}

// A route whose figures are not finite numbers comes of a target whose
// numbers are too large for the planner's arithmetic, as a route point that
// is not finite does; it is refused rather than summed up as garbage.
[[noreturn]] void refuse(const std::string& what) {
  throw std::runtime_error("cannot plan the target: " + what +
                           ": the target's coordinates or heights are too large to plan with");
}

// More photos than this is no survey (and would not fit the count).
constexpr double kMostPhotos = 1e15;

}  // namespace

FlightSummary summarizeFlight(const std::vector<RoutePoint>& points, std::optional<double> triggerDistance,
                              std::optional<double> groundSampleDistance, double speed,
                              double hoverCapture, double groundScale) {
  FlightSummary summary;
  summary.speed = speed;
  summary.groundSampleDistance = groundSampleDistance;
  const bool triggers = triggerDistance && *triggerDistance > 0.0;
  if (triggers) {
    summary.triggerDistance = triggerDistance;
    summary.photos = 0;
    summary.hoverCapture = hoverCapture;
  }
  double runGround = 0.0;
  bool inRun = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A leg is flown sensing when it starts at a point of action type 1.
    const bool sensingLeg = i + 1 < points.size() && points[i].actionType == 1;
    if (points[i].actionType == 1 && !inRun) {
      inRun = true;
      runGround = 0.0;
    }
    if (i + 1 < points.size()) {
      const double leg = length(points[i], points[i + 1]);
      summary.routeLength += leg;
      if (sensingLeg) {
        summary.sensingLength += leg;
        runGround += groundLength(points[i], points[i + 1]);
      }
    }
    if (inRun && !sensingLeg) {
      inRun = false;
      if (!triggers) continue;
      const double photos = static_cast<double>(*summary.photos) + runPhotos(runGround * groundScale, *triggerDistance);
      if (!(photos <= kMostPhotos)) {
        char text[160];
        std::snprintf(text, sizeof text, "the route would take more than %g photos at a trigger distance of %g m",
                      kMostPhotos, *triggerDistance);
        refuse(text);
      }
      *summary.photos = static_cast<long long>(photos);
    }
  }
  if (!std::isfinite(summary.routeLength)) refuse("the route's length is not a finite number");
  summary.flightTime = summary.routeLength / speed;
  if (summary.photos) summary.flightTime += static_cast<double>(*summary.photos) * summary.hoverCapture;
  if (!std::isfinite(summary.flightTime)) {
    char text[160];
    std::snprintf(text, sizeof text, "the route's flight time at %g m/s is not a finite number", speed);
    refuse(text);
  }
  return summary;
}

std::string durationText(double seconds) { return durationOf(seconds); }

std::string windLine(const WindFigures& wind) {
  char text[160];
  std::snprintf(text, sizeof text, "wind %g m/s from %g\u00b0: %s against %s in calm air", wind.speed, wind.from,
                durationOf(wind.time).c_str(), durationOf(wind.calmTime).c_str());
  std::string line = text;
  if (!wind.flown.empty()) line += " (" + wind.flown + ")";
  if (wind.headwindLeg.empty()) return line + "; no leg is flown against the wind";
  std::snprintf(text, sizeof text, "; the strongest headwind, %.1f m/s, on ", wind.headwind);
  return line + text + wind.headwindLeg;
}

std::string summaryLine(const FlightSummary& summary) {
  std::string line = "route " + kilometres(summary.routeLength) + ", sensing " + kilometres(summary.sensingLength);
  char text[128];
  if (summary.photos) {
    std::snprintf(text, sizeof text, ", %lld photos every %.1f m", *summary.photos, *summary.triggerDistance);
    line += text;
    if (summary.hoverCapture > 0.0) {
      std::snprintf(text, sizeof text, " held %g s each", summary.hoverCapture);
      line += text;
    }
  }
  if (summary.withoutCamera) line += ", no camera: no photos";
  if (summary.groundSampleDistance) {
    std::snprintf(text, sizeof text, ", GSD %.2f cm/px", *summary.groundSampleDistance);
    line += text;
  }
  std::snprintf(text, sizeof text, ", %s at %g m/s%s%s", durationText(summary.flightTime).c_str(), summary.speed,
                summary.hoverCapture > 0.0 ? " and holding" : "", summary.wind ? " in calm air" : "");
  line += text;
  if (summary.wind) line += "\n" + windLine(*summary.wind);
  if (summary.mission) {
    const auto [missionLine, waypointsLine] = missionCheckLines(*summary.mission);
    return line + "\n" + missionLine + "\n" + waypointsLine;
  }
  if (summary.flightMissions.empty()) return line;
  // A split route's flights share their home: a line said of every flight
  // once, the lines that differ flight by flight.
  const std::size_t count = summary.flightMissions.size();
  std::vector<std::pair<std::string, std::string>> lines;
  for (const MissionFigures& figures : summary.flightMissions) lines.push_back(missionCheckLines(figures));
  for (const bool waypoints : {false, true}) {
    const auto pick = [waypoints](const std::pair<std::string, std::string>& pair) {
      return waypoints ? pair.second : pair.first;
    };
    bool same = true;
    for (const auto& pair : lines) same = same && pick(pair) == pick(lines.front());
    if (same) {
      line += "\n" + pick(lines.front()) + (count > 1 ? " (every flight)" : "");
      continue;
    }
    for (std::size_t k = 0; k < count; ++k) line += "\nflight " + std::to_string(k + 1) + " " + pick(lines[k]);
  }
  return line;
}

std::pair<std::string, std::string> missionCheckLines(const MissionFigures& mission) {
  char text[128];
  std::string groundSource = mission.groundSource;
  if (mission.lowestAlongRoute) {
    std::snprintf(text, sizeof text, "; lowest along the route %.1f m", *mission.lowestAlongRoute);
    groundSource += text;
  }
  char missionLine[480];
  std::snprintf(missionLine, sizeof missionLine,
                "mission: altitudes %s; home %.7f, %.7f at %.1f m above sea level (%s); takeoff to %.1f m above home",
                mission.frame.c_str(), mission.homeLongitude, mission.homeLatitude, mission.homeAltitude,
                mission.homeSource.c_str(), mission.takeoffHeight);
  char waypointsLine[320];
  std::snprintf(waypointsLine, sizeof waypointsLine,
                "waypoints %.1f to %.1f m above the ground (%s), %.1f to %.1f m above home", mission.lowestAboveGround,
                mission.highestAboveGround, groundSource.c_str(), mission.lowestAboveHome, mission.highestAboveHome);
  return {missionLine, waypointsLine};
}

}  // namespace vorel::app
