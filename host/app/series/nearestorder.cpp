// The nearest order of a series: nearest neighbour through a k-d tree, then
// 2-opt moves over each target's nearest neighbours, within a work budget.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "series/series.h"

namespace vorel::app {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Candidates of a 2-opt move per target in a large series: the targets
// whose entries lie nearest its exit.
constexpr std::size_t kNeighbours = 10;
// Up to this many targets every reversal is tried, as 2-opt is usually
// written; above it only those that make a leg to a near neighbour.
constexpr std::size_t kEveryMoveUpTo = 300;
// How often the long loops look whether to stop and say how far they are.
constexpr std::size_t kCheckEvery = 1024;

double leg(const Passage& from, const Passage& to) {
  return std::hypot(to.entryX - from.exitX, to.entryY - from.exitY);
}

// A k-d tree over the targets' entries, balanced on medians and stored in
// place: the node of range [low, high) is the target at its middle, the
// ranges either side its children. Targets can be taken out (a count of the
// ones left per node lets a search skip emptied branches); distances tie
// towards the lower index, so the search is deterministic.
class EntryTree {
 public:
  explicit EntryTree(const std::vector<Passage>& passages)
      : passages_(passages), targets_(passages.size()), left_(passages.size()), position_(passages.size()) {
    std::iota(targets_.begin(), targets_.end(), std::size_t{0});
    build(0, targets_.size(), 0);
    for (std::size_t at = 0; at < targets_.size(); ++at) position_[targets_[at]] = at;
  }

  // The nearest target left to (x, y), or kNone when none is.
  std::size_t nearest(double x, double y) const {
    Best best{kNone, std::numeric_limits<double>::infinity()};
    search(0, targets_.size(), 0, x, y, best);
    return best.target;
  }

  // The `count` targets (all of them kept) nearest to (x, y), nearest first.
  std::vector<std::size_t> nearestFew(double x, double y, std::size_t count) const {
    std::vector<std::pair<double, std::size_t>> found;
    gather(0, targets_.size(), 0, x, y, count, found);
    std::vector<std::size_t> targets;
    targets.reserve(found.size());
    for (const auto& [squared, target] : found) targets.push_back(target);
    return targets;
  }

  void remove(std::size_t target) {
    const std::size_t at = position_[target];
    std::size_t low = 0;
    std::size_t high = targets_.size();
    for (;;) {
      const std::size_t middle = low + (high - low) / 2;
      --left_[middle];
      if (at == middle) break;
      if (at < middle)
        high = middle;
      else
        low = middle + 1;
    }
  }

 private:
  struct Best {
    std::size_t target;
    double squared;
  };

  static double coordinate(const Passage& passage, int axis) { return axis == 0 ? passage.entryX : passage.entryY; }

  void build(std::size_t low, std::size_t high, int axis) {
    if (low >= high) return;
    const std::size_t middle = low + (high - low) / 2;
    std::nth_element(targets_.begin() + static_cast<std::ptrdiff_t>(low),
                     targets_.begin() + static_cast<std::ptrdiff_t>(middle),
                     targets_.begin() + static_cast<std::ptrdiff_t>(high), [&](std::size_t a, std::size_t b) {
                       return coordinate(passages_[a], axis) < coordinate(passages_[b], axis);
                     });
    left_[middle] = high - low;
    build(low, middle, 1 - axis);
    build(middle + 1, high, 1 - axis);
  }

  // The target at `middle` itself is still there when the subtree holds more
  // than its two children do.
  bool present(std::size_t low, std::size_t high) const {
    const std::size_t middle = low + (high - low) / 2;
    const std::size_t below = middle > low ? left_[low + (middle - low) / 2] : 0;
    const std::size_t above = high > middle + 1 ? left_[middle + 1 + (high - middle - 1) / 2] : 0;
    return left_[middle] > below + above;
  }

  double squaredTo(std::size_t target, double x, double y) const {
    const double dx = passages_[target].entryX - x;
    const double dy = passages_[target].entryY - y;
    return dx * dx + dy * dy;
  }

  void search(std::size_t low, std::size_t high, int axis, double x, double y, Best& best) const {
    if (low >= high) return;
    const std::size_t middle = low + (high - low) / 2;
    if (left_[middle] == 0) return;
    const std::size_t target = targets_[middle];
    if (present(low, high)) {
      const double squared = squaredTo(target, x, y);
      if (squared < best.squared || (squared == best.squared && target < best.target)) best = {target, squared};
    }
    const double across = (axis == 0 ? x : y) - coordinate(passages_[target], axis);
    const bool lowFirst = across < 0.0;
    if (lowFirst)
      search(low, middle, 1 - axis, x, y, best);
    else
      search(middle + 1, high, 1 - axis, x, y, best);
    // Equal distances may still hide a lower index over there.
    if (across * across <= best.squared) {
      if (lowFirst)
        search(middle + 1, high, 1 - axis, x, y, best);
      else
        search(low, middle, 1 - axis, x, y, best);
    }
  }

  void gather(std::size_t low, std::size_t high, int axis, double x, double y, std::size_t count,
              std::vector<std::pair<double, std::size_t>>& found) const {
    if (low >= high) return;
    const std::size_t middle = low + (high - low) / 2;
    const std::size_t target = targets_[middle];
    const std::pair<double, std::size_t> candidate{squaredTo(target, x, y), target};
    if (found.size() < count || candidate < found.back()) {
      found.insert(std::upper_bound(found.begin(), found.end(), candidate), candidate);
      if (found.size() > count) found.pop_back();
    }
    const double across = (axis == 0 ? x : y) - coordinate(passages_[target], axis);
    const bool lowFirst = across < 0.0;
    if (lowFirst)
      gather(low, middle, 1 - axis, x, y, count, found);
    else
      gather(middle + 1, high, 1 - axis, x, y, count, found);
    if (found.size() < count || across * across <= found.back().first) {
      if (lowFirst)
        gather(middle + 1, high, 1 - axis, x, y, count, found);
      else
        gather(low, middle, 1 - axis, x, y, count, found);
    }
  }

  const std::vector<Passage>& passages_;
  std::vector<std::size_t> targets_;   // in tree order
  std::vector<std::size_t> left_;      // targets left in the subtree whose node is here
  std::vector<std::size_t> position_;  // each target's place in targets_
};

// Says how far the work is, and whether to stop, every kCheckEvery steps.
class Pacer {
 public:
  Pacer(const OrderControl& control, double from, double to) : control_(control), from_(from), to_(to) {}

  // False once the work should stop; `done` of `total` is how far it is.
  bool carryOn(std::size_t done, std::size_t total) {
    if (++steps_ % kCheckEvery != 0) return !stopped_;
    if (control_.stopRequested && control_.stopRequested()) stopped_ = true;
    if (control_.progress && total > 0)
      control_.progress(from_ + (to_ - from_) * std::min(1.0, static_cast<double>(done) / static_cast<double>(total)));
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  const OrderControl& control_;
  double from_;
  double to_;
  std::size_t steps_ = 0;
  bool stopped_ = false;
};

std::vector<std::size_t> nearestNeighbour(const std::vector<Passage>& passages, Pacer& pacer) {
  EntryTree tree(passages);
  std::vector<std::size_t> order{0};
  order.reserve(passages.size());
  tree.remove(0);
  while (order.size() < passages.size()) {
    if (!pacer.carryOn(order.size(), passages.size())) return {};
    const Passage& here = passages[order.back()];
    const std::size_t next = tree.nearest(here.exitX, here.exitY);
    tree.remove(next);
    order.push_back(next);
  }
  return order;
}

// Sums over stretches of the order, kept up to date as stretches are
// reversed: a Fenwick tree over one number per position.
class PositionSums {
 public:
  explicit PositionSums(std::size_t size) : tree_(size + 1, 0.0), values_(size, 0.0) {}

  void set(std::size_t position, double value) {
    const double change = value - values_[position];
    values_[position] = value;
    for (std::size_t k = position + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += change;
  }
  // The sum over positions [0, end).
  double before(std::size_t end) const {
    double sum = 0.0;
    for (std::size_t k = end; k > 0; k -= k & (~k + 1)) sum += tree_[k];
    return sum;
  }

 private:
  std::vector<double> tree_;
  std::vector<double> values_;
};

// 2-opt on one order: a stretch order[i..j] flown backwards (i >= 1, so the
// first target stays first) when that shortens the transit. A target keeps
// its own direction of flight, so the legs inside a reversed stretch change
// too: skew[k], the leg into position k flown the other way less the leg as
// flown, sums to that change.
class TwoOpt {
 public:
  TwoOpt(const std::vector<Passage>& passages, std::vector<std::size_t>& order, std::size_t budget)
      : passages_(passages), order_(order), place_(passages.size()), skew_(order.size()), budget_(budget) {
    for (std::size_t k = 0; k < order_.size(); ++k) place_[order_[k]] = k;
    for (std::size_t k = 1; k < order_.size(); ++k) {
      skew_.set(k, skewAt(k));
      total_ += leg(passages_[order_[k - 1]], passages_[order_[k]]);
    }
  }

  // Improves the order until no move tried shortens it, the budget is spent
  // or the pacer says stop.
  void run(Pacer& pacer) {
    const std::size_t count = order_.size();
    if (count < 3) return;
    const bool everyMove = count <= kEveryMoveUpTo;
    if (!everyMove) neighboursOfExits();
    bool improved = true;
    while (improved && spent_ < budget_) {
      improved = false;
      for (std::size_t i = 1; i + 1 < count && spent_ < budget_; ++i) {
        if (!pacer.carryOn(spent_, budget_)) return;
        if (everyMove) {
          for (std::size_t j = i + 1; j < count && spent_ < budget_; ++j) improved |= tryReversal(i, j);
          continue;
        }
        // A leg from order[i - 1] to a near target, or from order[i] to one.
        for (std::size_t near : neighbours_[order_[i - 1]])
          if (place_[near] > i) improved |= tryReversal(i, place_[near]);
        for (std::size_t near : neighbours_[order_[i]])
          if (place_[near] > i + 1) improved |= tryReversal(i, place_[near] - 1);
      }
    }
  }

  double transit() const { return total_; }
  std::size_t spent() const { return spent_; }

 private:
  double skewAt(std::size_t k) const {
    const Passage& before = passages_[order_[k - 1]];
    const Passage& here = passages_[order_[k]];
    return leg(here, before) - leg(before, here);
  }

  void neighboursOfExits() {
    const EntryTree tree(passages_);
    neighbours_.resize(passages_.size());
    for (std::size_t target = 0; target < passages_.size(); ++target) {
      neighbours_[target] = tree.nearestFew(passages_[target].exitX, passages_[target].exitY, kNeighbours + 1);
      neighbours_[target].erase(std::remove(neighbours_[target].begin(), neighbours_[target].end(), target),
                                neighbours_[target].end());
    }
  }

  // How much reversing order[i..j] changes the transit (negative: shorter).
  double change(std::size_t i, std::size_t j) const {
    const Passage& before = passages_[order_[i - 1]];
    double change = leg(before, passages_[order_[j]]) - leg(before, passages_[order_[i]]);
    change += skew_.before(j + 1) - skew_.before(i + 1);
    if (j + 1 < order_.size()) {
      const Passage& after = passages_[order_[j + 1]];
      change += leg(passages_[order_[i]], after) - leg(passages_[order_[j]], after);
    }
    return change;
  }

  bool tryReversal(std::size_t i, std::size_t j) {
    ++spent_;
    // A relative margin keeps rounding from undoing and redoing a move.
    const double gain = change(i, j);
    if (gain >= -1e-9 * (1.0 + total_)) return false;
    std::reverse(order_.begin() + static_cast<std::ptrdiff_t>(i), order_.begin() + static_cast<std::ptrdiff_t>(j) + 1);
    for (std::size_t k = i; k <= j; ++k) place_[order_[k]] = k;
    const std::size_t last = std::min(j + 1, order_.size() - 1);
    for (std::size_t k = i; k <= last; ++k) skew_.set(k, skewAt(k));
    total_ += gain;
    spent_ += j - i + 1;
    return true;
  }

  const std::vector<Passage>& passages_;
  std::vector<std::size_t>& order_;
  std::vector<std::size_t> place_;  // each target's position in order_
  PositionSums skew_;
  std::vector<std::vector<std::size_t>> neighbours_;
  double total_ = 0.0;
  std::size_t budget_;
  std::size_t spent_ = 0;
};

}  // namespace

std::size_t defaultOrderBudget(std::size_t targets) {
  const double logarithm = std::log2(static_cast<double>(std::max<std::size_t>(targets, 2)));
  return std::size_t{10'000'000} + static_cast<std::size_t>(50.0 * static_cast<double>(targets) * logarithm);
}

OrderResult nearestOrderWithin(const std::vector<Passage>& passages, const OrderControl& control) {
  OrderResult result;
  if (passages.empty()) return result;
  const std::size_t budget = control.budget != 0 ? control.budget : defaultOrderBudget(passages.size());
  Pacer first(control, 0.0, 0.2);
  std::vector<std::size_t> order = nearestNeighbour(passages, first);
  if (first.stopped()) {
    result.stopped = true;
    return result;
  }
  result.nearestNeighbourTransit = transitLength(passages, order);
  std::vector<std::size_t> given(passages.size());
  std::iota(given.begin(), given.end(), std::size_t{0});
  // The given order improved as well when it is near enough to compete
  // (a layer drawn field by field along a road often is): nearest neighbour
  // can start badly, and the result must never be longer than what the user
  // had. A far longer one is only compared: 2-opt would spend its budget
  // on it for nothing.
  const bool improveGiven = transitLength(passages, given) <= 1.5 * result.nearestNeighbourTransit;
  const std::size_t nearestShare = improveGiven ? budget / 2 : budget;
  Pacer second(control, 0.2, improveGiven ? 0.6 : 1.0);
  TwoOpt fromNearest(passages, order, nearestShare);
  fromNearest.run(second);
  Pacer third(control, 0.6, 1.0);
  TwoOpt fromGiven(passages, given, budget - nearestShare);
  if (improveGiven && !second.stopped()) fromGiven.run(third);
  if (second.stopped() || third.stopped()) {
    result.stopped = true;
    return result;
  }
  result.workSpent = fromNearest.spent() + fromGiven.spent();
  result.budgetSpent = fromNearest.spent() >= nearestShare || (improveGiven && fromGiven.spent() >= budget - nearestShare);
  const bool givenIsShorter = transitLength(passages, given) < transitLength(passages, order);
  result.order = givenIsShorter ? std::move(given) : std::move(order);
  result.transit = transitLength(passages, result.order);
  if (control.progress) control.progress(1.0);
  return result;
}

std::vector<std::size_t> nearestOrder(const std::vector<Passage>& passages) {
  return nearestOrderWithin(passages, OrderControl{}).order;
}

}  // namespace vorel::app
