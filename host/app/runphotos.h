#pragma once

// How many photos a sensing run takes, for everything that counts them: the
// mission writers, the flown model, the summary and the flight split.

#include <cmath>

namespace vorel::app {

// A photo planned within a micrometre of a place is taken there.
inline constexpr double kPhotoTouch = 1e-6;

// A run's last photo every trigger distance counts as taken at its end when
// it falls this near it, metres; further short, the end gets a photo of its
// own.
inline constexpr double kRunEndTolerance = 0.01;

// A run of `length` metres over the ground is photographed at its start and
// then every `triggerDistance` metres (above 0); true when its last such
// photo falls short of its end by more than kRunEndTolerance, so that the
// end takes one more: the footprint then reaches the end at any front
// overlap.
inline bool photographsRunEnd(double length, double triggerDistance) {
  const double every = std::floor((length + kPhotoTouch) / triggerDistance);
  return length - every * triggerDistance > kRunEndTolerance;
}

// The photos of such a run, its end's included.
inline double runPhotos(double length, double triggerDistance) {
  return 1.0 + std::floor((length + kPhotoTouch) / triggerDistance) +
         (photographsRunEnd(length, triggerDistance) ? 1.0 : 0.0);
}

}  // namespace vorel::app
