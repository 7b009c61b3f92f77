#pragma once

#include <memory>

#include "msn/entity.h"
#include "msn/progress.h"
#include "vorel_export.h"

namespace vorel::msn {

// Shared state of a Builder handle. The mission library derives its own.
struct BuilderState {
  virtual ~BuilderState() = default;
};

// The host's target builder: prepares a target for planning. A handle on a
// shared, reference-counted state; copying, assigning and releasing a handle
// allocate nothing.
class VOREL_API Builder {
 public:
  Builder();  // mission library: a builder with its own new state
  // Mission library: a handle on the given state; throws std::invalid_argument
  // for null.
  explicit Builder(std::shared_ptr<BuilderState> state);
  Builder(const Builder& other);             // plug-in
  Builder& operator=(const Builder& other);  // plug-in
  virtual ~Builder();                        // plug-in

  // Mission library. rebuild() replaces the target by rebuildImpl()'s result
  // when checkTarget() accepts it.
  virtual Target preProgress(Target& target, ProgressFunction progress);
  virtual Builder& rebuild(Target& target, ProgressFunction progress);

  const std::shared_ptr<BuilderState>& sharedState() const noexcept { return state_; }

 protected:
  virtual bool checkTarget(const Target& target, ProgressFunction progress);
  virtual Target rebuildImpl(Target& target, ProgressFunction progress);

 protected:
  std::shared_ptr<BuilderState> state_;
};

}  // namespace vorel::msn

static_assert(sizeof(vorel::msn::Builder) == sizeof(void*) + sizeof(std::shared_ptr<vorel::msn::BuilderState>));
