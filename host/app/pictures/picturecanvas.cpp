#include "pictures/picturecanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include "asciicase.h"

namespace vorel::app {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The canvas being drawn, for a failure to name what did not fit.
struct CanvasInUse {
  double width = 0.0;
  double height = 0.0;
};

void check(cairo_status_t status, const std::string& path, const CanvasInUse& canvas = {}) {
  if (status == CAIRO_STATUS_SUCCESS) return;
  std::string reason = cairo_status_to_string(status);
  // Cairo says "out of memory" for any allocation it cannot make, though the
  // machine has memory to spare: say what it was drawing.
  if (status == CAIRO_STATUS_NO_MEMORY && canvas.width > 0.0) {
    char what[160];
    std::snprintf(what, sizeof what,
                  "cairo could not allocate what a %.0f x %.0f pixel %s of this drawing needs (its paths or "
                  "image)",
                  canvas.width, canvas.height, pictureFormat(path) == PictureFormat::Svg ? "SVG" : "PNG");
    reason = what;
  }
  throw std::runtime_error("cannot draw '" + std::filesystem::path(path).filename().string() + "': " + reason);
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

// An SVG's words are written as <text> elements, so that a reader can
// search, copy and translate them; cairo would write glyph outlines.
struct SvgText {
  double x, y, size, angle;  // px, degrees clockwise
  double red, green, blue, alpha;
  std::string text;
};
struct SvgTexts {
  std::vector<SvgText> texts;
};
const cairo_user_data_key_t kSvgTextsKey{};

SvgTexts* svgTextsOf(cairo_t* cr) { return static_cast<SvgTexts*>(cairo_get_user_data(cr, &kSvgTextsKey)); }

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svgTextElements(const SvgTexts& texts) {
  std::string elements = "<g font-family=\"sans-serif\">\n";
  char head[320];
  for (const SvgText& text : texts.texts) {
    std::snprintf(head, sizeof head, "<text x=\"%.2f\" y=\"%.2f\" font-size=\"%.1fpx\" fill=\"rgb(%d,%d,%d)\"",
                  text.x, text.y, text.size, static_cast<int>(std::lround(text.red * 255)),
                  static_cast<int>(std::lround(text.green * 255)), static_cast<int>(std::lround(text.blue * 255)));
    elements += head;
    if (text.alpha < 1.0) {
      std::snprintf(head, sizeof head, " fill-opacity=\"%.2f\"", text.alpha);
      elements += head;
    }
    if (std::abs(text.angle) > 1e-9) {
      std::snprintf(head, sizeof head, " transform=\"rotate(%.2f %.2f %.2f)\"", text.angle, text.x, text.y);
      elements += head;
    }
    elements += ">" + escaped(text.text) + "</text>\n";
  }
  return elements + "</g>\n";
}

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void paint(cairo_t* cr, const std::string& path, const CanvasInUse& canvas,
           const std::function<void(cairo_t*)>& draw) {
  check(cairo_status(cr), path, canvas);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  draw(cr);
  check(cairo_status(cr), path, canvas);
}

void writeSvg(const std::string& path, const std::string& document, const SvgTexts& texts) {
  const std::size_t end = document.rfind("</svg>");
  if (end == std::string::npos) throw std::runtime_error("cannot draw '" + path + "': cairo wrote no SVG document");
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << document.substr(0, end) << svgTextElements(texts) << document.substr(end);
  file.close();
  if (!file) throw std::runtime_error("cannot draw '" + std::filesystem::path(path).filename().string() +
                                      "': cannot write the file");
}

void drawInto(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& draw) {
  const bool svg = pictureFormat(path) == PictureFormat::Svg;
  std::string document;
  Surface surface(svg ? cairo_svg_surface_create_for_stream(&appendTo, &document, width, height)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                   static_cast<int>(height)),
                  &cairo_surface_destroy);
  const CanvasInUse canvas{width, height};
  check(cairo_surface_status(surface.get()), path, canvas);
  // Pixels, as the PNG's: a viewer shows both at the same size.
  if (svg) cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
  SvgTexts texts;
  {
    const Context cr(cairo_create(surface.get()), &cairo_destroy);
    if (svg) cairo_set_user_data(cr.get(), &kSvgTextsKey, &texts, nullptr);
    paint(cr.get(), path, canvas, draw);
  }
  if (svg) {
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()), path, canvas);
    writeSvg(path, document, texts);
    return;
  }
  check(cairo_surface_write_to_png(surface.get(), path.c_str()), path, canvas);
}

void scratch(const std::function<void(cairo_t*)>& measure) {
  const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), &cairo_surface_destroy);
  const Context cr(cairo_create(surface.get()), &cairo_destroy);
  check(cairo_status(cr.get()), "a scratch canvas");
  cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  measure(cr.get());
}

}  // namespace

void withScratchContext(const std::function<void(cairo_t*)>& measure) {
  const FontCacheRelease release;
  scratch(measure);
}

double textWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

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

void drawSizedPicture(const std::string& path, const std::function<CanvasSize(cairo_t*)>& size,
                      const std::function<void(cairo_t*)>& draw) {
  const FontCacheRelease release;  // measuring uses the font caches too
  CanvasSize chosen{0.0, 0.0};
  scratch([&](cairo_t* cr) { chosen = size(cr); });
  chosen.width = std::clamp(std::ceil(chosen.width), 1.0, kLargestSide);
  chosen.height = std::clamp(std::ceil(chosen.height), 1.0, kLargestSide);
  drawInto(path, chosen.width, chosen.height, draw);
}

double showText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  SvgTexts* svg = svgTextsOf(cr);
  if (svg == nullptr) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    return extents.x_advance;
  }
  SvgText element{x, y, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, text};
  cairo_user_to_device(cr, &element.x, &element.y);
  cairo_matrix_t font;
  cairo_get_font_matrix(cr, &font);
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  element.size = font.yy * std::hypot(ctm.xx, ctm.yx);
  element.angle = std::atan2(ctm.yx, ctm.xx) * 180.0 / 3.14159265358979323846;
  cairo_pattern_get_rgba(cairo_get_source(cr), &element.red, &element.green, &element.blue, &element.alpha);
  svg->texts.push_back(std::move(element));
  cairo_new_path(cr);
  return extents.x_advance;
}

void drawNorthArrow(cairo_t* cr, double x, double top) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, top);
  cairo_line_to(cr, x + 7.0, top + 18.0);
  cairo_line_to(cr, x, top + 14.0);
  cairo_line_to(cr, x - 7.0, top + 18.0);
  cairo_close_path(cr);
  setColour(cr, kTextColour);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_set_font_size(cr, 13.0);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, "N", &extents);
  showText(cr, x - extents.x_advance / 2.0, top + 34.0, "N");
  cairo_restore(cr);
}

std::string lengthLabel(double metres) {
  char text[48];
  if (std::abs(metres) >= 1000.0)
    std::snprintf(text, sizeof text, "%g km", metres / 1000.0);
  else
    std::snprintf(text, sizeof text, "%g m", metres);
  return text;
}

}  // namespace vorel::app
