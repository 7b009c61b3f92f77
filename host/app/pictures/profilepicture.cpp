#include "pictures/profilepicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include <cairo.h>

#include "pictures/picturecanvas.h"

namespace vorel::app {
namespace {

constexpr double kWidth = 1000.0;
constexpr double kHeight = 520.0;
constexpr double kLeft = 72.0;
constexpr double kRight = 24.0;
constexpr double kTop = 48.0;
constexpr double kBottom = 56.0;

constexpr Colour kGround{0.55, 0.45, 0.33};
constexpr Colour kGroundFill{0.86, 0.80, 0.70};
constexpr Colour kBand{0.40, 0.65, 0.35};
constexpr Colour kGrid{0.85, 0.85, 0.85};

// A round step giving about `count` intervals over the span.
double tickStep(double span, int count) { return roundLength(span / count, 1.5); }

// Distance and altitude to picture coordinates.
struct Axes {
  double minDistance, maxDistance, minAltitude, maxAltitude;
  double x(double distance) const {
    return kLeft + (distance - minDistance) / (maxDistance - minDistance) * (kWidth - kLeft - kRight);
  }
  double y(double altitude) const {
    return kHeight - kBottom - (altitude - minAltitude) / (maxAltitude - minAltitude) * (kHeight - kTop - kBottom);
  }
};

Axes axesFor(const std::vector<RoutePoint>& points, const std::vector<double>& distances, const Profile& profile) {
  double low = INFINITY;
  double high = -INFINITY;
  for (const RoutePoint& point : points) {
    low = std::min(low, point.z);
    high = std::max(high, point.z);
  }
  for (const ProfileSample& sample : profile.ground) {
    low = std::min(low, sample.ground);
    high = std::max(high, sample.ground + profile.height + profile.tolerance);
  }
  if (!(high > low)) high = low + 1.0;
  const double margin = (high - low) * 0.08;
  const double step = tickStep(high - low + 2 * margin, 6);
  const double length = distances.empty() ? 0.0 : std::max(distances.back(), 1.0);
  return {0.0, length, std::floor((low - margin) / step) * step, std::ceil((high + margin) / step) * step};
}

void text(cairo_t* cr, double x, double y, const char* label, double alignX) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, label, &extents);
  setColour(cr, kTextColour);
  cairo_move_to(cr, x - extents.width * alignX, y);
  cairo_show_text(cr, label);
}

void drawAxes(cairo_t* cr, const Axes& axes) {
  cairo_set_font_size(cr, 12.0);
  cairo_set_line_width(cr, 1.0);
  const double distanceStep = tickStep(axes.maxDistance - axes.minDistance, 8);
  for (double d = 0.0; d <= axes.maxDistance + 1e-9; d += distanceStep) {
    setColour(cr, kGrid);
    cairo_move_to(cr, axes.x(d), kTop);
    cairo_line_to(cr, axes.x(d), kHeight - kBottom);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, "%g", d);
    text(cr, axes.x(d), kHeight - kBottom + 16.0, label, 0.5);
  }
  const double altitudeStep = tickStep(axes.maxAltitude - axes.minAltitude, 6);
  // Ticks at round altitudes: the axis ends are multiples of a finer step.
  for (double a = std::ceil(axes.minAltitude / altitudeStep - 1e-9) * altitudeStep;
       a <= axes.maxAltitude + 1e-9; a += altitudeStep) {
    setColour(cr, kGrid);
    cairo_move_to(cr, kLeft, axes.y(a));
    cairo_line_to(cr, kWidth - kRight, axes.y(a));
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, "%g", a);
    text(cr, kLeft - 6.0, axes.y(a) + 4.0, label, 1.0);
  }
  setColour(cr, kTextColour);
  cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  cairo_stroke(cr);
  text(cr, (kLeft + kWidth - kRight) / 2.0, kHeight - 14.0, "distance flown (m)", 0.5);
  cairo_save(cr);
  cairo_translate(cr, 18.0, (kTop + kHeight - kBottom) / 2.0);
  cairo_rotate(cr, -M_PI / 2.0);
  text(cr, 0.0, 0.0, "altitude (m)", 0.5);
  cairo_restore(cr);
}

void drawGround(cairo_t* cr, const Axes& axes, const Profile& profile) {
  if (profile.ground.empty()) return;
  // The tolerance band first, then the ground over its foot.
  cairo_new_path(cr);
  for (const ProfileSample& s : profile.ground)
    cairo_line_to(cr, axes.x(s.distance), axes.y(s.ground + profile.height + profile.tolerance));
  for (auto s = profile.ground.rbegin(); s != profile.ground.rend(); ++s)
    cairo_line_to(cr, axes.x(s->distance), axes.y(s->ground + profile.height - profile.tolerance));
  cairo_close_path(cr);
  setColour(cr, kBand, 0.22);
  cairo_fill(cr);

  cairo_new_path(cr);
  cairo_move_to(cr, axes.x(profile.ground.front().distance), axes.y(axes.minAltitude));
  for (const ProfileSample& s : profile.ground) cairo_line_to(cr, axes.x(s.distance), axes.y(s.ground));
  cairo_line_to(cr, axes.x(profile.ground.back().distance), axes.y(axes.minAltitude));
  cairo_close_path(cr);
  setColour(cr, kGroundFill);
  cairo_fill_preserve(cr);
  setColour(cr, kGround);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

void drawRoute(cairo_t* cr, const Axes& axes, const std::vector<RoutePoint>& points,
               const std::vector<double>& distances) {
  for (const bool sensing : {false, true}) {
    cairo_new_path(cr);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      if (isSensingLeg(points, i) != sensing) continue;
      cairo_move_to(cr, axes.x(distances[i]), axes.y(points[i].z));
      cairo_line_to(cr, axes.x(distances[i + 1]), axes.y(points[i + 1].z));
    }
    setColour(cr, sensing ? kSensingColour : kTransitColour);
    cairo_set_line_width(cr, sensing ? 3.0 : 1.5);
    const double dash[] = {6.0, 4.0};
    cairo_set_dash(cr, dash, sensing ? 0 : 2, 0.0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
  }
}

void legendEntry(cairo_t* cr, double& x, const Colour& colour, double alpha, bool line, const char* label) {
  const double y = 24.0;
  setColour(cr, colour, alpha);
  if (line) {
    cairo_set_line_width(cr, 3.0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 24.0, y);
    cairo_stroke(cr);
  } else {
    cairo_rectangle(cr, x, y - 6.0, 24.0, 12.0);
    cairo_fill(cr);
  }
  text(cr, x + 30.0, y + 4.0, label, 0.0);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, label, &extents);
  x += 30.0 + extents.width + 24.0;
}

void drawLegend(cairo_t* cr, const Profile& profile) {
  cairo_set_font_size(cr, 12.0);
  double x = kLeft;
  legendEntry(cr, x, kSensingColour, 1.0, true, "sensing");
  legendEntry(cr, x, kTransitColour, 1.0, true, "transit");
  legendEntry(cr, x, kGroundFill, 1.0, false, "ground");
  char band[64];
  std::snprintf(band, sizeof band, "ground + %g m \xC2\xB1 %g m", profile.height, profile.tolerance);
  legendEntry(cr, x, kBand, 0.35, false, band);
}

void draw(cairo_t* cr, const std::vector<RoutePoint>& points, const Profile& profile) {
  const std::vector<double> distances = distancesFlown(points);
  const Axes axes = axesFor(points, distances, profile);
  drawAxes(cr, axes);
  cairo_save(cr);
  cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  cairo_clip(cr);
  drawGround(cr, axes, profile);
  drawRoute(cr, axes, points, distances);
  cairo_restore(cr);
  drawLegend(cr, profile);
}

}  // namespace

std::vector<double> distancesFlown(const std::vector<RoutePoint>& points) {
  std::vector<double> distances;
  distances.reserve(points.size());
  double flown = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) flown += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    distances.push_back(flown);
  }
  return distances;
}

void drawProfilePicture(const std::string& path, const std::vector<RoutePoint>& points, const Profile& profile) {
  drawPicture(path, kWidth, kHeight, [&](cairo_t* cr) { draw(cr, points, profile); });
}

}  // namespace vorel::app
