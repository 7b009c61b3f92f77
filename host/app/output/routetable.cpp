#include "output/routetable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "mdx/property.h"
#include "msn/coordinate.h"
#include "msn/route.h"

namespace vorel::app {

std::vector<RoutePoint> routePoints(const msn::Plan& plan, long long target) {
  const msn::Route route = plan.path();
  std::vector<RoutePoint> points;
  points.reserve(static_cast<std::size_t>(route.count()));
  for (int i = 0; i < route.count(); ++i) {
    const msn::Waypoint& point = route[i];
    // A route stores every point as an Actpoint, so the view is exact.
    const auto& actpoint = static_cast<const msn::Actpoint&>(point);
    const Coordinate position = point.position();
    points.push_back(RoutePoint{i, position.x, position.y, position.z,
                                actpoint.actionType().getAsGInt32(), point.typeTag()});
    points.back().target = target;
  }
  return points;
}

bool isSensingLeg(const std::vector<RoutePoint>& points, std::size_t i) {
  return i + 1 < points.size() && points[i].actionType == 1;
}

CoordinateColumns coordinateColumns(bool geographic) {
  if (geographic) return {"lon", "lat", 8};
  return {"x", "y", 3};
}

void printRouteTable(std::FILE* stream, const std::vector<RoutePoint>& points,
                     const CoordinateColumns& columns) {
  const bool ground = std::any_of(points.begin(), points.end(),
                                  [](const RoutePoint& point) { return std::isfinite(point.ground); });
  std::fprintf(stream, "%5s %14s %14s %10s", "index", columns.x, columns.y, "z");
  if (ground) std::fprintf(stream, " %10s %10s", "ground", "clearance");
  std::fprintf(stream, " %6s  %-12s %6s\n", "action", "type", "target");
  for (const RoutePoint& point : points) {
    std::fprintf(stream, "%5d %14.*f %14.*f %10.3f", point.index, columns.decimals, point.x, columns.decimals,
                 point.y, point.z);
    if (ground) std::fprintf(stream, " %10.3f %10.3f", point.ground, point.z - point.ground);
    std::fprintf(stream, " %6d  %-12s %6lld\n", point.actionType, point.typeTag.c_str(), point.target);
  }
  if (std::fflush(stream) != 0 || std::ferror(stream))
    throw std::runtime_error(std::string("cannot write the route table: ") + std::strerror(errno));
}

}  // namespace vorel::app
