#include "pictures/routepicture.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <cairo.h>
#include <ogr_core.h>

#include "msn/planner.h"
#include "pictures/picturecanvas.h"

namespace vorel::app {
namespace {

constexpr double kFullTurn = 2.0 * 3.14159265358979323846;
constexpr double kWidth = 960.0;
constexpr double kMargin = 28.0;
constexpr double kTitleHeight = 50.0;     // title, coordinate system, north arrow
constexpr double kScaleBarHeight = 30.0;  // below the drawing, so that it covers nothing
constexpr double kLegendRow = 24.0;
constexpr double kLegendFont = 13.0;
constexpr double kSmallestPlot = 240.0;
constexpr double kTallestPlot = 1000.0;
// A series' targets are numbered up to this many; more would cover the drawing.
constexpr std::size_t kMostNumbered = 300;

constexpr Colour kAreaFill{0.82, 0.91, 0.78};
constexpr Colour kAreaEdge{0.24, 0.48, 0.16};
constexpr Colour kLineTarget{0.76, 0.64, 0.48};
constexpr Colour kCorridor{0.93, 0.87, 0.62};
constexpr Colour kPoint{0.20, 0.20, 0.20};
constexpr Colour kStart{0.10, 0.60, 0.20};
constexpr Colour kEnd{0.75, 0.10, 0.10};
constexpr Colour kVisit{0.15, 0.15, 0.45};
constexpr Colour kWhite{1.0, 1.0, 1.0};
constexpr Colour kZone{0.80, 0.12, 0.16};
constexpr Colour kHome{0.10, 0.10, 0.10};
// Each flight of a split route its own colour, in turn; past the last the
// colours come round again, and every flight carries its number.
constexpr Colour kFlightColours[] = {{0.85, 0.28, 0.06}, {0.47, 0.18, 0.63}, {0.05, 0.55, 0.55},
                                     {0.80, 0.62, 0.00}, {0.20, 0.55, 0.10}, {0.85, 0.25, 0.55},
                                     {0.40, 0.30, 0.15}, {0.10, 0.30, 0.80}, {0.55, 0.55, 0.55},
                                     {0.60, 0.00, 0.10}, {0.35, 0.75, 0.95}, {0.00, 0.35, 0.25}};

const Colour& flightColour(int flight) {
  return kFlightColours[static_cast<std::size_t>(flight - 1) % std::size(kFlightColours)];
}

// Map coordinates to picture coordinates: the drawing's extent scaled to fit
// the plot area, centred, with north up.
class Frame {
 public:
  Frame(const OGREnvelope& extent, const PictureBox& plot) : extent_(extent) {
    const double width = plot.right - plot.left;
    const double height = plot.bottom - plot.top;
    const double spanX = std::max(extent.MaxX - extent.MinX, 1e-9);
    const double spanY = std::max(extent.MaxY - extent.MinY, 1e-9);
    scale_ = std::min(width / spanX, height / spanY);
    offsetX_ = plot.left + (width - spanX * scale_) / 2.0;
    offsetY_ = plot.top + (height - spanY * scale_) / 2.0;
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

// Legs flown with the camera on solid and wide; transit legs dashed, over a
// white edge that parts them from an outline they run along. The dash is
// cleared after.
void strokeLeg(cairo_t* cr, bool cameraOn) {
  if (cameraOn) {
    setColour(cr, kSensingColour);
    cairo_set_line_width(cr, 2.6);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    cairo_stroke(cr);
    return;
  }
  setColour(cr, kWhite, 0.9);
  cairo_set_line_width(cr, 4.2);
  cairo_stroke_preserve(cr);
  const double dashes[] = {7.0, 4.0};
  setColour(cr, kTransitColour);
  cairo_set_line_width(cr, 2.0);
  cairo_set_dash(cr, dashes, 2, 0.0);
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
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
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

// GEOS's own buffer, for the flat ends OGR's Buffer does not offer in GDAL
// 3.6: the passes end across the line's ends, never round them.
OGRGeometryUniquePtr flatEndedBuffer(const OGRGeometry& line, double distance) {
  const GEOSContextHandle_t context = GEOS_init_r();
  if (context == nullptr) return nullptr;
  OGRGeometryUniquePtr buffered;
  if (GEOSGeometry* source = line.exportToGEOS(context)) {
    if (GEOSGeometry* strip = GEOSBufferWithStyle_r(context, source, distance, 8, GEOSBUF_CAP_FLAT,
                                                    GEOSBUF_JOIN_ROUND, 5.0)) {
      buffered.reset(OGRGeometryFactory::createFromGEOS(context, strip));
      GEOSGeom_destroy_r(context, strip);
    }
    GEOSGeom_destroy_r(context, source);
  }
  GEOS_finish_r(context);
  return buffered;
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

// The legs of one kind as one path (of one flight only when `flight` > 0;
// none from one flight to the next, which lands between). A leg that ends
// within half a pixel of where the path stands is not drawn on its own but
// joined to the next, so a route of millions of points costs the canvas
// about what it can show.
void drawLegs(cairo_t* cr, const Frame& frame, const std::vector<RoutePoint>& points, bool cameraOn,
              int flight = 0) {
  cairo_new_path(cr);
  bool open = false;
  bool pending = false;
  double endX = 0.0, endY = 0.0, pendingX = 0.0, pendingY = 0.0;
  const auto flush = [&] {
    if (pending) cairo_line_to(cr, pendingX, pendingY);
    pending = false;
  };
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (isSensingLeg(points, i) != cameraOn || !hasPosition(points[i]) || !hasPosition(points[i + 1]) ||
        points[i].flight != points[i + 1].flight || (flight > 0 && points[i].flight != flight)) {
      flush();
      open = false;
      continue;
    }
    if (!open) {
      endX = frame.x(points[i].x);
      endY = frame.y(points[i].y);
      cairo_move_to(cr, endX, endY);
      open = true;
    }
    const double x = frame.x(points[i + 1].x);
    const double y = frame.y(points[i + 1].y);
    if (std::hypot(x - endX, y - endY) < 0.5) {
      pendingX = x;
      pendingY = y;
      pending = true;
      continue;
    }
    cairo_line_to(cr, x, y);
    endX = x;
    endY = y;
    pending = false;
  }
  flush();
  if (flight <= 0) {
    strokeLeg(cr, cameraOn);
    return;
  }
  setColour(cr, flightColour(flight));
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

// Home, where the aircraft takes off and lands: a house.
void drawHomeMark(cairo_t* cr, double x, double y) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, y - 9.0);
  cairo_line_to(cr, x + 8.0, y - 2.0);
  cairo_line_to(cr, x + 6.0, y - 2.0);
  cairo_line_to(cr, x + 6.0, y + 7.0);
  cairo_line_to(cr, x - 6.0, y + 7.0);
  cairo_line_to(cr, x - 6.0, y - 2.0);
  cairo_line_to(cr, x - 8.0, y - 2.0);
  cairo_close_path(cr);
  setColour(cr, kWhite);
  cairo_fill_preserve(cr);
  setColour(cr, kHome);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
}

void drawEndMark(cairo_t* cr, double x, double y) {
  cairo_new_path(cr);
  cairo_rectangle(cr, x - 5.5, y - 5.5, 11.0, 11.0);
  setColour(cr, kEnd);
  cairo_set_line_width(cr, 2.5);
  cairo_stroke(cr);
}

// Route points as dots, one per pixel at most.
void drawPoints(cairo_t* cr, const Frame& frame, const std::vector<RoutePoint>& points) {
  cairo_new_path(cr);
  double lastX = -1e9, lastY = -1e9;
  for (const RoutePoint& point : points) {
    if (!hasPosition(point)) continue;
    const double x = frame.x(point.x);
    const double y = frame.y(point.y);
    if (std::abs(x - lastX) < 1.0 && std::abs(y - lastY) < 1.0) continue;
    lastX = x;
    lastY = y;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, 1.8, 0.0, kFullTurn);
  }
  setColour(cr, kPoint);
  cairo_fill(cr);

  const auto first = std::find_if(points.begin(), points.end(), hasPosition);
  const auto last = std::find_if(points.rbegin(), points.rend(), hasPosition);
  if (first == points.end()) return;
  drawStartMark(cr, frame.x(first->x), frame.y(first->y));
  drawEndMark(cr, frame.x(last->x), frame.y(last->y));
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

// Each target's first route point in a series, in the order flown.
struct Visit {
  std::size_t point;
  std::string label;  // "3 (7)": flown third, target 7 of the table
};

std::vector<Visit> visitsOf(const std::vector<RoutePoint>& points) {
  std::vector<Visit> visits;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && points[i].target == points[i - 1].target) continue;
    visits.push_back(Visit{i, std::to_string(visits.size() + 1) + " (" + std::to_string(points[i].target) + ")"});
  }
  return visits;
}

// A number in a box beside (x, y); a flight's box edged in its colour.
void drawVisitLabel(cairo_t* cr, double x, double y, const std::string& label, const Colour* edge = nullptr) {
  cairo_set_font_size(cr, 11.0);
  const double width = textWidth(cr, label);
  const double left = x + 6.0;
  const double top = y - 19.0;
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, width + 8.0, 15.0);
  setColour(cr, kWhite, 0.85);
  cairo_fill_preserve(cr);
  setColour(cr, edge != nullptr ? *edge : kVisit);
  cairo_set_line_width(cr, edge != nullptr ? 2.0 : 1.0);
  cairo_stroke(cr);
  setColour(cr, kVisit);
  showText(cr, left + 4.0, top + 11.5, label);
}

// Each flight's number where its first camera-on leg starts (where it first
// differs from the other flights, which all leave from home).
std::vector<Visit> flightStartsOf(const std::vector<RoutePoint>& points, int flights) {
  std::vector<Visit> starts;
  for (int flight = 1; flight <= flights; ++flight) {
    std::size_t at = points.size();
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (points[i].flight != flight || !hasPosition(points[i])) continue;
      if (at == points.size()) at = i;
      if (isSensingLeg(points, i)) {
        at = i;
        break;
      }
    }
    if (at < points.size()) starts.push_back(Visit{at, "flight " + std::to_string(flight)});
  }
  return starts;
}

// What the picture shows, worked out once for the layout and the drawing.
struct Scene {
  OGRGeometryUniquePtr linear;    // the target as line segments
  OGRGeometryUniquePtr corridor;  // null without one
  double corridorWidth = 0.0;
  OGREnvelope extent;
  bool area = false;
  std::vector<Visit> visits;  // empty unless a series is numbered
  const OGRGeometry* zones = nullptr;  // zones to avoid, drawn over the target
  int flights = 0;                     // a split route's flights, 0 when not split
  std::vector<Visit> flightStarts;     // each flight's number, where it starts
  std::optional<PicturePoint> home;
};

Scene sceneOf(const OGRGeometry& target, const std::vector<RoutePoint>& points, const PictureCaption& caption,
              const OGRGeometry* zones) {
  Scene scene;
  scene.zones = zones;
  scene.flights = flightCount(points);
  scene.flightStarts = flightStartsOf(points, scene.flights);
  scene.home = caption.home;
  // Curves draw as the line segments OGR approximates them with.
  scene.linear.reset(target.getLinearGeometry());
  if (scene.linear != nullptr) {
    scene.corridorWidth = corridorWidthOf(*scene.linear);
    if (scene.corridorWidth > 0.0) scene.corridor = flatEndedBuffer(*scene.linear, scene.corridorWidth / 2);
    if (scene.corridor == nullptr) scene.corridorWidth = 0.0;
  }
  target.getEnvelope(&scene.extent);
  for (const RoutePoint& point : points)
    if (hasPosition(point)) scene.extent.Merge(point.x, point.y);
  if (scene.corridor != nullptr) {
    OGREnvelope strip;
    scene.corridor->getEnvelope(&strip);
    scene.extent.Merge(strip);
  }
  if (zones != nullptr) {
    OGREnvelope zoneExtent;
    zones->getEnvelope(&zoneExtent);
    scene.extent.Merge(zoneExtent);
  }
  if (scene.home) scene.extent.Merge(scene.home->x, scene.home->y);
  if (!scene.extent.IsInit()) scene.extent.Merge(0.0, 0.0);
  scene.area = hasArea(scene.linear != nullptr ? *scene.linear : target);
  if (caption.numberTargets) {
    scene.visits = visitsOf(points);
    if (scene.visits.size() > kMostNumbered) scene.visits.clear();
  }
  return scene;
}

enum class Mark { AreaTarget, LineTarget, Corridor, Zone, CameraOn, Transit, RoutePointDot, Start, End, Home, VisitNumber };

struct LegendEntry {
  Mark mark;
  std::string label;
};

std::vector<LegendEntry> legendOf(const Scene& scene, bool series) {
  std::vector<LegendEntry> entries;
  entries.push_back({scene.area ? Mark::AreaTarget : Mark::LineTarget, series ? "targets" : "target"});
  if (scene.corridor != nullptr) {
    char label[64];
    std::snprintf(label, sizeof label, "corridor %g m wide", scene.corridorWidth);
    entries.push_back({Mark::Corridor, label});
  }
  if (scene.zones != nullptr) entries.push_back({Mark::Zone, "zone to avoid"});
  entries.push_back({Mark::CameraOn, scene.flights > 0 ? "camera on, coloured and numbered by flight" : "camera on"});
  entries.push_back({Mark::Transit, "transit, camera off"});
  entries.push_back({Mark::RoutePointDot, "route point"});
  entries.push_back({Mark::Start, "start"});
  entries.push_back({Mark::End, "end"});
  if (scene.home) entries.push_back({Mark::Home, "home: take-off and landing"});
  if (!scene.visits.empty()) entries.push_back({Mark::VisitNumber, "order flown (target in the table)"});
  return entries;
}

double swatchWidth(Mark mark) {
  switch (mark) {
    case Mark::CameraOn:
    case Mark::Transit:
      return 30.0;
    case Mark::RoutePointDot:
    case Mark::Start:
    case Mark::End:
    case Mark::Home:
      return 16.0;
    case Mark::VisitNumber:
      return 34.0;
    default:
      return 22.0;
  }
}

std::string scaleBarLabel(const Frame& frame, double& length) {
  length = roundLength((kWidth - 2.0 * kMargin) / 5.0 / frame.scale(), 1.0);
  return lengthLabel(length);
}

std::string summaryOf(const std::vector<RoutePoint>& points, int flights) {
  std::size_t runs = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (isSensingLeg(points, i) && (i == 0 || !isSensingLeg(points, i - 1))) ++runs;
  char summary[160];
  std::snprintf(summary, sizeof summary, "%zu route points, %zu runs with the camera on", points.size(), runs);
  if (flights > 0) return summary + (", " + std::to_string(flights) + " flights");
  return summary;
}

// Everything placed: the plot from the drawing's aspect, the legend's
// entries in rows that keep within the margins, the canvas around them.
RoutePictureLayout layOut(cairo_t* cr, const Scene& scene, const std::vector<RoutePoint>& points,
                          const PictureCaption& caption) {
  RoutePictureLayout layout;
  layout.width = kWidth;
  const double plotWidth = kWidth - 2.0 * kMargin;
  const double spanX = std::max(scene.extent.MaxX - scene.extent.MinX, 1e-9);
  const double spanY = std::max(scene.extent.MaxY - scene.extent.MinY, 1e-9);
  const double plotHeight = std::clamp(plotWidth * spanY / spanX, kSmallestPlot, kTallestPlot);
  const double plotTop = kMargin + kTitleHeight;
  layout.plot = PictureBox{kMargin, plotTop, kMargin + plotWidth, plotTop + plotHeight, ""};

  double length = 0.0;
  layout.scaleBar = scaleBarLabel(Frame(scene.extent, layout.plot), length);
  for (const Visit& visit : scene.visits) layout.targetLabels.push_back(visit.label);

  cairo_set_font_size(cr, kLegendFont);
  const double right = kWidth - kMargin;
  double x = kMargin;
  double y = layout.plot.bottom + kScaleBarHeight + 22.0;
  for (const LegendEntry& entry : legendOf(scene, caption.numberTargets)) {
    const double swatch = swatchWidth(entry.mark);
    const double text = textWidth(cr, entry.label);
    if (x > kMargin && x + swatch + 8.0 + text > right) {
      x = kMargin;
      y += kLegendRow;
    }
    layout.legendSwatches.push_back(PictureBox{x, y - 7.0, x + swatch, y + 7.0, ""});
    layout.legendLabels.push_back(PictureBox{x + swatch + 8.0, y - 9.0, x + swatch + 8.0 + text, y + 4.5, entry.label});
    x += swatch + 8.0 + text + 22.0;
  }
  y += kLegendRow;
  // The figures, when given, count the flights.
  const std::string summary = summaryOf(points, caption.figures.empty() ? scene.flights : 0);
  layout.legendLabels.push_back(PictureBox{kMargin, y - 9.0, kMargin + textWidth(cr, summary), y + 4.5, summary});
  // The survey's figures, as many to a line as fit.
  std::string line;
  const auto endLine = [&] {
    if (line.empty()) return;
    y += kLegendRow - 4.0;
    layout.legendLabels.push_back(PictureBox{kMargin, y - 9.0, kMargin + textWidth(cr, line), y + 4.5, line});
    layout.figureLines.push_back(line);
    line.clear();
  };
  for (const std::string& figure : caption.figures) {
    const std::string longer = line.empty() ? figure : line + ", " + figure;
    if (!line.empty() && kMargin + textWidth(cr, longer) > right) {
      endLine();
      line = figure;
    } else {
      line = longer;
    }
  }
  endLine();
  for (const Visit& start : scene.flightStarts) layout.flightLabels.push_back(start.label);
  layout.height = y + 10.0 + kMargin / 2.0;
  return layout;
}

void drawSwatch(cairo_t* cr, Mark mark, const PictureBox& box) {
  const double y = (box.top + box.bottom) / 2.0;
  cairo_new_path(cr);
  switch (mark) {
    case Mark::AreaTarget:
      cairo_rectangle(cr, box.left, box.top + 1.0, box.right - box.left, box.bottom - box.top - 2.0);
      fillArea(cr);
      return;
    case Mark::LineTarget:
      cairo_move_to(cr, box.left + 4.5, y);
      cairo_line_to(cr, box.right - 4.5, y);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      strokeLineTarget(cr);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      return;
    case Mark::Corridor:
      cairo_rectangle(cr, box.left, box.top + 1.0, box.right - box.left, box.bottom - box.top - 2.0);
      setColour(cr, kCorridor, 0.8);
      cairo_fill(cr);
      return;
    case Mark::Zone:
      cairo_rectangle(cr, box.left, box.top + 1.0, box.right - box.left, box.bottom - box.top - 2.0);
      setColour(cr, kZone, 0.3);
      cairo_fill_preserve(cr);
      setColour(cr, kZone, 0.9);
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
      return;
    case Mark::CameraOn:
    case Mark::Transit:
      cairo_move_to(cr, box.left, y);
      cairo_line_to(cr, box.right, y);
      strokeLeg(cr, mark == Mark::CameraOn);
      return;
    case Mark::RoutePointDot:
      cairo_arc(cr, (box.left + box.right) / 2.0, y, 2.0, 0.0, kFullTurn);
      setColour(cr, kPoint);
      cairo_fill(cr);
      return;
    case Mark::Start:
      drawStartMark(cr, (box.left + box.right) / 2.0, y);
      return;
    case Mark::End:
      drawEndMark(cr, (box.left + box.right) / 2.0, y);
      return;
    case Mark::Home:
      drawHomeMark(cr, (box.left + box.right) / 2.0, y);
      return;
    case Mark::VisitNumber:
      cairo_save(cr);
      drawVisitLabel(cr, box.left - 6.0, y + 11.5, "1 (0)");
      cairo_restore(cr);
      return;
  }
}

void drawLegend(cairo_t* cr, const RoutePictureLayout& layout, const Scene& scene, const PictureCaption& caption) {
  const double top = layout.plot.bottom + kScaleBarHeight;
  cairo_new_path(cr);
  cairo_move_to(cr, kMargin, top);
  cairo_line_to(cr, kWidth - kMargin, top);
  setColour(cr, kTextColour, 0.3);
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);

  const std::vector<LegendEntry> entries = legendOf(scene, caption.numberTargets);
  for (std::size_t k = 0; k < entries.size(); ++k) drawSwatch(cr, entries[k].mark, layout.legendSwatches[k]);
  cairo_set_font_size(cr, kLegendFont);
  setColour(cr, kTextColour);
  for (const PictureBox& label : layout.legendLabels) showText(cr, label.left, label.bottom, label.text);
}

void drawScaleBar(cairo_t* cr, const Frame& frame, const PictureBox& plot) {
  double length = 0.0;
  const std::string label = scaleBarLabel(frame, length);
  const double pixels = length * frame.scale();
  const double right = plot.right;
  const double y = plot.bottom + kScaleBarHeight - 6.0;

  cairo_new_path(cr);
  cairo_move_to(cr, right - pixels, y - 5.0);
  cairo_line_to(cr, right - pixels, y);
  cairo_line_to(cr, right, y);
  cairo_line_to(cr, right, y - 5.0);
  setColour(cr, kTextColour);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  cairo_set_font_size(cr, kLegendFont);
  showText(cr, right - pixels / 2.0 - textWidth(cr, label) / 2.0, y - 9.0, label);
}

void drawTitle(cairo_t* cr, const PictureCaption& caption) {
  setColour(cr, kTextColour);
  cairo_set_font_size(cr, 15.0);
  showText(cr, kMargin, kMargin + 12.0, caption.title);
  cairo_set_font_size(cr, 12.0);
  setColour(cr, kTextColour, 0.75);
  showText(cr, kMargin, kMargin + 31.0, caption.coordinateSystem);
  if (caption.hasCoordinateSystem) drawNorthArrow(cr, kWidth - kMargin - 10.0, kMargin - 6.0);
}

void draw(cairo_t* cr, const Scene& scene, const std::vector<RoutePoint>& points, const PictureCaption& caption,
          const RoutePictureLayout& layout) {
  const Frame frame(scene.extent, layout.plot);
  drawTitle(cr, caption);
  if (scene.corridor != nullptr) drawCorridor(cr, frame, *scene.corridor);
  if (scene.linear != nullptr) drawTarget(cr, frame, *scene.linear);
  // Transit on top: a hop back along a line target, or along an outline,
  // stays visible.
  if (scene.zones != nullptr) drawZones(cr, frame, *scene.zones);
  if (scene.flights > 0) {
    for (int flight = 1; flight <= scene.flights; ++flight) drawLegs(cr, frame, points, true, flight);
  } else {
    drawLegs(cr, frame, points, true);
  }
  drawLegs(cr, frame, points, false);
  const auto first = std::find_if(points.begin(), points.end(), hasPosition);
  if (scene.home && scene.flights == 0 && first != points.end()) {
    // The climb from home to the first waypoint: flown, but not planned.
    cairo_new_path(cr);
    cairo_move_to(cr, frame.x(scene.home->x), frame.y(scene.home->y));
    cairo_line_to(cr, frame.x(first->x), frame.y(first->y));
    strokeLeg(cr, false);
  }
  // Home under the start mark: the route usually starts over home.
  if (scene.home) drawHomeMark(cr, frame.x(scene.home->x), frame.y(scene.home->y));
  drawPoints(cr, frame, points);
  for (const Visit& visit : scene.visits)
    if (hasPosition(points[visit.point]))
      drawVisitLabel(cr, frame.x(points[visit.point].x), frame.y(points[visit.point].y), visit.label);
  for (const Visit& start : scene.flightStarts)
    drawVisitLabel(cr, frame.x(points[start.point].x), frame.y(points[start.point].y), start.label,
                   &flightColour(points[start.point].flight));
  drawScaleBar(cr, frame, layout.plot);
  drawLegend(cr, layout, scene, caption);
}

}  // namespace

RoutePictureLayout routePictureLayout(const OGRGeometry& target, const std::vector<RoutePoint>& points,
                                      const PictureCaption& caption, const OGRGeometry* zones) {
  const Scene scene = sceneOf(target, points, caption, zones);
  RoutePictureLayout layout;
  withScratchContext([&](cairo_t* cr) { layout = layOut(cr, scene, points, caption); });
  return layout;
}

void drawRoutePicture(const std::string& path, const OGRGeometry& target, const std::vector<RoutePoint>& points,
                      const PictureCaption& caption, const OGRGeometry* zones) {
  const Scene scene = sceneOf(target, points, caption, zones);
  RoutePictureLayout layout;
  drawSizedPicture(
      path,
      [&](cairo_t* cr) {
        layout = layOut(cr, scene, points, caption);
        return CanvasSize{layout.width, layout.height};
      },
      [&](cairo_t* cr) { draw(cr, scene, points, caption, layout); });
}

}  // namespace vorel::app
