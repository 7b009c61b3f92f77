#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorel::app {

// Letter case for the names the program matches (file extensions, parameter
// names): ASCII letters only, the same in any locale.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = asciiLower(c);
  return lowered;
}

// True when `text` ends in `suffix`, which is in lower case, in any case.
inline bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return asciiLower(text.substr(text.size() - suffix.size())) == suffix;
}

// The extension of the path's file name as std::filesystem gives it (".gpkg";
// empty for none and for a name such as ".plan"), in lower case.
inline std::string lowerExtension(const std::string& path) {
  return asciiLower(std::filesystem::path(path).extension().string());
}

}  // namespace vorel::app
