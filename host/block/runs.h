#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// The pieces both Block layouts cut transects into. Internal to the layouts.

namespace vorel::block {

struct Point2 {
  double x;
  double y;
};

// A run: a piece of one transect inside the area, its ends ordered along the
// transect's frame ("from" before "to"), with their plane coordinates.
struct Run {
  double from;
  double to;
  Point2 start;
  Point2 end;
  // The across range of the ground the run covers, where its transect's band
  // was swept (sweepBands); NaN where only the line itself was cut.
  double groundLow = std::numeric_limits<double>::quiet_NaN();
  double groundHigh = std::numeric_limits<double>::quiet_NaN();
};

// Joins runs that touch or overlap (gaps up to `tolerance`) and drops those
// no longer than `tolerance`, sorted along the transect.
inline std::vector<Run> mergeRuns(std::vector<Run> pieces, double tolerance) {
  std::sort(pieces.begin(), pieces.end(), [](const Run& a, const Run& b) { return a.from < b.from; });
  std::vector<Run> runs;
  for (const Run& piece : pieces) {
    if (!runs.empty() && piece.from <= runs.back().to + tolerance) {
      if (piece.to > runs.back().to) {
        runs.back().to = piece.to;
        runs.back().end = piece.end;
      }
      runs.back().groundLow = std::fmin(runs.back().groundLow, piece.groundLow);
      runs.back().groundHigh = std::fmax(runs.back().groundHigh, piece.groundHigh);
      continue;
    }
    runs.push_back(piece);
  }
  runs.erase(std::remove_if(runs.begin(), runs.end(),
                            [tolerance](const Run& run) { return run.to - run.from <= tolerance; }),
             runs.end());
  return runs;
}

}  // namespace vorel::block
