#pragma once

#include <functional>
#include <optional>
#include <string>

#include <cairo.h>

namespace vorel::app {

enum class PictureFormat { Png, Svg };

// The picture format a file name asks for: its name ends in ".png" or ".svg",
// in any letter case (a name that is only the suffix, ".svg", counts too).
// Nothing for any other name. The command line and the drawing both use it.
std::optional<PictureFormat> pictureFormat(const std::string& path);

struct Colour {
  double red, green, blue;
};

// The colours every picture shares, so that a leg looks the same in each.
inline constexpr Colour kSensingColour{0.85, 0.28, 0.06};
inline constexpr Colour kTransitColour{0.30, 0.45, 0.68};
inline constexpr Colour kTextColour{0.10, 0.10, 0.10};

void setColour(cairo_t* cr, const Colour& colour, double alpha = 1.0);

// The largest of 1, 2, 5 and 10 times the power of ten at or below `wanted`
// that is not above `wanted * reach`: a round length for ticks and scale bars.
double roundLength(double wanted, double reach);

// Draws a width x height picture into `path`, PNG or SVG as pictureFormat()
// says, on a white ground with the sans-serif face selected. Cairo's and
// fontconfig's font caches are released after, so a leak checker sees only
// what is really lost. Throws std::runtime_error with cairo's reason when the
// file cannot be written; a failed write may leave a partial file, so callers
// write through an OutputStaging.
void drawPicture(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& draw);

struct CanvasSize {
  double width;
  double height;
};

// drawPicture() with the size chosen first: `size` is handed a scratch
// context with the same face to measure text on, and answers the picture's
// width and height (at most kLargestSide pixels a side).
inline constexpr double kLargestSide = 4000.0;
void drawSizedPicture(const std::string& path, const std::function<CanvasSize(cairo_t*)>& size,
                      const std::function<void(cairo_t*)>& draw);

// Runs `measure` on a scratch context with the pictures' face, for layouts
// worked out before any picture is drawn.
void withScratchContext(const std::function<void(cairo_t*)>& measure);

// The width of a line of text in the context's font.
double textWidth(cairo_t* cr, const std::string& text);

// Text on one line with its left end at (x, y), in the current colour;
// answers its width. In an SVG it is a <text> element, sized in px.
double showText(cairo_t* cr, double x, double y, const std::string& text);

// The north arrow: an arrow pointing up, "N" under it, centred on x with its
// tip at `top`, 36 pixels tall. The pictures are drawn with grid north up.
void drawNorthArrow(cairo_t* cr, double x, double top);

// A length for a scale or an axis: metres below 1 km, kilometres from it
// ("500 m", "1 km", "2.5 km").
std::string lengthLabel(double metres);

}  // namespace vorel::app
