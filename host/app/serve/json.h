#pragma once

#include <string>
#include <string_view>

namespace vorel::app::serve {

// Appends JSON text to a string: the replies are built by hand because a
// route can have a million points, and a document tree of them would cost
// more than the planning.
class JsonText {
 public:
  // A string literal with JSON's escapes; text that is not UTF-8 is passed on
  // byte for byte, as the pipeline's messages quote what the user gave.
  JsonText& string(std::string_view text);
  // The shortest decimal that reads back as the same double; null when not
  // finite (JSON has no NaN).
  JsonText& number(double value);
  JsonText& integer(long long value);
  JsonText& boolean(bool value);
  JsonText& null();
  // Raw JSON text, already well formed.
  JsonText& raw(std::string_view text);
  // `"name":` with a comma before it when needed.
  JsonText& key(std::string_view name);
  JsonText& beginObject();
  JsonText& endObject();
  JsonText& beginArray();
  JsonText& endArray();
  // A comma before the next element of an array.
  JsonText& next();

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void separate();

  std::string text_;
  bool first_ = true;  // no element yet in the innermost object or array
};

}  // namespace vorel::app::serve
