#include "serve/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vorel::app::serve {

void JsonText::separate() {
  if (!first_) text_ += ',';
  first_ = false;
}

JsonText& JsonText::string(std::string_view text) {
  text_ += '"';
  for (const char c : text) {
    switch (c) {
      case '"': text_ += "\\\""; break;
      case '\\': text_ += "\\\\"; break;
      case '\n': text_ += "\\n"; break;
      case '\r': text_ += "\\r"; break;
      case '\t': text_ += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          text_ += escaped;
        } else {
          text_ += c;
        }
    }
  }
  text_ += '"';
  return *this;
}

JsonText& JsonText::number(double value) {
  if (!std::isfinite(value)) return null();
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text_.append(digits, result.ptr);
  return *this;
}

JsonText& JsonText::integer(long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text_.append(digits, result.ptr);
  return *this;
}

JsonText& JsonText::boolean(bool value) {
  text_ += value ? "true" : "false";
  return *this;
}

JsonText& JsonText::null() {
  text_ += "null";
  return *this;
}

JsonText& JsonText::raw(std::string_view text) {
  text_ += text;
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  separate();
  string(name);
  text_ += ':';
  return *this;
}

JsonText& JsonText::beginObject() {
  text_ += '{';
  first_ = true;
  return *this;
}

JsonText& JsonText::endObject() {
  text_ += '}';
  first_ = false;
  return *this;
}

JsonText& JsonText::beginArray() {
  text_ += '[';
  first_ = true;
  return *this;
}

JsonText& JsonText::endArray() {
  text_ += ']';
  first_ = false;
  return *this;
}

JsonText& JsonText::next() {
  separate();
  return *this;
}

}  // namespace vorel::app::serve
