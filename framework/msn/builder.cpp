#include "msn/builder.h"

namespace vorel::msn {

// std::shared_ptr is the handle's release rule: a copy is one atomic
// increment, a release one or two atomic decrements, and assignment takes the
// new reference before it gives up the old one.
Builder::Builder(const Builder& other) = default;
Builder& Builder::operator=(const Builder& other) = default;
Builder::~Builder() = default;

}  // namespace vorel::msn
