#pragma once

#include "msn/progress.h"

namespace vorel::app {

// GDAL's terminal progress bar, "0...10...20...30 ... 100 - done.", drawn on
// standard error. GDALTermProgress itself writes to standard output, where
// the route table goes, so the bar is drawn here in the same form: 40 ticks,
// a figure every ten percent. A fraction lower than one already drawn draws
// nothing, and the bar never asks the work to stop.
class TerminalProgress {
 public:
  // A disabled bar draws nothing and hands out an empty callback.
  explicit TerminalProgress(bool enabled);
  // Ends a bar that did not reach 100 with a newline, so that what follows
  // (an error line) starts on a line of its own.
  ~TerminalProgress();

  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // The callback to hand to a planner; it refers to this bar, which must
  // outlive the planning call.
  msn::ProgressFunction callback();

  // Draws the bar to 100 once the work is done.
  void finish();

 private:
  int update(double fraction);

  bool enabled_;
  int lastTick_ = -1;
};

}  // namespace vorel::app
