#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "asciicase.h"

namespace vorel::app {

// Edits (insertions, deletions, substitutions) between two names.
inline std::size_t editDistance(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row.back();
}

// The candidate within two edits of `name`, letter case aside, that is
// nearest (the first of equals), or an empty view: what a "did you mean"
// offers for a slip of the keyboard, and nothing for a name that is simply
// unknown.
inline std::string_view likelyMeant(std::string_view name, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  std::size_t bestDistance = 3;
  const std::string lowered = asciiLower(name);
  for (std::string_view candidate : candidates) {
    const std::size_t distance = editDistance(lowered, asciiLower(candidate));
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace vorel::app
