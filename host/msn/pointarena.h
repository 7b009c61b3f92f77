#pragma once

// Room for route points made by the hundred thousand: a layout's route, a
// followed route. This host's own, beside the mission library like its
// terrain model.
//
// Rules:
// - While a PointArena is alive, the points the mission library makes on its
//   thread (Waypoint's and Actpoint's constructors included) are placed in
//   its blocks, kPointsPerBlock at a time, instead of one heap allocation
//   each.
// - Every point is still a state of its own behind its own handles: copies
//   share it, writes are seen through all of them, as always. A block is
//   freed with the last point in it, so a point kept long after its route
//   keeps its block's memory.
// - Arenas nest; an arena belongs to the thread that made it and must end on
//   it, while the points may go to any thread.

#include <cstddef>
#include <memory>

#include <cpl_string.h>

#include "msn/entity.h"
#include "vorel_export.h"

namespace vorel::msn {

namespace impl {
struct PointData;
}

class VOREL_API PointArena {
 public:
  static constexpr std::size_t kPointsPerBlock = 256;

  PointArena() noexcept;
  ~PointArena();
  PointArena(const PointArena&) = delete;
  PointArena& operator=(const PointArena&) = delete;

  // The thread's innermost arena, or null.
  static PointArena* current() noexcept;
  // Mission library: a new point's state in the current block.
  std::shared_ptr<EntityState> make(const CPLString& type, impl::PointData data);

 private:
  struct Block;
  std::shared_ptr<Block> block_;
  PointArena* outer_;
};

}  // namespace vorel::msn
