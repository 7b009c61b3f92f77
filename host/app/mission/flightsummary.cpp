#include "mission/flightsummary.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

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

std::string duration(double seconds) {
  const long long whole = std::llround(seconds);
  char text[64];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
    return text;
  }
  const long long minutes = std::llround(seconds / 60.0);
  std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  return text;
}

}  // namespace

FlightSummary summarizeFlight(const std::vector<RoutePoint>& points, std::optional<double> triggerDistance,
                              std::optional<double> groundSampleDistance, double speed) {
  FlightSummary summary;
  summary.speed = speed;
  summary.groundSampleDistance = groundSampleDistance;
  const bool triggers = triggerDistance && *triggerDistance > 0.0;
  if (triggers) {
    summary.triggerDistance = triggerDistance;
    summary.photos = 0;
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
      if (triggers) *summary.photos += 1 + static_cast<long long>(std::floor(runGround / *triggerDistance));
    }
  }
  summary.flightTime = summary.routeLength / speed;
  return summary;
}

std::string summaryLine(const FlightSummary& summary) {
  std::string line = "route " + kilometres(summary.routeLength) + ", sensing " + kilometres(summary.sensingLength);
  char text[128];
  if (summary.photos) {
    std::snprintf(text, sizeof text, ", %lld photos every %.1f m", *summary.photos, *summary.triggerDistance);
    line += text;
  }
  if (summary.groundSampleDistance) {
    std::snprintf(text, sizeof text, ", GSD %.2f cm/px", *summary.groundSampleDistance);
    line += text;
  }
  std::snprintf(text, sizeof text, ", %s at %g m/s", duration(summary.flightTime).c_str(), summary.speed);
  return line + text;
}

}  // namespace vorel::app
