#include "targets/geojsonscan.h"

#include <cpl_vsi.h>

namespace vorel::app {
namespace {

constexpr int kDeepest = 256;

// Where in a GeoJSON text a value lies, as far as positions go.
enum class Context { Skip, Root, Features, Feature, Geometry, Coordinates, Geometries };

// A recursive-descent reader of JSON that keeps no value: it only follows
// the members that lead to positions, and counts the elements of each.
class Scanner {
 public:
  Scanner(const char* text, std::size_t size, const std::function<bool(long long)>& wanted,
          const std::function<void(long long, int)>& position)
      : at_(text), end_(text + size), wanted_(wanted), position_(position) {}

  bool run() {
    if (end_ - at_ >= 3 && at_[0] == '\xEF' && at_[1] == '\xBB' && at_[2] == '\xBF') at_ += 3;  // a UTF-8 mark
    skipSpace();
    if (!value(Context::Root, 0, 0)) return false;
    skipSpace();
    return at_ == end_;
  }

 private:
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool take(char c) {
    skipSpace();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  bool peek(char c) {
    skipSpace();
    return at_ != end_ && *at_ == c;
  }

  bool value(Context context, long long feature, int depth) {
    if (depth > kDeepest) return false;
    skipSpace();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return object(context, feature, depth + 1);
      case '[':
        return array(context, feature, depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // The context of the member `key` of an object in `context`.
  Context memberContext(Context context, long long feature, const std::string& key) const {
    const bool geometryMember = key == "coordinates" || key == "geometries";
    switch (context) {
      case Context::Root:
        if (key == "features") return Context::Features;
        if (key == "geometry") return Context::Geometry;
        if (geometryMember) return key == "coordinates" ? Context::Coordinates : Context::Geometries;
        return Context::Skip;
      case Context::Feature:
        return key == "geometry" ? Context::Geometry : Context::Skip;
      case Context::Geometry:
        if (!geometryMember || !wanted_(feature)) return Context::Skip;
        return key == "coordinates" ? Context::Coordinates : Context::Geometries;
      default:
        return Context::Skip;
    }
  }

  bool object(Context context, long long feature, int depth) {
    ++at_;  // '{'
    if (take('}')) return true;
    const bool keysMatter = context == Context::Root || context == Context::Feature || context == Context::Geometry;
    std::string key;
    for (;;) {
      skipSpace();
      if (at_ == end_ || *at_ != '"') return false;
      key.clear();
      if (!string(keysMatter ? &key : nullptr)) return false;
      if (!take(':')) return false;
      const Context member = keysMatter ? memberContext(context, feature, key) : Context::Skip;
      if (!value(member, feature, depth)) return false;
      if (take(',')) continue;
      return take('}');
    }
  }

  bool array(Context context, long long feature, int depth) {
    ++at_;  // '['
    if (take(']')) return true;
    // A position: an array of coordinates whose first element is no array.
    const bool position = context == Context::Coordinates && !peek('[');
    int elements = 0;
    for (long long index = 0;; ++index) {
      Context element = Context::Skip;
      long long elementFeature = feature;
      if (context == Context::Features) {
        elementFeature = index;
        element = wanted_(index) ? Context::Feature : Context::Skip;
      } else if (context == Context::Coordinates && !position) {
        element = Context::Coordinates;
      } else if (context == Context::Geometries) {
        element = Context::Geometry;
      }
      if (!value(element, elementFeature, depth)) return false;
      ++elements;
      if (take(',')) continue;
      if (!take(']')) return false;
      break;
    }
    if (position && wanted_(feature)) position_(feature, elements);
    return true;
  }

  // A string, decoded into `into` when given (escapes of ASCII characters
  // only: the keys that matter are ASCII).
  bool string(std::string* into) {
    ++at_;  // '"'
    while (at_ != end_) {
      const char c = *at_++;
      if (c == '"') return true;
      if (c != '\\') {
        if (into != nullptr) into->push_back(c);
        continue;
      }
      if (at_ == end_) return false;
      const char escaped = *at_++;
      if (escaped == 'u') {
        if (end_ - at_ < 4) return false;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = *at_++;
          code = code * 16 + (h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : 99);
          if (code > 0xFFFF) return false;
        }
        if (into != nullptr) into->push_back(code < 0x80 ? static_cast<char>(code) : '?');
      } else if (into != nullptr) {
        const char* const from = "\"\\/bfnrt";
        const char* const to = "\"\\/\b\f\n\r\t";
        char decoded = '?';
        for (int i = 0; from[i] != '\0'; ++i)
          if (from[i] == escaped) decoded = to[i];
        into->push_back(decoded);
      }
    }
    return false;
  }

  bool literal(const char* word) {
    for (; *word != '\0'; ++word, ++at_)
      if (at_ == end_ || *at_ != *word) return false;
    return true;
  }

  bool number() {
    const char* start = at_;
    while (at_ != end_ && ((*at_ >= '0' && *at_ <= '9') || *at_ == '-' || *at_ == '+' || *at_ == '.' ||
                           *at_ == 'e' || *at_ == 'E'))
      ++at_;
    return at_ != start;
  }

  const char* at_;
  const char* end_;
  const std::function<bool(long long)>& wanted_;
  const std::function<void(long long, int)>& position_;
};

}  // namespace

bool scanGeoJsonPositions(const char* text, std::size_t size, const std::function<bool(long long)>& wanted,
                          const std::function<void(long long feature, int numbers)>& position) {
  return Scanner(text, size, wanted, position).run();
}

bool readWholeFile(const std::string& path, std::string& contents) {
  VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
  if (file == nullptr) return false;
  contents.clear();
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = VSIFReadL(buffer, 1, sizeof buffer, file);
    contents.append(buffer, got);
    if (got < sizeof buffer) {
      ok = VSIFEofL(file) != 0;
      break;
    }
  }
  VSIFCloseL(file);
  return ok;
}

}  // namespace vorel::app
