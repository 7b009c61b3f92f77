#pragma once

// The series' nearest order as it was first written, kept as the baseline the
// benchmark times the present one beside, and the oracle the order tests
// check it against: nearest neighbour by a scan over
// every target left (O(n^2)), then 2-opt over every reversal with the
// prefix sums made afresh after each move, until none shortens the order.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "series/series.h"

namespace vorel::test::old {

using vorel::app::Passage;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

inline double leg(const Passage& from, const Passage& to) {
  return std::hypot(to.entryX - from.exitX, to.entryY - from.exitY);
}

inline void prefixSums(const std::vector<Passage>& passages, const std::vector<std::size_t>& order,
                       std::vector<double>& forwards, std::vector<double>& backwards) {
  forwards.assign(order.size(), 0.0);
  backwards.assign(order.size(), 0.0);
  for (std::size_t k = 1; k < order.size(); ++k) {
    forwards[k] = forwards[k - 1] + leg(passages[order[k - 1]], passages[order[k]]);
    backwards[k] = backwards[k - 1] + leg(passages[order[k]], passages[order[k - 1]]);
  }
}
inline std::vector<std::size_t> nearestNeighbour(const std::vector<Passage>& passages) {
  std::vector<std::size_t> order{0};
  std::vector<bool> visited(passages.size(), false);
  visited[0] = true;
  while (order.size() < passages.size()) {
    const Passage& here = passages[order.back()];
    std::size_t best = kNone;
    double bestLength = 0.0;
    for (std::size_t candidate = 0; candidate < passages.size(); ++candidate) {
      if (visited[candidate]) continue;
      const double length = leg(here, passages[candidate]);
      if (best == kNone || length < bestLength) {
        best = candidate;
        bestLength = length;
      }
    }
    visited[best] = true;
    order.push_back(best);
  }
  return order;
}

// How much reversing order[i..j] changes the transit (negative: shorter).
inline double reversalGain(const std::vector<Passage>& passages, const std::vector<std::size_t>& order,
                    const std::vector<double>& forwards, const std::vector<double>& backwards,
                    std::size_t i, std::size_t j) {
  const Passage& before = passages[order[i - 1]];
  double change = leg(before, passages[order[j]]) - leg(before, passages[order[i]]);
  change += (backwards[j] - backwards[i]) - (forwards[j] - forwards[i]);
  if (j + 1 < order.size()) {
    const Passage& after = passages[order[j + 1]];
    change += leg(passages[order[i]], after) - leg(passages[order[j]], after);
  }
  return change;
}

inline void twoOpt(const std::vector<Passage>& passages, std::vector<std::size_t>& order) {
  std::vector<double> forwards;
  std::vector<double> backwards;
  prefixSums(passages, order, forwards, backwards);
  bool improved = true;
  while (improved) {
    improved = false;
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        // A relative margin keeps rounding from undoing and redoing a move.
        const double margin = 1e-9 * (1.0 + forwards.back());
        if (reversalGain(passages, order, forwards, backwards, i, j) >= -margin) continue;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                     order.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        prefixSums(passages, order, forwards, backwards);
        improved = true;
      }
    }
  }
}

inline std::vector<std::size_t> nearestOrder(const std::vector<Passage>& passages) {
  if (passages.empty()) return {};
  std::vector<std::size_t> order = nearestNeighbour(passages);
  twoOpt(passages, order);
  std::vector<std::size_t> given(passages.size());
  for (std::size_t k = 0; k < given.size(); ++k) given[k] = k;
  twoOpt(passages, given);
  return vorel::app::transitLength(passages, given) < vorel::app::transitLength(passages, order) ? given : order;
}

}  // namespace vorel::test::old
