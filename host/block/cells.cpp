#include "block/cells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace vorel::block {

namespace {

bool overlap(const Run& a, const Run& b) { return a.from <= b.to && b.from <= a.to; }

double distance(const Point2& a, const Point2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Where a cell is entered and left from each corner, and the corner that
// flies it the other way round.
struct Corners {
  std::array<Point2, 4> entry;
  std::array<Point2, 4> exit;
  std::array<int, 4> reversed;
};

Corners cornersOf(const Cell& cell) {
  Corners corners{};
  const bool oddTurns = cell.runs.size() % 2 == 0;  // the last run flown against the first
  for (int corner = 0; corner < 4; ++corner) {
    const bool fromLast = (corner & 2) != 0;
    const bool startForward = (corner & 1) == 0;
    const Run& first = fromLast ? cell.runs.back() : cell.runs.front();
    const Run& last = fromLast ? cell.runs.front() : cell.runs.back();
    const bool endForward = startForward != oddTurns;
    corners.entry[corner] = startForward ? first.start : first.end;
    corners.exit[corner] = endForward ? last.end : last.start;
    corners.reversed[corner] = (fromLast ? 0 : 2) | (endForward ? 1 : 0);
  }
  return corners;
}

std::vector<Visit> nearestFirst(const std::vector<Corners>& corners, Point2 from, bool searchAll) {
  const std::size_t count = corners.size();
  std::vector<Visit> order;
  order.reserve(count);
  std::vector<bool> flown(count, false);
  for (std::size_t step = 0; step < count; ++step) {
    Visit best{step, 0};
    double bestDistance = std::numeric_limits<double>::infinity();
    const std::size_t firstCandidate = searchAll ? 0 : step;
    const std::size_t lastCandidate = searchAll ? count : step + 1;
    for (std::size_t cell = firstCandidate; cell < lastCandidate; ++cell) {
      if (flown[cell]) continue;
      for (int corner = 0; corner < 4; ++corner) {
        const double d = distance(from, corners[cell].entry[corner]);
        if (d < bestDistance) {
          bestDistance = d;
          best = {cell, corner};
        }
      }
    }
    flown[best.cell] = true;
    order.push_back(best);
    from = corners[best.cell].exit[best.corner];
  }
  return order;
}

// 2-opt on an open path whose first visit stays first.
void improveByTwoOpt(const std::vector<Corners>& corners, std::vector<Visit>& order) {
  const auto entry = [&](const Visit& v) { return corners[v.cell].entry[v.corner]; };
  const auto exit = [&](const Visit& v) { return corners[v.cell].exit[v.corner]; };
  const std::size_t count = order.size();
  for (int pass = 0; pass < 20; ++pass) {
    bool improved = false;
    for (std::size_t i = 1; i < count; ++i) {
      for (std::size_t j = i; j < count; ++j) {
        const Point2 before = exit(order[i - 1]);
        double now = distance(before, entry(order[i]));
        double then = distance(before, exit(order[j]));
        if (j + 1 < count) {
          now += distance(exit(order[j]), entry(order[j + 1]));
          then += distance(entry(order[i]), entry(order[j + 1]));
        }
        if (!(then < now * (1 - 1e-12))) continue;
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j + 1));
        for (std::size_t k = i; k <= j; ++k) order[k].corner = corners[order[k].cell].reversed[order[k].corner];
        improved = true;
      }
    }
    if (!improved) return;
  }
}

// Moves single cells: each taken out of the order and put back where, at
// whichever of its corners, the hops are shortest, while that shortens them.
// An island or a small cell between the arms of a large one is then flown
// where the route passes it, which reversing stretches (2-opt) cannot find.
// The first visit stays first.
constexpr std::size_t kMostMovedCells = 600;

bool improveByMoves(const std::vector<Corners>& corners, std::vector<Visit>& order) {
  const auto entry = [&](const Visit& v) { return corners[v.cell].entry[v.corner]; };
  const auto exit = [&](const Visit& v) { return corners[v.cell].exit[v.corner]; };
  bool improvedAny = false;
  for (int pass = 0; pass < 20; ++pass) {
    bool improved = false;
    for (std::size_t i = 1; i < order.size(); ++i) {
      const Visit moved = order[i];
      // What taking it out saves.
      const Point2 before = exit(order[i - 1]);
      double saved = distance(before, entry(moved));
      if (i + 1 < order.size()) {
        saved += distance(exit(moved), entry(order[i + 1])) - distance(before, entry(order[i + 1]));
      }
      std::vector<Visit> rest(order);
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      // The cheapest place to put it back: after visit k, at a corner c.
      double cheapest = saved * (1 - 1e-12);
      std::size_t at = 0;
      int corner = -1;
      for (std::size_t k = 0; k < rest.size(); ++k) {
        const Point2 from = exit(rest[k]);
        const bool last = k + 1 == rest.size();
        const double kept = last ? 0.0 : distance(from, entry(rest[k + 1]));
        for (int c = 0; c < 4; ++c) {
          const Visit v{moved.cell, c};
          const double added = distance(from, entry(v)) + (last ? 0.0 : distance(exit(v), entry(rest[k + 1]))) - kept;
          if (added < cheapest) {
            cheapest = added;
            at = k;
            corner = c;
          }
        }
      }
      if (corner < 0) continue;
      rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at + 1), Visit{moved.cell, corner});
      order = std::move(rest);
      improved = true;
    }
    if (!improved) break;
    improvedAny = true;
  }
  return improvedAny;
}

}  // namespace

std::vector<Cell> cellsOf(std::size_t part, const std::vector<std::vector<Run>>& transects) {
  std::vector<Cell> cells;
  std::vector<std::size_t> previousCells;  // the cell of each run of the previous transect
  const std::vector<Run>* previous = nullptr;
  for (const std::vector<Run>& runs : transects) {
    std::vector<std::size_t> currentCells(runs.size());
    std::vector<int> previousDegree(previous ? previous->size() : 0, 0), degree(runs.size(), 0);
    std::vector<std::size_t> partner(runs.size(), 0);
    if (previous != nullptr) {
      // Runs along a transect do not overlap each other, so one merge pass
      // finds every overlapping pair.
      std::size_t i = 0, j = 0;
      while (i < previous->size() && j < runs.size()) {
        const Run& a = (*previous)[i];
        const Run& b = runs[j];
        if (overlap(a, b)) {
          ++previousDegree[i];
          ++degree[j];
          partner[j] = i;
        }
        if (a.to < b.to) ++i;
        else ++j;
      }
    }
    for (std::size_t j = 0; j < runs.size(); ++j) {
      if (degree[j] == 1 && previousDegree[partner[j]] == 1) {
        currentCells[j] = previousCells[partner[j]];
      } else {
        currentCells[j] = cells.size();
        cells.push_back({part, {}});
      }
      cells[currentCells[j]].runs.push_back(runs[j]);
    }
    previousCells = std::move(currentCells);
    previous = &runs;
  }
  return cells;
}

void appendLegs(const Cell& cell, int corner, std::vector<Leg>& legs) {
  const bool fromLast = (corner & 2) != 0;
  bool forward = (corner & 1) == 0;
  const std::size_t count = cell.runs.size();
  for (std::size_t k = 0; k < count; ++k) {
    const Run& run = cell.runs[fromLast ? count - 1 - k : k];
    legs.push_back(forward ? Leg{run.start, run.end} : Leg{run.end, run.start});
    forward = !forward;
  }
}

std::vector<Visit> orderCells(const std::vector<Cell>& cells, Point2 from) {
  std::vector<Corners> corners;
  corners.reserve(cells.size());
  for (const Cell& cell : cells) corners.push_back(cornersOf(cell));
  const bool search = cells.size() <= kMaxSearchedCells;
  std::vector<Visit> order = nearestFirst(corners, from, search);
  if (!search) return order;
  improveByTwoOpt(corners, order);
  // Moving cells one by one is cubic in them: done where several parts are
  // flown together (islands beside a mainland), of a few hundred cells.
  const bool parts = std::any_of(cells.begin(), cells.end(), [&](const Cell& cell) { return cell.part != cells.front().part; });
  if (parts && cells.size() <= kMostMovedCells && improveByMoves(corners, order)) improveByTwoOpt(corners, order);
  return order;
}

}  // namespace vorel::block
