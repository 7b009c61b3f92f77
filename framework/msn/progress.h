#pragma once

#include <functional>

namespace vorel::msn {

// The progress callback handed through every planning call: the fraction done
// (0 to 1), a message, and the caller's opaque pointer. Returning 0 asks the
// work to stop, as GDAL's progress functions do. It may be empty.
using ProgressFunction = std::function<int(double, const char*, void*)>;

}  // namespace vorel::msn
