#include "msn/planner.h"

#include <memory>

namespace vorel::msn {

Planner::Planner(const Planner& other) = default;

// followFunction, then the state. As for Builder, the source's reference is
// taken first and the old state is released only once the new pair is in
// place, so a dying state that looks at this planner sees it whole, and
// self-assignment is harmless.
Planner& Planner::operator=(const Planner& other) {
  followFunction = other.followFunction;
  std::shared_ptr<PlannerState> old = other.state_;
  state_.swap(old);
  return *this;
}

Planner::~Planner() = default;

}  // namespace vorel::msn
