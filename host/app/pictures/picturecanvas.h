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

}  // namespace vorel::app
