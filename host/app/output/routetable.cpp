#include "output/routetable.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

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

namespace {

// The table's lines, built as printf's "%*d", "%*.*f" and "%-*s" would
// write them, with std::to_chars: printf's decimal conversion was most of
// the time a long series took to print. Both round exactly, so the text is
// the same; a value that is not finite goes through snprintf as before.
class TableLine {
 public:
  void right(std::string_view text, std::size_t width) {
    if (text.size() < width) line_.append(width - text.size(), ' ');
    line_ += text;
  }
  void left(std::string_view text, std::size_t width) {
    line_ += text;
    if (text.size() < width) line_.append(width - text.size(), ' ');
  }
  void integer(long long value, std::size_t width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    right(std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
  }
  void fixed(double value, int decimals, std::size_t width) {
    char digits[400];
    std::size_t length = 0;
    if (std::isfinite(value)) {
      const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
      length = result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - digits) : 0;
    }
    if (length == 0) length = static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%.*f", decimals, value));
    right(std::string_view(digits, std::min(length, sizeof digits - 1)), width);
  }
  void space(std::size_t count = 1) { line_.append(count, ' '); }
  void end() { line_ += '\n'; }

  // Hands the text to the stream once it holds this much, and at the end.
  void flushTo(std::FILE* stream, std::size_t atLeast) {
    if (line_.size() < atLeast) return;
    std::fwrite(line_.data(), 1, line_.size(), stream);
    line_.clear();
  }

 private:
  std::string line_;
};

}  // namespace

void printRouteTable(std::FILE* stream, const std::vector<RoutePoint>& points,
                     const CoordinateColumns& columns) {
  const bool ground = std::any_of(points.begin(), points.end(),
                                  [](const RoutePoint& point) { return std::isfinite(point.ground); });
  std::fprintf(stream, "%5s %14s %14s %10s", "index", columns.x, columns.y, "z");
  if (ground) std::fprintf(stream, " %10s %10s", "ground", "clearance");
  const bool flights = std::any_of(points.begin(), points.end(), [](const RoutePoint& point) { return point.flight > 0; });
  std::fprintf(stream, " %6s  %-12s %6s%s\n", "action", "type", "target", flights ? " flight" : "");
  TableLine text;
  for (const RoutePoint& point : points) {
    text.integer(point.index, 5);
    text.space();
    text.fixed(point.x, columns.decimals, 14);
    text.space();
    text.fixed(point.y, columns.decimals, 14);
    text.space();
    text.fixed(point.z, 3, 10);
    if (ground) {
      text.space();
      text.fixed(point.ground, 3, 10);
      text.space();
      text.fixed(point.z - point.ground, 3, 10);
    }
    text.space();
    text.integer(point.actionType, 6);
    text.space(2);
    text.left(point.typeTag.c_str(), 12);  // as "%s" reads it
    text.space();
    text.integer(point.target, 6);
    if (flights) {
      text.space();
      text.integer(point.flight, 6);
    }
    text.end();
    text.flushTo(stream, 1 << 16);
  }
  text.flushTo(stream, 0);
  if (std::fflush(stream) != 0 || std::ferror(stream))
    throw std::runtime_error(std::string("cannot write the route table: ") + std::strerror(errno));
}

}  // namespace vorel::app
