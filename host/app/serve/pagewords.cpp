#include "serve/pagewords.h"

#include <algorithm>
#include <regex>
#include <utility>
#include <vector>

namespace vorel::app::serve {

std::string inPageWords(const std::string& message, const std::map<std::string, std::string>& paths) {
  std::string text = message;
  // Longest first, so that a folder's file is named before the folder is.
  std::vector<std::pair<std::string, std::string>> places(paths.begin(), paths.end());
  std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [path, name] : places) {
    if (path.empty()) continue;
    for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size()))
      text.replace(at, path.size(), name);
  }
  static const std::vector<std::pair<std::regex, std::string>> rules = {
      {std::regex(R"(the parameter \"([A-Za-z]+)\")"), "the $1 field"},
      {std::regex(R"(--param[ =]([A-Za-z]+)(=[^ ,;:)]*)?)"), "the $1 field"},
      {std::regex(R"(--(ground|altitude)( METRES)?)"), "the ground field"},
      {std::regex(R"((over a DEM )?with --dem( FILE)?)"), "over a DEM (upload one under Zones and ground)"},
      {std::regex(R"(--dem( FILE)?)"), "a DEM (upload one under Zones and ground)"},
      {std::regex(R"(--avoid( FILE)?)"), "zones to avoid (Zones: upload them)"},
      {std::regex(R"(--format litchi)"), "the Litchi CSV download"},
      {std::regex(R"(name --out FILE\.plan, FILE\.waypoints or FILE\.kmz, or FILE\.csv with the Litchi CSV download)"),
       "download a .plan, .waypoints, KMZ or Litchi CSV mission"},
      {std::regex(R"(--out( FILE(\.[a-z]+)?)?)"), "the download"},
      {std::regex(R"(--(home|takeoff|frame|end|srs|layer|feature|features|order|drone|payload)( [A-Z][A-Z,.\[\]]*)?)"),
       "the $1 field"},
      {std::regex(R"(--(allow-below-home|skip-invalid))"), "the $1 box"},
  };
  for (const auto& [pattern, replacement] : rules) text = std::regex_replace(text, pattern, replacement);
  return text;
}

}  // namespace vorel::app::serve
