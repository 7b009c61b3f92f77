#pragma once

#include <string>
#include <vector>

#include <ogr_geometry.h>

#include "output/routetable.h"
#include "pictures/caption.h"
#include "pictures/picturecanvas.h"

namespace vorel::app {

// Draws a target and its planned route with cairo into a PNG or SVG file,
// chosen by pictureFormat(), scaled to fit and north up. Both come in metres
// in the planning frame (planningframe.h), so the picture shows the ground as
// it is, right angles right at any latitude, and its scale bar is in metres
// (kilometres from 1 km). Above the drawing: the caption's title and
// coordinate system, and a north arrow when there is a coordinate system. Legs flown with the camera on (runs
// of action type 1 up to the point that closes them) are drawn solid and
// wide, transit legs dashed in another colour over a white edge, so that a
// transit along the target's outline still shows; the start and end points
// are marked, and a legend, laid out in rows that keep within the margins,
// names each mark. A series' targets are numbered in the order they are
// flown, beside the number of the target (the table's `target` column).
// A line target planned with the host-wide parameter "corridorWidth" is
// drawn with its corridor, the line buffered by half that width with flat
// ends (no pass flies past the line's end), behind the route. The canvas is
// 960 pixels wide and as tall as the drawing's aspect needs (within 240 to
// 1000 pixels for the drawing itself). Zones to avoid, when given, are drawn
// in red over the target; a route split into flights (RoutePoint::flight)
// has each flight's camera-on legs in a colour of its own, its number where
// its first run starts, and no leg drawn from one flight to the next. Home,
// when the caption has it, is drawn as a house, with the leg from it to the
// first point of a route flown in one flight. Under the legend: the number
// of route points and runs, then the caption's survey figures in lines
// that keep within the margins.
//
// Throws std::runtime_error with cairo's reason when the file cannot be
// written; a failed write may leave a partial file, so callers write through
// an OutputStaging.
void drawRoutePicture(const std::string& path, const OGRGeometry& target, const std::vector<RoutePoint>& points,
                      const PictureCaption& caption, const OGRGeometry* zones = nullptr);

// Where the route picture puts what it draws, worked out before drawing.
struct PictureBox {
  double left, top, right, bottom;
  std::string text;  // a label's text; empty for a swatch
};
struct RoutePictureLayout {
  double width = 0.0;
  double height = 0.0;
  PictureBox plot{};                     // the drawing itself
  std::vector<PictureBox> legendSwatches;  // one per legend entry, in order
  std::vector<PictureBox> legendLabels;    // the entries' texts, in order
  std::string scaleBar;                    // the scale bar's label
  std::vector<std::string> targetLabels;   // a series' numbers, in the order flown
  std::vector<std::string> flightLabels;   // "flight 1", ... where each flight starts
  std::vector<std::string> figureLines;    // the caption's figures, as laid out in lines
};
RoutePictureLayout routePictureLayout(const OGRGeometry& target, const std::vector<RoutePoint>& points,
                                      const PictureCaption& caption, const OGRGeometry* zones = nullptr);

}  // namespace vorel::app
