#pragma once

#include <cstddef>
#include <vector>

#include "block/runs.h"

// The cells a Block layout flies one after the other, and the order it flies
// them in. Internal to the layout (block/transects.h says what it promises).

namespace vorel::block {

// Runs on consecutive transects of one part, one run per transect, in the
// order of the transects; flown back and forth as one block.
struct Cell {
  std::size_t part;
  std::vector<Run> runs;
};

// Cuts a part's transects (their runs, sorted along each) into cells: a run
// continues the cell of the previous transect's run when each overlaps the
// other and nothing else along the transects, else it opens a cell.
std::vector<Cell> cellsOf(std::size_t part, const std::vector<std::vector<Run>>& transects);

// A cell and the corner it is entered at: bit 1 starts at its last run, bit 0
// starts that run at its "to" end. The corner decides the exit.
struct Visit {
  std::size_t cell;
  int corner;
};

// The flown segments of a cell entered at `corner`, in flight order.
struct Leg {
  Point2 start;
  Point2 end;
};
void appendLegs(const Cell& cell, int corner, std::vector<Leg>& legs);

// Every cell once, starting with the cell and corner nearest `from`, then
// always the nearest unflown corner, improved by 2-opt (reversing stretches of
// the order, each cell flown the other way round) while that shortens the
// hops. The search is quadratic in the cells: beyond kMaxSearchedCells the
// cells keep their given order, each entered at its corner nearest the last
// exit.
inline constexpr std::size_t kMaxSearchedCells = 2000;
std::vector<Visit> orderCells(const std::vector<Cell>& cells, Point2 from);

}  // namespace vorel::block
