#include "pictures/routepicture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

#include <cairo.h>
#include <ogr_core.h>

#include "msn/planner.h"
#include "pictures/picturecanvas.h"

namespace vorel::app {
namespace {

constexpr double kFullTurn = 2.0 * 3.14159265358979323846;
constexpr double kWidth = 960.0;
constexpr double kHeight = 760.0;
constexpr double kMargin = 28.0;
constexpr double kLegendHeight = 64.0;
constexpr double kScaleBarHeight = 30.0;  // below the drawing, so that it covers nothing

constexpr Colour kAreaFill{0.82, 0.91, 0.78};
constexpr Colour kAreaEdge{0.24, 0.48, 0.16};
constexpr Colour kLineTarget{0.76, 0.64, 0.48};
constexpr Colour kCorridor{0.93, 0.87, 0.62};
constexpr Colour kPoint{0.20, 0.20, 0.20};
constexpr Colour kStart{0.10, 0.60, 0.20};
constexpr Colour kEnd{0.75, 0.10, 0.10};
constexpr Colour kZone{0.80, 0.12, 0.16};
// Each flight of a split route its own colour, in turn.
constexpr Colour kFlightColours[] = {{0.85, 0.28, 0.06}, {0.47, 0.18, 0.63}, {0.05, 0.55, 0.55},
                                     {0.80, 0.62, 0.00}, {0.20, 0.55, 0.10}, {0.85, 0.25, 0.55},
                                     {0.40, 0.30, 0.15}, {0.10, 0.30, 0.80}};

// Map coordinates to picture coordinates: the drawing's extent scaled to fit
// the plot area, centred, with north up.
class Frame {
 public:
  Frame(const OGREnvelope& extent, double width, double height) : extent_(extent) {
    const double spanX = std::max(extent.MaxX - extent.MinX, 1e-9);
    const double spanY = std::max(extent.MaxY - extent.MinY, 1e-9);
    scale_ = std::min(width / spanX, height / spanY);
    offsetX_ = kMargin + (width - spanX * scale_) / 2.0;
    offsetY_ = kMargin + (height - spanY * scale_) / 2.0;
  }

  double x(double mapX) const { return offsetX_ + (mapX - extent_.MinX) * scale_; }
  double y(double mapY) const { return offsetY_ + (extent_.MaxY - mapY) * scale_; }
  double scale() const { return scale_; }

 private:
  OGREnvelope extent_;
  double scale_;
  double offsetX_;
  double offsetY_;
};

void addCurve(cairo_t* cr, const Frame& frame, const OGRSimpleCurve& curve, bool close) {
  for (int i = 0; i < curve.getNumPoints(); ++i) {
    const double x = frame.x(curve.getX(i));
    const double y = frame.y(curve.getY(i));
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  if (close && curve.getNumPoints() > 0) cairo_close_path(cr);
}

// Adds the areas, lines or points of a linear geometry to the current path.
enum class Part { Areas, Lines, Points };

void addParts(cairo_t* cr, const Frame& frame, const OGRGeometry& geometry, Part part) {
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint:
      if (part == Part::Points && !geometry.IsEmpty()) {
        const OGRPoint& point = *geometry.toPoint();
        cairo_new_sub_path(cr);
        cairo_arc(cr, frame.x(point.getX()), frame.y(point.getY()), 4.0, 0.0, kFullTurn);
      }
      return;
    case wkbLineString:
      if (part == Part::Lines) addCurve(cr, frame, *geometry.toLineString(), false);
      return;
    case wkbPolygon:
    case wkbTriangle:
      if (part == Part::Areas)
        for (const OGRLinearRing* ring : *geometry.toPolygon()) addCurve(cr, frame, *ring, true);
      return;
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
    case wkbPolyhedralSurface:
    case wkbTIN: {
      const OGRGeometryCollection* collection =
          OGR_GT_IsSubClassOf(geometry.getGeometryType(), wkbGeometryCollection)
              ? geometry.toGeometryCollection()
              : nullptr;
      if (collection != nullptr) {
        for (const OGRGeometry* member : *collection) addParts(cr, frame, *member, part);
        return;
      }
      const OGRPolyhedralSurface& surface = *geometry.toPolyhedralSurface();
      for (const OGRPolygon* member : surface) addParts(cr, frame, *member, part);
      return;
    }
    default:
      return;
  }
}

// The plot and the legend draw each mark with the same style.
void fillArea(cairo_t* cr) {
  setColour(cr, kAreaFill);
  cairo_fill_preserve(cr);
  setColour(cr, kAreaEdge);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

void strokeLineTarget(cairo_t* cr) {
  setColour(cr, kLineTarget, 0.7);
  cairo_set_line_width(cr, 9.0);
  cairo_stroke(cr);
}

// Sensing legs solid and wide, transit legs thin and dashed; the dash is
// cleared after.
void strokeLeg(cairo_t* cr, bool sensing) {
  if (sensing) {
    setColour(cr, kSensingColour);
    cairo_set_line_width(cr, 2.6);
    cairo_set_dash(cr, nullptr, 0, 0.0);
  } else {
    const double dashes[] = {6.0, 4.0};
    setColour(cr, kTransitColour);
    cairo_set_line_width(cr, 1.4);
    cairo_set_dash(cr, dashes, 2, 0.0);
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0.0);
}

void drawTarget(cairo_t* cr, const Frame& frame, const OGRGeometry& target) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);

  cairo_new_path(cr);
  addParts(cr, frame, target, Part::Areas);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);  // holes stay open
  fillArea(cr);

  cairo_new_path(cr);
  addParts(cr, frame, target, Part::Lines);
  strokeLineTarget(cr);

  cairo_new_path(cr);
  addParts(cr, frame, target, Part::Points);
  setColour(cr, kLineTarget);
  cairo_fill(cr);
}

// The strip a line target's corridor covers: the line buffered by half the
// host-wide "corridorWidth" (the width Ribbon flies); none for other targets.
double corridorWidthOf(const OGRGeometry& target) {
  const OGRwkbGeometryType type = wkbFlatten(target.getGeometryType());
  if (type != wkbLineString && type != wkbMultiLineString) return 0.0;
  const msn::Planner::Parameters defaults = msn::Planner::defaultParameters();
  const auto found = defaults.find("corridorWidth");
  if (found == defaults.end()) return 0.0;
  const double width = found->second.getAsDouble();
  return std::isfinite(width) && width > 0 ? width : 0.0;
}

OGRGeometryUniquePtr corridorOf(const OGRGeometry& target) {
  const double width = corridorWidthOf(target);
  if (width == 0.0) return nullptr;
  return OGRGeometryUniquePtr(target.Buffer(width / 2, 8));
}

// Behind everything else.
void drawCorridor(cairo_t* cr, const Frame& frame, const OGRGeometry& corridor) {
  cairo_new_path(cr);
  addParts(cr, frame, corridor, Part::Areas);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  setColour(cr, kCorridor, 0.8);
  cairo_fill(cr);
}

bool hasPosition(const RoutePoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// A split route's flights (flight > 0) are not joined: each lands between.
void drawLegs(cairo_t* cr, const Frame& frame, const std::vector<RoutePoint>& points, bool sensing, int flight = -1) {
  cairo_new_path(cr);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (isSensingLeg(points, i) != sensing) continue;
    if (points[i].flight != points[i + 1].flight || (flight >= 0 && points[i].flight != flight)) continue;
    if (!hasPosition(points[i]) || !hasPosition(points[i + 1])) continue;
    cairo_move_to(cr, frame.x(points[i].x), frame.y(points[i].y));
    cairo_line_to(cr, frame.x(points[i + 1].x), frame.y(points[i + 1].y));
  }
  if (flight <= 0) {
    strokeLeg(cr, sensing);
    return;
  }
  setColour(cr, kFlightColours[(flight - 1) % (sizeof kFlightColours / sizeof kFlightColours[0])]);
  cairo_set_line_width(cr, 2.6);
  cairo_stroke(cr);
}

int flightCount(const std::vector<RoutePoint>& points) {
  int flights = 0;
  for (const RoutePoint& point : points) flights = std::max(flights, point.flight);
  return flights;
}

void drawZones(cairo_t* cr, const Frame& frame, const OGRGeometry& zones) {
  cairo_new_path(cr);
  addParts(cr, frame, zones, Part::Areas);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  setColour(cr, kZone, 0.3);
  cairo_fill_preserve(cr);
  setColour(cr, kZone, 0.9);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

void drawStartMark(cairo_t* cr, double x, double y) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, 6.5, 0.0, kFullTurn);
  setColour(cr, kStart);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
}

void drawEndMark(cairo_t* cr, double x, double y) {
  cairo_new_path(cr);
  cairo_rectangle(cr, x - 5.5, y - 5.5, 11.0, 11.0);
  setColour(cr, kEnd);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
}

void drawPoints(cairo_t* cr, const Frame& frame, const std::vector<RoutePoint>& points) {
  cairo_new_path(cr);
  for (const RoutePoint& point : points) {
    if (!hasPosition(point)) continue;
    cairo_new_sub_path(cr);
    cairo_arc(cr, frame.x(point.x), frame.y(point.y), 1.8, 0.0, kFullTurn);
  }
  setColour(cr, kPoint);
  cairo_fill(cr);

  const auto first = std::find_if(points.begin(), points.end(), hasPosition);
  const auto last = std::find_if(points.rbegin(), points.rend(), hasPosition);
  if (first == points.end()) return;
  drawStartMark(cr, frame.x(first->x), frame.y(first->y));
  drawEndMark(cr, frame.x(last->x), frame.y(last->y));
}

// A scale bar of a round length, about a fifth of the plot's width.
void drawScaleBar(cairo_t* cr, const Frame& frame, double plotBottom) {
  const double length = roundLength((kWidth - 2.0 * kMargin) / 5.0 / frame.scale(), 1.0);
  const double pixels = length * frame.scale();
  const double right = kWidth - kMargin;
  const double y = plotBottom - 6.0;

  cairo_new_path(cr);
  cairo_move_to(cr, right - pixels, y - 5.0);
  cairo_line_to(cr, right - pixels, y);
  cairo_line_to(cr, right, y);
  cairo_line_to(cr, right, y - 5.0);
  setColour(cr, kTextColour);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);

  char label[32];
  std::snprintf(label, sizeof label, "%g m", length);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, label, &extents);
  cairo_move_to(cr, right - pixels / 2.0 - extents.width / 2.0, y - 9.0);
  cairo_show_text(cr, label);
}

void legendText(cairo_t* cr, double x, double y, const char* text) {
  setColour(cr, kTextColour);
  cairo_move_to(cr, x, y + 4.5);
  cairo_show_text(cr, text);
}

// True when the geometry has an area to fill, so the legend shows the
// target as the plot does.
bool hasArea(const OGRGeometry& geometry) {
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  if (OGR_GT_IsSurface(type) || type == wkbMultiPolygon || type == wkbMultiSurface ||
      type == wkbPolyhedralSurface || type == wkbTIN)
    return true;
  if (type != wkbGeometryCollection) return false;
  for (const OGRGeometry* member : *geometry.toGeometryCollection())
    if (hasArea(*member)) return true;
  return false;
}

void drawTargetSwatch(cairo_t* cr, double x, double y, bool area) {
  cairo_new_path(cr);
  if (area) {
    cairo_rectangle(cr, x, y - 6.0, 22.0, 12.0);
    fillArea(cr);
    return;
  }
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + 22.0, y);
  strokeLineTarget(cr);
}

// The strip behind a corridor's passes, named with its width.
void drawCorridorSwatch(cairo_t* cr, double x, double y, double width) {
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y - 6.0, 22.0, 12.0);
  setColour(cr, kCorridor, 0.8);
  cairo_fill(cr);
  char label[48];
  std::snprintf(label, sizeof label, "corridor %g m", width);
  legendText(cr, x + 28.0, y, label);
}

void drawLegend(cairo_t* cr, const OGRGeometry& target, const std::vector<RoutePoint>& points,
                double corridorWidth, bool zones) {
  const double top = kHeight - kLegendHeight;
  cairo_new_path(cr);
  cairo_move_to(cr, kMargin, top);
  cairo_line_to(cr, kWidth - kMargin, top);
  setColour(cr, kTextColour, 0.3);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);

  const double y = top + 22.0;
  double x = kMargin;
  drawTargetSwatch(cr, x, y, hasArea(target));
  legendText(cr, x + 28.0, y, "target");

  x += 110.0;
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + 30.0, y);
  strokeLeg(cr, true);
  legendText(cr, x + 36.0, y, "sensing leg (action 1)");

  x += 210.0;
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + 30.0, y);
  strokeLeg(cr, false);
  legendText(cr, x + 36.0, y, "transit leg");

  x += 130.0;
  cairo_new_path(cr);
  cairo_arc(cr, x + 4.0, y, 2.0, 0.0, kFullTurn);
  setColour(cr, kPoint);
  cairo_fill(cr);
  legendText(cr, x + 14.0, y, "route point");

  x += 120.0;
  drawStartMark(cr, x + 6.0, y);
  legendText(cr, x + 18.0, y, "start");
  x += 70.0;
  drawEndMark(cr, x + 6.0, y);
  legendText(cr, x + 18.0, y, "end");
  if (corridorWidth > 0.0) drawCorridorSwatch(cr, x + 60.0, y, corridorWidth);

  std::size_t sensing = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (isSensingLeg(points, i) && (i == 0 || !isSensingLeg(points, i - 1))) ++sensing;
  char summary[160];
  std::snprintf(summary, sizeof summary, "%zu route points, %zu sensing runs", points.size(), sensing);
  std::string line = summary;
  if (const int flights = flightCount(points); flights > 0)
    line += ", " + std::to_string(flights) + " flights (sensing legs coloured by flight)";
  if (zones) line += "; zones to avoid in red";
  legendText(cr, kMargin, y + 24.0, line.c_str());
}

OGREnvelope drawingExtent(const OGRGeometry& target, const std::vector<RoutePoint>& points) {
  OGREnvelope extent;
  target.getEnvelope(&extent);
  for (const RoutePoint& point : points) {
    if (!hasPosition(point)) continue;
    extent.Merge(point.x, point.y);
  }
  if (!extent.IsInit()) extent.Merge(0.0, 0.0);
  return extent;
}

void draw(cairo_t* cr, const OGRGeometry& target, const std::vector<RoutePoint>& points, const OGRGeometry* zones) {
  cairo_set_font_size(cr, 13.0);

  const double plotBottom = kHeight - kLegendHeight - kMargin / 2.0;
  // Curves draw as the line segments OGR approximates them with.
  const OGRGeometryUniquePtr linear(target.getLinearGeometry());
  const OGRGeometryUniquePtr corridor = linear != nullptr ? corridorOf(*linear) : nullptr;
  OGREnvelope extent = drawingExtent(target, points);
  if (zones != nullptr) {
    OGREnvelope zoneExtent;
    zones->getEnvelope(&zoneExtent);
    extent.Merge(zoneExtent);
  }
  if (corridor != nullptr) {
    OGREnvelope strip;
    corridor->getEnvelope(&strip);
    extent.Merge(strip);
  }
  const Frame frame(extent, kWidth - 2.0 * kMargin, plotBottom - kMargin - kScaleBarHeight);
  if (corridor != nullptr) drawCorridor(cr, frame, *corridor);
  if (linear != nullptr) drawTarget(cr, frame, *linear);
  if (zones != nullptr) drawZones(cr, frame, *zones);
  // Transit on top: a hop back along a line target stays visible.
  if (const int flights = flightCount(points); flights > 0) {
    for (int flight = 1; flight <= flights; ++flight) drawLegs(cr, frame, points, true, flight);
  } else {
    drawLegs(cr, frame, points, true);
  }
  drawLegs(cr, frame, points, false);
  drawPoints(cr, frame, points);
  drawScaleBar(cr, frame, plotBottom);
  drawLegend(cr, linear != nullptr ? *linear : target, points,
             corridor != nullptr ? corridorWidthOf(*linear) : 0.0, zones != nullptr);
}

}  // namespace

void drawRoutePicture(const std::string& path, const OGRGeometry& target,
                      const std::vector<RoutePoint>& points, const OGRGeometry* zones) {
  drawPicture(path, kWidth, kHeight, [&](cairo_t* cr) { draw(cr, target, points, zones); });
}

}  // namespace vorel::app
