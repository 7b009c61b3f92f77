#include "mdx/noncopyable.h"

namespace vorel::mdx {

// Out of line so that the plug-in exports them; deriving adds no work.
NonCopyable::NonCopyable() {}

NonCopyable::~NonCopyable() {}

}  // namespace vorel::mdx
