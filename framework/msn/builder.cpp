#include "msn/builder.h"

#include <memory>

namespace vorel::msn {

// std::shared_ptr is the handle's count: a copy is one atomic increment, a
// release one or two atomic decrements.
Builder::Builder(const Builder& other) = default;

// Its copy assignment would store the new state pointer and release the old
// control block before storing the new one, so a dying state that looks at
// this handle would see it torn. Here the source's reference is taken first,
// the new pair is put in place whole, and the old pair is released last, when
// `old` goes.
Builder& Builder::operator=(const Builder& other) {
  std::shared_ptr<BuilderState> old = other.state_;
  state_.swap(old);
  return *this;
}

Builder::~Builder() = default;

}  // namespace vorel::msn
