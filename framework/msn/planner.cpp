#include "msn/planner.h"

namespace vorel::msn {

// followFunction, then the state: the shared pointer takes the new reference
// before it gives up the old one, so self-assignment is harmless.
Planner::Planner(const Planner& other) = default;
Planner& Planner::operator=(const Planner& other) = default;
Planner::~Planner() = default;

}  // namespace vorel::msn
