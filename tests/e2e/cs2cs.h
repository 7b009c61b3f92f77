#pragma once

#include <cmath>
#include <sstream>
#include <string>

#include "subprocess.h"

namespace vorel::e2e {

// PROJ's cs2cs's height for "FIRST SECOND HEIGHT" (in the source CRS's own
// axis order: latitude first for EPSG:4979 and EPSG:4326+5773) from one CRS
// to another; NaN when cs2cs gives none.
inline double cs2csHeight(const std::string& from, const std::string& to, double first, double second, double height) {
  const Outcome outcome =
      run("/bin/sh", {"-c", "echo \"$2 $3 $4\" | cs2cs -d 9 \"$0\" \"$1\"", from, to, std::to_string(first),
                      std::to_string(second), std::to_string(height)});
  std::istringstream fields(outcome.out);
  double a = 0.0, b = 0.0, c = std::nan("");
  fields >> a >> b >> c;
  return c;
}

}  // namespace vorel::e2e
