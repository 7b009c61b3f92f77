#include "pictures/profilepicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include <cairo.h>

#include "pictures/picturecanvas.h"

namespace vorel::app {
namespace {

constexpr double kWidth = 1000.0;
constexpr double kHeight = 520.0;
constexpr double kLeft = 72.0;
constexpr double kRight = 24.0;
constexpr double kTop = 96.0;  // title, coordinate system, legend, the flight's phases
constexpr double kBottom = 56.0;
// Under the altitude plot, its own panel: the height above the ground, which
// the altitude plot shows only as a gap between two lines.
constexpr double kPanelTop = kHeight + 6.0;
constexpr double kPanelHeight = 120.0;
constexpr double kCanvasHeight = kPanelTop + kPanelHeight + 34.0;

constexpr Colour kGround{0.55, 0.45, 0.33};
constexpr Colour kGroundFill{0.86, 0.80, 0.70};
constexpr Colour kBand{0.40, 0.65, 0.35};
constexpr Colour kGrid{0.85, 0.85, 0.85};
constexpr Colour kWhite{1.0, 1.0, 1.0};
// The strip above the plot that shows where the camera is on and where the
// aircraft is in transit, whose legs are too short to see at the route's scale.
constexpr double kPhaseTop = 76.0;
constexpr double kPhaseHeight = 8.0;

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
  showText(cr, x - extents.width * alignX, y, label);
}

void drawAxes(cairo_t* cr, const Axes& axes) {
  cairo_set_font_size(cr, 12.0);
  cairo_set_line_width(cr, 1.0);
  const double distanceStep = tickStep(axes.maxDistance - axes.minDistance, 8);
  // Kilometres once the ticks are whole kilometres apart, as the scale bar.
  const bool kilometres = distanceStep >= 1000.0;
  for (double d = 0.0; d <= axes.maxDistance + 1e-9; d += distanceStep) {
    setColour(cr, kGrid);
    cairo_move_to(cr, axes.x(d), kTop);
    cairo_line_to(cr, axes.x(d), kHeight - kBottom);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, "%g", kilometres ? d / 1000.0 : d);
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
  text(cr, (kLeft + kWidth - kRight) / 2.0, kHeight - 14.0, kilometres ? "distance flown (km)" : "distance flown (m)",
       0.5);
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

// The legs of one kind as one path; legs narrower than a pixel across are
// joined to the next, so a long route costs what the canvas can show.
void addLegs(cairo_t* cr, const Axes& axes, const std::vector<RoutePoint>& points,
             const std::vector<double>& distances, bool sensing, bool onTheGround) {
  cairo_new_path(cr);
  double drawnUpTo = -1e300;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (isSensingLeg(points, i) != sensing) continue;
    const double from = axes.x(distances[i]);
    const double to = axes.x(distances[i + 1]);
    if (onTheGround) {
      // The phase strip: where the leg is flown, whatever its height.
      if (to - drawnUpTo < 0.5 && from <= drawnUpTo + 0.5) continue;
      cairo_rectangle(cr, from, kPhaseTop, std::max(to - from, 1.0), kPhaseHeight);
      drawnUpTo = std::max(to, from + 1.0);
      continue;
    }
    cairo_move_to(cr, from, axes.y(points[i].z));
    cairo_line_to(cr, to, axes.y(points[i + 1].z));
  }
}

// Transit dashed over a white edge, wide enough to see beside the ground
// and the band; sensing solid and wide, as the route picture draws them.
void drawRoute(cairo_t* cr, const Axes& axes, const std::vector<RoutePoint>& points,
               const std::vector<double>& distances) {
  for (const bool sensing : {true, false}) {
    addLegs(cr, axes, points, distances, sensing, false);
    if (sensing) {
      setColour(cr, kSensingColour);
      cairo_set_line_width(cr, 3.0);
      cairo_stroke(cr);
      continue;
    }
    setColour(cr, kWhite, 0.9);
    cairo_set_line_width(cr, 5.0);
    cairo_stroke_preserve(cr);
    setColour(cr, kTransitColour);
    cairo_set_line_width(cr, 2.5);
    const double dash[] = {7.0, 4.0};
    cairo_set_dash(cr, dash, 2, 0.0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
  }
}

void drawPhases(cairo_t* cr, const Axes& axes, const std::vector<RoutePoint>& points,
                const std::vector<double>& distances) {
  cairo_set_font_size(cr, 11.0);
  text(cr, kLeft - 6.0, kPhaseTop + kPhaseHeight - 0.5, "flown", 1.0);
  for (const bool sensing : {true, false}) {
    addLegs(cr, axes, points, distances, sensing, true);
    setColour(cr, sensing ? kSensingColour : kTransitColour);
    cairo_fill(cr);
  }
}

enum class Swatch { Box, Line, DashedLine };

void legendEntry(cairo_t* cr, double& x, const Colour& colour, double alpha, Swatch swatch, const char* label) {
  const double y = 60.0;
  setColour(cr, colour, alpha);
  if (swatch != Swatch::Box) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + 24.0, y);
    const bool transit = swatch == Swatch::DashedLine;
    cairo_set_line_width(cr, transit ? 2.5 : 3.0);
    const double dash[] = {7.0, 4.0};
    cairo_set_dash(cr, dash, transit ? 2 : 0, 0.0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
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
  legendEntry(cr, x, kSensingColour, 1.0, Swatch::Line, "camera on");
  legendEntry(cr, x, kTransitColour, 1.0, Swatch::DashedLine, "transit, camera off");
  legendEntry(cr, x, kGroundFill, 1.0, Swatch::Box, "ground");
  char band[64];
  std::snprintf(band, sizeof band, "ground + %g m \xC2\xB1 %g m", profile.height, profile.tolerance);
  legendEntry(cr, x, kBand, 0.35, Swatch::Box, band);
}

void drawTitle(cairo_t* cr, const PictureCaption& caption) {
  setColour(cr, kTextColour);
  cairo_set_font_size(cr, 15.0);
  showText(cr, kLeft, 24.0, caption.title + ": elevation profile");
  cairo_set_font_size(cr, 12.0);
  setColour(cr, kTextColour, 0.75);
  showText(cr, kLeft, 42.0, caption.coordinateSystem + "; heights in metres above mean sea level");
}

// The route's altitude at a distance flown, between its points.
double altitudeAt(const std::vector<RoutePoint>& points, const std::vector<double>& distances, double distance) {
  const auto after = std::upper_bound(distances.begin(), distances.end(), distance);
  if (after == distances.begin()) return points.front().z;
  if (after == distances.end()) return points.back().z;
  const std::size_t i = static_cast<std::size_t>(after - distances.begin()) - 1;
  const double span = distances[i + 1] - distances[i];
  const double t = span > 0.0 ? (distance - distances[i]) / span : 0.0;
  return points[i].z + t * (points[i + 1].z - points[i].z);
}

void drawClearance(cairo_t* cr, const Axes& axes, const std::vector<RoutePoint>& points,
                   const std::vector<double>& distances, const Profile& profile) {
  if (profile.ground.empty() || points.empty()) return;
  std::vector<std::pair<double, double>> clearance;
  double low = std::min(0.0, profile.height - profile.tolerance);
  double high = profile.height + profile.tolerance;
  std::size_t lowest = 0;
  for (const ProfileSample& sample : profile.ground) {
    clearance.emplace_back(sample.distance, altitudeAt(points, distances, sample.distance) - sample.ground);
    if (clearance.back().second < clearance[lowest].second) lowest = clearance.size() - 1;
    low = std::min(low, clearance.back().second);
    high = std::max(high, clearance.back().second);
  }
  if (!(high > low)) high = low + 1.0;
  const double step = tickStep(high - low, 3);
  const double bottom = std::floor(low / step) * step;
  const double top = std::ceil(high / step) * step;
  const auto y = [&](double metres) { return kPanelTop + kPanelHeight - (metres - bottom) / (top - bottom) * kPanelHeight; };

  cairo_set_font_size(cr, 12.0);
  cairo_set_line_width(cr, 1.0);
  for (double m = bottom; m <= top + 1e-9; m += step) {
    setColour(cr, kGrid);
    cairo_move_to(cr, kLeft, y(m));
    cairo_line_to(cr, kWidth - kRight, y(m));
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, "%g", m);
    text(cr, kLeft - 6.0, y(m) + 4.0, label, 1.0);
  }
  // The band terrain following keeps to, as in the plot above.
  cairo_rectangle(cr, kLeft, y(profile.height + profile.tolerance), kWidth - kLeft - kRight,
                  y(profile.height - profile.tolerance) - y(profile.height + profile.tolerance));
  setColour(cr, kBand, 0.22);
  cairo_fill(cr);
  cairo_new_path(cr);
  for (const auto& [distance, metres] : clearance) cairo_line_to(cr, axes.x(distance), y(metres));
  setColour(cr, kGround);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  setColour(cr, kTextColour);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, kLeft, kPanelTop, kWidth - kLeft - kRight, kPanelHeight);
  cairo_stroke(cr);

  const double lowX = axes.x(clearance[lowest].first), lowY = y(clearance[lowest].second);
  cairo_new_path(cr);
  cairo_arc(cr, lowX, lowY, 4.0, 0.0, 2.0 * M_PI);
  setColour(cr, kTextColour);
  cairo_fill(cr);
  char label[96];
  std::snprintf(label, sizeof label, "lowest %.1f m above the ground", clearance[lowest].second);
  cairo_set_font_size(cr, 12.0);
  const double width = textWidth(cr, label);
  const double labelX = std::clamp(lowX - width / 2.0, kLeft + 4.0, kWidth - kRight - width - 4.0);
  const double labelY = lowY - 8.0 > kPanelTop + 14.0 ? lowY - 8.0 : lowY + 18.0;
  cairo_rectangle(cr, labelX - 3.0, labelY - 11.0, width + 6.0, 15.0);
  setColour(cr, kWhite, 0.85);
  cairo_fill(cr);
  text(cr, labelX, labelY, label, 0.0);
  cairo_save(cr);
  cairo_translate(cr, 18.0, kPanelTop + kPanelHeight / 2.0);
  cairo_rotate(cr, -M_PI / 2.0);
  text(cr, 0.0, 0.0, "above ground (m)", 0.5);
  cairo_restore(cr);
}

void draw(cairo_t* cr, const std::vector<RoutePoint>& points, const Profile& profile, const PictureCaption& caption) {
  const std::vector<double> distances = distancesFlown(points);
  const Axes axes = axesFor(points, distances, profile);
  drawTitle(cr, caption);
  drawAxes(cr, axes);
  drawPhases(cr, axes, points, distances);
  cairo_save(cr);
  cairo_rectangle(cr, kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  cairo_clip(cr);
  drawGround(cr, axes, profile);
  drawRoute(cr, axes, points, distances);
  cairo_restore(cr);
  drawClearance(cr, axes, points, distances, profile);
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

void drawProfilePicture(const std::string& path, const std::vector<RoutePoint>& points, const Profile& profile,
                        const PictureCaption& caption) {
  drawPicture(path, kWidth, kCanvasHeight, [&](cairo_t* cr) { draw(cr, points, profile, caption); });
}

}  // namespace vorel::app
