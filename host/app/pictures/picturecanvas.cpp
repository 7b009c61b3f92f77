#include "pictures/picturecanvas.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include "asciicase.h"

namespace vorel::app {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void check(cairo_status_t status, const std::string& path) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  throw std::runtime_error("cannot draw '" + std::filesystem::path(path).filename().string() +
                           "': " + cairo_status_to_string(status));
}

// Cairo and fontconfig keep font caches for the life of the process; the
// program draws once or twice, so they are released after drawing. Several
// threads may draw at once (a server planning requests side by side), and
// releasing the caches is safe only while nobody draws: the last drawing to
// end releases them, and a new one waits until that is done.
class FontCacheRelease {
 public:
  FontCacheRelease() {
    const std::lock_guard<std::mutex> lock(mutex());
    ++drawing();
  }
  FontCacheRelease(const FontCacheRelease&) = delete;
  FontCacheRelease& operator=(const FontCacheRelease&) = delete;
  ~FontCacheRelease() {
    const std::lock_guard<std::mutex> lock(mutex());
    if (--drawing() != 0) return;
    cairo_debug_reset_static_data();
    FcFini();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static int& drawing() {
    static int count = 0;
    return count;
  }
};

void paint(cairo_t* cr, const std::string& path, const std::function<void(cairo_t*)>& draw) {
  check(cairo_status(cr), path);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  draw(cr);
  check(cairo_status(cr), path);
}

void drawInto(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& draw) {
  const bool svg = pictureFormat(path) == PictureFormat::Svg;
  Surface surface(svg ? cairo_svg_surface_create(path.c_str(), width, height)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                   static_cast<int>(height)),
                  &cairo_surface_destroy);
  check(cairo_surface_status(surface.get()), path);
  {
    const Context cr(cairo_create(surface.get()), &cairo_destroy);
    paint(cr.get(), path, draw);
  }
  if (svg) {
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()), path);
    return;
  }
  check(cairo_surface_write_to_png(surface.get(), path.c_str()), path);
}

}  // namespace

std::optional<PictureFormat> pictureFormat(const std::string& path) {
  if (endsWithIgnoringCase(path, ".png")) return PictureFormat::Png;
  if (endsWithIgnoringCase(path, ".svg")) return PictureFormat::Svg;
  return std::nullopt;
}

void setColour(cairo_t* cr, const Colour& colour, double alpha) {
  cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, alpha);
}

double roundLength(double wanted, double reach) {
  const double decade = std::pow(10.0, std::floor(std::log10(wanted)));
  double length = decade;
  for (const double factor : {2.0, 5.0, 10.0})
    if (decade * factor <= wanted * reach) length = decade * factor;
  return length;
}

void drawPicture(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& draw) {
  const FontCacheRelease release;  // after every cairo object below is gone
  drawInto(path, width, height, draw);
}

}  // namespace vorel::app
