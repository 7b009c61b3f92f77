#pragma once

// The settings of one planning request, for a host that plans several at
// once: the default parameters every new planner starts from, and the
// terrain model the follow operations sample. This is the mission library's
// own extra, beside the host-wide defaults and model (Planner's
// setDefaultParameter, setTerrainModel), which a host that plans one request
// at a time may keep using.
//
// Rules:
// - While a PlanningContext::Scope is alive on a thread, that thread's new
//   planners start from the context's parameters and its follow operations
//   sample the context's terrain model (none when it has none), whatever the
//   host-wide ones are. Planner::defaultParameters() and terrainModel()
//   answer the context's.
// - Scopes nest: the innermost one holds, and the one before it holds again
//   when it ends. A scope belongs to the thread that made it; threads a
//   request starts open a scope of their own on the same context.
// - A context is never changed once it is shared: a scope holds it by a
//   shared pointer, so threads read it without a lock.

#include <memory>

#include "msn/planner.h"
#include "msn/terrain.h"
#include "vorel_export.h"

namespace vorel::msn {

struct VOREL_API PlanningContext {
  Planner::Parameters parameters;
  std::shared_ptr<const TerrainModel> terrain;  // null: the ground is the target's own surface

  class VOREL_API Scope {
   public:
    explicit Scope(std::shared_ptr<const PlanningContext> context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<const PlanningContext> context_;
    const PlanningContext* previous_;
  };

  // The context of the innermost scope alive on this thread, or null.
  static const PlanningContext* current() noexcept;
};

}  // namespace vorel::msn
