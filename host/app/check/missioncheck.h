#pragma once

// `vorel-host check MISSION`: a mission file of any of the four formats read
// back into the flown-mission model and every check run on what the
// aircraft will fly: the legs, their distance and time, the least clearance
// over a DEM, the legs that enter a zone, the flight budget, and with a
// target and a camera the share of the target the photos see. Front-ends
// only present the report.

#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace vorel::app {

struct CheckReport {
  // 0 when every check holds; 1 when one fails (each named in `failures`)
  // or the file cannot be read (`error`); 2 for a request that cannot be
  // acted on (`error`).
  int status = 0;
  std::string error;
  std::vector<std::string> failures;
  std::string text;  // the report for people, lines ending in newlines
  // The same as one JSON object, ending in a newline; for a file that
  // cannot be read, {"status": 1, "error": ...}.
  std::string json;
  std::vector<std::string> warnings;
};

// Reads and checks the mission `options` names. Failures never escape:
// they come back as the status and the error.
CheckReport checkMission(const CheckOptions& options);

}  // namespace vorel::app
