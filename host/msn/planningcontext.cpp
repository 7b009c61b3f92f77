#include "msn/planningcontext.h"

#include <utility>

namespace vorel::msn {
namespace {

thread_local const PlanningContext* innermost = nullptr;

}  // namespace

PlanningContext::Scope::Scope(std::shared_ptr<const PlanningContext> context)
    : context_(std::move(context)), previous_(innermost) {
  innermost = context_.get();
}

PlanningContext::Scope::~Scope() { innermost = previous_; }

const PlanningContext* PlanningContext::current() noexcept { return innermost; }

}  // namespace vorel::msn
