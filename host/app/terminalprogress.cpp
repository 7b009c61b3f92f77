#include "terminalprogress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorel::app {
namespace {

constexpr int kTicks = 40;

}  // namespace

TerminalProgress::TerminalProgress(bool enabled) : enabled_(enabled) {}

TerminalProgress::~TerminalProgress() {
  if (enabled_ && lastTick_ >= 0 && lastTick_ < kTicks) std::fputc('\n', stderr);
}

msn::ProgressFunction TerminalProgress::callback() {
  if (!enabled_) return {};
  return [this](double fraction, const char*, void*) { return update(fraction); };
}

void TerminalProgress::finish() { update(1.0); }

int TerminalProgress::update(double fraction) {
  if (!enabled_ || std::isnan(fraction)) return 1;
  const int tick = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kTicks);
  if (tick <= lastTick_) return 1;
  while (lastTick_ < tick) {
    ++lastTick_;
    if (lastTick_ % 4 == 0)
      std::fprintf(stderr, "%d", lastTick_ / 4 * 10);
    else
      std::fputc('.', stderr);
  }
  if (lastTick_ == kTicks) std::fputs(" - done.\n", stderr);
  std::fflush(stderr);
  return 1;
}

}  // namespace vorel::app
