#pragma once

#include <functional>
#include <utility>

namespace vorel::app {

// A check that the work on this thread may go on, for the time of a plan:
// long loops anywhere (reading, zones, terrain, writing) call
// checkCancelled() between steps, and the check throws to end the work (a
// plan whose client left, or past its deadline). Scopes nest; the innermost
// one's check runs. Without a scope checkCancelled() does nothing.
class CancellationScope {
 public:
  explicit CancellationScope(std::function<void()> check) : check_(std::move(check)), outer_(current()) {
    current() = this;
  }
  ~CancellationScope() { current() = outer_; }
  CancellationScope(const CancellationScope&) = delete;
  CancellationScope& operator=(const CancellationScope&) = delete;

  static void check() {
    if (const CancellationScope* scope = current(); scope != nullptr && scope->check_) scope->check_();
  }

 private:
  static const CancellationScope*& current() {
    thread_local const CancellationScope* innermost = nullptr;
    return innermost;
  }

  std::function<void()> check_;
  const CancellationScope* outer_;
};

inline void checkCancelled() { CancellationScope::check(); }

}  // namespace vorel::app
